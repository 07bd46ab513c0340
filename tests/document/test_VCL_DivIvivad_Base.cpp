/*
 * Pins the document model's binary layout, its defaults and its lifetime rules. The records are
 * checked by raw byte offset as well as by field, because a page is stored as a plain copy of its
 * memory and a moved field would change what stored bytes mean. Tests on the DocModel fixture
 * share the global model (Doc_Current, Tpl_Doc, the work pages and the undo ring), which must be
 * started before use and ended afterwards. The DocRecords tests need no running model, and the
 * last test drives start and end itself while measuring memory.
 */
#include "VCL_DivIvivad_Base.h"

#include <QPainter>

#include "Graphics.h"
#include "VCL_DivIvivad_Base_Param.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

// Copies the bytes instead of casting the pointer, since several fields lie at odd offsets, such
// as the 32-bit values at 385 and 503, where a direct read could be misaligned.
template <typename T> T read_at(const void* base, size_t off)
{
    T v;
    std::memcpy(&v, static_cast<const uint8_t*>(base) + off, sizeof v);
    return v;
}

// Short strings keep their length in the first byte and the characters after it, with no need for
// a terminator. The bytes come back as stored, without conversion from CP949, so it suits the
// ASCII defaults.
std::string short_str_at(const void* base, size_t off)
{
    const auto* p = static_cast<const uint8_t*>(base) + off;
    return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

size_t byte_offset(const void* base, const void* field)
{
    return size_t(static_cast<const uint8_t*>(field) - static_cast<const uint8_t*>(base));
}

// Takes the second number of statm, the resident page count, and multiplies it by the page size.
// The result is 0 if the file can't be opened or parsed.
long resident_bytes()
{
    long size = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &size, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

// Copied while the program loads, before anything could run the model's start-up.
struct LoadTimeDefaults
{
    TPxPageSize size;
    TPxMargins margins;
    TPxPageColors colors;
    TPxEfts efts;
};
// The order in which globals of different source files are initialised is not fixed, so these
// copies are reliable only while the defaults are compile-time constants. A default that needed
// code to run could still be zero here.
const LoadTimeDefaults g_at_load{Doc_Default_Size, Doc_Default_Margins, Doc_Default_Colors, Doc_Default_Efts};

// Ending before starting matters because Doc_Model_Start on a running model returns true and
// resets nothing. TearDown and the next SetUp call Doc_Model_End twice in a row, so it has to
// accept that no model exists.
class DocModel : public ::testing::Test
{
protected:
    // A fresh model: the template tests leave theirs started, with the templates loaded.
    void SetUp() override
    {
        Doc_Model_End();
        ASSERT_TRUE(Doc_Model_Start());
    }
    void TearDown() override { Doc_Model_End(); }
};

TEST(DocRecords, ArrayStridesAndTotalSizes)
{
    struct Case
    {
        const char* name;
        size_t size, expect;
    };
    // The sizes depend on each other: an object is 3060 + 71 x 136 = 12716 bytes, a page 188 + 150
    // x 12716 = 1907588, and a document 1964 + 100 x 1907588 = 190760764. Growing one window
    // record therefore shifts nearly everything behind it.
    const Case cases[] = {
        {"TPxDoc", sizeof(TPxDoc), 190760764},
        {"TPxDocInfo", sizeof(TPxDocInfo), 1964},
        {"TPxPage", sizeof(TPxPage), 1907588},
        {"TPxObj", sizeof(TPxObj), 12716},
        {"TPxPiP", sizeof(TPxPiP), 136},
        {"TPxEfts", sizeof(TPxEfts), 38},
        {"TPxPts", sizeof(TPxPts), 804},
        {"TPxWStr", sizeof(TPxWStr), 2050},
        {"TPxOutLine", sizeof(TPxOutLine), 12},
        {"TPxStamp", sizeof(TPxStamp), 8},
        {"TPxPageSize", sizeof(TPxPageSize), 16},
        {"TPxMargins", sizeof(TPxMargins), 28},
        {"TPxFrameWins", sizeof(TPxFrameWins), 2276},
        {"TPxQuad", sizeof(TPxQuad), 32},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.size, c.expect) << c.name;

    TPxPage* page = Page_Alloc();
    ASSERT_NE(page, nullptr);
    // First, second and last index together prove both the start of the array and its stride.
    for (int i : {0, 1, 149})
        EXPECT_EQ(byte_offset(page, &page->Objs[i]), 188u + size_t(i) * 12716) << i;
    for (int i : {0, 1, 70})
        EXPECT_EQ(byte_offset(&page->Objs[3], &page->Objs[3].PiPs[i]), 3060u + size_t(i) * 136) << i;
    Page_Free(page);
    // Page_Free also clears the caller's pointer.
    EXPECT_EQ(page, nullptr);
    EXPECT_EQ(offsetof(TPxDoc, Pages) + 99 * sizeof(TPxPage), 1964u + 99u * 1907588u);
}

TEST_F(DocModel, HeaderDefaultsAtTheirOffsets)
{
    const TPxDoc& d = *Doc_Current;
    EXPECT_EQ(short_str_at(&d, 0), "");
    EXPECT_EQ(short_str_at(&d, 49), "");
    EXPECT_EQ(short_str_at(&d, 98), "DivIvivad Document");
    EXPECT_EQ(read_at<uint8_t>(&d, 370), 1);
    EXPECT_EQ(read_at<uint8_t>(&d, 371), 1);
    EXPECT_EQ(short_str_at(&d, 372), "");
    EXPECT_EQ(read_at<int32_t>(&d, 385), 5);
    EXPECT_EQ(read_at<int32_t>(&d, 392), 0);
    EXPECT_EQ(read_at<int32_t>(&d, 396), 1);
    EXPECT_EQ(read_at<uint8_t>(&d, 400), 66);
    EXPECT_EQ(short_str_at(&d, 401), "0000");
    EXPECT_EQ(short_str_at(&d, 422), "UnDefined");
    EXPECT_EQ(read_at<int32_t>(&d, 503), 6);
    EXPECT_EQ(read_at<int32_t>(&d, 507), 4);
    EXPECT_EQ(read_at<uint8_t>(&d, 511), unInch);
    EXPECT_EQ(short_str_at(&d, 512), "noname.qvr");
    EXPECT_EQ(short_str_at(&d, 763), "No Vendor");
    // The rest of the vendor block, the padding and the unused tail are zero.
    for (size_t i = 763 + 10; i < 1964; ++i)
        ASSERT_EQ(read_at<uint8_t>(&d, i), 0) << i;
    // These three bytes are the gap between the value ending at 388 and the one at 392.
    for (size_t i = 389; i < 392; ++i)
        EXPECT_EQ(read_at<uint8_t>(&d, i), 0);

    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // tm_year counts from 1900 and tm_mon from 0, while the stamp holds the calendar year and a
    // month from 1 to 12.
    EXPECT_EQ(d.Info.Created.Year, tm.tm_year + 1900);
    EXPECT_EQ(d.Info.Created.Month, tm.tm_mon + 1);
    // A new document carries the same stamp as created and modified, byte for byte.
    EXPECT_EQ(std::memcmp(&d.Info.Created, &d.Info.Modified, sizeof(TPxStamp)), 0);
    EXPECT_EQ(Tpl_Doc->Info.PageCount, 1);
}

TEST_F(DocModel, PageObjectAndWindowDefaults)
{
    // The first page and the last slot alike: 6 x 4 inch at 300 dpi, single, no objects.
    for (int pi : {0, 99}) {
        const TPxPage& p = Doc_Current->Pages[pi];
        EXPECT_EQ(short_str_at(&p, 0), "Page");
        EXPECT_EQ(read_at<uint8_t>(&p, 33), ppaPageSingle);
        EXPECT_EQ(short_str_at(&p, 34), "NoName");
        EXPECT_EQ(read_at<uint8_t>(&p, 116), unInch);
        EXPECT_EQ(read_at<float>(&p, 120), 6.0f);
        EXPECT_EQ(read_at<float>(&p, 124), 4.0f);
        EXPECT_EQ(read_at<float>(&p, 128), 300.0f);
        EXPECT_EQ(read_at<uint8_t>(&p, 132), unmm);
        // Six margins in millimetres, although the page size above is in inches; the last two are
        // spine 11 and fold 7.
        const float margins[] = {3, 3, 3, 3, 11, 7};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(read_at<float>(&p, 136 + 4 * i), margins[i]) << i;
        EXPECT_EQ(read_at<uint8_t>(&p, 160), 1);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(read_at<uint32_t>(&p, 164 + 4 * i), 0x00FFFFFFu);
        EXPECT_EQ(read_at<uint8_t>(&p, 176), 0);
        EXPECT_EQ(read_at<float>(&p, 180), 1.0f);
        EXPECT_EQ(read_at<int32_t>(&p, 184), 0);
    }
    // The last object of the last page shows that the defaults reach the very end of the record.
    const TPxObj& o = Doc_Current->Pages[99].Objs[149];
    EXPECT_EQ(short_str_at(&o, 66), "Obj");
    EXPECT_EQ(read_at<uint8_t>(&o, 99), paNone);
    EXPECT_EQ(read_at<uint8_t>(&o, 100), 0);
    EXPECT_EQ(read_at<uint8_t>(&o, 111), unInch);
    EXPECT_EQ(read_at<uint32_t>(&o, 124), 0x00FFFFFFu);
    EXPECT_EQ(read_at<int32_t>(&o, 128), 0);
    EXPECT_EQ(read_at<float>(&o, 940), 0.1f);
    EXPECT_EQ(read_at<int32_t>(&o, 944), 2);
    EXPECT_EQ(short_str_at(&o, 948), "Arial");
    EXPECT_EQ(read_at<float>(&o, 992), 20.0f);
    EXPECT_EQ(read_at<float>(&o, 998), 100.0f);
    EXPECT_EQ(read_at<float>(&o, 1002), 100.0f);
    EXPECT_EQ(read_at<uint16_t>(&o, 1006), 0);
    EXPECT_EQ(read_at<int32_t>(&o, 3056), 0);
    // Windows 0 and 70 are the first and last of the 71; window 70 starts at 3060 + 70 x 136 =
    // 12580.
    for (int w : {0, 70}) {
        const size_t b = 3060 + size_t(w) * 136;
        EXPECT_EQ(read_at<int32_t>(&o, b), -1);
        EXPECT_EQ(read_at<float>(&o, b + 8), 1.0f);
        EXPECT_EQ(read_at<float>(&o, b + 16), 0.25f);
        EXPECT_EQ(read_at<uint8_t>(&o, b + 20), unInch);
        // Corners of the unit square as x, y pairs, going round from 0,0 to 0,1. The window holds
        // two such quads, 32 bytes apart, and both start as the full square.
        const float square[] = {0, 0, 1, 0, 1, 1, 0, 1};
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(read_at<float>(&o, b + 24 + 4 * i), square[i]);
            EXPECT_EQ(read_at<float>(&o, b + 56 + 4 * i), square[i]);
        }
        // The curve starts 2 bytes into the effects record at 88 and its three points lie on the
        // diagonal, so the default curve changes no tone.
        const int32_t curve[] = {0, 0, 128, 128, 255, 255};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(read_at<int32_t>(&o, b + 88 + 2 + 4 * i), curve[i]);
        EXPECT_EQ(read_at<int32_t>(&o, b + 88 + 29), -1);
        // Offsets 128 and 132 hold the image and mask handles, where 0 means no bitmap.
        EXPECT_EQ(read_at<uint32_t>(&o, b + 128), 0u);
        EXPECT_EQ(read_at<uint32_t>(&o, b + 132), 0u);
    }
    // The work pages carry the defaults too; the undo ring starts empty.
    EXPECT_EQ(std::memcmp(Doc_Work_Page, &Doc_Current->Pages[0], sizeof(TPxPage)), 0);
    EXPECT_EQ(std::memcmp(Tpl_Palette_Page, Doc_Page_Buffer, sizeof(TPxPage)), 0);
    EXPECT_EQ(Doc_Undo_Ring->Count, 0);
    EXPECT_EQ(Doc_Undo_Ring->Slots[2].ObjCount, 0);
    EXPECT_FLOAT_EQ(Doc_Fit_Factor, 1.04f);
    EXPECT_EQ(Doc_Quick_Decode, 1);
    EXPECT_EQ(Rnd_Quick_Decode_Scale, 1);
    EXPECT_EQ(Doc_Color_Frame_Cell, 0x4CCB8Bu);
    EXPECT_EQ(Doc_Color_Image, 0xFF845Au);
    ASSERT_NE(Doc_Shared.Grid24, nullptr);
    EXPECT_EQ(Doc_Shared.Grid24->Width(), 24);
    EXPECT_EQ(Doc_Shared.Work12x15->Height(), 15);
    EXPECT_EQ(Doc_Shared.FillOpacity, 224);
}

// Doc_Init writes each page slot from one default page made once: whatever the record held before, every
// slot ends equal to a zeroed page given its defaults, and a change of the defaults reaches the next init.
TEST_F(DocModel, InitWritesEverySlotAsAFreshDefaultPage)
{
    TPxPage* reference = Page_Alloc();
    ASSERT_NE(reference, nullptr);
    Page_Init(*reference, true);
    TPxDoc& doc = *Tpl_Doc;
    // With 0xAB in every byte, anything Doc_Init skips, padding included, shows up in the
    // comparison with the reference page.
    std::memset((void*)&doc, 0xAB, sizeof(doc)); // a record full of old content
    Doc_Init(doc);
    for (int i = 0; i < Doc_Max_Pages; ++i)
        ASSERT_EQ(std::memcmp(&doc.Pages[i], reference, sizeof(TPxPage)), 0) << "page " << i;
    EXPECT_EQ(doc.Info.PageCount, 1);
    EXPECT_EQ(doc.Info.Remarks.Get(), "DivIvivad Document");

    const float old_scale = Doc_Default_PageScale;
    // The changed default must reach the first and last slots, and the restored one must return on
    // the next call, so a default page can't be kept from one Doc_Init to the next. The global is
    // put back before the checks because other tests read it.
    Doc_Default_PageScale = 2.5f;
    Doc_Init(doc);
    Doc_Default_PageScale = old_scale;
    EXPECT_EQ(doc.Pages[0].PageScale, 2.5f);
    EXPECT_EQ(doc.Pages[99].PageScale, 2.5f);
    Doc_Init(doc);
    EXPECT_EQ(doc.Pages[50].PageScale, old_scale);
    Page_Free(reference);
}

TEST_F(DocModel, QuickDecodeLevelDrivesDecodingAndMaskSize)
{
    const struct
    {
        int32_t level;
        uint8_t quick;  // the decoding setting after Rnd_Set_Quick_Decode
        // Levels 1 to 3 give 2, 4 and 8, and any other level here gives 1. The decoding setting is
        // the level limited to a byte, so -2 becomes 0 and 300 becomes 255.
        int32_t factor; // stored mask size in times the image's
    } cases[] = {{1, 1, 2}, {2, 2, 4}, {3, 3, 8}, {0, 0, 1}, {4, 4, 1}, {-2, 0, 1}, {300, 255, 1}};
    for (const auto& c : cases) {
        Rnd_Quick_Decode_Scale = c.level;
        Rnd_Set_Quick_Decode();
        EXPECT_EQ(Doc_Quick_Decode, c.quick) << c.level;
        EXPECT_EQ(Rnd_Mask_Factor(), c.factor) << c.level;
        Rnd_Set_Full_Decode();
        EXPECT_EQ(Doc_Quick_Decode, 0) << c.level;
        EXPECT_EQ(Rnd_Mask_Factor(), c.factor) << "the mask size follows the level, not the decoding";
    }
    // Level 1 is the start-up value, restored here because the setting is global.
    Rnd_Quick_Decode_Scale = 1;
    Rnd_Set_Quick_Decode();
}

TEST_F(DocModel, InitWithoutDefaultsKeepsFieldsButWindows)
{
    TPxObj& o = Doc_Work_Page->Objs[5];
    o.Name.Set("kept");
    o.Attr = paImgM;
    o.Visible = 1;
    o.FontHeight = 33;
    o.Include_Imgs = 1;
    o.LastPiP = 4;
    o.PiPs[4].ImgID = 17;
    // Just a number, not a handle from Bmp_Handle_New, so no bitmap is lost when the initialiser
    // zeroes it.
    o.PiPs[4].Bitmap = 1234;
    // With false, the object's own fields survive but its windows are reset, and LastPiP returns
    // to 0 with them.
    Obj_Init(o, false);
    EXPECT_EQ(o.Name.Get(), "kept");
    EXPECT_EQ(o.Attr, paImgM);
    EXPECT_EQ(o.Visible, 1);
    EXPECT_EQ(o.FontHeight, 33);
    EXPECT_EQ(o.LastPiP, 0);
    EXPECT_EQ(o.PiPs[4].ImgID, -1);
    EXPECT_EQ(o.PiPs[4].Bitmap, 0u);
    Obj_Init(o, true);
    EXPECT_EQ(o.Name.Get(), "");
    EXPECT_EQ(o.Visible, 0);
    // A reused object keeps its old Include_Imgs even after a full init, so code that needs it
    // cleared must do that itself.
    EXPECT_EQ(o.Include_Imgs, 1) << "never written by the initialiser";

    TPxPage& p = *Doc_Page_Buffer;
    p.Name.Set("Cover");
    p.ObjCount = 3;
    p.Objs[2].Include_Imgs = 1;
    Page_Init(p, false);
    EXPECT_EQ(p.Name.Get(), "Cover");
    // The object count drops to 0 even without defaults, while the page name stays.
    EXPECT_EQ(p.ObjCount, 0);
    EXPECT_EQ(p.Objs[2].Include_Imgs, 1);
    Page_Init(p, true);
    EXPECT_EQ(p.Name.Get(), "NoName");
}

TEST_F(DocModel, StoredPageMatchesExceptBitmapReferences)
{
    TPxPage& p = Doc_Current->Pages[0];
    p.ObjCount = 2;
    p.Objs[0].Attr = paImgS;
    p.Objs[0].PiPs[0].ImgID = 3;
    p.Objs[1].Text.Len = 2;
    p.Objs[1].Text.Text[0] = u'가';
    // The page now holds two live handles, which must be released through Page_Free_Bitmaps before
    // the record is dropped.
    p.Objs[0].PiPs[0].Bitmap = Bmp_Handle_New(new TBitmap());
    p.Objs[0].PiPs[0].Mask = Bmp_Handle_New(new TBitmap());

    // The process id in the name keeps test runs at the same time from sharing a file.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("qn_page_" + std::to_string(::getpid()) + ".bin");
    {
        std::vector<uint8_t> stored(sizeof(TPxPage));
        std::memcpy(stored.data(), &p, sizeof(TPxPage));
        // References are cleared in a copy, so the live page keeps its handles. They mean nothing
        // outside this process and must not be stored.
        Page_Clear_Bitmap_Refs(*reinterpret_cast<TPxPage*>(stored.data()));
        // The temporary stream closes at the end of the statement, so the data is written out
        // before the file is read back.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(stored.data()), stored.size());
    }
    std::vector<uint8_t> back(sizeof(TPxPage));
    std::ifstream(file, std::ios::binary).read(reinterpret_cast<char*>(back.data()), back.size());
    std::filesystem::remove(file);

    const auto* mem = reinterpret_cast<const uint8_t*>(&p);
    // Offset of the first window of the first object: 188 bytes of page header plus 3060 of object
    // fields.
    const size_t pip = 188 + 3060;
    size_t differing = 0;
    for (size_t i = 0; i < sizeof(TPxPage); ++i)
        if (mem[i] != back[i]) {
            ++differing;
            // Only the eight bytes of the two handles may differ; any other difference means the
            // clearing touched real content.
            EXPECT_TRUE(i >= pip + 128 && i < pip + 136) << "byte " << i;
        }
    // Live handles are not 0, so a copy without differences would mean they were never cleared.
    EXPECT_GT(differing, 0u);
    EXPECT_EQ(read_at<uint32_t>(back.data(), pip + 128), 0u);
    Page_Free_Bitmaps(p);
    EXPECT_EQ(p.Objs[0].PiPs[0].Bitmap, 0u);
}

TEST(DocRecords, ShortStringsTruncateWithoutSplittingHangul)
{
    // Raw, uninitialised bytes stand in for an object, so a field must be Set before it is read.
    // The memory has to be released as the same byte array.
    TPxObj* o = reinterpret_cast<TPxObj*>(new uint8_t[sizeof(TPxObj)]);
    o->Name.Set(std::string(40, 'a'));
    EXPECT_EQ(o->Name.Len, 32);
    EXPECT_EQ(o->Name.Get(), std::string(32, 'a'));
    // 17 syllables are 34 bytes in CP949: 16 fit in 32.
    std::string name;
    for (int i = 0; i < 17; ++i)
        name += "한";
    o->KindName.Set(name);
    EXPECT_EQ(o->KindName.Len, 32);
    // Each syllable takes 3 bytes in UTF-8 but 2 in CP949, so the 16 that fit come back as 48
    // bytes.
    EXPECT_EQ(o->KindName.Get(), name.substr(0, 16 * 3));
    o->KindName.Set("a" + name);
    // One letter and 15 syllables make 31 bytes; a 16th would need 33, so the last byte stays
    // unused rather than holding half a character.
    EXPECT_EQ(o->KindName.Len, 31);
    delete[] reinterpret_cast<uint8_t*>(o);
}

TEST(DocRecords, DefaultsHoldBeforeStartUp)
{
    EXPECT_EQ(g_at_load.size.Unit, unInch);
    EXPECT_EQ(g_at_load.size.Width, 6.0f);
    EXPECT_EQ(g_at_load.size.Height, 4.0f);
    EXPECT_EQ(g_at_load.size.Dpi, 300.0f);
    EXPECT_EQ(g_at_load.margins.Unit, unmm);
    EXPECT_EQ(g_at_load.margins.Spine, 11.0f);
    EXPECT_EQ(g_at_load.margins.Fold, 7.0f);
    EXPECT_EQ(g_at_load.colors.Flag, 1);
    EXPECT_EQ(g_at_load.colors.Color[2], clWhite);
    EXPECT_EQ(g_at_load.efts.EftsTag, -1);
    EXPECT_EQ(g_at_load.efts.Curve[1], (TPoint{128, 128}));
    EXPECT_EQ(g_at_load.efts.Curve[2], (TPoint{255, 255}));
    EXPECT_EQ(std::memcmp(&g_at_load.efts, &Doc_Default_Efts, sizeof(TPxEfts)), 0)
        << "start-up writes the same record";
}

TEST(DocRecords, EnumerationsAndTexts)
{
    // Kinds are kept as single bytes in the records, so inserting a name in the middle would give
    // stored pages another meaning.
    EXPECT_EQ(int(paText), 10);
    EXPECT_EQ(int(paImgU), 17);
    EXPECT_EQ(int(paReserved8), 24);
    EXPECT_EQ(int(ppaCoverProduct), 7);
    EXPECT_EQ(int(srProperty), 17);
    EXPECT_EQ(int(srObj_Pt30), 10);
    struct Case
    {
        uint8_t rgn;
        const char* text;
    };
    const Case texts[] = {{srNone, "SelRgn : None"},
                          {srObj_Pt0, "SelRgn : Obj. LT"},
                          {srObj_Pt30, "SelRgn : Obj. Left"},
                          {srRgn, "SelRgn : Multi Rgn"},
                          {srOutSide, "SelRgn : OutSide"},
                          {srProperty, ""},
                          {200, ""}};
    for (const Case& c : texts)
        EXPECT_STREQ(Sel_Rgn_Text(c.rgn), c.text) << int(c.rgn);
    struct Attr
    {
        uint8_t kind;
        const char* shortname;
        const char* longname;
    };
    // Text objects share the short name of polygons and differ only in the long one. Kinds without
    // an entry, such as 250, fall back to "None".
    const Attr attrs[] = {{paNone, "None", "None"},  {paPoly5, "Poly", "Polygon"},   {paText, "Poly", "Text"},
                          {paImgM, "ImgM", "Frame"}, {paImgB, "Back", "BackGround"}, {paImgU, "None", "None"},
                          {250, "None", "None"}};
    for (const Attr& a : attrs) {
        EXPECT_STREQ(Obj_Attr_Info(a.kind).ShortName, a.shortname) << int(a.kind);
        EXPECT_STREQ(Obj_Attr_Info(a.kind).LongName, a.longname) << int(a.kind);
        EXPECT_STREQ(Obj_Attr_Info(a.kind).Middle, "");
    }
}

TEST(DocRecords, BitmapHandlesNeverReachAnotherImage)
{
    auto* first = new TBitmap();
    TPxBmpHandle h = Bmp_Handle_New(first);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(Bmp_Handle_Get(h), first);
    TPxBmpHandle stale = h; // a copy left in another record
    // Freeing clears only the variable passed in, so copies keep the old number and must resolve
    // to nothing.
    Bmp_Handle_Free(h);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(Bmp_Handle_Get(stale), nullptr);
    auto* second = new TBitmap();
    TPxBmpHandle h2 = Bmp_Handle_New(second);
    // The new handle must differ from the freed one, or the stale copy would now reach the second
    // image.
    EXPECT_NE(h2, stale);
    EXPECT_EQ(Bmp_Handle_Get(stale), nullptr);
    Bmp_Handle_Free(stale); // frees nothing
    EXPECT_EQ(Bmp_Handle_Get(h2), second);
    Bmp_Handle_Free(h2);
    // A null bitmap gets handle 0, which in turn resolves to null.
    EXPECT_EQ(Bmp_Handle_New(nullptr), 0u);
    EXPECT_EQ(Bmp_Handle_Get(0), nullptr);
    EXPECT_EQ(Bmp_Handle_Get(0xFFFFFFFFu), nullptr);
}

TEST(DocModelStart, ResetsEnvironmentAndCommitsOnlyWrittenMemory)
{
    Doc_Model_End(); // a model another test left started would make the first start a second one
    // Zeroed first, so the values checked below must come from start-up.
    System_Env.Reserved1 = 0;
    System_Env.Web.Style_Product = 0;
    const long before = resident_bytes();
    ASSERT_TRUE(Doc_Model_Start());
    const long after = resident_bytes();
    EXPECT_EQ(System_Env.Reserved1, 25);
    EXPECT_EQ(System_Env.Web.Style_Product, 8);
    // Any value other than the default 8 will do: if it survives, the second start wrote nothing.
    System_Env.Web.Style_Product = 12;
    EXPECT_TRUE(Doc_Model_Start()) << "a second start changes nothing";
    EXPECT_EQ(System_Env.Web.Style_Product, 12);
    // Two documents and three single pages, about 369 MB, are filled at start-up. Memory that is
    // reserved but never written does not count as resident, which is how the undo ring can be
    // told apart.
    const long written = long(2 * sizeof(TPxDoc) + 3 * sizeof(TPxPage));
    std::printf("resident after start-up: %.1f MB (grew by %.1f MB; undo ring of %.1f MB not committed)\n",
                after / 1048576.0, (after - before) / 1048576.0, sizeof(TPxUndoRing) / 1048576.0);
    RecordProperty("ResidentAfterStartMB", std::to_string(after / 1048576));
    // The undo ring stays uncommitted: growth stays below what start-up writes plus half the ring.
    EXPECT_LT(after - before, written + long(sizeof(TPxUndoRing)) / 2);
    Doc_Model_End();
    // The globals become null at the end, so nothing may use them until the next start.
    EXPECT_EQ(Doc_Current, nullptr);
    EXPECT_EQ(Doc_Undo_Ring, nullptr);
}

} // namespace
