// The marker walk and EXIF pass over synthetic blocks built here, in both byte orders.
#include "Jpeg_Test_Support.h"
#include "VCL_JpegTurbo.h"

#include <QDate>
#include <QDateTime>
#include <QSize>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace jpgtest;

namespace {

// SOI, the given segments, then a baseline frame header of w x h with comps components, then EOI.
std::vector<uint8_t> Header_Only(int w, int h, int comps = 3)
{
    // Height comes before width in a frame header, high byte first, and the segment length is 8 +
    // 3 * comps, so 17 for three components. No tables or scan follow, which is enough for reading
    // information but not for decoding. The marker code of the frame sits at index 3, which a
    // later test overwrites.
    std::vector<uint8_t> j = {0xFF,       0xD8,
                              0xFF,       0xC0,
                              0x00,       uint8_t(8 + 3 * comps),
                              8,          uint8_t(h >> 8),
                              uint8_t(h), uint8_t(w >> 8),
                              uint8_t(w), uint8_t(comps)};
    // Three bytes per component: an id counted from 1, sampling factors 1 x 1 and quantisation
    // table 0.
    for (int c = 0; c < comps; ++c) {
        j.push_back(uint8_t(c + 1));
        j.push_back(0x11);
        j.push_back(0);
    }
    j.push_back(0xFF);
    j.push_back(0xD9);
    return j;
}

// With stored set, the size comes back as the frame header holds it; without it, the size is that
// of the picture after its EXIF orientation is applied.
bool Parse(const std::vector<uint8_t>& bytes, TJpegTInfo& info, bool stored = false)
{
    TMemoryStream s(bytes);
    return Jpg_Read_Info_Stream(s, info, stored);
}

// Days since 30 December 1899 plus the time as a fraction of a day. For 2019-05-01 10:20:30 that
// is 43586 + 37230 / 86400, about 43586.4309. The tolerance of 1e-6 used with it is under a tenth
// of a second.
double Date_Of(int y, int mo, int d, int h, int mi, int s)
{
    return double(QDate(1899, 12, 30).daysTo(QDate(y, mo, d))) + (h * 3600 + mi * 60 + s) / 86400.0;
}

// The parameter is handed to TiffBuilder as its byte order, so each TEST_P body runs once per
// order with the same expected values.
class ExifByteOrder : public ::testing::TestWithParam<bool>
{
};

} // namespace

TEST_P(ExifByteOrder, ReadsCameraTextsSettingsDatesGpsAndThumbnail)
{
    const bool le = GetParam();
    TBitmap thumb;
    Gradient(thumb, 40, 30);
    TiffBuilder t(le);
    // Orientation 6 is a quarter turn, which makes the stored and the upright size differ. The
    // date in tag 306 differs from the one in the Exif IFD, so the result shows which of the two
    // was taken.
    t.ifd0 = {t.Ascii(271, "Camera Maker"), t.Ascii(272, "Model X"),
              t.Ascii(305, "Soft"),         t.Short(274, 6),
              t.Rationals(282, {{300, 1}}), t.Ascii(306, "2020:01:01 00:00:00")};
    // 28/10 gives f/2.8. Tag 37377 holds -log2 of the exposure time, so 7 means 2^-7 = 1/128 s;
    // the last argument, 10, is the TIFF type for signed rationals.
    t.exif = {t.Rationals(33437, {{28, 10}}), t.Ascii(36867, "2019:05:01 10:20:30"),
              t.Rationals(37377, {{7, 1}}, 10)};
    // Latitude is degrees, minutes and seconds: 37 + 30/60 + 36/3600 = 37.51. In the longitude the
    // minutes are 0/0, which has to count as nothing rather than spoil the sum, leaving 127.0.
    t.gps = {t.Ascii(1, "N"), t.Rationals(2, {{37, 1}, {30, 1}, {36, 1}}), t.Ascii(3, "E"),
             t.Rationals(4, {{127, 1}, {0, 0}, {0, 1}})};
    t.ifd1 = {t.Short(259, 6)};
    t.thumbnail = Encode(thumb);
    auto j = Insert_Segment(Header_Only(4000, 3000), 0xE1, Exif_Payload(t.Build()));

    TJpegTInfo info;
    // The same bytes are parsed twice into one record. The first pass gives 4000 x 3000 as stored,
    // the second swaps the sides because of orientation 6.
    ASSERT_TRUE(Parse(j, info, true));
    EXPECT_EQ(info.Width, 4000);
    EXPECT_EQ(info.Height, 3000);
    ASSERT_TRUE(Parse(j, info, false));
    EXPECT_EQ(info.Width, 3000);
    EXPECT_EQ(info.Height, 4000);
    EXPECT_EQ(info.FileSize, int64_t(j.size()));
    EXPECT_EQ(info.Make, "Camera Maker");
    EXPECT_EQ(info.Model, "Model X");
    EXPECT_EQ(info.Software, "Soft");
    EXPECT_EQ(info.Resolution, "300.0");
    EXPECT_EQ(info.FNumber, "f/2.8");
    EXPECT_EQ(info.Exposure, "1/128s");
    EXPECT_TRUE(info.DateValid);
    EXPECT_NEAR(info.Date, Date_Of(2019, 5, 1, 10, 20, 30), 1e-6); // DateTimeOriginal wins
    EXPECT_EQ(info.Gps.LatRef, 'N');
    EXPECT_NEAR(info.Gps.Latitude, 37.51f, 1e-4);
    EXPECT_EQ(info.Gps.LongRef, 'E');
    EXPECT_NEAR(info.Gps.Longitude, 127.0f, 1e-4);
    EXPECT_TRUE(info.OrientFound);
    EXPECT_EQ(info.Orientation, 6);
    // OrientPos is an offset from the start of the file to the byte that holds the number itself.
    // In big-endian data that is the second byte of the 16-bit value, in little-endian data the
    // first.
    EXPECT_EQ(j[size_t(info.OrientPos)], 6);
    ASSERT_TRUE(info.ThumbFound);
    // ThumbOffset also counts from the start of the file, not from the TIFF header as offsets
    // inside the block do, so it must land on the thumbnail's own SOI.
    EXPECT_EQ(j[size_t(info.ThumbOffset)], 0xFF);
    EXPECT_EQ(j[size_t(info.ThumbOffset) + 1], 0xD8);
    EXPECT_EQ(info.ThumbLength, int32_t(t.thumbnail.size()));
    // The thumbnail keeps its stored size of 40 x 30 even though the main size was swapped by this
    // parse.
    EXPECT_EQ(info.ThumbWidth, 40);
    EXPECT_EQ(info.ThumbHeight, 30);
}

TEST_P(ExifByteOrder, CarriedToANewPictureUprightAtItsSizeWithoutTheOldThumbnail)
{
    const bool le = GetParam();
    QTemporaryDir dir;
    // The stream is a temporary that closes at the end of the statement, so the bytes are on disk
    // before the path is returned and used. Writing to an existing name replaces the file.
    auto put = [&](const char* name, const std::vector<uint8_t>& bytes) {
        const String f = dir.filePath(name).toStdString();
        std::ofstream(f, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return f;
    };
    auto get = [](const String& f) {
        std::ifstream in(f, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    };
    TBitmap photo, made, thumb;
    // The source is 60 x 40 and the target 30 x 80, so a size taken from the wrong picture, or a
    // target turned to 80 x 30, cannot pass unnoticed.
    Gradient(photo, 60, 40);
    Gradient(made, 30, 80);
    Gradient(thumb, 16, 12);
    TiffBuilder t(le);
    // Orientation 8 and the pixel dimensions 60 x 40 describe the source alone. The maker and the
    // date have to survive the carrying, while the orientation must arrive as 1 and the thumbnail
    // must be gone.
    t.ifd0 = {t.Ascii(271, "Camco"), t.Short(274, 8)};
    t.exif = {t.Ascii(36867, "2019:05:01 10:20:30"), t.Long(40962, 60), t.Long(40963, 40)};
    t.ifd1 = {t.Short(259, 6)};
    t.thumbnail = Encode(thumb);
    const String source = put("photo.jpg", Insert_Segment(Encode(photo), 0xE1, Exif_Payload(t.Build())));
    const String target = put("made.jpg", Encode(made));

    String error;
    ASSERT_TRUE(Jpg_Exif_Carry(source, target, error)) << error;
    const std::vector<uint8_t> out = get(target);
    EXPECT_EQ(Count_Segments(out, 0xE1, "Exif"), 1);
    TJpegTInfo info;
    ASSERT_TRUE(Parse(out, info, true));
    EXPECT_EQ(QSize(info.Width, info.Height), QSize(30, 80));
    EXPECT_EQ(info.Make, "Camco");
    EXPECT_TRUE(info.DateValid);
    EXPECT_NEAR(info.Date, Date_Of(2019, 5, 1, 10, 20, 30), 1e-6);
    EXPECT_TRUE(info.OrientFound);
    EXPECT_EQ(info.Orientation, 1);
    EXPECT_FALSE(info.ThumbFound);
    TBitmap back;
    EXPECT_TRUE(Jpg_Load(back, target, jtoAuto, 0));
    EXPECT_EQ(QSize(back.Width(), back.Height()), QSize(30, 80)) << "the picture is not turned again";
    // Only the block is carried: the picture decodes to the very pixels it had, not to the source's.
    TBitmap before;
    // The target file now holds the carried block, so the reference is encoded afresh from the
    // same bitmap under another name.
    ASSERT_TRUE(Jpg_Load(before, put("made_copy.jpg", Encode(made)), jtoAuto, 0));
    ASSERT_EQ(QSize(before.Width(), before.Height()), QSize(back.Width(), back.Height()));
    // Both images are brought to one format first, because the comparison should depend on pixels
    // and not on the format each load happened to choose.
    EXPECT_TRUE(before.Image().convertToFormat(QImage::Format_RGB32) ==
                back.Image().convertToFormat(QImage::Format_RGB32));

    // Carried once: a picture with a block of its own keeps it.
    ASSERT_TRUE(Jpg_Exif_Carry(source, target, error));
    EXPECT_EQ(get(target), out);

    // An IFD that claims more entries than the block holds is not copied; a target that is no JPEG is
    // refused and left as it was.
    std::vector<uint8_t> broken = t.Build();
    // The two bytes after the 8-byte TIFF header are the entry count of IFD0. Equal bytes read the
    // same in both orders, 0x7F7F = 32639 entries, which at 12 bytes each need about 390 KB, far
    // more than one segment can hold.
    broken[8] = broken[9] = 0x7F;
    const String bad_source = put("bad.jpg", Insert_Segment(Encode(photo), 0xE1, Exif_Payload(broken)));
    const String plain = put("plain.jpg", Encode(made));
    const std::vector<uint8_t> plain_bytes = get(plain);
    // An unusable block in the source is not an error for the caller: the result is true and the
    // target is unchanged. Only the non-JPEG target below returns false with a message.
    EXPECT_TRUE(Jpg_Exif_Carry(bad_source, plain, error));
    EXPECT_EQ(get(plain), plain_bytes);
    const String text = put("note.jpg", {'n', 'o', 't', 'e'});
    EXPECT_FALSE(Jpg_Exif_Carry(source, text, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(get(text), (std::vector<uint8_t>{'n', 'o', 't', 'e'}));
}

INSTANTIATE_TEST_SUITE_P(Both, ExifByteOrder, ::testing::Values(true, false));

TEST(JpegInfo, ValueFormsAndRejectedValues)
{
    struct Case
    {
        uint32_t num, den;
        const char* fnumber;
    };
    // The quotient is shown with one decimal, so 4/1 becomes f/4.0. A zero denominator gives an
    // empty text instead of a division.
    for (Case c : {Case{28, 10, "f/2.8"}, Case{4, 1, "f/4.0"}, Case{35, 10, "f/3.5"}, Case{1, 0, ""}}) {
        TiffBuilder t(true);
        t.ifd0 = {t.Ascii(306, "0000:00:00 00:00:00")};
        t.exif = {t.Rationals(33437, {{c.num, c.den}})};
        TJpegTInfo info;
        ASSERT_TRUE(Parse(Insert_Segment(Header_Only(10, 10), 0xE1, Exif_Payload(t.Build())), info));
        EXPECT_EQ(info.FNumber, c.fnumber);
        EXPECT_FALSE(info.DateValid);                       // all zeros is no date
        // Date holds a value even when DateValid is false, so callers have to test the flag before
        // using it. This check needs a system clock set later than the start of 2020.
        EXPECT_GT(info.Date, Date_Of(2020, 1, 1, 0, 0, 0)); // stays the moment of parsing
    }
    // date forms: wrong separators, invalid calendar dates, a year before 1980
    for (const char* bad :
         {"2019-05-01 10:20:30", "2019:02:30 10:20:30", "1979:05:01 10:20:30", "2019:05:01T10:20:30"}) {
        TiffBuilder t(false);
        // Tag 306 is the sole date in the block, so no other tag can supply a valid one in its
        // place.
        t.ifd0 = {t.Ascii(306, bad)};
        TJpegTInfo info;
        ASSERT_TRUE(Parse(Insert_Segment(Header_Only(10, 10), 0xE1, Exif_Payload(t.Build())), info));
        EXPECT_FALSE(info.DateValid) << bad;
    }
    // camera texts: system code page converted, at most 80 bytes
    {
        TiffBuilder t(true);
        // The first text is two Korean characters in a double-byte code page; as UTF-8 its four
        // bytes become six. The second has 95 characters and must be cut to 80.
        t.ifd0 = {t.Ascii(271, "\xC7\xD1\xB1\xDB"), t.Ascii(272, std::string(95, 'M'))};
        TJpegTInfo info;
        ASSERT_TRUE(Parse(Insert_Segment(Header_Only(10, 10), 0xE1, Exif_Payload(t.Build())), info));
        EXPECT_EQ(info.Make, "\xED\x95\x9C\xEA\xB8\x80");
        EXPECT_EQ(info.Model, std::string(80, 'M'));
    }
    // hours wrap modulo 24
    TiffBuilder t(true);
    // 25 modulo 24 is 1 and 61 modulo 60 is 1, giving 01:01:00. Nothing is carried over: the day
    // stays the 4th and the date still counts as valid.
    t.ifd0 = {t.Ascii(306, "2021:03:04 25:61:00")};
    TJpegTInfo info;
    ASSERT_TRUE(Parse(Insert_Segment(Header_Only(10, 10), 0xE1, Exif_Payload(t.Build())), info));
    EXPECT_TRUE(info.DateValid);
    EXPECT_NEAR(info.Date, Date_Of(2021, 3, 4, 1, 1, 0), 1e-6);
}

TEST(JpegInfo, ExposureOfOneSecondOrLongerInSeconds)
{
    struct Case
    {
        int32_t num, den; // ShutterSpeedValue, -log2 of the time
        const char* text;
    };
    // The time is 2 to the power of -num/den: -1322/1000 gives 2^1.322, about 2.5 s. For 1/4 the
    // time is 0.84 s, whose reciprocal 1.19 rounds to 1, hence "1/1s". For -2000 the power exceeds
    // the range of a double.
    const Case cases[] = {
        {7, 1, "1/128s"},      {1, 1, "1/2s"}, {0, 1, "1s"},   {-1, 1, "2s"}, {-4, 1, "16s"},
        {-1322, 1000, "2.5s"}, {-5, 1, "32s"}, {1, 4, "1/1s"}, // 0.84 s keeps the fraction form
        {-2000, 1, ""},                                        // no finite time, no text
    };
    for (const Case& c : cases) {
        TiffBuilder t(true);
        // The casts keep the bit pattern of negative numbers, and type 10 tells the reader to take
        // it as signed. Read as unsigned, -1 would become 4294967295 and the time practically
        // zero.
        t.exif = {t.Rationals(37377, {{uint32_t(c.num), uint32_t(c.den)}}, 10)};
        TJpegTInfo info;
        ASSERT_TRUE(Parse(Insert_Segment(Header_Only(10, 10), 0xE1, Exif_Payload(t.Build())), info));
        EXPECT_EQ(info.Exposure, c.text) << c.num << "/" << c.den;
    }
}

TEST(JpegInfo, FrameRulesAndFallbackSearch)
{
    TJpegTInfo info;
    // A side of 30000 is accepted here while 12000 x 12000 is refused below, so the longest side
    // alone does not decide. The areas are 60 and 144 million pixels.
    ASSERT_TRUE(Parse(Header_Only(30000, 2000), info)); // a panorama
    EXPECT_EQ(info.Width, 30000);
    EXPECT_FALSE(Parse(Header_Only(12000, 12000), info)); // refused, and the search finds the same header
    EXPECT_FALSE(Parse(Header_Only(100, 100, 2), info));  // two components
    ASSERT_TRUE(Parse(Header_Only(64, 48, 1), info));
    // The colour code follows the component count here: 0 for one component, 5 for four.
    EXPECT_EQ(info.ColorInfo.Code, 0);
    ASSERT_TRUE(Parse(Header_Only(64, 48, 4), info));
    EXPECT_EQ(info.ColorInfo.Code, 5);
    // an unsupported frame kind
    auto arith = Header_Only(64, 48);
    // Index 3 is the second byte of the frame marker. 0xC9 announces arithmetic coding; the rest
    // of the header stays valid, so the marker alone causes the refusal.
    arith[3] = 0xC9;
    EXPECT_FALSE(Parse(arith, info));
    // a segment whose length runs past the end hides the frame from the walk; the 4 KB search finds it
    auto hidden = Header_Only(640, 480);
    // The APP5 segment claims 0xFFF0 = 65520 bytes. The copy below starts at offset 2 to leave out
    // the second SOI, so the frame header follows the junk directly.
    std::vector<uint8_t> j = {0xFF, 0xD8, 0xFF, 0xE5, 0xFF, 0xF0, 'j', 'u', 'n', 'k'};
    j.insert(j.end(), hidden.begin() + 2, hidden.end());
    ASSERT_TRUE(Parse(j, info));
    EXPECT_EQ(info.Width, 640);
    EXPECT_EQ(info.Height, 480);
}

TEST(JpegInfo, ArbitraryBytesKeepDefaults)
{
    // Neighbouring bytes differ by 131 modulo 256, so 0xFF is followed by 0x82 wherever it occurs.
    // The data therefore holds no SOI and no frame marker for the walk or the search to find.
    std::vector<uint8_t> junk(5000);
    for (size_t i = 0; i < junk.size(); ++i)
        junk[i] = uint8_t(i * 131 + 7);
    TJpegTInfo info;
    EXPECT_FALSE(Parse(junk, info));
    // 603 x 768 is the size a record has when no frame was found. FileSize is filled in even
    // though the parse fails.
    EXPECT_EQ(info.Width, 603);
    EXPECT_EQ(info.Height, 768);
    EXPECT_EQ(info.FileSize, 5000);
    EXPECT_FALSE(Parse({}, info));
    EXPECT_EQ(info.FileSize, 0);
    // Four bytes are the shortest input with both markers. In the three-byte one below, the last
    // two bytes are D8 D9, which is no EOI.
    TMemoryStream tiny(std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xD9});
    EXPECT_TRUE(Jpg_Has_Soi_Eoi(tiny));
    TMemoryStream three(std::vector<uint8_t>{0xFF, 0xD8, 0xD9});
    EXPECT_FALSE(Jpg_Has_Soi_Eoi(three));
}

TEST(JpegInfo, BrokenExifOffsetsKeepTheFrame)
{
    // IFD offsets and value offsets pointing far outside the file, an entry count larger than the block
    struct Case
    {
        std::vector<uint8_t> tiff;
    };
    TiffBuilder t(true);
    std::vector<std::vector<uint8_t>> cases;
    // The IFD0 offset is 0xFFFFFFF0, which is -16 if taken as a signed 32-bit number, so a bounds
    // check has to cope with both readings.
    cases.push_back({'I', 'I', 42, 0, 0xF0, 0xFF, 0xFF, 0xFF});
    // This header has 43 in place of the TIFF number 42, and the next one a byte order mark that
    // is neither II nor MM.
    cases.push_back({'I', 'I', 43, 0, 8, 0, 0, 0});
    cases.push_back({'X', 'X', 42, 0, 8, 0, 0, 0});
    cases.push_back({'I', 'I', 42, 0, 8, 0, 0, 0, 0xFF, 0xFF}); // 65535 entries, none present
    {
        // A big-endian block whose IFD0 at offset 8 is well formed with two entries, so the reader
        // gets as far as following the bad offsets in them.
        std::vector<uint8_t> v = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 2};
        // Make with a value offset beyond the end; Exif IFD pointer beyond the end
        std::vector<uint8_t> e1 = {0x01, 0x0F, 0, 2, 0, 0, 0, 50, 0x7F, 0xFF, 0xFF, 0xFF};
        std::vector<uint8_t> e2 = {0x87, 0x69, 0, 4, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0x00};
        v.insert(v.end(), e1.begin(), e1.end());
        v.insert(v.end(), e2.begin(), e2.end());
        v.insert(v.end(), {0xFF, 0xFF, 0xFF, 0xF0}); // IFD1 beyond the end
        cases.push_back(v);
    }
    for (auto& tiff : cases) {
        auto j = Insert_Segment(Header_Only(800, 600), 0xE1, Exif_Payload(tiff));
        TJpegTInfo info;
        // Damaged EXIF must not cost the frame: the parse succeeds with the right size and leaves
        // the EXIF fields empty.
        ASSERT_TRUE(Parse(j, info));
        EXPECT_EQ(info.Width, 800);
        EXPECT_EQ(info.Height, 600);
        EXPECT_TRUE(info.Make.empty());
        EXPECT_FALSE(info.ThumbFound);
        // and cut inside the EXIF block
        for (size_t n = 0; n < j.size(); ++n) {
            // Every shorter length is tried, from empty up to one byte less than the whole. The
            // result is ignored because it depends on where the cut falls; the point is that the
            // parse returns.
            std::vector<uint8_t> cut(j.begin(), j.begin() + long(n));
            Parse(cut, info);
        }
    }
}

TEST(JpegInfo, ColourCodeFromXmpAndIccSizeFromApp2)
{
    struct Case
    {
        const char* profile;
        int code;
    };
    for (Case c : {Case{"Adobe RGB (1998)", 2}, Case{"Apple RGB", 3}, Case{"ColorMatch RGB", 4},
                   Case{"sRGB IEC61966-2.1", 1}, Case{"", 1}})
        for (const char* q : {"\"", "'"}) { // both quote marks of XML attributes
            // The terminating zero belongs to the XMP signature and is added as a char, since a
            // string literal would end at it. The blanks around the profile name are expected to
            // be trimmed, so the empty name, three blanks in all, comes back empty with code 1.
            std::string xmp = std::string("http://ns.adobe.com/xap/1.0/") + '\0' +
                              "<rdf photoshop:ICCProfile=" + q + "  " + c.profile + " " + q +
                              " other=\"x\"/>";
            auto j = Insert_Segment(Header_Only(64, 48), 0xE1, std::vector<uint8_t>(xmp.begin(), xmp.end()));
            TJpegTInfo info;
            ASSERT_TRUE(Parse(j, info));
            EXPECT_EQ(info.ColorInfo.Code, c.code) << c.profile << q;
            EXPECT_EQ(info.ColorInfo.Profile, c.profile) << q;
        }
    // A value in single quotes may hold the other mark; a mention of the name without a quote is skipped.
    {
        std::string xmp = std::string("http://ns.adobe.com/xap/1.0/") + '\0' +
                          "<!-- ICCProfile=none --><rdf ICCProfile='Adobe RGB (1998) \"x\"'/>";
        auto j = Insert_Segment(Header_Only(64, 48), 0xE1, std::vector<uint8_t>(xmp.begin(), xmp.end()));
        TJpegTInfo info;
        ASSERT_TRUE(Parse(j, info));
        EXPECT_EQ(info.ColorInfo.Profile, "Adobe RGB (1998) \"x\"");
        // Code 2 is given although more text follows the profile name, so the name need not be the
        // whole value.
        EXPECT_EQ(info.ColorInfo.Code, 2);
    }
    // an ICC profile without XMP: code 1, the size tells the profile
    std::vector<uint8_t> icc(200);
    // An ICC profile begins with its own size as a big-endian 32-bit number; bytes 0 and 1 are
    // already zero, so this makes it 200.
    icc[2] = 0;
    icc[3] = 200;
    // The 14 bytes before the profile data are the zero-terminated signature, the segment's number
    // and the segment count, here 1 of 1. They are not part of the 200 bytes expected below.
    std::vector<uint8_t> app2 = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1};
    app2.insert(app2.end(), icc.begin(), icc.end());
    auto j = Insert_Segment(Header_Only(64, 48), 0xE2, app2);
    TJpegTInfo info;
    ASSERT_TRUE(Parse(j, info));
    EXPECT_EQ(info.ColorInfo.Code, 1);
    EXPECT_EQ(info.ColorInfo.IccSize, 200);
    // Jpg_Icc_Stream is shared between parses, so it has to be read before the next one; the split
    // profile below replaces these 200 bytes with 300.
    EXPECT_EQ(Jpg_Icc_Stream.Size(), 200);
    // a profile split over two segments is joined from their data parts
    std::vector<uint8_t> big(300);
    big[2] = 0x01;
    big[3] = 0x2C; // 300
    // The filling varies with the position, so parts joined in the wrong order, or with a segment
    // header left between them, fail the byte comparison at the end.
    for (size_t i = 4; i < big.size(); ++i)
        big[i] = uint8_t(i);
    std::vector<uint8_t> p1 = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 2};
    std::vector<uint8_t> p2 = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 2, 2};
    // The parts are uneven, 180 and 120 bytes, and the size field lies in the first one alone.
    p1.insert(p1.end(), big.begin(), big.begin() + 180);
    p2.insert(p2.end(), big.begin() + 180, big.end());
    auto two = Insert_Segment(Insert_Segment(Header_Only(64, 48), 0xE2, p2), 0xE2, p1);
    ASSERT_TRUE(Parse(two, info));
    EXPECT_EQ(info.ColorInfo.IccSize, 300);
    ASSERT_EQ(Jpg_Icc_Stream.Size(), 300);
    EXPECT_EQ(Jpg_Icc_Stream.Bytes(), big);
}
