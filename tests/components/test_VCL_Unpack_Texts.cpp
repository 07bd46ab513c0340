// What the customer reads when an unpack fails: the limit the caller set, in the units the texts use, the
// archive or entry it names, and libarchive's own words in the log instead; and the folder an unpack makes,
// however its name is spelled, taken away again when the unpack is refused.
#include "Archive_Fixtures.h"
#include "NetTestSupport.h"
#include "VCL_AI_Env.h"
#include "VCL_Debug.h"
#include "VCL_Helper_Zip.h"
#include "VCL_RemoveBG.h"
#include "VCL_Unpack.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <gtest/gtest.h>

#include <functional>
#include <future>

namespace fs = std::filesystem;
using archfix::make_7z;
using nettest::TempDir;

namespace {

const char kUnreadable[] = "압축 파일이 손상되었거나 읽을 수 없습니다";

// Bytes that no coder packs, the same in every run.
std::string noise(size_t size)
{
    std::string out(size, '\0');
    uint32_t x = 2463534242u;
    for (char& c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x);
    }
    return out;
}

// The archive with its packed bytes after the first Skip overwritten: its headers read, its data does not.
std::string damaged(const std::string& file, size_t skip)
{
    std::string bytes = nettest::read_file(file);
    EXPECT_GT(bytes.size(), skip + 2048) << file;
    for (size_t i = skip; i < skip + 1024 && i < bytes.size(); ++i)
        bytes[i] = char(~bytes[i]);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    return file;
}

// A zip of Python's own writer, which writes the zip64 records a count past 65,535 needs: entries named
// e<n> holding Data, or one entry of Data when Count is 1.
std::string python_zip(const std::string& file, int count, const std::string& data_file)
{
    const std::string cmd = "python3 -c \"import zipfile,sys; d=open(sys.argv[3],'rb').read(); "
                            "z=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED); "
                            "[z.writestr('e%d' % i, d) for i in range(int(sys.argv[2]))]; z.close()\" '" +
                            file + "' " + std::to_string(count) + " '" + data_file + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return file;
}

void write(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

std::string sha256_of(const std::string& file)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(nettest::read_file(file)),
                                    QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

// The log in a file of the test's own while it stands, as the next test expects it afterwards; read from its
// mirror, which holds the lines as they were written (the file holds them in code page 949).
struct OwnLog
{
    TLogLines lines;
    explicit OwnLog(const fs::path& file) { EXPECT_TRUE(Log_Open(file.string(), &lines)); }
    ~OwnLog() { Log_Reset(); }
    std::string text() const
    {
        std::string all;
        for (const String& l : lines)
            all += l + "\n";
        return all;
    }
};

bool has_latin_letter(const std::string& s)
{
    for (const char c : s)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            return true;
    return false;
}

} // namespace

// Each refusal names the limit the caller set, not a default one, in the units of the memory limit's text:
// a zip one entry past the zip's count (refused by the check in front), a 7z one entry past the caller's, a
// file one byte past the caller's size, a bomb past its ratio, and a file in a folder as deep as a path of
// the deepest allowed names, whose file name makes it one too many.
TEST(UnpackTexts, RefusalsNameTheLimitTheCallerSet)
{
    TempDir dir;
    const fs::path out = dir.path / "out";
    write(dir.path / "empty", "");
    const std::string many = python_zip(dir / "many.zip", int(Zip_Max_Entries) + 1, dir / "empty");
    std::string deep;
    for (int i = 0; i < Unpack_Max_Depth; ++i)
        deep += "d/";
    deep += "f";
    const std::string four = make_7z(dir / "four.7z", {{"a", "a"}, {"b", "b"}, {"c", "c"}, {"d", "d"}});
    const std::string big = make_7z(dir / "big.7z", {{"filler.bin", noise((1 << 20) + 1)}});
    const std::string bomb = make_7z(dir / "bomb.7z", {{"zeros.bin", std::string(1 << 20, '\0')}});
    const std::string deep_7z = make_7z(dir / "deep.7z", {{deep, "deep"}});
    const auto limits = [](int64_t entries, int64_t bytes, int64_t ratio, int64_t floor) {
        TUnpack_Limits l;
        l.Max_Entries = entries;
        l.Max_Total_Bytes = bytes;
        l.Max_Ratio = ratio;
        l.Ratio_Floor = floor;
        return l;
    };
    const struct
    {
        const char* what;
        std::function<bool()> unpack;
        TUnpack_Cause cause;
        std::string text; // the whole text, or its start where it ends with a long entry name
    } cases[] = {
        {"a zip past the zip's count", [&] { return Zip_Extract(many, out.string()); }, ucEntries,
         "항목이 허용된 수(" + std::to_string(Zip_Max_Entries) + "개)보다 많습니다"},
        {"a 7z past the caller's count",
         [&] { return Unpack_Archive(four, out.string(), uf7z, limits(3, 1 << 20, 0, 0), nullptr, nullptr); },
         ucEntries, "항목이 허용된 수(3개)보다 많습니다"},
        {"a file past the caller's size",
         [&] { return Unpack_Archive(big, out.string(), uf7z, limits(10, 1 << 20, 0, 0), nullptr, nullptr); },
         ucSize, "풀린 크기가 허용된 크기(1 MiB)를 넘습니다: filler.bin"},
        {"a bomb past its ratio",
         [&] {
             return Unpack_Archive(bomb, out.string(), uf7z, limits(10, int64_t(16) << 30, 250, 64 << 10),
                                   nullptr, nullptr);
         },
         ucSize,
         "풀린 크기가 허용된 크기(16 GiB, 64 KiB를 넘으면 압축 파일 크기의 250배)를 넘습니다: zeros.bin"},
        {"a file in a folder as deep as the limit",
         [&] {
             return Unpack_Archive(deep_7z, out.string(), uf7z, limits(10, 1 << 20, 0, 0), nullptr, nullptr);
         },
         ucDepth,
         "폴더가 허용된 깊이(파일은 " + std::to_string(Unpack_Max_Depth - 1) + "단계, 폴더는 " +
             std::to_string(Unpack_Max_Depth) + "단계)보다 깊습니다: d/d/"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(c.unpack()) << c.what;
        EXPECT_EQ(Unpack_Last_Cause(), c.cause) << c.what;
        const std::string told = Unpack_Last_Error();
        if (c.cause == ucDepth) {
            EXPECT_EQ(told.rfind(c.text, 0), 0u) << c.what << ": " << told;
        } else {
            EXPECT_EQ(told, c.text) << c.what;
        }
        EXPECT_FALSE(fs::exists(out)) << c.what;
    }
    // One name fewer is a file in a folder one less deep, which unpacks (its folders count as entries).
    const std::string at_limit = make_7z(dir / "at.7z", {{deep.substr(2), "at the limit"}});
    EXPECT_TRUE(Unpack_Archive(at_limit, out.string(), uf7z, limits(Unpack_Max_Depth, 1 << 20, 0, 0), nullptr,
                               nullptr))
        << Unpack_Last_Error();
}

// A 7z whose data is damaged is refused by a text that names the archive and holds none of libarchive's
// English, which goes to the log beside the text; an unpack on another thread hands its line to the
// interface thread, which owns the log.
TEST(UnpackTexts, ADamagedArchiveIsNamedAndLibarchivesWordsAreLogged)
{
    TempDir dir;
    OwnLog log(dir.path / "debug.log");
    const std::string archive = damaged(make_7z(dir / "damaged.7z", {{"a.bin", noise(256 << 10)}}), 64);
    const fs::path out = dir.path / "out";
    TUnpack_Limits l;
    l.Max_Entries = 10;
    l.Max_Total_Bytes = 1 << 20;
    EXPECT_FALSE(Unpack_Archive(archive, out.string(), uf7z, l, nullptr, nullptr));
    ASSERT_EQ(Unpack_Last_Cause(), ucUnreadable) << Unpack_Last_Error();
    const std::string told = Unpack_Last_Error();
    EXPECT_EQ(told, std::string(kUnreadable) + ": " + archive);
    EXPECT_FALSE(has_latin_letter(told.substr(0, told.size() - archive.size()))) << told;
    EXPECT_FALSE(fs::exists(out));
    // The log's line: the customer's text, then libarchive's words for it.
    const std::string logged = log.text();
    const size_t at = logged.find(told + " (");
    ASSERT_NE(at, std::string::npos) << logged;
    const std::string words =
        logged.substr(at + told.size() + 2, logged.find(")\n", at) - at - told.size() - 2);
    EXPECT_TRUE(has_latin_letter(words)) << logged;

    auto other = std::async(std::launch::async, [&] {
        const bool r = Unpack_Archive(archive, out.string(), uf7z, l, nullptr, nullptr);
        return std::make_pair(r, Unpack_Last_Error());
    });
    const auto [unpacked, told_there] = other.get();
    EXPECT_FALSE(unpacked);
    EXPECT_EQ(told_there, told);
    EXPECT_EQ(log.text(), logged) << "written from the unpack's own thread";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    EXPECT_NE(log.text().substr(logged.size()).find(told + " (" + words + ")\n"), std::string::npos)
        << log.text();
}

// The installers put the unpack's text after their own: the AI installer names the package by its own
// name, never by the one it was fetched under; the remover names the archive on a line of its own. Neither
// holds libarchive's English.
TEST(UnpackTexts, InstallersTellADamagedPackageInTheCustomersWords)
{
    TempDir dir;
    OwnLog log(dir.path / "debug.log");
    const fs::path site = dir.path / "site";
    fs::create_directories(site);
    write(dir.path / "payload", noise(256 << 10));
    damaged(python_zip((site / "engine.zip").string(), 1, dir / "payload"), 256);
    write(site / "engine.zip.sha256", sha256_of((site / "engine.zip").string()) + "\n");
    damaged(make_7z((site / "rmbg_pkg.7z").string(), {{"rmbg", noise(256 << 10)}}), 64);
    write(site / "rmbg_pkg.7z.sha256", sha256_of((site / "rmbg_pkg.7z").string()) + "\n");
    nettest::DemoShop shop(site.string());
    ASSERT_GT(shop.port(), 0);

    VCL_AI_Env::TAI_Env env(VCL_AI_Env::TAI_Survey_Source{(dir.path / "none").string()},
                            (dir.path / "ai").string());
    const String entry = "Pkg :: llm-cpu :: Engine :: " + shop.url("/engine.zip");
    env.Info.Engines.LLM.Pkgs.Add(entry);
    VCL_AI_Env::TAI_Pkg_Rec rec;
    ASSERT_TRUE(VCL_AI_Env::TAI_Env::Parse_Entry(entry, rec));
    EXPECT_FALSE(env.Install_Engine(VCL_AI_Env::aeLLM));
    EXPECT_EQ(env.Install_Problem,
              "AI 패키지를 풀지 못했습니다: " + env.Package_Target(rec) + " (" + kUnreadable + ")");

    VCL_RemoveBG::TRMBG_Manager remover;
    remover.Set_Folder((dir.path / "rmbg").string());
    EXPECT_FALSE(remover.Install(shop.url("/rmbg_pkg.7z")));
    EXPECT_EQ(remover.Last_Error, "배경 제거 도구 패키지를 풀지 못했습니다: " + std::string(kUnreadable) +
                                      "\n주소: " + shop.url("/rmbg_pkg.7z") + "\n파일: " + (dir / "rmbg") +
                                      "/rmbg_pkg.7z");
    // What the customer is not shown is in the log, for each.
    const std::string logged = log.text();
    const fs::path fetched = fs::path(env.Package_Target(rec)).parent_path() / ".download.pkg";
    EXPECT_NE(logged.find(std::string(kUnreadable) + ": " + fetched.string() + " ("), std::string::npos)
        << logged;
    EXPECT_NE(logged.find(std::string(kUnreadable) + ": " + (dir / "rmbg") + "/rmbg_pkg.7z ("),
              std::string::npos)
        << logged;
}

// A package announced past the remover's cap is named by the cap in the texts' units, and sizes that are no
// whole unit stand in bytes.
TEST(UnpackTexts, SizesAreNamedInWholeUnits)
{
    const struct
    {
        int64_t bytes;
        const char* text;
    } sizes[] = {{int64_t(2) << 30, "2 GiB"},
                 {int64_t(1) << 30, "1 GiB"},
                 {int64_t(64) << 20, "64 MiB"},
                 {int64_t(1536) << 20, "1536 MiB"},
                 {64 << 10, "64 KiB"},
                 {1000, "1000 바이트"},
                 {(int64_t(2) << 30) + 1, "2147483649 바이트"}};
    for (const auto& s : sizes)
        EXPECT_EQ(Unpack_Size_Text(s.bytes), s.text) << s.bytes;

    TempDir dir;
    nettest::CaptureServer server(
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(VCL_RemoveBG::RMBG_Max_Package_Bytes + 1) +
        "\r\n\r\n" + std::string(4096, '#'));
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/rmbg_pkg.7z";
    VCL_RemoveBG::TRMBG_Manager remover;
    remover.Set_Folder((dir.path / "rmbg").string());
    EXPECT_FALSE(remover.Install(url));
    EXPECT_EQ(remover.Last_Error,
              "배경 제거 도구 패키지를 받지 못했습니다: 패키지가 2 GiB보다 큽니다\n주소: " + url);
}

// A refused unpack takes away every folder it made, however the caller spelled the folder's name (a
// trailing "/", "." names, doubled separators), and none it did not make: not a dangling link of the user's
// where the folder would be. A sound unpack lands in the same folder whichever the spelling.
TEST(UnpackTexts, ARefusedUnpackTakesAwayTheFoldersItMadeHoweverSpelled)
{
    TempDir dir;
    const std::string bad = damaged(make_7z(dir / "bad.7z", {{"a.bin", noise(256 << 10)}}), 64);
    const std::string good = make_7z(dir / "good.7z", {{"a", "unpacked"}});
    TUnpack_Limits l;
    l.Max_Entries = 10;
    l.Max_Total_Bytes = 1 << 20;
    const std::vector<std::string> before = archfix::listing(dir.path, 16);
    const char* spellings[] = {"n/sub", "n/sub/", "n/./sub/.", "n//sub//", "./n/sub/"};
    for (const char* spelling : spellings) {
        const std::string folder = dir.path.string() + "/" + spelling;
        EXPECT_FALSE(Unpack_Archive(bad, folder, uf7z, l, nullptr, nullptr)) << spelling;
        EXPECT_EQ(Unpack_Last_Cause(), ucUnreadable) << spelling << ": " << Unpack_Last_Error();
        EXPECT_EQ(archfix::listing(dir.path, 16), before) << spelling;
        EXPECT_TRUE(Unpack_Archive(good, folder, uf7z, l, nullptr, nullptr))
            << spelling << ": " << Unpack_Last_Error();
        EXPECT_EQ(nettest::read_file(dir / "n/sub/a"), "unpacked") << spelling;
        fs::remove_all(dir.path / "n");
    }
    fs::create_symlink("missing", dir.path / "link");
    for (const char* spelling : {"link", "link/"}) {
        EXPECT_FALSE(Unpack_Archive(good, dir.path.string() + "/" + spelling, uf7z, l, nullptr, nullptr));
        EXPECT_EQ(Unpack_Last_Cause(), ucWrite) << spelling << ": " << Unpack_Last_Error();
        EXPECT_TRUE(fs::is_symlink(dir.path / "link")) << spelling;
    }
}
