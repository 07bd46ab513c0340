// Counting the photo frames of the document and how many of them hold a photo.
#include <algorithm>

#include "VCL_DivIvivad.h"

void TDivIvivad::Page_Image_Stats(const TPxPage& Page, int32_t& Filled, int32_t& Frames)
{
    Filled = Frames = 0;
    const int32_t n = std::clamp(Page.ObjCount, 0, Page_Max_Objs);
    for (int32_t i = 0; i < n; ++i) {
        const TPxObj& o = Page.Objs[i];
        if (o.Attr >= paPoly1 && o.Attr <= paPoly9) {
            ++Frames;
            Filled += o.PiPs[0].ImgID != -1;
        } else if (o.Attr == paImgM) {
            const int32_t last = std::clamp(o.LastPiP, 0, Obj_Max_PiPs - 1);
            for (int32_t k = 1; k <= last; ++k) {
                ++Frames;
                Filled += o.PiPs[k].ImgID != -1;
            }
        }
    }
}

void TDivIvivad::Image_Count(const TPxDoc& Doc, int32_t& Filled, int32_t& Frames)
{
    Filled = Frames = 0;
    const int32_t pages = std::clamp(Doc.Info.PageCount, 0, Doc_Max_Pages);
    for (int32_t p = 0; p < pages; ++p) {
        int32_t f, n;
        Page_Image_Stats(Doc.Pages[p], f, n);
        Filled += f;
        Frames += n;
    }
}

bool TDivIvivad::Page_Frames_Filled(const TPxPage& Page, int32_t& Counter) const
{
    const int32_t entry = Counter;
    bool filled = true;
    const int32_t n = std::clamp(Page.ObjCount, 0, Page_Max_Objs);
    for (int32_t i = 0; i < n; ++i) {
        const TPxObj& o = Page.Objs[i];
        ++Counter;
        if (o.Attr == paNone || o.Attr == paText || o.Attr == paImgS)
            continue;
        if (o.Attr == paImgM) {
            const int32_t last = std::clamp(o.LastPiP, 0, Obj_Max_PiPs - 1);
            for (int32_t k = 1; k <= last; ++k) {
                ++Counter;
                filled = filled && o.PiPs[k].ImgID >= 0;
            }
        } else
            filled = filled && o.PiPs[0].ImgID >= 0;
    }
    if (!filled)
        Counter = entry;
    return filled;
}
