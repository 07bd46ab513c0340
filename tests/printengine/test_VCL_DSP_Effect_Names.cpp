// Print names: the catalogue codes they carry, compose and parse, the edits and read-outs.
#include "VCL_DSP_Effect.h"
#include "_xSysUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

namespace {

// Checks the text of print-file names, from the paper codes they contain up to edits of whole
// paths. A name is a head of 74 characters at fixed positions, ending in a dash, with the photo
// name behind it; a file in an order folder also carries a four-digit sequence and an underscore
// in front. The tests overwrite characters at known offsets of one sample and compare what
// parsing, composing or editing returns. An offset into the sample with its sequence is therefore
// five higher than the same field's offset in the bare head. Between tests only constants and the
// catalogue table are shared, and both are just read.
const String Example =
    "0001_Photo04x06___iGlo_SN_BNBCFFFFFFBW003FPD010X05000Y05000C00M00Y00D00CNT0001-holiday.jpg";
// Raises ASCII letters only. The bytes of Korean UTF-8 text lie outside a to z, so such names come
// through unchanged, as the parsed photo names are expected to.
String up(String s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    return s;
}

// The sample without its sequence and photo name. Offsets from 0: category word 0, paper 5, unit
// 13, finish 14, retouch 18, date 19, border 21, colour 25, width 33, fit 36, DPI 39, crop centre
// 43 and 49, corrections 54, count 66, dash 73.
const String ExampleHead = "Photo04x06___iGlo_SN_BNBCFFFFFFBW003FPD010X05000Y05000C00M00Y00D00CNT0001-";

TEST(PaperCatalogue, LookUpsAndDefaults)
{
    TDSP_Effect e;
    TPaperSizeRow row;
    // None of these ids gets a row of its own: the lookup hands out the row of id 4 instead of
    // failing.
    for (int id : {0, 3, 250}) {
        Paper_Row_Copy(static_cast<TPaper_Size>(id), row);
        EXPECT_EQ(row.Id, 4) << id;
        EXPECT_EQ(e.Paper_File_Code(static_cast<TPaper_Size>(id)), "04x06___");
        // The fallback length is 1800, not the 1795 of the real 4x6 paper checked below, so an
        // unknown id can be told from ps04x06 by its pixels.
        EXPECT_EQ(e.Paper_Px_Long(static_cast<TPaper_Size>(id)), 1800);
        EXPECT_EQ(e.Paper_Side_Inch(static_cast<TPaper_Size>(id), 0), 6.0);
        // Both sides fall back to 6.0 inches while the aspect falls back to 1.5, so the aspect of
        // an unknown id is not the quotient of its sides.
        EXPECT_EQ(e.Paper_Side_Inch(static_cast<TPaper_Size>(id), 1), 6.0);
        EXPECT_EQ(e.Paper_Aspect(static_cast<TPaper_Size>(id)), 1.5);
    }
    // Codes match whatever their letter case, and an empty code falls back to 4x6.
    EXPECT_EQ(e.Paper_Id_By_Code("04X06"), ps04x06);
    EXPECT_EQ(e.Paper_Id_By_File_Code("lsize___"), ps03x05);
    EXPECT_EQ(e.Paper_Id_By_Code(""), ps04x06);
    EXPECT_EQ(e.Paper_Id_By_File_Code("05x14c__"), ps05x14c);
    EXPECT_EQ(e.Paper_Code(ps04x06), "04x06");
    EXPECT_EQ(e.Paper_Title(ps04x06), "4x6");
    EXPECT_EQ(e.Paper_Title(psNone), "?");
    EXPECT_EQ(e.Paper_Code(psNone), "?");
    // Titles follow no single rule: the C is raised here but not in 12x18c, and the leading zero
    // goes in 4x6 but stays in 10x07. They cannot be computed from the codes.
    EXPECT_EQ(e.Paper_Title(ps05x10c), "5x10C");
    EXPECT_EQ(e.Paper_Title(psD03), "D3");
    EXPECT_EQ(e.Paper_Title(ps12x18c), "12x18c");
    EXPECT_EQ(e.Paper_Title(ps10x07), "10x07");
    EXPECT_EQ(e.Paper_Title(ps04x06d2), "4x6/2");
    EXPECT_EQ(e.Paper_File_Code(psAll), "????????");
    EXPECT_EQ(e.Paper_File_Code(ps4PWide), "4PWSize_");
    EXPECT_EQ(e.Paper_Px_Long(ps04x06), 1795);
    TPoint p;
    // Catalogue pixels count as 300 DPI: 1795 * 200 / 300 = 1196.67 rounds to 1197, and 1205 * 200
    // / 300 = 803.33 rounds to 803.
    e.Paper_Px_At_Dpi(ps04x06, 200, p);
    EXPECT_EQ(p, Point(1197, 803));
    // The point still holds the result above, so the zeros show that a paper without a size
    // overwrites it.
    e.Paper_Px_At_Dpi(psNone, 200, p);
    EXPECT_EQ(p, Point(0, 0));
    // Only the shape of the given size counts: taller than wide puts the paper's short side first,
    // wider than tall its long side.
    e.Paper_Px_Oriented(Point(100, 200), ps04x06, p);
    EXPECT_EQ(p, Point(1205, 1795));
    e.Paper_Px_Oriented(Point(200, 100), ps04x06, p);
    EXPECT_EQ(p, Point(1795, 1205));
    EXPECT_TRUE(TDSP_Effect::Paper_Is_Album_Cover(299));
    EXPECT_FALSE(TDSP_Effect::Paper_Is_Album_Cover(298));
    EXPECT_TRUE(TDSP_Effect::Paper_Is_Album_Page(298));
    EXPECT_FALSE(TDSP_Effect::Paper_Is_Album_Page(225));

    // The run-time copy has every row, margins 10 and flags cleared; a quarter turn moves the margins.
    EXPECT_EQ(PaperSizeTable.Head, 0);
    // A row's index is not its paper id, so the table cannot be indexed by id.
    EXPECT_EQ(PaperSizeTable.Rows[236].Id, 179);
    EXPECT_EQ(PaperSizeTable.Rows[4].FileCode.Get(), "L_DSC___");
    EXPECT_EQ(PaperSizeTable.Rows[4].Title.Get(), "L-DSCサイズ ");
    TPaperSizeRow r = PaperSizeTable.Rows[24];
    // Four different margins on a copy: the turn's direction becomes visible and the shared table
    // stays as it was. The margins move one place down, so 1, 2, 3, 4 puts 2 first and 1 last; a
    // turn the other way would put 4 first and 3 last.
    r.Margins[0] = 1, r.Margins[1] = 2, r.Margins[2] = 3, r.Margins[3] = 4;
    const TPaperSizeRow t = Paper_Row_Rotated(r);
    EXPECT_EQ(t.Orientation, 1);
    EXPECT_EQ(t.WidthPx, 1818);
    EXPECT_EQ(t.HeightPx, 1228);
    EXPECT_EQ(t.Margins[0], 2);
    EXPECT_EQ(t.Margins[3], 1);
}

TEST(PrintNameCodes, HexBytesAndBackPrintTails)
{
    // Values are limited to -128..127 before they become two's complement digits: 200 becomes 127,
    // hence 7F. Without the limit, -200 would wrap to 38 instead of stopping at 80.
    EXPECT_EQ(TDSP_Effect::Pfn_Hex_Byte(200), "7F");
    EXPECT_EQ(TDSP_Effect::Pfn_Hex_Byte(-300), "80");
    EXPECT_EQ(TDSP_Effect::Pfn_Hex_Byte(-1), "FF");
    EXPECT_EQ(TDSP_Effect::Pfn_Hex_Byte(-200), "80");
    int32_t v = 7;
    // A failed read must leave the caller's value alone, which the preset 7 shows.
    EXPECT_FALSE(TDSP_Effect::Pfn_Hex_Value("FG", v));
    EXPECT_EQ(v, 7);
    // The digits read back unsigned, so FF gives 255 although the writer above uses FF for -1. A
    // caller that wants the signed value has to convert it.
    EXPECT_TRUE(TDSP_Effect::Pfn_Hex_Value("ff", v));
    EXPECT_EQ(v, 255);
    EXPECT_EQ(Pfn_Plain_Name("/o/a/photo.jpg BACKPRN1:hello BACKPRN2:world"), "photo.jpg");
    // The tail is cut only when both back-print marks are there; with the first alone the text
    // stays part of the name.
    EXPECT_EQ(Pfn_Plain_Name("/o/a/photo.jpg BACKPRN1:hello"), "photo.jpg BACKPRN1:hello");
    EXPECT_EQ(TDSP_Effect::Bool_Str(true), "True");
}

// Every field combination the convention allows comes back from parse and composes the same name again.
TEST(PrintNames, ComposeParseComposeRoundTrip)
{
    TDSP_Effect e;
    const TFormat kinds[] = {fmtJpg, fmtPNG, fmtQVR, fmtTif};
    const TPrintStyle styles[] = {prsNormal, prsPremium, prsSmart};
    const TPaper_Size papers[] = {ps04x06, ps03x05, ps4PWide, ps12x18c, psD03};
    const TUnit units[] = {unInch, unmm};
    // Runs the full product of the listed values. Date and skip flag follow the parity of other
    // loop variables, so both states occur without two more loops.
    for (TFormat k : kinds)
        for (TPrintStyle st : styles)
            for (TPaper_Size id : papers)
                for (TUnit u : units)
                    for (int fin = 0; fin <= pDnCare; ++fin)
                        for (int rt = 0; rt <= rtSF9; rt += 3)
                            for (int b = 0; b <= bsBorderNo; ++b)
                                for (int fit = 0; fit <= fsNoResize; ++fit) {
                                    const TPhoto_Date d = (rt + fin) % 2 ? dtDateOn : dtDateOff;
                                    // Both ends of the signed byte, -1 and 0, one in each channel,
                                    // so swapped channels or a lost sign would show.
                                    const TCMYD_Orvo cmyd = Prn_CMYD_Pack(-128, -1, 0, 127);
                                    const int tag = (fin + b) % 2;
                                    // The numbers fill their fields: 999 takes the three width
                                    // digits, 9999 the four count digits and a centre of 1.0
                                    // becomes 10000. The colour's leading zeros must survive too.
                                    const String name =
                                        e.Pfn_Compose(k, st, id, u, TPaperMaterial(fin), TBorderStyle(b),
                                                      0x00A1B2, 999, TFullStyle(fit), 300, 0.25, 1.0,
                                                      TRetouchType(rt), d, cmyd, 9999, tag, "사진 한장.jpg");
                                    // Composing drops the photo's extension and adds none, so the
                                    // one belonging to the kind is appended before parsing.
                                    const String ext = Fmt_Row(k).Ext();
                                    TEditOptions o;
                                    // Stops at the first name that fails; going on would compare
                                    // options left unset by the failed parse.
                                    ASSERT_TRUE(e.Pfn_Parse(name + ext, o)) << name;
                                    EXPECT_EQ(o.Format, k);
                                    EXPECT_EQ(o.PrintStyle, k == fmtQVR ? prsNormal : st);
                                    EXPECT_EQ(o.PaperSize, id);
                                    EXPECT_EQ(o.Units, u);
                                    EXPECT_EQ(o.PaperMaterial, fin);
                                    EXPECT_EQ(o.RetouchType, rt);
                                    EXPECT_EQ(o.DateType, d);
                                    EXPECT_EQ(o.BorderStyle, b);
                                    EXPECT_EQ(o.BorderColor, 0x00A1B2);
                                    EXPECT_EQ(o.BorderWidth, 999);
                                    EXPECT_EQ(o.FullStyle, fit);
                                    EXPECT_EQ(o.DPI, 300);
                                    EXPECT_EQ(o.CenterX, 0.25);
                                    EXPECT_EQ(o.CenterY, 1.0);
                                    EXPECT_EQ(o.CMYD, cmyd);
                                    EXPECT_EQ(o.Count, 9999);
                                    EXPECT_EQ(o.Skip, tag == 1);
                                    // The parser returns the photo name in upper case with its
                                    // extension, hence the raised extension here.
                                    EXPECT_EQ(o.PhotoName, "사진 한장" + up(ext));
                                    // The parsed skip flag converts to 0 or 1, the same tag values
                                    // the first call received.
                                    const String again = e.Pfn_Compose(
                                        o.Format, o.PrintStyle, o.PaperSize, o.Units, o.PaperMaterial,
                                        o.BorderStyle, o.BorderColor, o.BorderWidth, o.FullStyle, o.DPI,
                                        o.CenterX, o.CenterY, o.RetouchType, o.DateType, o.CMYD, o.Count,
                                        o.Skip, o.PhotoName);
                                    if (k != fmtQVR) { // "Print" reads back as the normal category
                                        EXPECT_EQ(up(again), up(name));
                                    }
                                }
}

TEST(PrintNames, ParseEdgeCases)
{
    TDSP_Effect e;
    TEditOptions o;
    const String head = ExampleHead;
    // Guards the fixed offsets used below: a sample of another length would make the replacements
    // hit the wrong fields.
    ASSERT_EQ(head.size(), 74u);
    // One character behind the dash is enough for a photo name.
    EXPECT_TRUE(e.Pfn_Parse(head + "x", o));
    EXPECT_EQ(o.PhotoName, "X");
    // This name also has 74 characters, but an x stands where the dash must be.
    EXPECT_FALSE(e.Pfn_Parse(head.substr(0, 73) + "x", o));
    // Mixed case parses like upper case; a sequence prefix is not the parser's business.
    const String mixed = "photo04X06___IGLO_SN_bnbcffffffbw003fpd010x05000y05000c00m00y00d00cnt0001-x.jpg";
    ASSERT_TRUE(e.Pfn_Parse(mixed, o));
    EXPECT_EQ(o.PhotoName, "X.JPG");
    EXPECT_EQ(o.PaperSize, ps04x06);
    EXPECT_EQ(o.RetouchType, rtSharpen);
    EXPECT_EQ(o.DateType, dtDateOff);
    EXPECT_EQ(o.BorderColor, 0xFFFFFF);
    EXPECT_EQ(o.DPI, 10);
    // The centre is stored in ten-thousandths: 05000 is 5000 / 10000 = 0.5.
    EXPECT_EQ(o.CenterX, 0.5);
    // Callers that hold a file name must cut the sequence before parsing.
    EXPECT_FALSE(e.Pfn_Parse("0001_" + mixed, o));

    struct Case
    {
        size_t Pos;
        const char* Text;
        // Two separate expectations: whether the text has the form of a print name, and whether
        // its fields can be read. A name may pass the first and fail the second.
        bool PrintName, Parses;
    };
    // Changed characters of the example head (1-based positions) and what the tests make of them.
    const Case cases[] = {
        {14, "p", true, false},
        {14, "c", true, false},
        {14, "m", true, true},
        {1, "Other", true, false},
        {26, "FFFFGX", true, false}, // a colour that is not hexadecimal fails
                                     // cleanly
        {56, "ZZ", true, false},
        {65, "0G", true, false},
        {67, "CNX", true, false},
        {15, "Xyz_", true, false},
        {19, "Q", true, false},
        {22, "BX", true, false},
        {37, "FX", true, false},
        {40, "1x0", true, true},
        {20, "Dx", true, true},
        {74, "_", false, false},
        {55, "R", false, false},
    };
    for (const Case& c : cases) {
        String n = head + "photo";
        // Replaces exactly as many characters as the text has, so later fields keep their places.
        // Position 67 with CNX becomes offset 66 and overwrites CNT.
        n.replace(c.Pos - 1, std::strlen(c.Text), c.Text);
        // The form test is the looser one: it lets an unknown category word or a bad colour pass,
        // but not a missing dash or a correction group that starts with the wrong letter.
        EXPECT_EQ(e.Pfn_Is_Print_Name(n + ".jpg"), c.PrintName) << n;
        EXPECT_EQ(e.Pfn_Parse(n + ".jpg", o), c.Parses) << n;
    }
    // The colour is "$" and its six characters read by the number rules, which trim the text.
    const std::pair<const char*, int32_t> colours[] = {{"FFFF  ", 0xFFFF}, {"12ab  ", 0x12AB},
                                                       {"0000FF", 0xFF},   {"  FFFF", -1},
                                                       {"      ", -1},     {"FF FF ", -1}};
    // A wanted value of -1 marks a field that must fail. Blanks at the end are trimmed away, but
    // leading ones stand behind the "$" and so inside the text, where they spoil the number just
    // as a blank between digits does.
    for (const auto& [field, want] : colours) {
        String c = head + "x";
        c.replace(25, 6, field);
        ASSERT_EQ(e.Pfn_Parse(c, o), want >= 0) << c;
        if (want >= 0) {
            EXPECT_EQ(o.BorderColor, want) << c;
        }
    }
    // A DPI field that is no number reads as 0; a date flag other than "D_" reads as off.
    String n = head + "x";
    n.replace(39, 3, "1x0");
    ASSERT_TRUE(e.Pfn_Parse(n, o));
    EXPECT_EQ(o.DPI, 0);

    // The older correction group and the older finish word.
    String old = head + "x";
    // The older group is also 12 characters long, so the count behind it stays at offset 66.
    old.replace(54, 12, "R000G000B000");
    old.replace(66, 7, "CNT0002");
    EXPECT_TRUE(TDSP_Effect::Pfn_Is_Old_Form(old));
    ASSERT_TRUE(e.Pfn_Parse(old, o));
    EXPECT_EQ(o.CMYD, 0u);
    EXPECT_EQ(o.Count, 2);
    String reflex = head + "x";
    // The older word takes seven characters, covering the finish and also the retouch and date
    // letters behind it.
    reflex.replace(14, 7, "Reflex_");
    // Both presets differ from what the sample's own letters would give, so the checks below show
    // which fields the parse writes: retouch becomes sharpen, the date is left alone.
    o.DateType = dtDateOn;
    o.RetouchType = rtNone;
    ASSERT_TRUE(e.Pfn_Parse(reflex, o));
    EXPECT_EQ(o.PaperMaterial, pGlossy);
    EXPECT_EQ(o.RetouchType, rtSharpen);
    EXPECT_EQ(o.DateType, dtDateOn); // not set by the parse
    reflex.replace(14, 7, "Recept_");
    ASSERT_TRUE(e.Pfn_Parse(reflex, o));
    EXPECT_EQ(o.PaperMaterial, pMatt);
}

TEST(PrintNames, NumberFieldsAreExact)
{
    TDSP_Effect e;
    // Composes a name with the given horizontal centre and cuts out its five digits at offset 43.
    const auto field = [&](double x) {
        return e
            .Pfn_Compose(fmtJpg, prsNormal, ps04x06, unInch, pGlossy, bsBorderNo, 0xFFFFFF, 3, fsPaper, 10, x,
                         0.5, rtSharpen, dtDateOff, 0, 1, 0, "a.jpg")
            .substr(43, 5);
    };
    // Ties go to the even neighbour on the decimal value, not on its binary neighbour.
    const std::pair<double, const char*> crops[] = {
        {0.5, "05000"},     {1.0, "10000"},     {0.0, "00000"},      {0.12345, "01234"}, {0.12355, "01236"},
        {0.00005, "00000"}, {0.00015, "00002"}, {0.333333, "03333"}, {0.99995, "10000"}};
    // Worked ties: 0.12345 is 1234.5 ten-thousandths and goes down to 1234, 0.12355 is 1235.5 and
    // goes up to 1236. Rounding the nearest double instead could tip either one the wrong way.
    for (const auto& [x, want] : crops)
        EXPECT_EQ(field(x), want) << x;
    const String n =
        e.Pfn_Compose(fmtJpg, prsNormal, ps04x06, unInch, pGlossy, bsBorderNo, 0xFF, 3, fsPaper, 10, 0.5, 0.5,
                      rtSharpen, dtDateOff, Prn_CMYD_Pack(-128, 5, -1, 127), 12, 0, "a");
    EXPECT_EQ(n.substr(25, 6), "0000FF");
    // Each channel is one signed byte in hex: -128 is 80, 5 is 05, -1 is FF and 127 is 7F.
    EXPECT_EQ(n.substr(54, 12), "C80M05YFFD7F");
    EXPECT_EQ(n.substr(66, 7), "CNT0012");
}

TEST(PrintNames, ComposeReplacesAnEarlierHead)
{
    TDSP_Effect e;
    // The photo name passed in is itself a complete print name with a sequence. Its old head must
    // not end up inside the new one.
    const String n =
        e.Pfn_Compose(fmtJpg, prsPremium, ps05x07, unInch, pMatt, bsBorderYes, 0, 5, fsImage, 20, 0.5, 0.5,
                      rtPerfect, dtDateOn, 0, 2, 0,
                      "0003_Photo04x06___iGlo_SN_BNBCFFFFFFBW003FPD010X05000Y05000C00M00Y00D00CNT0001-"
                      "holiday.jpg");
    // Each field comes from the arguments, not from the old head, and neither the sequence nor the
    // extension is carried over.
    EXPECT_EQ(n, "PhotP05x07___iMat_PD_BYBC000000BW005FID020X05000Y05000C00M00Y00D00CNT0002-holiday");
    // Digits at the end of a name are no sequence, so only the extension goes. In the next name
    // the leading sequence goes, but the unknown extension stays.
    EXPECT_EQ(Pfn_Name_Part("IMG_0001.jpg"), "IMG_0001");
    EXPECT_EQ(Pfn_Name_Part("0007_notes.xyz"), "notes.xyz");
}

TEST(PrintNames, NormalizeCountAndDescribe)
{
    TDSP_Effect e;
    const String tail = " BACKPRN1:front text BACKPRN2:back text";
    // Mode 1 reduces a path to the photo name; mode 0 removes only folder and sequence and keeps
    // the head.
    EXPECT_EQ(e.Pfn_Normalize("/orders/A/" + Example + tail, 1), "holiday.jpg");
    EXPECT_EQ(e.Pfn_Normalize("/orders/A/" + Example, 0), Example.substr(5));
    EXPECT_EQ(e.Pfn_Normalize("", 0), "");
    EXPECT_EQ(e.Pfn_Normalize("/orders/A/IMG_0001.jpg", 0), "IMG_0001.jpg");
    int32_t copies = -1;
    EXPECT_TRUE(e.Pfn_Get_Count("/o/" + Example, copies));
    EXPECT_EQ(copies, 1);
    EXPECT_FALSE(e.Pfn_Get_Count("/o/IMG_0001.jpg", copies));
    // A failed read sets the count to 0, unlike the hex reader, which leaves its output alone.
    EXPECT_EQ(copies, 0);
    TEditOptions o;
    // Takes a whole path with folder and sequence, which the parser itself refuses.
    EXPECT_TRUE(e.Pfn_Read_Options("/o/" + Example, o));
    EXPECT_EQ(o.PhotoName, "HOLIDAY.JPG");
    // An ordinary photo name counts as 4x6 here, while Pfn_Get_Size answers psNone for it.
    EXPECT_EQ(e.Paper_Id_Of_Print_Name("/o/IMG_0001.jpg"), ps04x06);

    String two = Example;
    // Offset 74 is the count's digits: 69 in the bare head plus five for the sequence.
    two.replace(74, 4, "0002");
    EXPECT_EQ(e.Pfn_Describe("/o/" + two), "04x06___ 유광 무테 페이퍼풀2장");
    String canvas = Example;
    canvas.replace(19, 4, "Can_");
    canvas.replace(26, 2, "BZ");
    canvas.replace(41, 2, "FN");
    // The canvas finish and the FN fit add no word, and a border code other than BN reads as
    // bordered.
    EXPECT_EQ(e.Pfn_Describe("/o/" + canvas), "04x06___ 유테1장");
    EXPECT_EQ(e.Pfn_Describe("/o/IMG_0001.jpg"), "");
}

TEST(PrintNameEdits, RecomposeEdits)
{
    TDSP_Effect e;
    const String path = "/orders/A/" + Example;
    String out;
    // The name is parsed and composed afresh, so the photo name comes back in upper case while
    // folder, sequence and extension stay as they were.
    ASSERT_TRUE(e.Pfn_Set_Size(path, ps05x07, out));
    EXPECT_EQ(out, "/orders/A/0001_Photo05x07___iGlo_SN_BNBCFFFFFFBW003FPD010X05000Y05000C00M00Y00D00CNT0001-"
                   "HOLIDAY.jpg");

    String moved = Example; // DPI 20, crop 0.25 / 0.75
    moved.replace(44, 3, "020");
    moved.replace(48, 5, "02500");
    moved.replace(54, 5, "07500");
    const String mpath = "/orders/A/" + moved;
    // Changing the retouch or the date keeps DPI and crop centre.
    ASSERT_TRUE(e.Pfn_Set_Retouch(mpath, rtCurve, out));
    EXPECT_NE(out.find("Glo_LN_"), String::npos);
    EXPECT_NE(out.find("D020X02500Y07500"), String::npos);
    ASSERT_TRUE(e.Pfn_Set_Date(mpath, dtDateOn, out));
    EXPECT_NE(out.find("Glo_SD_"), String::npos);
    EXPECT_NE(out.find("D020X02500Y07500"), String::npos);
    // A new fit or border sets DPI back to 10 and the centre to 0.5, because the old crop belonged
    // to another picture area.
    ASSERT_TRUE(e.Pfn_Set_Fit(mpath, fsImage, out));
    EXPECT_NE(out.find("FID010X05000Y05000"), String::npos);
    ASSERT_TRUE(e.Pfn_Set_Border(mpath, bsBorderYes, 0x123456, 7, out));
    EXPECT_NE(out.find("BYBC123456BW007FPD010X05000Y05000"), String::npos);

    // Widths and colours that do not fit their fields are refused.
    EXPECT_FALSE(e.Pfn_Set_Border(path, bsBorderYes, 0, 1000, out));
    // One more than FFFFFF, the largest value six hex digits can hold.
    EXPECT_FALSE(e.Pfn_Set_Border(path, bsBorderYes, 0x1000000, 3, out));
    EXPECT_FALSE(e.Pfn_Set_Border(path, bsBorderYes, 0, -1, out));

    // ".jpeg" comes back as ".jpg"; an extension the kind table does not know stays, with the category word.
    String jpeg = path;
    jpeg.replace(jpeg.size() - 4, 4, ".jpeg");
    ASSERT_TRUE(e.Pfn_Set_Date(jpeg, dtDateOff, out));
    EXPECT_EQ(out.substr(out.size() - 11), "HOLIDAY.jpg");
    String odd = path;
    odd.replace(odd.size() - 4, 4, ".Xyz");
    odd.replace(odd.find("Photo"), 5, "PhotS");
    ASSERT_TRUE(e.Pfn_Set_Size(odd, ps08x10, out));
    EXPECT_EQ(out, "/orders/A/0001_PhotS08x10___iGlo_SN_BNBCFFFFFFBW003FPD010X05000Y05000C00M00Y00D00CNT0001-"
                   "HOLIDAY.Xyz");
    TEditOptions o;
    // Skips the ten characters of the folder and the five of the sequence, since the parser wants
    // the bare name.
    EXPECT_TRUE(e.Pfn_Parse(out.substr(15), o));
    EXPECT_EQ(o.PrintStyle, prsSmart);

    // Back-print tails are cut; the unit stays as parsed; Korean photo names keep every position.
    ASSERT_TRUE(e.Pfn_Set_Fit(path + " BACKPRN1:a BACKPRN2:b", fsNoResize, out));
    EXPECT_EQ(out.find("BACKPRN"), String::npos);
    String mm = "/o/" + Example;
    mm.replace(mm.find("iGlo"), 1, "m");
    ASSERT_TRUE(e.Pfn_Set_Size(mm, ps04x06, out));
    EXPECT_NE(out.find("___mGlo"), String::npos);
    // Korean text in both folder and photo name: its multi-byte characters must not shift the
    // offsets inside the head.
    const String korean = "/주문/가/0001_" + Example.substr(5, 74) + "가족여행.jpg";
    ASSERT_TRUE(e.Pfn_Set_Size(korean, ps05x07, out));
    EXPECT_EQ(out, "/주문/가/0001_Photo05x07___iGlo_SN_BNBCFFFFFFBW003FPD010X05000Y05000C00M00Y00D00CNT0001-"
                   "가족여행.jpg");
}

TEST(PrintNameEdits, InPlaceEditsAndReadOuts)
{
    TDSP_Effect e;
    const String path = "/orders/A/" + Example;
    String out;
    ASSERT_TRUE(e.Pfn_Set_Count(path, 12, out));
    // Only the count's digits change, so the photo name keeps its lower case, unlike after the
    // recomposing edits.
    EXPECT_EQ(out, "/orders/A/" + Example.substr(0, 74) + "0012-holiday.jpg");
    EXPECT_FALSE(e.Pfn_Set_Count(path, 10000, out));
    EXPECT_FALSE(e.Pfn_Set_Count(path, -1, out));

    // The toggle swaps CNT and CNS and keeps the number, except that a skipped count of 0 comes
    // back as 1, so the print is made at least once.
    const std::pair<const char*, const char*> toggles[] = {
        {"CNT0003", "CNS0003"}, {"CNS0003", "CNT0003"}, {"CNS0000", "CNT0001"}, {"CNS0010", "CNT0010"}};
    for (const auto& [from, to] : toggles) {
        String n = Example;
        n.replace(71, 7, from);
        ASSERT_TRUE(e.Pfn_Toggle_Skip("/o/" + n, out)) << from;
        // The 3 is the length of the folder "/o/" in front of the name.
        EXPECT_EQ(out.substr(3 + 71, 7), to);
        EXPECT_EQ(e.Pfn_Is_Skip("/o/" + n), String(from).substr(0, 3) == "CNS");
    }

    const TCMYD_Orvo cmyd = Prn_CMYD_Pack(-1, 0, 5, 127);
    ASSERT_TRUE(e.Pfn_Set_CMYD(path, cmyd, out));
    EXPECT_EQ(out.substr(10 + 59, 12), "CFFM00Y05D7F");
    String old = Example;
    old.replace(59, 12, "R000G000B000");
    // Setting a correction on a name of the older form also moves it to the newer one; both groups
    // have 12 characters, so nothing else shifts.
    ASSERT_TRUE(e.Pfn_Set_CMYD("/o/" + old, cmyd, out));
    EXPECT_EQ(out.substr(3 + 59, 12), "CFFM00Y05D7F");
    EXPECT_TRUE(TDSP_Effect::Pfn_Is_New_Form(out.substr(8)));

    EXPECT_EQ(e.Pfn_Get_Size("/o/" + Example), ps04x06);
    EXPECT_EQ(e.Pfn_Get_Retouch("/o/" + Example), rtSharpen);
    // An ordinary photo name, a name without its prefix and a name that only passes the form test.
    String bad_colour = Example;
    bad_colour.replace(30, 6, "GGGGGG");
    // Edits need the sequence in front and a name that parses in full. The bad colour is refused
    // even by edits that never touch the colour field.
    for (const String& n : {String("IMG_0001.jpg"), Example.substr(5), bad_colour}) {
        EXPECT_FALSE(e.Pfn_Set_Size("/o/" + n, ps05x07, out)) << n;
        EXPECT_FALSE(e.Pfn_Set_Count("/o/" + n, 2, out)) << n;
        EXPECT_FALSE(e.Pfn_Toggle_Skip("/o/" + n, out)) << n;
        EXPECT_FALSE(e.Pfn_Set_CMYD("/o/" + n, 0, out)) << n;
        EXPECT_EQ(e.Pfn_Get_Size("/o/" + n), psNone);
        EXPECT_FALSE(e.Pfn_Is_Skip("/o/" + n));
    }
}

} // namespace
