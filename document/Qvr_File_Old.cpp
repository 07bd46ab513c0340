// The older versions of the document file: their headers and the conversion of their page records into the
// current page. Nothing is ever written in these layouts.
#include "Qvr_File_Private.h"

#include "VCL_DivIvivad_Base_Text.h"

#include <algorithm>
#include <cstring>

namespace qvr {

namespace {

// clang-format off
const HeaderLayout Layouts[] = {
    // version   invert  size  pages imgs comp  kind code  w    h   unit  prod  vend  sess size remap conv
    {dvVer_06, qhV06,  559, 161, 165,  173,  -1,  -1,  -1,  -1,  -1,  -1,  -1, 174,   0, false, true},
    {dvVer_08, qhV08,  178, 165, 169,  177,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1, 385, false, false},
    {dvVer_10, qhV10,  279, 165, 169,  278, 177, 178, 189, 193, 197,  -1,  -1,  -1, 385, false, true},
    {dvVer_12, qhV12,  327, 213, 217,  326, 225, 226, 237, 241, 245,  -1,  -1,  -1, 385, true,  true},
    {dvVer_14, qhV12,  327, 213, 217,  326, 225, 226, 237, 241, 245,  -1,  -1,  -1, 385, true,  true},
    {dvVer_16, qhV12,  327, 213, 217,  326, 225, 226, 237, 241, 245,  -1,  -1,  -1, 385, true,  false},
    {dvVer_18, qhV18, 1486, 213, 217, 1485, 225, 226, 237, 241, 245,  -1, 246,  -1, 385, false, false},
    {dvVer_20, qhV18, 1486, 213, 217, 1485, 225, 226, 237, 241, 245,  -1, 246,  -1, 389, false, false},
    {dvVer_22, qhV22, 1828, 213, 217, 1827,  -1,  -1,  -1,  -1,  -1, 225, 588,  -1, 389, false, true},
    {dvVer_24, qhV22, 1828, 213, 217, 1827,  -1,  -1,  -1,  -1,  -1, 225, 588,  -1, 389, false, true},
    {dvVer_26, qhV22, 1828, 213, 217, 1827,  -1,  -1,  -1,  -1,  -1, 225, 588,  -1, 389, false, true},
    {dvVer_30, qhV22, 1828, 213, 217, 1827,  -1,  -1,  -1,  -1,  -1, 225, 588,  -1, 389, false, true},
    {dvVer_31, qhV22, 1828, 213, 217, 1827,  -1,  -1,  -1,  -1,  -1, 225, 588,  -1, 389, false, true},
};
// clang-format on

// An old object slot: where its fields sit, and how its windows look.
struct ObjForm
{
    // Bytes from one object slot to the next; convert_layout multiplies it by the slot index.
    int32_t Size;
    bool Old; // forms A and B: fields at their own offsets, 8-bit text
    // forms A and B only
    int32_t Layer, Selected, Lock, Unit, Pos, Angle, Color, Pts, OutLine, FontName, FontHeight, Text, LastPiP;
    // Offset of the first window in the slot, the number of windows converted and the bytes from
    // one window to the next.
    int32_t PiPs, PiPCount, PiPSize;
    uint8_t PiPKind; // 0: A (EftsTag, AutoCorrect), 1: B (+ colour mode, curve, offsets), 2: bytes 0..125
};

// clang-format off
const ObjForm Form_A = {8176, true, 100, 104, 105, 106, 108, 116, 120, 124, 928, 940, 984, 988, 1072, 1076, 61, 100, 0};
// The windows end exactly at the slot's end: 1080 + 71 * 128 = 10168.
const ObjForm Form_B = {10168, true, 104, 108, 109, 110, 112, 120, 124, 128, 932, 944, 988, 992, 1076, 1080, 71, 128, 1};
// Old is false, so the zero offsets are not used: convert_obj copies the first 3060 bytes in one
// piece and the windows follow, 3060 + 71 * 128 = 12148.
const ObjForm Form_C = {12148, false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3060, 71, 128, 1};
const ObjForm Form_E = {12432, false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3060, 71, 132, 2};
const ObjForm Form_G = {12716, false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3060, 71, 136, 2};
// clang-format on

// An old page layout.
struct PageForm
{
    int32_t Size;
    // Offset of the first object slot. In each layout below the object count is the four bytes
    // just before it.
    int32_t Head;
    bool HasAttr;
    int32_t Name;    // offset of Name (34 with Attr at 33, 33 without)
    int32_t Dpi;     // -1: none (300)
    bool DpiFix;     // a stored dpi of 0 or less is read as 300
    int32_t ObjCnt;  // offset of the object count
    int32_t Margins; // -1: page defaults
    int32_t Colors;  // whole block; -1: defaults
    int32_t Color0;  // first page colour only; -1: none
    int32_t PageFlag, PageScale;
    // Object slots in the record; convert_layout converts this many and caps the object count at
    // it.
    int32_t Slots;
    const ObjForm* Obj;
};

// clang-format off
const PageForm Page_A  = {Layout_A_Size,  88, false, 33,  -1, false,  84,  -1,  -1, -1,  -1,  -1, 51, &Form_A};
const PageForm Page_B  = {Layout_B_Size,  88, false, 33,  -1, false,  84,  -1,  -1, -1,  -1,  -1, 50, &Form_B};
const PageForm Page_C  = {Layout_C_Size,  88, true,  34,  -1, false,  84,  -1,  -1, -1,  -1,  -1, 50, &Form_C};
// Differs from the layout before it by a stored dpi at 80, which moves the count and the slots
// four bytes on; the object slots are the same.
const PageForm Page_D  = {Layout_D_Size,  92, true,  34,  80, true,   88,  -1,  -1, -1,  -1,  -1, 50, &Form_C};
const PageForm Page_E  = {Layout_E_Size,  92, true,  34,  80, false,  88,  -1,  -1, -1,  -1,  -1, 50, &Form_E};
const PageForm Page_F  = {Layout_F_Size, 156, true,  34,  80, false, 152,  -1,  -1, -1,  -1,  -1, 50, &Form_E};
// The one old layout that stores margins, all page colours, the page flag and the page scale. It
// shares its version with the next layout, and the record's length tells them apart.
const PageForm Page_G1 = {Layout_G1_Size, 140, true, 34,  80, false, 136,  84, 112, -1, 128, 132, 50, &Form_G};
const PageForm Page_G2 = {Layout_G2_Size, 152, true, 34,  80, false, 148,  -1,  -1, 84,  -1,  -1, 50, &Form_G};
// clang-format on

void convert_pip(const uint8_t* src, const ObjForm& f, TPxPiP& pip)
{
    // Kind 2 already matches the current window for its first 126 bytes; the rest of its 132 or
    // 136 bytes is not taken over. The other kinds match only up to byte 88, where their effect
    // fields begin in a different arrangement.
    std::memcpy(static_cast<void*>(&pip), src, f.PiPKind == 2 ? 126 : 88);
    if (f.PiPKind == 2)
        return;
    // The defaults go in first because kind 0 stores just the tag and the auto-correct byte;
    // colour mode, curve and offsets then keep their default values.
    pip.Efts = Doc_Default_Efts;
    pip.Efts.EftsTag = rd32(src + 88);
    pip.Efts.AutoCorrect = src[92];
    if (f.PiPKind == 1) {
        pip.Efts.ColorMode = src[93];
        std::memcpy(static_cast<void*>(&pip.Efts.Curve), src + 94, sizeof(pip.Efts.Curve));
        std::memcpy(pip.Efts.Offsets, src + 118, 3);
    }
}

// Fills one current object from an old slot. Forms A and B are picked apart field by field, and
// fields they are not read for get fixed values; the later forms share the current object's first
// 3060 bytes. The windows are converted one at a time in either case, since their size differs
// between forms.
void convert_obj(const uint8_t* src, const ObjForm& f, TPxObj& o)
{
    if (f.Old) {
        std::memcpy(static_cast<void*>(&o), src, 100); // KindName, Name, Hint, Attr
        o.Visible = 1;
        std::memcpy(static_cast<void*>(&o.Layer), src + f.Layer, 4);
        o.Selected = src[f.Selected];
        o.Lock = static_cast<TPxLock>(src[f.Lock]);
        o.Unit = static_cast<TUnit>(src[f.Unit]);
        std::memcpy(static_cast<void*>(&o.Pos), src + f.Pos, sizeof(o.Pos));
        std::memcpy(static_cast<void*>(&o.Angle), src + f.Angle, 4);
        std::memcpy(static_cast<void*>(&o.Color), src + f.Color, 4);
        std::memcpy(static_cast<void*>(&o.Pts), src + f.Pts, sizeof(o.Pts));
        std::memcpy(static_cast<void*>(&o.OutLine), src + f.OutLine, sizeof(o.OutLine));
        std::memcpy(static_cast<void*>(&o.FontName), src + f.FontName, sizeof(o.FontName));
        // The length byte comes from the file and is capped, so that it cannot claim more than 40
        // characters.
        if (o.FontName.Len > 40)
            o.FontName.Len = 40;
        std::memcpy(static_cast<void*>(&o.FontHeight), src + f.FontHeight, 4);
        o.TextTag = 2;
        o.FontStyles = 0;
        o.TextAlign = ptaLeft;
        o.CharSpacing = 100.0f;
        o.LineSpacing = 100.0f;
        // The 8-bit text runs up to LastPiP; its length byte cannot claim more.
        const int32_t room = f.LastPiP - f.Text - 1;
        // In both old forms the room is 83 bytes, for example 1076 - 992 - 1 in form B, so a
        // length byte of 200 is cut to 83.
        const int32_t n = std::min<int32_t>(src[f.Text], room);
        Txt_From_Ansi(std::string(reinterpret_cast<const char*>(src + f.Text + 1), static_cast<size_t>(n)),
                      o.Text);
        std::memcpy(static_cast<void*>(&o.LastPiP), src + f.LastPiP, 4);
    } else {
        // This relies on the current object's first 3060 bytes, up to its windows, keeping their
        // layout; a field moved or inserted there would break the reading of these forms.
        std::memcpy(static_cast<void*>(&o), src, 3060);
    }
    o.Include_Imgs = 1;
    // The older forms cap the index at the last window; a damaged record may hold anything there.
    o.LastPiP = std::clamp(o.LastPiP, 0, 70);
    for (int w = 0; w < Obj_Max_PiPs; ++w) {
        TPxPiP& pip = o.PiPs[w];
        if (w < f.PiPCount) {
            convert_pip(src + f.PiPs + w * f.PiPSize, f, pip);
        } else {
            // Windows past the form's count are made empty. Zeroing alone would leave image ID 0,
            // so the ID is set to -1 and the effects to their defaults.
            std::memset(static_cast<void*>(&pip), 0, sizeof(pip));
            pip.ImgID = -1;
            pip.Efts = Doc_Default_Efts;
        }
    }
}

// Expects a record of exactly pf.Size bytes, as Convert_Page has checked, because no offset is
// tested here. The session, unit, width and height sit at the same place in every old layout; the
// rest is found through the PageForm.
void convert_layout(const PageForm& pf, const uint8_t* rec, TPxPage& Page)
{
    std::memcpy(static_cast<void*>(&Page.Session), rec, sizeof(Page.Session));
    // Layouts without the attribute byte have the name at 33 instead, and their pages are taken as
    // single pages.
    Page.Attr = pf.HasAttr ? static_cast<TPxPageAttr>(rec[33]) : ppaPageSingle;
    std::memcpy(static_cast<void*>(&Page.Name), rec + pf.Name, sizeof(Page.Name));
    Page.Size.Unit = static_cast<TUnit>(rec[68]);
    Page.Size.Width = rdf(rec + 72);
    Page.Size.Height = rdf(rec + 76);
    Page.Size.Dpi = 300.0f;
    if (pf.Dpi >= 0) {
        Page.Size.Dpi = rdf(rec + pf.Dpi);
        // Written as a negated comparison so that a NaN is replaced as well as zero and negative
        // values.
        if (pf.DpiFix && !(Page.Size.Dpi > 0))
            Page.Size.Dpi = 300.0f;
    }
    // Every optional block starts from the defaults and is overwritten only where the layout has
    // an offset for it, so the order of these two steps matters.
    Page.Margins = Doc_Default_Margins;
    Page.Colors = Doc_Default_Colors;
    Page.PageFlag = Doc_Default_PageFlag;
    Page.PageScale = Doc_Default_PageScale;
    if (pf.Margins >= 0)
        std::memcpy(static_cast<void*>(&Page.Margins), rec + pf.Margins, sizeof(Page.Margins));
    if (pf.Colors >= 0)
        std::memcpy(static_cast<void*>(&Page.Colors), rec + pf.Colors, sizeof(Page.Colors));
    // Replaces just the first colour; the others keep the defaults set above.
    if (pf.Color0 >= 0)
        std::memcpy(static_cast<void*>(&Page.Colors.Color[0]), rec + pf.Color0, 4);
    if (pf.PageFlag >= 0)
        Page.PageFlag = rec[pf.PageFlag];
    if (pf.PageScale >= 0)
        Page.PageScale = rdf(rec + pf.PageScale);
    Page.Reserved[0] = 0;
    // With 50 slots, a stored count of 60 becomes 50 and a count of -1 becomes 0.
    Page.ObjCount = std::clamp(rd32(rec + pf.ObjCnt), 0, pf.Slots);
    // All slots are converted, not just the counted ones, so an unused object also gets a window
    // index in range and its windows set up.
    for (int i = 0; i < pf.Slots; ++i)
        convert_obj(rec + pf.Head + i * pf.Obj->Size, *pf.Obj, Page.Objs[i]);
}

} // namespace

// Returns a pointer into the static table, which the caller must not free, or nullptr for a
// version without a row, such as dvUnknown.
const HeaderLayout* Header_Layout(TDocVersion Version)
{
    for (const HeaderLayout& h : Layouts)
        if (h.Version == Version)
            return &h;
    return nullptr;
}

// The versions listed here must stay in step with Convert_Page and the table's Convertible column;
// 0 means that the version's page records cannot be converted.
int32_t Page_Record_Max(TDocVersion Version)
{
    switch (Version) {
    case dvVer_06:
        return Layout_A_Size;
    case dvVer_10:
        return Layout_B_Size;
    case dvVer_12:
        return Layout_C_Size;
    case dvVer_14:
        return Layout_D_Size;
    case dvVer_22:
        return Layout_E_Size;
    case dvVer_24:
        return Layout_F_Size;
    case dvVer_26:
        // The larger of this version's two layouts, 12 bytes above the other, so that either fits.
        return Layout_G2_Size;
    case dvVer_30:
    case dvVer_31:
        return Page_Record_Size;
    default:
        return 0;
    }
}

bool Convert_Page(TDocVersion Version, const uint8_t* Rec, int32_t Len, TPxPage& Page, String& Why)
{
    // Clearing first means a refused record leaves an empty page, and fields an old layout does
    // not fill stay zero.
    std::memset(static_cast<void*>(&Page), 0, sizeof(Page));
    const PageForm* pf = nullptr;
    switch (Version) {
    case dvVer_06:
        pf = &Page_A;
        break;
    case dvVer_10:
        pf = &Page_B;
        break;
    case dvVer_12:
        pf = &Page_C;
        break;
    case dvVer_14:
        pf = &Page_D;
        break;
    case dvVer_22:
        pf = &Page_E;
        break;
    case dvVer_24:
        pf = &Page_F;
        break;
    case dvVer_26:
        // Any length other than the first layout's selects the second, and the length test after
        // the switch then refuses what fits neither.
        pf = Len == Layout_G1_Size ? &Page_G1 : &Page_G2;
        break;
    case dvVer_30:
    case dvVer_31:
        // These records are copied straight over the page structure, so a change to the size of
        // TPxPage makes existing files unreadable unless the old layout gets a conversion of its
        // own.
        if (Len != Page_Record_Size) {
            Why =
                "record of " + std::to_string(Len) + " bytes instead of " + std::to_string(Page_Record_Size);
            return false;
        }
        std::memcpy(static_cast<void*>(&Page), Rec, sizeof(Page));
        // A v3.0 record has the same size, but these two fields are set here instead of being
        // taken from the file; v3.1 keeps what it stored.
        if (Version == dvVer_30) {
            for (TPxObj& o : Page.Objs)
                o.Include_Imgs = 1;
            Page.Reserved[0] = 0;
        }
        Page_Clear_Bitmap_Refs(Page);
        return true;
    default:
        Why = "page records of this version cannot be read";
        return false;
    }
    if (Len != pf->Size) {
        Why = "record of " + std::to_string(Len) + " bytes, not the " + std::to_string(pf->Size) +
              " of its layout";
        return false;
    }
    convert_layout(*pf, Rec, Page);
    // Must follow the conversion, which copies window bytes from the file as they are; bitmap
    // references among them would mean nothing in this process.
    Page_Clear_Bitmap_Refs(Page);
    return true;
}

} // namespace qvr
