// The embedded fonts: the face list in its order after an install into a fresh Font folder, the re-unpack
// of an interrupted file, a folder that cannot be made, hostile archives that must write nothing, and the
// installed faces with Korean names.
#include <QFontDatabase>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Resources.h"
#include "_xSystem_Win.h"

namespace fs = std::filesystem;

namespace {

// The tail expected after the embedded faces, and the whole list when nothing could be unpacked.
std::vector<String> standard_faces()
{
    return std::vector<String>(Font_Standard_Faces, Font_Standard_Faces + Font_Standard_Count);
}

TEST(Fonts, InstallUnpacksRegistersAndListsTheFacesInOrder)
{
    QTemporaryDir tmp;
    // The Font folder does not exist yet, so the install has to make it. The closing slash is
    // needed because file names are appended directly to the string.
    const String folder = tmp.filePath("Font").toStdString() + "/";
    TStringList faces, log;
    // The exact count below also proves that the install empties the list it is given.
    faces.Add("left over");
    Font_Install_Embedded(3, folder, faces, &log);
    // A fatal check, because the loop and the iterator arithmetic below index into the list by
    // these counts.
    ASSERT_EQ(faces.Count(), Font_Embed_Count + Font_Standard_Count) << "are the font packages installed?";
    for (int i = 0; i < Font_Embed_Count; ++i) {
        EXPECT_EQ(faces[i], Font_Embed_Table[i].FaceName);
        EXPECT_GE(fs::file_size(folder + Font_Embed_Table[i].FontFile), 2048u);
        EXPECT_TRUE(fs::exists(folder + Font_Embed_Table[i].ResName + ".7z")); // the archive stays
    }
    EXPECT_EQ(std::vector<String>(faces.Strings.begin() + Font_Embed_Count, faces.Strings.end()),
              standard_faces());
    EXPECT_EQ(log[0], "FPath:" + folder);
    EXPECT_TRUE(QFontDatabase::families().contains("UnPilgi"));
    // A second start only registers what is there.
    TStringList again, log2;
    Font_Install_Embedded(3, folder, again, &log2);
    EXPECT_EQ(again.Strings, faces.Strings);
    // This log line goes with an unpack, so its absence shows that the second start used the files
    // already in place.
    for (const String& l : log2.Strings)
        EXPECT_NE(l, "폰트 원본 유무");
}

TEST(Fonts, AnInterruptedUnpackIsDoneAgain)
{
    QTemporaryDir tmp;
    const String folder = tmp.path().toStdString() + "/";
    const TFontRow& row = Font_Embed_Table[3];
    {
        std::ofstream short_file(folder + row.FontFile, std::ios::binary);
        // 1000 bytes is under the 2048 that the tests use as the floor for a whole font, so a file
        // that merely exists must not count as unpacked. The enclosing block closes the stream,
        // which puts the bytes on disk before the install looks at them.
        short_file << std::string(1000, 'x');
    }
    TStringList faces;
    Font_Install_7z(folder, row.ResName, nullptr, faces, row.FaceName, row.FontFile);
    EXPECT_GT(fs::file_size(folder + row.FontFile), 2048u);
    // Comparing the whole list shows that the face is added once, and that a single-row install
    // brings no standard faces with it.
    EXPECT_EQ(faces.Strings, std::vector<String>{row.FaceName});
}

TEST(Fonts, FolderThatCannotBeMadeGivesOnlyTheStandardFaces)
{
    QTemporaryDir tmp;
    const String blocker = tmp.filePath("file").toStdString();
    // The path is now an ordinary file, so no folder can be made beneath it. The temporary stream
    // closes at the end of the statement.
    std::ofstream(blocker) << "x";
    TStringList faces;
    Font_Install_Embedded(3, blocker + "/Font/", faces, nullptr);
    EXPECT_EQ(faces.Strings, standard_faces());
    TStringList other;
    // A first argument of 0 gives the same short list although this folder is usable.
    Font_Install_Embedded(0, tmp.path().toStdString() + "/", other, nullptr);
    EXPECT_EQ(other.Strings, standard_faces());
}

// Writes a 7z (or zip) archive of the given entries; an entry with a link target becomes a symlink.
struct Entry
{
    std::string name;
    std::string data;
    // When this is not empty the entry is written as a symlink and its data is ignored.
    std::string link;
};
// Names are stored as given, including ".." and absolute paths, which is what the refusal cases
// need.
void make_archive(const String& path, const std::vector<Entry>& entries, bool zip = false)
{
    archive* a = archive_write_new();
    if (zip)
        archive_write_set_format_zip(a);
    else
        archive_write_set_format_7zip(a);
    archive_write_open_filename(a, path.c_str());
    for (const Entry& en : entries) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, en.name.c_str());
        if (!en.link.empty()) {
            archive_entry_set_filetype(e, AE_IFLNK);
            archive_entry_set_symlink(e, en.link.c_str());
            // A link carries no content, so its size is 0 and the data call below is skipped for
            // it.
            archive_entry_set_size(e, 0);
        } else {
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_size(e, static_cast<la_int64_t>(en.data.size()));
        }
        archive_entry_set_perm(e, 0644);
        // The header holds the size, so type, size and permissions must be set before it is
        // written, and the data can only follow it.
        archive_write_header(a, e);
        if (en.link.empty())
            archive_write_data(a, en.data.data(), en.data.size());
        archive_entry_free(e);
    }
    // A 7z archive gets its index at the end, so the file is complete only after the close;
    // callers read it back straight after this function.
    archive_write_close(a);
    archive_write_free(a);
}

TEST(Fonts, HostileArchivesAreRefusedAndWriteNothing)
{
    QTemporaryDir tmp;
    const String root = tmp.path().toStdString() + "/";
    const String folder = root + "Font/";
    fs::create_directories(folder);
    // Each case puts a harmless good.ttf first. An unpacker that wrote entries as it met them
    // would leave that file behind before reaching the bad one, and the empty-folder check below
    // would catch it.
    const std::vector<std::pair<std::string, std::vector<Entry>>> cases = {
        {"dotdot", {{"good.ttf", "font", ""}, {"../evil.ttf", "evil", ""}}},
        {"absolute", {{"good.ttf", "font", ""}, {root + "evil.ttf", "evil", ""}}},
        {"link", {{"good.ttf", "font", ""}, {"evil.ttf", "", "../evil.ttf"}}},
        {"folder", {{"good.ttf", "font", ""}, {"sub/evil.ttf", "evil", ""}}},
    };
    for (const auto& [name, entries] : cases) {
        // The archives lie beside the folder and not in it, so they do not disturb the check that
        // it is empty.
        const String path = root + name + ".7z";
        make_archive(path, entries);
        String error;
        EXPECT_FALSE(Font_Unpack_Archive(path, folder, error)) << name;
        EXPECT_FALSE(error.empty()) << name;
    }
    make_archive(root + "good.7z", {{"good.ttf", std::string(5000, 'f'), ""}});
    std::ifstream in(root + "good.7z", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The first half keeps the 7z signature but loses the index at the end, so the file looks
    // right at its start and fails later. The junk file below fails from the start.
    std::ofstream(root + "damaged.7z", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    String error;
    EXPECT_FALSE(Font_Unpack_Archive(root + "damaged.7z", folder, error));
    std::ofstream(root + "junk.7z", std::ios::binary) << "7z? no";
    EXPECT_FALSE(Font_Unpack_Archive(root + "junk.7z", folder, error));
    EXPECT_TRUE(fs::is_empty(folder)); // refused as a whole: not even good.ttf
    // Both the "../" name and the absolute one would end up at this path.
    EXPECT_FALSE(fs::exists(root + "evil.ttf"));
    // The counterpart to the refusals: the whole archive from which the damaged one was cut does
    // unpack, so the failures above come from the input and not from the folder or the archive
    // writer.
    EXPECT_TRUE(Font_Unpack_Archive(root + "good.7z", folder, error)) << error;
    EXPECT_EQ(fs::file_size(folder + "good.ttf"), 5000u);
}

TEST(Fonts, InstalledKoreanFacesAreAddedOnceAndNeverVertical)
{
    QTemporaryDir tmp;
    TStringList faces;
    Font_Install_Embedded(3, tmp.path().toStdString() + "/", faces, nullptr);
    faces.Add(" NANUMGOTHIC "); // a duplicate of an installed face under another case
    const int before = faces.Count();
    Font_Add_Installed_DBCS(faces);
    // Only faces appended by the call are checked. On a machine without Korean-named faces the
    // loop makes no pass and the test still holds.
    for (int i = before; i < faces.Count(); ++i) {
        // Windows puts "@" before the name of a font's vertical variant.
        EXPECT_NE(faces[i][0], '@');
        EXPECT_TRUE(Str_Has_DBCS(faces[i])) << faces[i];
    }
    const int after = faces.Count();
    // A second run must find each face already in the list and add none.
    Font_Add_Installed_DBCS(faces);
    EXPECT_EQ(faces.Count(), after);
}

TEST(Fonts, DoubleByteTextAndListLookup)
{
    EXPECT_TRUE(Str_Has_DBCS("나눔고딕"));
    // One such character anywhere in the text is enough.
    EXPECT_TRUE(Str_Has_DBCS("Font 굴림"));
    EXPECT_FALSE(Str_Has_DBCS("NanumGothic"));
    EXPECT_FALSE(Str_Has_DBCS(""));
    TStringList l;
    // The spaces are deliberate: the lookup has to ignore them in the stored entry as well as in
    // the name asked for, and ignore case too.
    l.Add("  Arial ");
    l.Add("바탕");
    EXPECT_TRUE(Str_List_Has(l, "ARIAL"));
    EXPECT_TRUE(Str_List_Has(l, " 바탕"));
    // Names match as a whole; a prefix is not enough.
    EXPECT_FALSE(Str_List_Has(l, "Aria"));
}

TEST(Fonts, ZipRowRegistersFromMemoryAndAddsTheFaceAnyway)
{
    TStringList faces;
    Font_Install_Zip("No_Such_Resource", "Some Face", faces);
    EXPECT_EQ(faces.Strings, std::vector<String>{"Some Face"});
    // This step depends on DejaVu Sans being installed on the test machine.
    Font_Install_Zip("No_Such_Resource", "DejaVu Sans", faces); // installed already: nothing added
    EXPECT_EQ(faces.Count(), 1);
}

} // namespace

// The program unpacks on a worker thread ahead of the editor, which then only registers and lists: on a
// first start (empty folder), a later one (all in place) and one after an interrupted unpack, the list is
// whole and the install unpacks nothing itself.
TEST(Fonts, UnpackOnAWorkerLeavesTheInstallOnlyToRegister)
{
    enum Start
    {
        First,
        Later,
        Interrupted
    };
    for (Start start : {First, Later, Interrupted}) {
        SCOPED_TRACE(int(start));
        QTemporaryDir tmp;
        const String folder = tmp.filePath("Font").toStdString() + "/";
        // Later and Interrupted both begin with a complete install; Interrupted then cuts one of
        // its files down to 100 bytes.
        if (start != First) {
            TStringList ignored;
            Font_Install_Embedded(3, folder, ignored, nullptr);
        }
        if (start == Interrupted) {
            std::ofstream cut(folder + Font_Embed_Table[5].FontFile, std::ios::binary | std::ios::trunc);
            cut << std::string(100, 'x');
        }
        std::thread worker([&] { Font_Unpack_Embedded(3, folder); });
        // The join comes before any check, so the test covers unpacking away from the main thread
        // but not an install that overlaps it. It also keeps the captured folder alive for as long
        // as the worker needs it.
        worker.join();
        for (const TFontRow& row : Font_Embed_Table)
            EXPECT_TRUE(Font_Unpacked(folder, row.FontFile)) << row.FontFile;
        TStringList faces, log;
        Font_Install_Embedded(3, folder, faces, &log);
        ASSERT_EQ(faces.Count(), Font_Embed_Count + Font_Standard_Count);
        for (int i = 0; i < Font_Embed_Count; ++i)
            EXPECT_EQ(faces[i], Font_Embed_Table[i].FaceName);
        // The install would log this line if it had to unpack a file itself, so one match means
        // the worker left work undone.
        for (const String& l : log.Strings)
            EXPECT_NE(l, "폰트 원본 유무") << "the install unpacked what the worker left";
    }
}
