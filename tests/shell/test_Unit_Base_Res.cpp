// The resource catalogue against an index and lists the test writes and serves from the demo server: which
// lines each category accepts and how its addresses are made absolute, the index's paths and categories,
// the thumbnail palettes with their cached files, hostile names and pictures that are not pictures, themes.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

#include "../components/NetTestSupport.h"

#include <filesystem>
#include <fstream>

#include "Unit_Base_Res.h"
#include "VCL_ImgList.h"
#include "_xSysUtils.h"

namespace {

using nettest::DemoShop;
using nettest::TempDir;

// Creates the missing parent folders first, so tests can name nested paths directly. Binary mode
// keeps the bytes exact on every platform: the CRLF line ends in the lists and the byte counts in
// the size test both depend on it. An existing file is replaced.
void write(const std::string& file, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Saves a one-colour PNG of the given size. ASSERT_TRUE needs a void function and returns only
// from this helper, so a caller that must stop on failure has to wrap the call in
// ASSERT_NO_FATAL_FAILURE.
void picture(const std::string& file, int w, int h)
{
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(QColor(40, 90, 200));
    ASSERT_TRUE(img.save(QString::fromStdString(file), "PNG"));
}

struct LineCase
{
    uint8_t Category;
    const char* Line;
    const char* Expect; // nullptr: refused
};

TEST(ResCatalogue, EachCategoryAcceptsItsTokenCountAndMakesItsAddressesAbsolute)
{
    const String b = "http://s/res/line/";
    const LineCase cases[] = {
        {rcFont, "1 :: n :: 1 :: t :: x :: f.ttf", "1 :: n :: 1 :: t :: x :: http://s/res/line/f.ttf"},
        {rcFont, "1 :: n :: 1 :: t :: x", nullptr},
        {rcLine, "a::b::1::T::t.png::f.png",
         "a :: b :: 1 :: T :: http://s/res/line/t.png :: http://s/res/line/f.png"},
        {rcLine, "a::b::1::T::t.png::f.png::7",
         "a :: b :: 1 :: T :: http://s/res/line/t.png :: http://s/res/line/f.png :: 7"},
        {rcLine, "a::b::1::T::t.png", nullptr},
        {rcLine, "  // a::b::1::T::t.png::f.png", nullptr},
        {rcLayout, "a::Page::1::T::t.png::f.qvr::-::-::3", nullptr},
        {rcLayout, "a::Page::1::T::t.png::f.qvr::-::-::x::-",
         "a :: Page :: 1 :: T :: http://s/res/line/t.png :: http://s/res/line/f.qvr :: - :: - :: x :: -"},
        {rcIcon, "a::b::1::T::-::t.png::f.png::-",
         "a :: b :: 1 :: T :: - :: http://s/res/line/t.png :: http://s/res/line/f.png :: -"},
        {rcBackGround, "a::Cover::1::T::sub::t.png::f.png::-",
         "a :: Cover :: 1 :: T :: sub :: http://s/res/line/sub/t.png :: http://s/res/line/sub/f.png :: -"},
        {rcFrame, "a::b::1::T::t.png::f.png::-::-",
         "a :: b :: 1 :: T :: http://s/res/line/t.png :: http://s/res/line/f.png :: - :: -"},
        {rcFrame, "a::b::1::T::t.png::f.png::-", nullptr},
    };
    for (const LineCase& c : cases) {
        String out;
        const bool ok = Base_Res_Line_Accept(c.Category, b, c.Line, out);
        EXPECT_EQ(ok, c.Expect != nullptr) << c.Line;
        // Compares text only when the line was both accepted and expected to be, so a wrongly
        // accepted line is reported above without comparing against a null pointer.
        if (ok && c.Expect) {
            EXPECT_EQ(out, c.Expect) << c.Line;
        }
    }
}

TEST(ResCatalogue, CategoryWordsAndThemes)
{
    // Category words match after trimming and without regard to case, but as whole words: "Fonts"
    // gives rcNone.
    EXPECT_EQ(Base_Res_Category(" photo "), rcPhoto);
    EXPECT_EQ(Base_Res_Category("BACKGROUND"), rcBackGround);
    EXPECT_EQ(Base_Res_Category("Fonts"), rcNone);
    TStrings themes;
    // Only lines of exactly 6 tokens count, with the theme at zero-based index 3; the "Odd" line
    // has 7 and drops out. "Wave" and " wave" merge under the first spelling, and the result is
    // sorted, so Dots comes before Wave.
    Base_Res_Themes({"a :: b :: 1 :: Wave :: t :: f", "a :: b :: 2 ::  wave :: t :: f",
                     "a :: b :: 3 :: Dots :: t :: f", "a :: b :: 3 :: Odd :: t :: f :: x"},
                    6, 3, themes);
    EXPECT_EQ(themes, (TStrings{"Dots", "Wave"}));
    EXPECT_TRUE(Base_List_Contains({" Wave "}, "wave"));
}

TEST(ResCatalogue, ThumbnailNamesStayInsideTheCategoryFolder)
{
    const String folder = "/tmp/cat/";
    // For a line entry the thumbnail is token index 4 and its whole address is flattened into one
    // file name, so the ".." inside it cannot climb out of the folder.
    EXPECT_EQ(Base_Res_Thumb_File(rcLine, folder, {"a", "b", "1", "T", "http://h/x/../t.png", "f"}),
              folder + Url_To_Flat_Name("http://h/x/../t.png"));
    // Photos carry the thumbnail at index 5 and use its last path segment. When that segment is
    // ".." or is empty once the query is cut off, the result is an empty string instead of a path.
    for (const char* hostile : {"http://h/..", "http://h/a/..", "http://h/a/?x=1", "http://h/"})
        EXPECT_EQ(Base_Res_Thumb_File(rcPhoto, folder, {"a", "b", "1", "T", "-", hostile, "f", "-"}), "")
            << hostile;
    EXPECT_EQ(
        Base_Res_Thumb_File(rcPhoto, folder, {"a", "b", "1", "T", "-", "http://h/p/t.png?v=2", "f", "-"}),
        folder + "t.png");
    EXPECT_EQ(Base_Res_Thumb_File(rcFont, folder, {"a", "b", "1", "T", "-", "f"}), "")
        << "fonts get no palette";
}

TEST(ResCatalogue, IndexLoadsEveryListAndThePaletteCachesItsThumbnails)
{
    TempDir site, cache;
    // Paths resolve against the index's own folder, whether written with backslashes, a leading
    // slash or neither: \ph\list.txt is read from /res/ph/list.txt. The unknown category and the
    // line without a separator must be skipped without stopping the lines after them.
    write(site / "res/index.txt", "photo :: \\ph\\list.txt\r\n"
                                  "Line::/line/list.txt\r\n"
                                  "Line :: line/list2.txt\r\n"
                                  "Nothing :: x.txt\r\n"
                                  "Broken line without separator\r\n"
                                  "Layout :: missing/list.txt\r\n");
    write(site / "res/ph/list.txt", "p1 :: Cover :: 1 :: T :: - :: t1.png :: f1.png :: -\r\n");
    // One line here against four in list2.txt lets the size check tell which list was kept;
    // merging them would give five.
    write(site / "res/line/list.txt", "first :: b :: 1 :: T :: t.png :: f.png\r\n");
    write(site / "res/line/list2.txt", "l1 :: b :: 1 :: Basic :: t1.png :: f%201.png\r\n"
                                       "l2 :: b :: x :: Basic :: t2.png :: f2.png :: seven\r\n"
                                       "l3 :: b :: 3 :: Basic :: bad.png :: f3.png\r\n"
                                       "l4 :: b :: 4 :: Basic :: none.png :: f4.png\r\n");
    picture(site / "res/line/t1.png", 160, 100);
    write(site / "res/line/bad.png", "this is no picture");
    picture(site / "res/ph/t1.png", 90, 60);
    DemoShop shop(site.path.string());
    ASSERT_GT(shop.port(), 0);

    TRes_Lists lists;
    // Each category's list sits at its value minus one. The stale entry proves that loading clears
    // a category whose list cannot be fetched.
    lists[rcLayout - 1] = {"stale line"};
    Base_Res_Index_Load(shop.url("/res/index.txt"), lists);
    ASSERT_EQ(lists[rcPhoto - 1].size(), 1u);
    EXPECT_EQ(lists[rcPhoto - 1][0], "p1 :: Cover :: 1 :: T :: - :: " + shop.url("/res/ph/t1.png") +
                                         " :: " + shop.url("/res/ph/f1.png") + " :: -");
    ASSERT_EQ(lists[rcLine - 1].size(), 4u) << "a category named twice keeps the second list";
    EXPECT_TRUE(lists[rcLayout - 1].empty()) << "a list that cannot be fetched leaves the category empty";

    TImgList palette;
    const String folder = cache.path.string() + "/Line/";
    Base_Res_Thumbs_Build(rcLine, &palette, folder, nullptr, 0xD9D9D9, 80, lists[rcLine - 1]);
    // Only l1 makes an item: l2 has seven tokens, l3's thumbnail is no picture, l4's is missing.
    TImg_Data* first = nullptr;
    int items = 0;
    for (TImg_Data* d = palette.First(); d; d = d->Next)
        if (d->Kind == 1) {
            ++items;
            first = first ? first : d;
        }
    ASSERT_EQ(items, 1);
    // The item's name comes from the last segment of the file address with its escapes decoded,
    // f%201.png to "f 1.png", not from the first token "l1".
    EXPECT_EQ(first->Name, "f 1.png");
    EXPECT_EQ(first->Group, "Basic");
    EXPECT_EQ(first->Number, 1);
    ASSERT_NE(first->Picture, nullptr);
    // The picture is scaled to the requested height of 80 with its proportions kept: 160 x 100
    // becomes 160 * 80 / 100 = 128 wide.
    EXPECT_EQ(first->Picture->Height(), 80);
    EXPECT_EQ(first->Picture->Width(), 128);
    const String cached = folder + Url_To_Flat_Name(shop.url("/res/line/t1.png"));
    ASSERT_TRUE(std::filesystem::exists(cached));

    // A thumbnail that is present is never fetched again: the cached copy stands even when the server's
    // changes.
    picture(site / "res/line/t1.png", 50, 50);
    TImgList again;
    Base_Res_Thumbs_Build(rcLine, &again, folder, nullptr, 0xD9D9D9, 80, lists[rcLine - 1]);
    ASSERT_NE(again.First(), nullptr);
    for (TImg_Data* d = again.First(); d; d = d->Next)
        if (d->Kind == 1) {
            // The new 50 x 50 picture would come out 80 wide, so 128 shows that the cached file
            // was used.
            EXPECT_EQ(d->Picture->Width(), 128);
        }
    for (const auto& e : std::filesystem::directory_iterator(cache.path))
        EXPECT_EQ(e.path().filename(), "Line") << "nothing is written outside the category folder";
}

// The shipped thumbnail cap (16 MiB) with real files from the demo shop: a thumbnail of exactly 16 MiB is
// fetched, cached and shown; one byte more is refused, leaves no cached file and makes no item. Each file is
// a small picture followed by filler up to its size, which the picture reader stops before.
TEST(ResCatalogue, AThumbnailOfSixteenMiBIsTakenAndOneBytePastIsRefused)
{
    constexpr int64_t cap = int64_t(16) << 20;
    TempDir site, cache;
    ASSERT_NO_FATAL_FAILURE(picture(site / "res/line/small.png", 60, 30));
    std::ifstream in(site / "res/line/small.png", std::ios::binary);
    const std::string png((std::istreambuf_iterator<char>(in)), {});
    ASSERT_FALSE(png.empty());
    // The size is part of the file name, so each case has its own address and cached file, and the
    // second cannot be satisfied by the first one's copy.
    for (const int64_t size : {cap, cap + 1}) {
        std::string bytes = png;
        bytes.resize(size_t(size), '\0');
        write(site / ("res/line/t" + std::to_string(size) + ".png"), bytes);
    }
    DemoShop shop(site.path.string());
    ASSERT_GT(shop.port(), 0);
    const String folder = cache.path.string() + "/Line/";
    for (const int64_t size : {cap, cap + 1}) {
        SCOPED_TRACE(size);
        const String url = shop.url("/res/line/t" + std::to_string(size) + ".png");
        TImgList palette;
        Base_Res_Thumbs_Build(rcLine, &palette, folder, nullptr, 0xD9D9D9, 40,
                              {"l1 :: b :: 1 :: Basic :: " + url + " :: f1.png"});
        int items = 0;
        for (TImg_Data* d = palette.First(); d; d = d->Next)
            if (d->Kind == 1 && d->Picture && d->Picture->Height() == 40)
                ++items;
        const bool at_cap = size == cap;
        EXPECT_EQ(items, at_cap ? 1 : 0);
        const String cached = folder + Url_To_Flat_Name(url);
        EXPECT_EQ(std::filesystem::exists(cached), at_cap);
        // The error_code overload does not throw if the file is missing; the size comparison then
        // fails and prints the reason.
        std::error_code ec;
        if (at_cap) {
            EXPECT_EQ(int64_t(std::filesystem::file_size(cached, ec)), cap) << ec.message();
        }
    }
}

} // namespace
