/*
 * Checks saving and loading of QVR design files by writing real files to a temporary folder and
 * reading them back. The usual path is make_doc filling doc and store, Qvr_Save writing the file,
 * the test cutting or patching its bytes where needed, and Qvr_Load filling back and store2 for
 * comparison. Files of older versions are built by hand from tables of offsets instead. The
 * fixture gives a test its own folder, documents and stores, and collects message boxes as text,
 * so a test can check that one was shown or that none was. Tests of killed or refused writes run
 * the save in a forked child, which keeps its resource limits away from the test program.
 */
#include "Qvr_File.h"

#include "MessageBox.h"
#include "Qvr_Test_Support.h"
#include "VCL_DivIvivad_Base.h"
#include "VCL_Lang.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qvr_test;

namespace {

// The strip: keeps what the reader hands over, serves a preview per page to the writer.
class TestStrip : public TQvrPreviews
{
public:
    std::vector<int32_t> Indices;
    std::vector<std::string> Names;
    std::vector<int> Widths;
    TBitmap Picture;
    // Paints a gradient, so swapped rows or columns change the bytes. The factors keep values
    // inside a byte: x ends at 29 * 8 = 232 and y at 19 * 12 = 228.
    TestStrip()
    {
        Picture.SetPixelFormat(pf32bit);
        Picture.SetSize(30, 20);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 30; ++x) {
                uint8_t* p = Picture.ScanLine(y) + x * 4;
                p[0] = static_cast<uint8_t>(x * 8);
                p[1] = static_cast<uint8_t>(y * 12);
                p[2] = 90;
                p[3] = 255;
            }
    }
    // Gives the same picture for any index. The pointer leads into the strip itself, so the strip
    // has to outlive the save that uses it.
    TBitmap* Get_Thumb_Bitmap(int32_t) override { return &Picture; }
    // The three lists grow together in call order, so entry n of each belongs to the nth page
    // handed over. The width is taken during the call, and no pointer to the preview is kept.
    void Set_Thumb(int32_t Index, const String& Name, const TBitmap& Preview, TFloatPoint,
                   TPxPageAttr) override
    {
        Widths.push_back(Preview.Width());
        Indices.push_back(Index);
        Names.push_back(Name);
    }
};

// Base of all the tests here. doc and store are mostly the side that is saved, back and store2 the
// side that is loaded, so a load cannot pass by finding data the save left in memory.
class QvrFile : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Runs once per suite, and the parameterised suites derive from this class, so the
        // document model may already be up when a later suite starts.
        if (!Doc_Current) {
            ASSERT_TRUE(Doc_Model_Start());
        }
    }
    void SetUp() override
    {
        // A parameterised test's name holds a slash ("Name/2"), which would make a folder inside a folder
        // that the tear-down does not remove.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        // The process id keeps test programs that run at the same time apart, and the test name
        // keeps tests of one run apart.
        dir =
            std::filesystem::temp_directory_path() / ("qvr_test_" + std::to_string(::getpid()) + "_" + name);
        std::filesystem::create_directories(dir);
        Lang_Owner = 1; // the editor form owns the boxes
        // Records the text as UTF-8 and answers OK, so no test waits for a user. The handler
        // captures this fixture, which is why the tear-down has to unset it before the fixture is
        // gone.
        Msg_Box_Answer = [this](const TMsgBoxCall& c) {
            boxes.push_back(Utf16_To_Utf8(c.Text));
            return IDOK;
        };
        // Raw storage without a constructor call: the fields hold indeterminate bytes until
        // make_doc, Doc_Init or a load writes them. A test that compares back after a failed load
        // must fill it first.
        doc.reset(static_cast<TPxDoc*>(::operator new(sizeof(TPxDoc))));
        back.reset(static_cast<TPxDoc*>(::operator new(sizeof(TPxDoc))));
    }
    void TearDown() override
    {
        Msg_Box_Answer = nullptr;
        Lang_Owner = 0;
        std::filesystem::remove_all(dir);
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }

    struct Free
    {
        // Matches the bare operator new of the set-up: the storage is released and no destructor
        // runs, just as no constructor did.
        void operator()(TPxDoc* d) const { ::operator delete(d); }
    };
    std::filesystem::path dir;
    std::vector<std::string> boxes;
    std::unique_ptr<TPxDoc, Free> doc, back;
    TObjFileDB store, store2;
};

// Bytes 221..224 hold a random number the reader never looks at.
void mask_noise(std::vector<uint8_t>& f)
{
    // The size test keeps the four written bytes inside the vector; a shorter file is left as it
    // is.
    if (f.size() > 225)
        std::memset(&f[221], 0, 4);
}

// The parameter is the compression byte given to Qvr_Save; the suite runs with 0, 1 and 2.
class QvrRoundTrip : public QvrFile, public ::testing::WithParamInterface<uint8_t>
{
};

TEST_P(QvrRoundTrip, SaveLoadSaveGivesTheSameBytesAndPages)
{
    const uint8_t comp = GetParam();
    make_doc(*doc, store, 3);
    TestStrip strip;
    TBitmap thumb;
    thumb.SetPixelFormat(pf32bit);
    thumb.SetSize(16, 12);
    ASSERT_TRUE(Qvr_Save(path("a.qvr"), *doc, store, true, nullptr, comp, &strip, &thumb))
        << Qvr_Last_Error();

    uint8_t kind = 0;
    TestStrip seen;
    TBitmap loaded_thumb;
    Doc_Init(*back);
    ASSERT_TRUE(Qvr_Load(path("a.qvr"), *back, store2, 0, kind, nullptr, &seen, &loaded_thumb))
        << Qvr_Last_Error();
    EXPECT_EQ(back->Info.PageCount, 3);
    // Compares the session part of Info as raw bytes, up to Doc_Session_Record_Size; the product
    // is compared on its own in the next check.
    EXPECT_EQ(std::memcmp(&back->Info, &doc->Info, Doc_Session_Record_Size), 0);
    EXPECT_EQ(std::memcmp(&back->Info.Product, &doc->Info.Product, sizeof(TPxProduct)), 0);
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(std::memcmp(&back->Pages[p], &doc->Pages[p], sizeof(TPxPage)), 0) << "page " << p;
    // Previews must arrive in page order, since the strip lists them as they come.
    EXPECT_EQ(seen.Indices, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(loaded_thumb.Width(), 16);
    for (int p = 0; p < 3; ++p) {
        TMemoryStream a, am, b, bm;
        String n;
        // The first window of a page's third object names its image. The same id must find the
        // same bytes in both stores, so loading may not renumber images.
        const int32_t id = doc->Pages[p].Objs[2].PiPs[0].ImgID;
        ASSERT_TRUE(store.Get_Raw(id, n, a, am));
        ASSERT_TRUE(store2.Get_Raw(id, n, b, bm));
        EXPECT_EQ(a.Bytes(), b.Bytes());
    }
    EXPECT_TRUE(boxes.empty());

    // The second save starts from what was loaded, so a field lost or changed by the load shows up
    // as a byte difference even if no check above looks at it. The noise bytes are blanked first
    // because they differ from save to save.
    ASSERT_TRUE(Qvr_Save(path("b.qvr"), *back, store2, true, nullptr, comp, &strip, &thumb));
    auto fa = read_file(path("a.qvr")), fb = read_file(path("b.qvr"));
    mask_noise(fa);
    mask_noise(fb);
    EXPECT_EQ(fa, fb);
}

INSTANTIATE_TEST_SUITE_P(Compressions, QvrRoundTrip, ::testing::Values(0, 1, 2));

TEST_F(QvrFile, HeaderIsPlainUpToByte208AndInvertedAfter)
{
    make_doc(*doc, store, 1);
    ASSERT_TRUE(Qvr_Save(path("h.qvr"), *doc, store, false, nullptr, 2, nullptr, nullptr));
    const auto f = read_file(path("h.qvr"));
    // The length at offset 4 is 1820, and 8 + 1820 = 1828, so f[1827], checked below, is the last
    // byte that length covers.
    ASSERT_GT(f.size(), 1828u);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "QVRa");
    EXPECT_EQ(qvr::rd32(&f[4]), 1820);
    // Byte 8 holds the length of the banner and the text starts at byte 9, with no terminating
    // zero to rely on.
    EXPECT_EQ(std::string(f.begin() + 9, f.begin() + 9 + f[8]), Qvr_Banner_Text);
    EXPECT_EQ(~qvr::rd32(&f[209]), 2);
    // The stored number is inverted, so it is inverted again before the comparison. The page count
    // 1 stands in the file as 0xFFFFFFFE.
    EXPECT_EQ(~qvr::rd32(&f[213]), 1);
    EXPECT_EQ(~qvr::rd32(&f[217]), 0) << "saved without images";
    EXPECT_EQ(static_cast<uint8_t>(~f[1827]), 2);
    // The file ends with the trailer text, and the 128 bytes before it count from 0 to 127. Both
    // are found from the end because the length of the sections before them varies.
    const std::string tail(f.end() - static_cast<long>(std::strlen(Qvr_Trailer_Text)), f.end());
    EXPECT_EQ(tail, Qvr_Trailer_Text);
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(f[f.size() - std::strlen(Qvr_Trailer_Text) - 128 + i], i);
}

TEST_F(QvrFile, ImageBlocksOf299BytesArePlainAndOf300Inverted)
{
    make_doc(*doc, store, 2);
    // Drops the images make_doc added, so the ids 1 and 2 can be given to blocks of a chosen
    // length. The windows are then pointed at these ids, one per page.
    store.Clear();
    std::vector<uint8_t> a(299, 0x11), b(300, 0x22);
    store.Add_Raw_Blocks(1, "a", fmtJpg, a, {});
    store.Add_Raw_Blocks(2, "b", fmtJpg, b, {});
    doc->Pages[0].Objs[2].PiPs[0].ImgID = 1;
    doc->Pages[1].Objs[2].PiPs[0].ImgID = 2;
    ASSERT_TRUE(Qvr_Save(path("i.qvr"), *doc, store, true, nullptr, 2, nullptr, nullptr));
    const auto f = read_file(path("i.qvr"));
    const std::string s(f.begin(), f.end());
    EXPECT_NE(s.find(std::string(299, '\x11')), std::string::npos);
    // The inverse of 0x22 is 0xDD, so a run of 300 such bytes shows that the longer block was
    // inverted, while the 299 bytes of 0x11 above stand unchanged.
    EXPECT_NE(s.find(std::string(300, '\xDD')), std::string::npos);
    uint8_t kind;
    ASSERT_TRUE(Qvr_Load(path("i.qvr"), *back, store2, 0, kind, nullptr, nullptr, nullptr));
    ASSERT_NE(store2.Find(2), nullptr);
    EXPECT_EQ(store2.Find(1)->FrameData, a);
    EXPECT_EQ(store2.Find(2)->FrameData, b);
    // With ids 1 and 2 loaded the counter comes out one past the highest, so a new image cannot
    // take the number of a loaded one.
    EXPECT_EQ(store2.Reset_Counter(), 3);
}

TEST_F(QvrFile, MissingTrailerLoadsTheDocumentButReportsIncomplete)
{
    make_doc(*doc, store, 2);
    ASSERT_TRUE(Qvr_Save(path("t.qvr"), *doc, store, true, nullptr, 2, nullptr, nullptr));
    auto f = read_file(path("t.qvr"));
    // Cuts off exactly the 128 counting bytes and the trailer text; pages and images stay
    // complete.
    f.resize(f.size() - 128 - std::strlen(Qvr_Trailer_Text));
    write_file(path("t.qvr"), f);
    uint8_t kind;
    Doc_Init(*back);
    // False does not mean here that the target is untouched: the pages have been taken over and
    // the result reports just the lost end. Damage further forward, as in the next test, leaves
    // the target alone.
    EXPECT_FALSE(Qvr_Load(path("t.qvr"), *back, store2, 0, kind, nullptr, nullptr, nullptr));
    EXPECT_EQ(back->Info.PageCount, 2);
    EXPECT_EQ(std::memcmp(&back->Pages[1], &doc->Pages[1], sizeof(TPxPage)), 0);
}

TEST_F(QvrFile, DamagedFilesLeaveTheDocumentAndStoreAsTheyWere)
{
    make_doc(*doc, store, 2);
    ASSERT_TRUE(Qvr_Save(path("d.qvr"), *doc, store, true, nullptr, 2, nullptr, nullptr));
    const auto good = read_file(path("d.qvr"));
    // Holds a byte copy of the page as it was before the loads. It comes from Page_Alloc and so
    // goes back through Page_Free at the end.
    TPxPage* before = Page_Alloc();
    make_doc(*back, store2, 1);
    back->Pages[0].Name.Set("Kept");
    std::memcpy(static_cast<void*>(before), &back->Pages[0], sizeof(TPxPage));
    // The cuts fall inside the magic (3), in the plain part of the header (100), right behind the
    // header (1828) and at growing depths after it. The last one, with 200 bytes put back, leaves
    // a gap of 400 - 200 = 200 bytes shortly before the end.
    const int cuts[] = {
        3, 100, 1828, 1840, 2300, static_cast<int>(good.size()) / 2, static_cast<int>(good.size()) - 400};
    for (int cut : cuts) {
        std::vector<uint8_t> f(good.begin(), good.begin() + cut);
        // Keep the trailer so that only the cut section is missing.
        f.insert(f.end(), good.end() - 200, good.end());
        write_file(path("cut.qvr"), f);
        uint8_t kind;
        // The same document and store serve all cuts, so the checks after each load also show that
        // no earlier round left anything behind.
        EXPECT_FALSE(Qvr_Load(path("cut.qvr"), *back, store2, 0, kind, nullptr, nullptr, nullptr)) << cut;
        EXPECT_FALSE(Qvr_Last_Error().empty()) << cut;
        EXPECT_EQ(back->Info.PageCount, 1) << cut;
        EXPECT_EQ(std::memcmp(&back->Pages[0], before, sizeof(TPxPage)), 0) << cut;
        EXPECT_TRUE(store2.Exists(1)) << cut;
    }
    Page_Free(before);
}

TEST_F(QvrFile, AbsurdCountsInTheHeaderAreRefused)
{
    make_doc(*doc, store, 1);
    ASSERT_TRUE(Qvr_Save(path("c.qvr"), *doc, store, true, nullptr, 2, nullptr, nullptr));
    const auto good = read_file(path("c.qvr"));
    // Offset 213 holds the page count and 217 the image count. A wild value must be refused before
    // it is used as a loop bound or a size.
    for (int off : {213, 217}) {
        for (int32_t v : {101, -1, 0x7FFFFFFF}) {
            auto f = good;
            // The header keeps these numbers inverted, so the value is inverted before it is
            // patched in: -1 is written as four zero bytes, and 0x7FFFFFFF as 0x80000000.
            const int32_t inv = ~v;
            std::memcpy(&f[off], &inv, 4);
            write_file(path("c2.qvr"), f);
            uint8_t kind;
            EXPECT_FALSE(Qvr_Load(path("c2.qvr"), *back, store2, 0, kind, nullptr, nullptr, nullptr))
                << off << " " << v;
        }
    }
}

TEST_F(QvrFile, AFailedSaveKeepsTheOldFile)
{
    make_doc(*doc, store, 1);
    ASSERT_TRUE(Qvr_Save(path("keep.qvr"), *doc, store, true, nullptr, 2, nullptr, nullptr));
    const auto old = read_file(path("keep.qvr"));
    // Makes the document differ from the file on disk, so a save that went through would change
    // the bytes. The compression 9 in the next call is what makes it fail.
    doc->Info.PageCount = 2;
    EXPECT_FALSE(Qvr_Save(path("keep.qvr"), *doc, store, true, nullptr, 9, nullptr, nullptr));
    EXPECT_EQ(read_file(path("keep.qvr")), old);
    // A target that cannot be replaced: the save reports it and leaves no temporary file behind.
    std::filesystem::create_directories(dir / "adir.qvr");
    EXPECT_FALSE(Qvr_Save(path("adir.qvr"), *doc, store, true, nullptr, 2, nullptr, nullptr));
    // Directories are not counted, so keep.qvr alone gives 1 and a temporary file left by either
    // failed save would raise it.
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        files += e.is_regular_file();
    EXPECT_EQ(files, 1);
}

// A program killed while saving leaves its temporary file; the next save of that design removes those of
// earlier saves, and nothing else: not another design's, not a file merely named alike, not one a running
// save holds.
TEST_F(QvrFile, ASaveRemovesTheLeftoversOfEarlierSavesOfThatDesign)
{
    make_doc(*doc, store, 1);
    const char* stale[] = {"design.qvr.save-a1B2c3", "design.qvr.save-ZZZZZZ"};
    // Each name fails one condition: another design, a different suffix, five characters after the
    // dash instead of six, a sign that is neither letter nor digit, a file in use, no "save-"
    // part. The name ending in held01 has the right form and is spared by the lock alone.
    const char* kept[] = {"other.qvr.save-a1B2c3",  "design.qvr.backup",      "design.qvr.save-a1B2c",
                          "design.qvr.save-a1-2c3", "design.qvr.save-held01", "design.qvr.a1B2c3"};
    for (const char* name : stale)
        write_file(path(name), {1, 2, 3});
    for (const char* name : kept)
        write_file(path(name), {1, 2, 3});
    const int held = ::open(path("design.qvr.save-held01").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // A flock belongs to the open file description, so a second open of the file, even in this
    // same process, finds it locked. That lets the test play the part of another running save.
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    ASSERT_TRUE(Qvr_Save(path("design.qvr"), *doc, store, true, nullptr, 2, nullptr, nullptr));
    ::close(held);
    for (const char* name : stale)
        EXPECT_FALSE(std::filesystem::exists(path(name))) << name;
    for (const char* name : kept)
        EXPECT_TRUE(std::filesystem::exists(path(name))) << name;
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        files += e.is_regular_file();
    // Six kept files and the new design make 7; a temporary file of this save would make 8.
    EXPECT_EQ(files, 1 + int(std::size(kept))) << "the save left a file of its own";
}

// A folder of designs each saved once under a new name (the order copies, named by the time) is cleared of
// every design's leftovers, and of nothing else: not a file merely named alike, not a link or a folder of
// that name, not one a running save holds, not one of another user.
TEST_F(QvrFile, AFolderIsClearedOfTheLeftoversOfEveryDesign)
{
    const char* stale[] = {"book_20240101120000.qvr.save-a1B2c3", "other.qvr.save-ZZZZZZ"};
    // The first name has no design in front of the suffix, and the last is a design itself, which
    // a cleaning of the folder must never touch.
    const char* kept[] = {".save-a1B2c3", "book.qvr.save-a1B2c", "book.qvr.save-a1-2c3",
                          "book.qvr.save-held01", "book.qvr"};
    for (const char* name : stale)
        write_file(path(name), {1, 2, 3});
    for (const char* name : kept)
        write_file(path(name), {1, 2, 3});
    std::filesystem::create_directory(path("dir.qvr.save-a1B2c3"));
    // The link points to a file that exists and stays, so the check further down asks about the
    // link itself and not its target.
    std::filesystem::create_symlink(path("book.qvr"), path("link.qvr.save-a1B2c3"));
    // Giving a file to another user needs root, so this part is left out otherwise. Root could
    // also delete that file, so its survival shows that the owner is compared and not merely that
    // the removal was denied.
    const bool root = ::geteuid() == 0;
    if (root) {
        write_file(path("theirs.qvr.save-a1B2c3"), {1});
        ASSERT_EQ(::chown(path("theirs.qvr.save-a1B2c3").c_str(), 65534, 65534), 0);
    }
    const int held = ::open(path("book.qvr.save-held01").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    // Works on the folder by name alone: no design is saved here, unlike in the test before.
    Qvr_Remove_Stale_Saves(dir.string());
    ::close(held);
    for (const char* name : stale)
        EXPECT_FALSE(std::filesystem::exists(path(name))) << name;
    for (const char* name : kept)
        EXPECT_TRUE(std::filesystem::exists(path(name))) << name;
    EXPECT_TRUE(std::filesystem::is_directory(path("dir.qvr.save-a1B2c3")));
    EXPECT_TRUE(std::filesystem::is_symlink(path("link.qvr.save-a1B2c3")));
    if (root) {
        EXPECT_TRUE(std::filesystem::exists(path("theirs.qvr.save-a1B2c3")));
    }
}

// The real leftover: a save killed while it writes (here by the file-size limit, at its first block) leaves
// its temporary file, and the next save of the design removes it.
TEST_F(QvrFile, ASaveKilledMidwayLeavesAFileTheNextSaveRemoves)
{
    make_doc(*doc, store, 2);
    // The limits are set in the child, since a lowered hard limit could not be raised again by an
    // ordinary user and would hit the tests that follow.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The zero core limit keeps the expected death from writing a core file. With 4096 bytes
        // allowed, a write beyond that size raises SIGXFSZ, whose default action ends the process
        // with no chance to clean up.
        const rlimit none{0, 0}, small{4096, 4096};
        ::setrlimit(RLIMIT_CORE, &none);
        ::setrlimit(RLIMIT_FSIZE, &small);
        // Should the save return, the child leaves with _exit, and the parent's signal check
        // fails. Returning from the test body instead would run the tear-down in the child and
        // delete the folder the parent still uses.
        Qvr_Save(path("design.qvr"), *doc, store, true, nullptr, 0, nullptr, nullptr);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "the save was not cut off";
    // Reads the folder anew on each call, as it is needed before and after the second save.
    auto files = [this] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        return names;
    };
    ASSERT_EQ(files().size(), 1u);
    // One file, but not under the design's name: the target appears only when a save is complete,
    // so a killed save never shows as a half-written design.
    EXPECT_NE(files()[0], "design.qvr");
    ASSERT_TRUE(Qvr_Save(path("design.qvr"), *doc, store, true, nullptr, 2, nullptr, nullptr));
    EXPECT_EQ(files(), std::vector<std::string>{"design.qvr"});
}

// A save the disk cannot take (the file-size limit with its signal ignored, so that writes fail with EFBIG as
// on a full disk) says so, keeps the design it was to replace and leaves no temporary file.
TEST_F(QvrFile, ASaveTheDiskCannotTakeIsReportedAndKeepsTheOldFile)
{
    make_doc(*doc, store, 1);
    ASSERT_TRUE(Qvr_Save(path("design.qvr"), *doc, store, true, nullptr, 0, nullptr, nullptr));
    const auto old = read_file(path("design.qvr"));
    // Three pages with the same compression byte need more room than the one-page file, whose
    // length becomes the limit. The save therefore gets part of its data out before a write fails.
    make_doc(*doc, store, 3);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit cap{static_cast<rlim_t>(old.size()), static_cast<rlim_t>(old.size())};
        ::setrlimit(RLIMIT_FSIZE, &cap);
        // A failed check in the child would not reach the parent's test result, so the outcome
        // travels as the exit status: 0 for the expected refusal, 1 if the save claimed success.
        const bool saved = Qvr_Save(path("design.qvr"), *doc, store, true, nullptr, 0, nullptr, nullptr);
        ::_exit(saved ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save was reported as written";
    // The old file still has its one page, byte for byte, so the new data was not written over it
    // in place.
    EXPECT_EQ(read_file(path("design.qvr")), old);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"design.qvr"});
}

TEST_F(QvrFile, ModeOneDropsCoversOnlyWithAStrip)
{
    make_doc(*doc, store, 4);
    doc->Pages[0].Attr = ppaCoverSingle;
    doc->Pages[1].Attr = ppaCoverDouble;
    ASSERT_TRUE(Qvr_Save(path("m.qvr"), *doc, store, true, nullptr, 2, nullptr, nullptr));
    uint8_t kind;
    TestStrip strip;
    // Mode 1 with a strip leaves out both covers: of four pages two stay, Page 3 becomes the
    // first, and the strip gets the indices 0 and 1, counted over the kept pages.
    ASSERT_TRUE(Qvr_Load(path("m.qvr"), *back, store2, 1, kind, nullptr, &strip, nullptr));
    EXPECT_EQ(back->Info.PageCount, 2);
    EXPECT_EQ(strip.Indices, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(back->Pages[0].Name.Get(), "Page 3");
    // The same mode without a strip keeps all four pages.
    ASSERT_TRUE(Qvr_Load(path("m.qvr"), *back, store2, 1, kind, nullptr, nullptr, nullptr));
    EXPECT_EQ(back->Info.PageCount, 4);
    TestStrip strip2;
    // Mode 2 with a strip leaves three pages, and the single cover, Page 1, is still the first.
    ASSERT_TRUE(Qvr_Load(path("m.qvr"), *back, store2, 2, kind, nullptr, &strip2, nullptr));
    EXPECT_EQ(back->Info.PageCount, 3);
    EXPECT_EQ(strip2.Names.front(), "Page 1");
}

TEST_F(QvrFile, ReadDocInfoDefaultsForAMissingFile)
{
    // The 77 marks a value the call must not touch: for a file that is not there the page count is
    // set to 1 and the product gets defaults, but the image count stays.
    int32_t pages = 0, images = 77;
    TPxVendor vendor;
    TPxProduct product;
    EXPECT_FALSE(Qvr_Read_Doc_Info(path("none.qvr"), pages, images, vendor, product));
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(images, 77);
    EXPECT_EQ(product.ProductKind, 66);
    EXPECT_EQ(product.ProductWidth, 4);
    EXPECT_EQ(product.ProductHeight, 6);
    EXPECT_EQ(product.ProductCode.Get(), "0000");
    make_doc(*doc, store, 2);
    ASSERT_TRUE(Qvr_Save(path("i.qvr"), *doc, store, true, nullptr, 2, nullptr, nullptr));
    EXPECT_TRUE(Qvr_Read_Doc_Info(path("i.qvr"), pages, images, vendor, product));
    EXPECT_EQ(pages, 2);
    EXPECT_EQ(images, 2);
    EXPECT_EQ(product.ProductName.Get(), "Photo book 8x8");
    EXPECT_EQ(vendor.VendorName.Get(), "Demo shop");
}

TEST_F(QvrFile, UnknownMagicShowsMessage534)
{
    // 3000 bytes are more than the 1828 of a header, so the refusal comes from the magic and not
    // from a short file.
    write_file(path("x.qvr"), std::vector<uint8_t>(3000, 'Z'));
    uint8_t kind = 0;
    EXPECT_FALSE(Qvr_Load(path("x.qvr"), *back, store2, 0, kind, nullptr, nullptr, nullptr));
    // The kind started as 0, so 66 shows that the load sets it even when it refuses the file.
    EXPECT_EQ(kind, 66);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back(), Utf16_To_Utf8(Lang_Line_Breaks(Lang_Get_Text(534))));
}

// ---- older versions --------------------------------------------------------------------------------------

template <typename T> void put_at(uint8_t* r, size_t off, T v)
{
    // Copies bytes, so the offset need not be aligned for T. The type of v decides how many bytes
    // are written, which is why integer callers name int32_t; the record must have room for them
    // at off.
    std::memcpy(r + off, &v, sizeof v);
}
template <typename T> void put_at(std::vector<uint8_t>& r, size_t off, T v)
{
    put_at(r.data(), off, v);
}

// One record of an old layout with one object: session, name, size, object count, object 0 with a window.
struct OldCase
{
    TDocVersion Version;
    int32_t Size;
    bool HasAttr;
    // Dpi, ObjCnt and Head are offsets from the start of the record; -1 means the layout has no
    // Dpi field. The first object follows the count directly, so Head is ObjCnt + 4 in every row.
    int32_t Dpi, ObjCnt, Head, ObjSize;
    bool OldObj; // forms A and B
    // Offsets from the start of the object. TextAt counts for the old object forms and is 0 in the
    // other rows; the windows start right behind LastPiP, so PiPsAt is LastPiPAt + 4.
    int32_t TextAt, LastPiPAt, PiPsAt, PiPSize;
    // What the record holds and what the loaded page must show. Layouts without the field give
    // 300, and so does a stored 0 in version 14, while version 22 keeps its 0.
    float StoredDpi, WantDpi;
};

// Version 26 appears twice with different sizes and offsets: its two layouts share a version
// number, so the record length has to tell them apart.
const OldCase Old_Cases[] = {
    {dvVer_06, qvr::Layout_A_Size, false, -1, 84, 88, 8176, true, 988, 1072, 1076, 100, 0, 300},
    {dvVer_10, qvr::Layout_B_Size, false, -1, 84, 88, 10168, true, 992, 1076, 1080, 128, 0, 300},
    {dvVer_12, qvr::Layout_C_Size, true, -1, 84, 88, 12148, false, 0, 3056, 3060, 128, 0, 300},
    {dvVer_14, qvr::Layout_D_Size, true, 80, 88, 92, 12148, false, 0, 3056, 3060, 128, 0, 300},
    {dvVer_22, qvr::Layout_E_Size, true, 80, 88, 92, 12432, false, 0, 3056, 3060, 132, 0, 0},
    {dvVer_24, qvr::Layout_F_Size, true, 80, 152, 156, 12432, false, 0, 3056, 3060, 132, 150, 150},
    {dvVer_26, qvr::Layout_G1_Size, true, 80, 136, 140, 12716, false, 0, 3056, 3060, 136, 200, 200},
    {dvVer_26, qvr::Layout_G2_Size, true, 80, 148, 152, 12716, false, 0, 3056, 3060, 136, 72, 72},
};

// Starts from zeros and sets just the fields the test reads back. Strings are a length byte
// followed by the characters, without a terminator.
std::vector<uint8_t> old_record(const OldCase& c)
{
    std::vector<uint8_t> r(static_cast<size_t>(c.Size), 0);
    r[0] = 4;
    std::memcpy(&r[1], "Book", 4);
    if (c.HasAttr)
        r[33] = ppaCoverSingle;
    // The attribute byte at 33 pushes the name one byte further, to 34, in the layouts that have
    // it.
    const int name = c.HasAttr ? 34 : 33;
    r[name] = 5;
    std::memcpy(&r[name + 1], "Inner", 5);
    r[68] = 2;
    put_at(r, 72, 8.5f);
    put_at(r, 76, 11.0f);
    if (c.Dpi >= 0)
        put_at(r, c.Dpi, c.StoredDpi);
    put_at<int32_t>(r, c.ObjCnt, 999); // more than the slots: capped
    uint8_t* o = &r[c.Head];
    o[33] = 3;
    std::memcpy(o + 34, "Obj", 3);
    o[99] = paImgS;
    if (c.OldObj) {
        o[c.TextAt] = 4;
        std::memcpy(o + c.TextAt + 1, "Hi!\xB0", 4); // ends in the first byte of a two-byte character
    } else {
        o[100] = 1;
    }
    // Beyond the last window, to be capped. In the layout of version 12 the object has (12148 -
    // 3060) / 128 = 71 windows, so the highest index is 70, which the test expects.
    put_at<int32_t>(o, c.LastPiPAt, 500);
    uint8_t* w = o + c.PiPsAt;
    // Window 0: image id at offset 0 and width at offset 8. The id 5 must match the one under
    // which the photo is found after loading.
    put_at<int32_t>(w, 0, 5);
    put_at(w, 8, 640.0f);
    return r;
}

class QvrOldVersions : public QvrFile, public ::testing::WithParamInterface<OldCase>
{
};

TEST_P(QvrOldVersions, OldPagesAreConvertedIntoTheCurrentRecord)
{
    const OldCase& c = GetParam();
    const auto photo = jpeg_bytes(20, 20, 3);
    write_file(path("old.qvr"), old_file(c.Version, {old_record(c)}, photo));
    uint8_t kind = 0;
    ASSERT_TRUE(Qvr_Load(path("old.qvr"), *back, store2, 0, kind, nullptr, nullptr, nullptr))
        << Qvr_Last_Error();
    EXPECT_TRUE(boxes.empty());
    const TPxPage& p = back->Pages[0];
    EXPECT_EQ(back->Info.PageCount, 1);
    EXPECT_EQ(back->Info.Author.Get(), "Old Author");
    if (c.Version < dvVer_20) {
        EXPECT_EQ(back->Info.InfoVersion, 5);
    }
    EXPECT_EQ(p.Session.Get(), "Book");
    EXPECT_EQ(p.Name.Get(), "Inner");
    // A layout without the attribute byte must come out as a plain single page, not with whatever
    // stands at that offset.
    EXPECT_EQ(p.Attr, c.HasAttr ? ppaCoverSingle : ppaPageSingle);
    EXPECT_FLOAT_EQ(p.Size.Width, 8.5f);
    EXPECT_FLOAT_EQ(p.Size.Height, 11.0f);
    EXPECT_FLOAT_EQ(p.Size.Dpi, c.WantDpi);
    // The stored count was 999, so this is the cap: 51 for version 06 and 50 for the others.
    EXPECT_EQ(p.ObjCount, c.Version == dvVer_06 ? 51 : 50);
    const TPxObj& o = p.Objs[0];
    EXPECT_EQ(o.Name.Get(), "Obj");
    EXPECT_EQ(o.Attr, paImgS);
    EXPECT_EQ(o.Visible, 1);
    EXPECT_EQ(o.Include_Imgs, 1);
    EXPECT_EQ(o.LastPiP, 70);
    EXPECT_EQ(o.PiPs[0].ImgID, 5);
    EXPECT_FLOAT_EQ(o.PiPs[0].DimWH.X, 640.0f);
    if (c.OldObj) {
        EXPECT_EQ(o.TextTag, 2);
        EXPECT_FLOAT_EQ(o.CharSpacing, 100.0f);
        // Asks for at least three characters, because what becomes of the lone lead byte at the
        // end is left open.
        ASSERT_GE(o.Text.Len, 3);
        EXPECT_EQ(std::u16string(o.Text.Text, 3), u"Hi!");
    }
    if (c.Version == dvVer_06) {
        // The record holds zeros in this window, yet the converted page must show -1 there.
        EXPECT_EQ(o.PiPs[61].ImgID, -1);
    }
    ASSERT_TRUE(store2.Exists(5));
    EXPECT_EQ(store2.Find(5)->FrameData, photo);
    // From version 22 on the kind is 17, from 10 up to there 6 with the old product code carried
    // over; for version 06 neither is checked. The unit is 2 from version 12 on and 0 for version
    // 10.
    if (c.Version >= dvVer_22)
        EXPECT_EQ(kind, 17);
    else if (c.Version >= dvVer_10) {
        EXPECT_EQ(kind, 6);
        EXPECT_EQ(back->Info.Product.ProductCode.Get(), "C100");
        EXPECT_EQ(back->Info.Product.ProductUnit, c.Version >= dvVer_12 ? 2 : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, QvrOldVersions, ::testing::ValuesIn(Old_Cases));

TEST_F(QvrFile, VersionThreeZeroKeepsTheRecordButMarksImages)
{
    make_doc(*doc, store, 1);
    TPxPage* rec = Page_Alloc();
    std::memcpy(static_cast<void*>(rec), &doc->Pages[0], sizeof(TPxPage));
    Page_Clear_Bitmap_Refs(*rec);
    // These two fields are what a version 30 load may change, so they get values that differ from
    // the expected result: 9 must become 0, and the 0 must become 1.
    rec->Reserved[0] = 9;
    rec->Objs[0].Include_Imgs = 0;
    const auto* b = reinterpret_cast<const uint8_t*>(rec);
    write_file(path("v30.qvr"), old_file(dvVer_30, {std::vector<uint8_t>(b, b + sizeof(TPxPage))}));
    uint8_t kind;
    ASSERT_TRUE(Qvr_Load(path("v30.qvr"), *back, store2, 0, kind, nullptr, nullptr, nullptr));
    // Turns the written record into the expected one, so a single comparison of the whole page
    // proves that nothing else was altered.
    rec->Reserved[0] = 0;
    for (TPxObj& o : rec->Objs)
        o.Include_Imgs = 1;
    EXPECT_EQ(std::memcmp(&back->Pages[0], rec, sizeof(TPxPage)), 0);
    Page_Free(rec);
}

TEST_F(QvrFile, VersionsWithoutAPageLayoutAreRefusedWhole)
{
    for (TDocVersion v : {dvVer_08, dvVer_16, dvVer_18, dvVer_20}) {
        // Empties the list so that the message found below belongs to this version and not to the
        // round before.
        boxes.clear();
        write_file(path("u.qvr"), old_file(v, {std::vector<uint8_t>(1000, 1)}));
        make_doc(*back, store2, 1);
        uint8_t kind;
        EXPECT_FALSE(Qvr_Load(path("u.qvr"), *back, store2, 0, kind, nullptr, nullptr, nullptr)) << int(v);
        EXPECT_EQ(back->Info.PageCount, 1);
        EXPECT_EQ(back->Pages[0].Name.Get(), "Page 1");
        ASSERT_FALSE(boxes.empty());
        EXPECT_NE(boxes.back().find("Found."), std::string::npos);
        // The header data stays readable.
        int32_t pages = 0, images = 0;
        TPxVendor vendor;
        TPxProduct product;
        EXPECT_TRUE(Qvr_Read_Doc_Info(path("u.qvr"), pages, images, vendor, product));
        EXPECT_EQ(pages, 1);
    }
}

TEST_F(QvrFile, AVersionTwoSixRecordOfAnotherLengthIsAFault)
{
    // A length that fits neither of the two version 26 layouts. It must be refused, as reading it
    // by the offsets of either would put values in the wrong fields.
    write_file(path("g.qvr"), old_file(dvVer_26, {std::vector<uint8_t>(635950, 0)}));
    make_doc(*back, store2, 1);
    uint8_t kind;
    EXPECT_FALSE(Qvr_Load(path("g.qvr"), *back, store2, 0, kind, nullptr, nullptr, nullptr));
    // The error text counts pages from 1, so the first record is named "page 1".
    EXPECT_NE(Qvr_Last_Error().find("page 1"), std::string::npos);
    EXPECT_EQ(back->Pages[0].Name.Get(), "Page 1");
}

TEST_F(QvrFile, CurrentRecordOfWrongLengthShowsMessage537)
{
    write_file(path("w.qvr"), old_file(dvVer_31, {std::vector<uint8_t>(5000, 0)}));
    uint8_t kind;
    EXPECT_FALSE(Qvr_Load(path("w.qvr"), *back, store2, 0, kind, nullptr, nullptr, nullptr));
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back(), Utf16_To_Utf8(Lang_Line_Breaks(Lang_Get_Text(537))));
}

TEST_F(QvrFile, SmallBitmapsDecodeThroughTheRunLengthCoder)
{
    // A 2 x 2 preview: the classic w x h x 12 work buffer would be smaller than its 70-byte file image.
    make_doc(*doc, store, 1);
    TestStrip strip;
    // At 32 bits the file image takes 54 header bytes and 2 x 2 x 4 = 16 pixel bytes, 70 in all,
    // while 2 x 2 x 12 is just 48. The compression byte 1 below takes the preview through the
    // coder in question.
    strip.Picture.SetSize(2, 2);
    ASSERT_TRUE(Qvr_Save(path("s.qvr"), *doc, store, true, nullptr, 1, &strip, nullptr));
    uint8_t kind;
    TestStrip seen;
    ASSERT_TRUE(Qvr_Load(path("s.qvr"), *back, store2, 0, kind, nullptr, &seen, nullptr));
    EXPECT_EQ(seen.Widths, std::vector<int>{2});
}

} // namespace

namespace {

TEST_F(QvrFile, HeaderReadersTakeTheSessionOfTheFilesOwnVersion)
{
    for (TDocVersion v : {dvVer_18, dvVer_20}) {
        boxes.clear();
        // The 100-byte page record is no valid page; it does no harm because the header reader
        // stops before the pages.
        TMemoryStream s(old_file(v, {std::vector<uint8_t>(100, 0)}));
        TQvrInfo info;
        TPxDocInfo session{};
        ASSERT_TRUE(Qvr_Read_Info_V20(s, info, session)) << int(v);
        EXPECT_TRUE(boxes.empty()) << "no message 535 for the " << (v == dvVer_18 ? 385 : 389)
                                   << "-byte session";
        EXPECT_EQ(session.Author.Get(), "Old Author");
        EXPECT_EQ(info.PageCount, 1);
        EXPECT_EQ(info.OldProduct[0], 6);
        // OldProduct therefore starts at header offset 225, and the 4 is the length of the code
        // "C100".
        EXPECT_EQ(info.OldProduct[1], 4) << "the product code's length byte at header offset 226";
    }
    make_doc(*doc, store, 2);
    ASSERT_TRUE(Qvr_Save(path("r.qvr"), *doc, store, true, nullptr, 1, nullptr, nullptr));
    TFileStream f(path("r.qvr"), fmOpenRead);
    TQvrInfo info;
    TPxDocInfo session{};
    // From here on the calls share the position of one stream and must follow the file's order:
    // header and session, thumbnail, pages, images.
    ASSERT_TRUE(Qvr_Read_Info_V31(f, info, session));
    EXPECT_EQ(info.PageCount, 2);
    EXPECT_EQ(info.ImageCount, 2);
    EXPECT_EQ(info.Compression, 1);
    EXPECT_EQ(session.Author.Get(), "Tester");
    // The page import reads the thumbnail and the pages from where the session left the stream.
    TBitmap thumb;
    // The design was saved without a thumbnail, but this step must still be taken, since it moves
    // the stream on to the first page.
    ASSERT_TRUE(Qvr_Read_Thumbnail(f, &thumb, 0));
    TPxPage* page = Page_Alloc();
    int32_t skipped = 0;
    TQvrLastPage last;
    const char magic[4] = {'Q', 'V', 'R', 'a'};
    ASSERT_TRUE(Qvr_Read_Page(magic, f, *page, skipped, false, 1, &last, 0, nullptr));
    EXPECT_EQ(last.Name.Get(), "Page 1");
    EXPECT_EQ(std::memcmp(page, &doc->Pages[0], sizeof(TPxPage)), 0);
    // The second page is read over the first; it is needed to bring the stream to the first image.
    ASSERT_TRUE(Qvr_Read_Page(magic, f, *page, skipped, false, 1, nullptr, 1, nullptr));
    // The image is filed under the number asked for, 40, and that number is returned, so an import
    // can place images beside those already in a store.
    EXPECT_EQ(Qvr_Read_Image(f, 40, store2), 40);
    EXPECT_TRUE(store2.Exists(40));
    Page_Free(page);
}

} // namespace

namespace {

TEST_F(QvrFile, PagesCodedOnAllCoresGiveTheBytesOfOneThread)
{
    // Nine pages do not divide evenly among five threads, so the check covers pages that may be
    // finished out of order but must still be written in page order.
    make_doc(*doc, store, 9);
    TestStrip strip;
    Qvr_Set_Threads(1);
    ASSERT_TRUE(Qvr_Save(path("one.qvr"), *doc, store, true, nullptr, 2, &strip, nullptr));
    Qvr_Set_Threads(5);
    ASSERT_TRUE(Qvr_Save(path("many.qvr"), *doc, store, true, nullptr, 2, &strip, nullptr));
    // The setting outlives the call, so it is put back to 0 for the tests that follow.
    Qvr_Set_Threads(0);
    auto a = read_file(path("one.qvr")), b = read_file(path("many.qvr"));
    mask_noise(a);
    mask_noise(b);
    EXPECT_EQ(a, b);
    uint8_t kind;
    // Reads the file written by five threads with a single one, so the pages must not depend on
    // how many threads coded them.
    Qvr_Set_Threads(1);
    ASSERT_TRUE(Qvr_Load(path("many.qvr"), *back, store2, 0, kind, nullptr, nullptr, nullptr));
    Qvr_Set_Threads(0);
    for (int p = 0; p < 9; ++p)
        EXPECT_EQ(std::memcmp(&back->Pages[p], &doc->Pages[p], sizeof(TPxPage)), 0) << p;
}

} // namespace
