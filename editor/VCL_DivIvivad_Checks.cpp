// Document checks: counting the photo frames and how many hold a photo, repairing windows and objects
// whose images the store lacks, the page list of the order question, and auto-fill of empty frames from a
// list of photo files or web addresses.
#include <QGuiApplication>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>

#include "Application.h"
#include "VCL_DivIvivad.h"
#include "VCL_DivIvivad_Base_Comp.h"
#include "VCL_DivIvivad_Base_Ops.h"
#include "VCL_ProgressOSX.h"
#include "_xSysUtils.h"

// Walks the pages of the current document to find photo windows that are empty or point to lost
// images, and repairs or fills them. Doc_Check repeats Missing_Repair_Pass until it finds nothing,
// then counts, and Order_Summary turns the resulting TDocCheck into text. Auto_Fill shows one page
// after another, takes sources from Fill_Next_Source, fetches web addresses through Fill_Download
// and puts each local file into the next empty window. Emptiness is judged in two ways: by ImgID,
// which needs no decoding, and by Bitmap, which tells something only on a page whose photos
// Page_Show has decoded.
bool Fill_Http_Get(const String& Address, const String& FileName, const String& Agent, int64_t Max_Bytes);
// A photo of the fill list fetched from the web is held to the limit of any picture put on a page.
constexpr int64_t Fill_Photo_Max_Bytes = int64_t(256) << 20;

// The user-agent name of the auto-fill's downloads.
const char* const Fill_Agent_Name = "Quillon-AutoFill/1.0";

// Counts by ImgID, so the page need not be shown or decoded. A paImgM object with LastPiP 4 and
// photos in windows 1 and 3 adds 4 to Frames and 2 to Filled. paIDPhoto objects are left out here,
// though Page_Frame_Count includes them.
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
            // LastPiP is the index of the last window, not a count. The clamp keeps a damaged
            // value inside PiPs, and 0 means the loop does not run.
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
        // Both need no starting value, because Page_Image_Stats zeroes its outputs; for the same
        // reason the totals cannot be passed to it directly.
        int32_t f, n;
        Page_Image_Stats(Doc.Pages[p], f, n);
        Filled += f;
        Frames += n;
    }
}

// Counter advances by one for each object and one more for each paImgM window, but only a filled
// page keeps the advance. From 10, a text object and a paImgM object with LastPiP 3 lead to 10 + 1
// + 1 + 3 = 15, or back to 10 if one window is empty. A page without objects counts as filled.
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

// Counts by decoded bitmap, not by ImgID, so a page that is not decoded reports its frames with
// Filled at 0. A bad index or no document gives zeros.
void TDivIvivad::Page_Frame_Count(int32_t Index, int32_t& Frames, int32_t& Filled) const
{
    Frames = Filled = 0;
    if (!Doc_Current || Index < 0 || Index >= std::min(Doc_Current->Info.PageCount, Doc_Max_Pages))
        return;
    const TPxPage& page = Doc_Current->Pages[Index];
    const int32_t n = std::clamp(page.ObjCount, 0, Page_Max_Objs);
    for (int32_t i = 0; i < n; ++i) {
        const TPxObj& o = page.Objs[i];
        if ((o.Attr >= paPoly1 && o.Attr <= paPoly9) || o.Attr == paIDPhoto) {
            ++Frames;
            Filled += o.PiPs[0].Bitmap != 0;
        }
    }
}

namespace {

bool frame_kind(TPxAttr a)
{
    return (a >= paPoly1 && a <= paPoly9) || a == paIDPhoto;
}

} // namespace

// Makes at most one repair and returns true, so the caller must call again until it returns false.
// Returning at once matters after Page_Delete_Obj: the object count, the index and the reference o
// may no longer fit the page. The loop of calls ends because a repaired window has ImgID -1, which
// no longer counts as missing.
bool TDivIvivad::Missing_Repair_Pass(TDocCheck& Check)
{
    const int32_t pages = std::min(Doc_Current->Info.PageCount, Doc_Max_Pages);
    for (int32_t p = 0; p < pages; ++p) {
        TPxPage& page = Doc_Current->Pages[p];
        const int32_t n = std::min(page.ObjCount, Page_Max_Objs);
        for (int32_t i = 0; i < n; ++i) {
            TPxObj& o = page.Objs[i];
            auto missing = [&](int32_t w) {
                return o.PiPs[w].ImgID != -1 && !m_file_db->Exists(o.PiPs[w].ImgID);
            };
            if (frame_kind(o.Attr)) {
                if (missing(0)) {
                    ++Check.Missing[p];
                    Obj_PiP_Clear(page, i, 0, 0);
                    o.PiPs[0].ImgID = -1;
                    return true;
                }
            } else if (o.Attr == paImgS || o.Attr == paImgC || o.Attr == paImgB || o.Attr == paImgM) {
                if (o.Attr == paImgM)
                    for (int32_t k = 1; k <= std::clamp(o.LastPiP, 0, Obj_Max_PiPs - 1); ++k)
                        if (missing(k)) {
                            ++Check.Missing[p];
                            Obj_PiP_Clear(page, i, k, 0);
                            o.PiPs[k].ImgID = -1;
                            return true;
                        }
                // A picture whose entry is gone cannot be drawn: the object goes.
                if (o.PiPs[0].ImgID == -1 ? o.Attr != paImgM : !m_file_db->Exists(o.PiPs[0].ImgID)) {
                    // An ImgID of -1 in window 0 also leads here, except for paImgM, whose photos
                    // sit in windows 1 and up and which may go without a picture of its own.
                    ++Check.Missing[p];
                    Page_Delete_Obj(page, i, 0);
                    return true;
                }
            }
        }
    }
    return false;
}

// Flag 4 repairs lost images and flag 2 counts empty windows. With both set, the result speaks
// only of lost images, so a caller that wants to know about empty windows must read PagesEmpty. A
// page that was repaired still makes the result false.
bool TDivIvivad::Doc_Check(TDocCheck& Check, uint8_t Flags)
{
    Check = TDocCheck{};
    if (!Doc_Current)
        return false;
    Check.PageCount = Doc_Current->Info.PageCount;
    const int32_t pages = std::clamp(Check.PageCount, 0, Doc_Max_Pages);
    // The repair comes before the count, so that a window emptied by it is also counted as empty.
    if (Flags & 4)
        while (Missing_Repair_Pass(Check)) {
        }
    if (Flags & 2)
        for (int32_t p = 0; p < pages; ++p) {
            const TPxPage& page = Doc_Current->Pages[p];
            const int32_t n = std::clamp(page.ObjCount, 0, Page_Max_Objs);
            for (int32_t i = 0; i < n; ++i) {
                const TPxObj& o = page.Objs[i];
                // A paPoly frame with Include_Imgs off is not meant to take a photo and is not
                // reported as empty; paIDPhoto is tested without that switch.
                if (((o.Attr >= paPoly1 && o.Attr <= paPoly9 && o.Include_Imgs) || o.Attr == paIDPhoto) &&
                    o.PiPs[0].ImgID == -1)
                    ++Check.Empty[p];
                else if (o.Attr == paImgM)
                    for (int32_t k = 1; k <= std::clamp(o.LastPiP, 0, Obj_Max_PiPs - 1); ++k)
                        Check.Empty[p] += o.PiPs[k].ImgID == -1;
            }
        }
    for (int32_t p = 0; p < pages; ++p) {
        Check.PagesEmpty += Check.Empty[p] > 0;
        Check.PagesMissing += Check.Missing[p] > 0;
    }
    if (Flags & 4)
        return Check.PagesMissing == 0;
    if (Flags & 2)
        return Check.PagesEmpty == 0;
    return false;
}

bool TDivIvivad::Doc_Is_Complete()
{
    // Flags 6 is 4 + 2, so asking this question also repairs the document. The return value is
    // ignored because it would answer for the lost images.
    Doc_Check(m_check, 6);
    return m_check.PagesEmpty == 0;
}

// Check must come from the document that is current now, since page kinds and side numbers are
// looked up by the same indexes. For a cover and two pages numbered 3 and 5 with 2 and 1 hits,
// Mode 0 gives "커버, 페이지:3(#2),5(#1) "; other modes leave out the counts.
void TDivIvivad::Order_Summary(const TDocCheck& Check, uint8_t Flags, String& Text, uint8_t Mode) const
{
    Text.clear();
    if (!Doc_Current)
        return;
    auto trim = [](String s) {
        const auto b = s.find_first_not_of(' ');
        if (b == String::npos)
            return String();
        return s.substr(b, s.find_last_not_of(' ') - b + 1);
    };
    auto part = [&](const int32_t(&Counts)[Doc_Max_Pages]) {
        String cover, list;
        for (int32_t p = 0; p < std::clamp(Check.PageCount, 0, Doc_Max_Pages); ++p) {
            if (Counts[p] <= 0)
                continue;
            const TPxPageAttr a = Doc_Current->Pages[p].Attr;
            if (a == ppaCoverSingle || a == ppaCoverDouble)
                cover = "커버";
            else {
                const String side = std::to_string(Doc_Side_Number(*Doc_Current, p));
                list += Mode == 0 ? side + "(#" + std::to_string(Counts[p]) + ")," : side + ",";
            }
        }
        list = trim(list);
        if (!list.empty() && list.back() == ',')
            list.pop_back();
        list = trim(list);
        String out;
        if (!cover.empty())
            out += cover + (list.empty() ? " " : ", ");
        if (!list.empty())
            out += "페이지:" + list + " ";
        return out;
    };
    if ((Flags & 2) && Check.PagesEmpty > 0)
        Text += part(Check.Empty) + "\r\n";
    if ((Flags & 4) && Check.PagesMissing > 0)
        Text += part(Check.Missing);
}

// Without Wrap each entry is offered at most once and the call fails at the end of the list. With
// Wrap the list starts over, and the call fails only after a full round without a usable entry. If
// the second of three entries is unusable, successive calls with Wrap give the first, the third,
// then the first again.
bool TDivIvivad::Fill_Next_Source(bool Wrap, TFillSource& State, String& Address, String& Entry)
{
    Address.clear();
    Entry.clear();
    const int32_t n = int32_t(State.List.size());
    if (n == 0)
        return false;
    int32_t looked = 0;
    for (;;) {
        if (!Wrap && State.Index >= n)
            return false;
        if (Wrap && looked >= n)
            return false;
        if (State.Index < 0 || State.Index >= n)
            State.Index = 0;
        const String e = State.List[size_t(State.Index)];
        String upper = e;
        // The cast is needed because toupper is undefined for negative values, which the bytes of
        // non-ASCII file names can be where char is signed. Only the copy is changed; the caller
        // gets the entry as written.
        for (char& c : upper)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        ++State.Index;
        ++looked;
        if (Wrap && State.Index >= n)
            State.Index = 0;
        if (upper.find("HTTP") != String::npos) {
            Address = Entry = e;
            return true;
        }
        const TFormat f = Fmt_From_File(e, 1);
        if (f == fmtJpg || f == fmtBmp || f == fmtPNG) {
            Entry = e;
            return true;
        }
    }
}

bool TDivIvivad::Fill_Download(const String& Address, const String& FileName)
{
    // A failed or refused download leaves an older file of that name as it was; it is not this photo.
    if (!Fill_Http_Get(Address, FileName, Fill_Agent_Name, Fill_Photo_Max_Bytes))
        return false;
    // With an error_code the check reports a file system error as false instead of throwing.
    std::error_code ec;
    return std::filesystem::exists(FileName, ec);
}

// A negative Page means all pages. The result 1 says only that the run took place, not that a
// photo was placed.
int32_t TDivIvivad::Auto_Fill(const TStringList& List, bool AutoCorrect, int32_t Page, const String& Folder,
                              TProgressOSX* Progress, bool Wrap)
{
    if (List.Count() == 0 || !Doc_Current)
        return 0;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    Rnd_Set_Smooth(3);
    const int32_t count = std::clamp(Doc_Current->Info.PageCount, 0, Doc_Max_Pages);
    // A Page past the end makes last smaller than first, so the page loop does not run.
    const int32_t first = Page < 0 ? 0 : Page, last = Page < 0 ? count - 1 : std::min(Page, count - 1);
    if (Progress) {
        Progress->SetMaxValue(std::max(last, 0));
        Progress->show();
    }
    TFillSource src;
    src.List = List.Strings;
    // The next usable local file; empty when the sources are used up.
    auto next = [&](bool& stop) {
        String address, entry;
        Fill_Next_Source(Wrap, src, address, entry);
        // stop is set before the download, so it means that the list is used up. A failed download
        // returns an empty name with stop false: that window stays empty and the run goes on with
        // the next one.
        stop = entry.empty();
        if (!address.empty()) {
            const String local = Folder + "/" + Url_File_Name(address, true);
            entry = Fill_Download(address, local) ? local : String();
        }
        return entry;
    };
    bool stop = false;
    for (int32_t p = first; p <= last && !stop; ++p) {
        if (Progress)
            Progress->SetProgress(p);
        int32_t counter = 0;
        if (Page_Frames_Filled(Doc_Current->Pages[p], counter))
            continue;
        // The page must be shown before the Bitmap tests below, or its filled windows would look
        // empty for want of decoding. This also sets up m_view, which Doc_To_Screen needs.
        Page_Show(p, false, 1);
        TPxPage& page = Doc_Current->Pages[p];
        for (int32_t i = 0; i < std::min(page.ObjCount, Page_Max_Objs) && !stop; ++i) {
            TPxObj& o = page.Objs[i];
            if (frame_kind(o.Attr) && o.Include_Imgs && o.PiPs[0].Bitmap == 0) {
                const String f = next(stop);
                if (!stop && !f.empty() && std::filesystem::exists(f))
                    Image_File_Insert_Obj(page, i, 0, AutoCorrect, f, 0);
            } else if (o.Attr == paImgM) {
                for (int32_t k = 1; k <= std::clamp(o.LastPiP, 0, Obj_Max_PiPs - 1) && !stop; ++k) {
                    if (o.PiPs[k].Bitmap != 0)
                        continue;
                    const String f = next(stop);
                    if (stop || f.empty() || !std::filesystem::exists(f))
                        continue;
                    // Photo_Place takes a point on the screen, so the centre of the window is
                    // converted from page units through the current view and rounded to whole
                    // pixels.
                    const TFloatPoint c = Geo_Quad_Center(o.PiPs[k].FrameQuad);
                    const TFloatPoint s = Doc_To_Screen(m_view, o.PiPs[k].Unit, c, Doc_Screen_Dpi, false);
                    Photo_Place(page, TPoint{int(std::nearbyint(s.X)), int(std::nearbyint(s.Y))}, 0,
                                AutoCorrect, f, k);
                    Redraw(1);
                }
            }
            Redraw(0);
            Application_ProcessMessages();
        }
    }
    Rnd_Set_Smooth(2);
    if (Progress)
        Progress->hide();
    QGuiApplication::restoreOverrideCursor();
    return 1;
}
