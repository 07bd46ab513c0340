/*
 * Tests the debug log by writing messages and reading the file back as raw bytes. The LogTest
 * fixture gives each test its own folder and a clock it moves by hand, so stamps and the
 * milliseconds between them can be predicted. Log_Write stamps a message, splits it into lines,
 * escapes control characters, trims a file that has grown too long and copies the lines to an
 * optional mirror list. The log's state is global, so the fixture calls Log_Reset after each test.
 */
#include "VCL_Debug.h"

#include "Codepage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Binary mode keeps CR and LF as they were written; a file that can't be opened reads as an empty
// string.
String read_all(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return String((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Splits at CR LF only, so a lone LF stays visible inside a line. Text ending in CR LF gives no
// empty last line: "a\r\nb\r\n" gives two.
std::vector<String> lines_of(const String& text)
{
    std::vector<String> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t e = text.find("\r\n", at);
        if (e == String::npos) {
            out.push_back(text.substr(at));
            break;
        }
        out.push_back(text.substr(at, e - at));
        at = e + 2;
    }
    return out;
}

// Opens a new log for each test, in a folder named after the process and the test so that runs
// side by side don't share files. The clock given to the log reads m_time through this object, so
// it must not be called once the fixture is gone.
class LogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("qn_log_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_file = (m_dir / "log.txt").string();
        m_time = std::chrono::system_clock::now();
        // Set before the log is opened, because opening already writes a stamp.
        Log_Set_Clock([this] { return m_time; });
        ASSERT_TRUE(Log_Open(m_file, nullptr));
    }
    void TearDown() override
    {
        Log_Reset();
        fs::remove_all(m_dir);
    }
    // The lines after the opening block.
    std::vector<String> written()
    {
        auto l = lines_of(read_all(m_file));
        // The minimum guards against a file with fewer than two lines, where skipping the opening
        // block would run past the end.
        return std::vector<String>(l.begin() + std::min<size_t>(2, l.size()), l.end());
    }
    fs::path m_dir;
    String m_file;
    std::chrono::system_clock::time_point m_time;
};

// The stamp is 8 characters of time, a space, a sign with 6 digits and a space: 17 in all. That is
// why the tests read the message from position 17 and expect 17 spaces before continued lines.
const std::regex short_stamp(R"(\d\d:\d\d:\d\d \+\d{6} )");

} // namespace

TEST(LogDefault, WritesToDebugLogBeforeOpen)
{
    fs::path dir = fs::temp_directory_path() / ("qn_log_default_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path old = fs::current_path();
    // The current folder belongs to the whole process, so it is put back right after the write.
    fs::current_path(dir);
    EXPECT_TRUE(Log_Write("before open"));
    fs::current_path(old);
    EXPECT_NE(read_all(dir / "debug.log").find("before open\r\n"), String::npos);

    // Once the program's folder is known, the early log goes there and not into the current folder.
    fs::create_directories(dir / "program");
    Log_Set_Default_Folder((dir / "program").string());
    fs::current_path(dir);
    EXPECT_TRUE(Log_Write("second"));
    fs::current_path(old);
    Log_Set_Default_Folder("");
    EXPECT_NE(read_all(dir / "program" / "debug.log").find("second\r\n"), String::npos);
    EXPECT_EQ(read_all(dir / "debug.log").find("second"), String::npos);
    fs::remove_all(dir);
}

TEST_F(LogTest, OpeningBlockAndStampFormat)
{
    auto all = lines_of(read_all(m_file));
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], "");
    // The opening block is an empty line and this header, whose count is zero.
    EXPECT_TRUE(std::regex_match(
        all[1],
        std::regex(R"(### Log Start \(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \+000000 \)  ##################)")))
        << all[1];

    // 1,500,400 microseconds are 1500.4 ms, which rounds to 1500.
    m_time += std::chrono::microseconds(1500400);
    ASSERT_TRUE(Log_Write("[App] started"));
    // A million milliseconds need seven digits, so this stamp is 18 characters long and the
    // message starts one place later.
    m_time += std::chrono::milliseconds(1000000);
    ASSERT_TRUE(Log_Write("later"));
    auto w = written();
    ASSERT_EQ(w.size(), 2u);
    ASSERT_GE(w[0].size(), 17u);
    EXPECT_TRUE(std::regex_match(w[0].substr(0, 17), short_stamp)) << w[0];
    EXPECT_EQ(w[0].substr(8, 9), " +001500 ") << "milliseconds since the previous stamp, rounded";
    EXPECT_EQ(w[0].substr(17), "[App] started");
    EXPECT_EQ(w[1].substr(8, 10), " +1000000 ") << "long pauses take more digits";

    m_time -= std::chrono::hours(1);
    EXPECT_EQ(Log_Stamp().substr(8), " +000000 ") << "a clock set back restarts the count";
}

TEST_F(LogTest, MessagesSplitAtCarriageReturnsOnly)
{
    // A CR ends a line and takes a following LF with it, so this message gives three lines.
    ASSERT_TRUE(Log_Write("a\r\nb\rc"));
    ASSERT_TRUE(Log_Write("a\nb"));
    ASSERT_TRUE(Log_Write("only\r\n  \r\n"));
    ASSERT_TRUE(Log_Write(""));
    auto w = written();
    ASSERT_EQ(w.size(), 6u);
    EXPECT_EQ(w[0].substr(17), "a");
    EXPECT_EQ(w[1], String(17, ' ') + "b");
    EXPECT_EQ(w[2], String(17, ' ') + "c");
    EXPECT_EQ(w[3].substr(17), "a\\nb") << "LF alone stays inside the line, escaped";
    // One non-blank line: the stamp and the whole message, its line ends escaped.
    EXPECT_EQ(w[4].substr(17), "only\\r\\n  \\r\\n");
    EXPECT_EQ(w[5].size(), 17u) << "an empty message is the stamp alone";
}

TEST_F(LogTest, ControlCharactersCannotForgeALine)
{
    const String forged = "12:00:00 +000000 [App] Login:OK";
    ASSERT_TRUE(Log_Write("[App] user=x\n" + forged));
    // The CR does start a new line here, but the 17 spaces put before it keep the forged stamp
    // away from the line's start.
    ASSERT_TRUE(Log_Write("[App] user=x\r" + forged + "\x1b[2J\t"));
    const String raw = read_all(m_file);
    // Whatever a reader takes for a line end (LF, CR), no piece of the file starts with the forged text.
    size_t start = 0;
    // Runs one step past the last character so that a final piece without a line end is compared
    // too.
    for (size_t i = 0; i <= raw.size(); ++i) {
        if (i == raw.size() || raw[i] == '\n' || raw[i] == '\r') {
            EXPECT_NE(raw.compare(start, forged.size(), forged), 0)
                << "a logged value started a line of its own";
            start = i + 1;
        }
    }
    auto w = written();
    ASSERT_EQ(w.size(), 3u) << "the second message is two lines, the second indented";
    EXPECT_EQ(w[0].substr(17), "[App] user=x\\n" + forged);
    EXPECT_EQ(w[2], String(17, ' ') + forged + "\\x1B[2J\\t");

    TLogLines parts;
    // The empty piece between the two CRs is dropped, while the spaces around x and y stay.
    Log_Split_Lines(" x \r\r\n y", parts);
    EXPECT_EQ(parts, (TLogLines{" x ", " y"})) << "pieces are kept untrimmed";
}

TEST_F(LogTest, ListLinesAreContinuations)
{
    TLogLines list = {"first", "second"};
    ASSERT_TRUE(Log_Write_List("[Res] list", &list));
    // A null list succeeds without writing anything, not even its heading, so three lines remain
    // below.
    ASSERT_TRUE(Log_Write_List("absent", nullptr));
    auto w = written();
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0].substr(17), "[Res] list");
    EXPECT_EQ(w[2], String(17, ' ') + "second");
}

TEST_F(LogTest, KoreanTextIsWrittenInCodePage949)
{
    ASSERT_TRUE(Log_Write("[Err] 오류"));
    String all = read_all(m_file);
    EXPECT_NE(all.find(Utf8_To_Cp949("[Err] 오류") + "\r\n"), String::npos);
}

TEST_F(LogTest, TrimmingAtItsBoundaries)
{
    struct Case
    {
        int lines;
        int64_t bytes;
        size_t kept; // old lines left before the new one
    };
    const Case cases[] = {
        {150, 10241, 15},  // over the limit: the oldest 90 % (135 lines) go
        {150, 10240, 150}, // exactly the limit: untouched
        {80, 10241, 0},    // under 100 lines: all go
        {109, 10300, 11},  // Trunc(109 * 0.9) = 98 go
    };
    for (const Case& c : cases) {
        // Lines "NNNN" padded with dots, the last one taking up the remainder.
        String text;
        // For 10241 bytes in 150 lines each takes 68 bytes and the last one 10241 - 149 * 68 =
        // 109, both with their CR LF.
        int64_t per = c.bytes / c.lines;
        for (int i = 0; i < c.lines; ++i) {
            int64_t len = (i == c.lines - 1 ? c.bytes - static_cast<int64_t>(text.size()) : per) - 2;
            String line = Log_Zero_Pad(i, 4);
            line.resize(static_cast<size_t>(len), '.');
            text += line + "\r\n";
        }
        ASSERT_EQ(static_cast<int64_t>(text.size()), c.bytes);
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the log reads it.
        std::ofstream(m_file, std::ios::binary | std::ios::trunc) << text;
        ASSERT_TRUE(Log_Write("new"));
        auto all = lines_of(read_all(m_file));
        ASSERT_EQ(all.size(), c.kept + 1) << c.lines << " lines, " << c.bytes << " bytes";
        if (c.kept > 0) {
            // The lines carry their numbers, so the first one left tells how many went: 150 - 15 =
            // 135.
            EXPECT_EQ(all[0].substr(0, 4), Log_Zero_Pad(c.lines - static_cast<int>(c.kept), 4));
        }
        EXPECT_EQ(all.back().substr(17), "new");
    }
}

TEST_F(LogTest, MirrorKeepsThe501NewestLines)
{
    TLogLines mirror;
    Log_Set_Mirror(&mirror);
    for (int i = 0; i < 600; ++i)
        Log_Write("line " + std::to_string(i));
    ASSERT_EQ(mirror.size(), 501u);
    EXPECT_EQ(mirror.front().substr(17), "line 99");
    EXPECT_EQ(mirror.back().substr(17), "line 599");

    TLogLines fresh;
    // Opening again switches to the new list, which gets the new opening block but none of the
    // older lines.
    ASSERT_TRUE(Log_Open(m_file, &fresh));
    ASSERT_EQ(fresh.size(), 2u) << "the opening block is mirrored too";
    EXPECT_EQ(fresh[0], "");
}

// A file that cannot be written fails the write, and what was written still reaches the mirror (the debug
// window): a log file of another user's in the current folder hides nothing from it.
TEST_F(LogTest, UnwritableFileIsAFailureNotACrash)
{
    TLogLines mirror;
    // The folder "missing" doesn't exist, so the open fails, yet the mirror passed with it stays
    // connected.
    ASSERT_FALSE(Log_Open((m_dir / "missing" / "log.txt").string(), &mirror));
    EXPECT_FALSE(Log_Write("lost"));
    ASSERT_FALSE(mirror.empty());
    EXPECT_EQ(mirror.back().substr(17), "lost");
}
