// The application base's grammar: configuration lines, page addresses, web commands, the save
// acknowledgement rule, package build numbers, the shop identity and the upload address split.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "../components/NetTestSupport.h"
#include "Shell_Keeper.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "Forms.h"
#include "Shell_Sys.h"
#include "TestSeams.h"
#include "Unit_Base.h"
#include "Unit_Base_Text.h"
#include "VCL_WebXfer.h"
#include "_xSystem_Win.h"

namespace {

// Every transfer of the program's HTTP routines ends within this bound, so a fault cannot hang the run.
const bool g_bounded = (Http_Time_Limit_Ms = 5000, true);

// A complete configuration in the "key :: value" form, one string a line. The empty "id=", "pw="
// and "option=" places are templates that Base_Page_URL fills, so a change here moves the
// addresses expected further down. The BaseConfig tests join the same lines with line ends and
// serve them as a reply.
TStrings config_lines()
{
    return {
        "Name :: Demo",
        "URL_Version_Quillon :: http://shop.test/up/Quillon_b5.zip",
        "URL_Version_Remover :: http://shop.test/up/rm.zip",
        "URL_Resources :: http://shop.test/res/",
        "URL_Login :: http://shop.test/login?x=1",
        "URL_Home :: http://shop.test/home?id=&pw=",
        "URL_Point :: http://shop.test/point?id=&pw=",
        "URL_Agent :: http://shop.test/agent?id=&pw=",
        "URL_Notice :: http://shop.test/notice",
        "URL_Asking :: http://shop.test/asking",
        "URL_OrderInfo :: http://shop.test/orderinfo?id=&pw=",
        "URL_Order :: http://shop.test/order?id=&pw=&option=&totalpage=",
        "URL_Message :: http://shop.test/msg?id=&pw=&msg=",
        "URL_ServiceApp :: http://shop.test/svc?id=&pw=&option=",
        "URL_Upload :: http://shop.test/up/?id=&pw=&option=&upload",
        "URL_QvrSize :: http://shop.test/size/",
    };
}

// A server of its own on a port it holds for the whole test: it answers every request with its reply text and
// records the request lines. Every wait is bounded, so a fault fails the test instead of hanging it.
struct ReplyServer
{
    // Stays 0 when the set-up fails, so a test asserts that it is above 0 before it uses the
    // server.
    int port = 0;
    // Set by the destructor on the test's thread and read by the worker, hence atomic rather than
    // under the lock.
    std::atomic<bool> stop{false};
    // Guards lines, whole and reply_text, which the test's thread and the worker both use.
    std::mutex lock;
    // The first line of each request, in the order the requests were answered.
    std::vector<std::string> lines;
    // Each request as it arrived, head and body, for tests that look at uploaded content.
    std::vector<std::string> whole;
    std::string reply_text = "Y::saved\r\n";
    int fd = -1;
    std::thread worker;

    // Binds to port 0 on the loopback address, so the system picks a free port and parallel runs
    // do not collide. The socket listens before the constructor returns; a client that connects at
    // once waits in the queue until the worker accepts it.
    ReplyServer()
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // The chain stops at the first failing call and getsockname reads back the port the system
        // chose. On failure no worker is started, and the destructor still closes a socket that
        // was opened.
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port = ntohs(a.sin_port);
        // Started last, because the worker reads fd without the lock.
        worker = std::thread([this] { serve(); });
    }

    ~ReplyServer()
    {
        // The order matters: the flag ends the worker's loop, the join waits for it, and only then
        // is the socket closed, so the worker never polls a closed descriptor. An idle worker
        // notices the flag within its 50 ms poll.
        stop = true;
        if (worker.joinable())
            worker.join();
        if (fd >= 0)
            ::close(fd);
    }

    // Sets the answer for later requests. The worker copies the text under the same lock, so a
    // reply is never half old and half new.
    void reply(const std::string& text)
    {
        std::lock_guard<std::mutex> g(lock);
        reply_text = text;
    }

    // Returns a copy, so the caller can compare and count without holding the lock while the
    // worker adds more.
    std::vector<std::string> requests()
    {
        std::lock_guard<std::mutex> g(lock);
        return lines;
    }

    std::vector<std::string> whole_requests()
    {
        std::lock_guard<std::mutex> g(lock);
        return whole;
    }

    // Handles one connection at a time and one request on each: read it whole, record it, answer,
    // close. Requests are therefore recorded strictly one after another.
    void serve()
    {
        while (!stop) {
            pollfd p{fd, POLLIN, 0};
            // The short timeout brings the loop back to the stop flag even when no client comes.
            if (::poll(&p, 1, 50) <= 0)
                continue;
            int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            std::string in;
            char buf[4096];
            // Bounds one connection: a client that announces a body and never sends it holds the
            // worker for five seconds at most while reading.
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            // npos means that the blank line ending the head has not come yet. The body length
            // stays 0 without a Content-Length, so a GET is complete at its blank line.
            size_t head_end = std::string::npos;
            size_t body = 0;
            while (std::chrono::steady_clock::now() < deadline) {
                // The 4 is the length of the blank-line mark itself. With a head of 120 bytes and
                // a body of 10, the request is complete at 134 bytes.
                if (head_end != std::string::npos && in.size() >= head_end + 4 + body)
                    break;
                pollfd q{c, POLLIN, 0};
                if (::poll(&q, 1, 50) <= 0)
                    continue;
                ssize_t n = ::read(c, buf, sizeof buf);
                // Zero means the client closed its side, a negative value an error. Either way,
                // what has arrived is still recorded and answered.
                if (n <= 0)
                    break;
                in.append(buf, size_t(n));
                // Searches the whole text collected so far, not just the new piece, because the
                // mark may be split between two reads. Once it is found the search is not
                // repeated.
                if (head_end == std::string::npos && (head_end = in.find("\r\n\r\n")) != std::string::npos) {
                    // Header names may come in any case, so a lower-cased copy is searched and the
                    // recorded request keeps its own spelling. The cast to unsigned char is needed
                    // because tolower is undefined for negative values.
                    std::string head = in.substr(0, head_end);
                    for (char& ch : head)
                        ch = char(std::tolower(static_cast<unsigned char>(ch)));
                    size_t cl = head.find("content-length:");
                    // 15 is the length of "content-length:"; strtoul skips the blank after it and
                    // stops at the line end.
                    if (cl != std::string::npos)
                        body = std::strtoul(head.c_str() + cl + 15, nullptr, 10);
                }
            }
            std::string text;
            {
                // Recorded before the answer is written: once a client has its reply, the test can
                // count the request without waiting.
                std::lock_guard<std::mutex> g(lock);
                // Without a line end find gives npos, and substr then takes all that arrived.
                lines.push_back(in.substr(0, in.find("\r\n")));
                whole.push_back(in);
                text = reply_text;
            }
            // A reply text that is itself a whole reply (a cut one, say) goes out as it is.
            std::string out = text.rfind("HTTP/", 0) == 0
                                  ? text
                                  : "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                                        std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n" + text;
            // The close after this write is part of the reply. For a head without Content-Length
            // it is the only mark of the body's end, and for a cut reply it shows the client that
            // the announced bytes will not come.
            ssize_t sent = ::write(c, out.data(), out.size());
            (void)sent;
            ::close(c);
        }
    }
};

// Server_Info is global to the program, so tests that read or change it start from this known
// configuration. The plain TEST cases do not get it.
struct BaseTest : ::testing::Test
{
    void SetUp() override
    {
        // The reset comes first: parsing fills in what the configuration names, while the identity
        // and design fields left by the test before would otherwise remain.
        Base_Server_Info_Reset();
        Base_Config_Parse(config_lines(), Server_Info);
    }
};

} // namespace

// "URL_OrderInfo" also contains "URL_Order", so the longer key has to be tried first; in the other
// order "oi" would land in URL_Order and URL_OrderInfo would stay empty. "xxURL_Homeyy" shows that
// text around a key does not matter.
TEST_F(BaseTest, ConfigurationKeysMatchByContainmentInTableOrder)
{
    TServer_Info info;
    Base_Config_Parse({"xxURL_Homeyy :: h", "URL_OrderInfo :: oi", "URL_Order :: o", "URL_Notice :: a :: b",
                       "no separator"},
                      info);
    EXPECT_EQ(info.URL_Home, "h");
    EXPECT_EQ(info.URL_OrderInfo, "oi");
    EXPECT_EQ(info.URL_Order, "o");
    EXPECT_EQ(info.URL_Notice, ""); // three parts: skipped
}

// Works on copies, so each case lacks only what it clears: an empty log-in address and name still
// count as complete, an empty size address does not.
TEST_F(BaseTest, CompletenessIgnoresLoginAndNameOnly)
{
    EXPECT_TRUE(Base_Config_Complete(Server_Info));
    TServer_Info without_login = Server_Info;
    without_login.URL_Login.clear();
    without_login.Name.clear();
    EXPECT_TRUE(Base_Config_Complete(without_login));
    TServer_Info without_size = Server_Info;
    without_size.URL_QvrSize.clear();
    EXPECT_FALSE(Base_Config_Complete(without_size));
}

TEST_F(BaseTest, PageAddresses)
{
    // The shop number is appended to the log-in address, which is where the expected "&shopid=0"
    // comes from.
    shell_sys::Env_Set_Shop_ID(0);
    Server_Info.ID = "kim&co";
    Server_Info.PW = "p#w=1 2";
    // Used by the order page. The Korean part is percent-encoded as UTF-8 while the "::"
    // separators and the ASCII parts stay readable.
    Server_Info.Qvr.Option = "포토북::a.qvr::1";
    // The upload page does not use Qvr.Option; it joins these six fields with "::" into
    // "o1::o2::3::4::5::o6".
    Server_Info.Qvr.Opt1 = "o1";
    Server_Info.Qvr.Opt2 = "o2";
    Server_Info.Qvr.Opt3 = 3;
    Server_Info.Qvr.Opt4 = 4;
    Server_Info.Qvr.Opt5 = 5;
    Server_Info.Qvr.Opt6 = "o6";
    // The size page takes only the last path part of this address, "book.qvr?v=2", and puts it
    // behind URL_QvrSize.
    Server_Info.Qvr.FileName = "http://shop.test/d/book.qvr?v=2";
    Server_Info.Qvr.SaveNextURL = "http://shop.test/next?id=&pw=&Option=";
    Server_Info.Qvr.SaveOption = "jpg";
    const std::pair<TWeb_Page, const char*> cases[] = {
        {wpLogin, "http://shop.test/login?x=1&shopid=0"},
        // The values are percent-encoded: "&", "#" and "=" in them cannot add or cut parameters.
        {wpHome, "http://shop.test/home?id=kim%26co&pw=p%23w%3D1%202"},
        {wpNotice, "http://shop.test/notice"},
        {wpOrder,
         "http://shop.test/order?id=kim%26co&pw=p%23w%3D1%202&option=%ED%8F%AC%ED%86%A0%EB%B6%81::a.qvr::1"
         "&totalpage=12"},
        {wpServiceApp, "http://shop.test/svc?id=kim%26co&pw=p%23w%3D1%202&option=unknown"},
        {wpUpload, "http://shop.test/up/?id=kim%26co&pw=p%23w%3D1%202&option=o1::o2::3::4::5::o6&upload"},
        {wpQvrSize, "http://shop.test/size/book.qvr?v=2"}, // no "&": the query stays
        {wpSaveNext, "http://shop.test/next?id=kim%26co&pw=p%23w%3D1%202&Option=jpg"},
        {wpVersion_App, "http://shop.test/up/Quillon_b5.zip"},
    };
    // The 12 is the page count. It shows only in the order address, the one template here with a
    // "totalpage=" place.
    for (const auto& [kind, want] : cases)
        EXPECT_EQ(Base_Page_URL(kind, 12), want) << "kind " << int(kind);
}

TEST_F(BaseTest, IdentityGoesAfterEveryIdParameterEvenInsideLongerNames)
{
    // "shopid=" ends in "id=", so the fill-in matches there as well and both places receive "u1".
    Server_Info.URL_Home = "http://shop.test/h?shopid=&id=";
    Server_Info.ID = "u1";
    EXPECT_EQ(Base_Page_URL(wpHome), "http://shop.test/h?shopid=u1&id=u1");
}

TEST_F(BaseTest, ConfigurationServerComesFromTheSettingAndDebugIsExact)
{
    // One setting ends in a slash and the other does not; both must give an address with a single
    // slash before the path.
    setenv("QN_CONFIG_SERVER", "http://127.0.0.1:9/", 1);
    setenv("QN_CONFIG_SERVER_DEBUG", "http://127.0.0.1:10", 1);
    // The debug server is chosen by the exact lower-case word, so "Debug" still leads to the
    // ordinary one on port 9.
    Base_Set_Command_Line({"Debug"});
    EXPECT_EQ(Base_Page_URL(wpConfig), "http://127.0.0.1:9/vodudi/_quilloneditor/config/");
    Base_Set_Command_Line({"debug"});
    EXPECT_EQ(Base_Page_URL(wpConfig), "http://127.0.0.1:10/vodudi/_quilloneditor/config/");
    // The command line and the environment belong to the whole process, so they are put back for
    // the tests that follow.
    Base_Set_Command_Line({});
    unsetenv("QN_CONFIG_SERVER");
    unsetenv("QN_CONFIG_SERVER_DEBUG");
}

TEST(BaseText, OptionEncodeTouchesOnlyNonAsciiParts)
{
    // Blanks around the "::" separator are trimmed; the one inside an ASCII part stays a blank.
    EXPECT_EQ(Base_Option_Encode("a b :: c::d"), "a b::c::d");
    // A part with a non-ASCII character is encoded as a whole, so its blank becomes "+", while the
    // ASCII part "x" is left alone.
    EXPECT_EQ(Base_Option_Encode("앨범 1::x"), "%EC%95%A8%EB%B2%94+1::x");
}

// 0x7f is the last value that passes and 0x80 the first that fails. Where char is signed, bytes
// from 0x80 up are negative, so a plain "less than 0x80" comparison would let them through.
TEST(BaseText, AsciiStopsBelowByte0x80)
{
    EXPECT_TRUE(base_text::Str_Is_Ascii_Text(std::string("plain \x7f")));
    EXPECT_FALSE(base_text::Str_Is_Ascii_Text(std::string("a\x80")));
    EXPECT_FALSE(base_text::Str_Is_Ascii_Text(std::string("\xff")));
}

// A value is removed up to the next "&" or "#", and its name stays so that the log still shows
// which parameters were sent. Names match in any case, and "shopid" loses its value too.
TEST(BaseText, LogAddressesLeaveOutIdentityAndPassword)
{
    EXPECT_EQ(Base_Log_URL("http://s/h?id=kim&pw=secret#top&x=1"), "http://s/h?id=&pw=#top&x=1");
    EXPECT_EQ(Base_Log_URL("http://s/h?shopid=7&PW=s"), "http://s/h?shopid=&PW=");
    EXPECT_EQ(Base_Log_URL("http://s/plain"), "http://s/plain");
}

// One row of the parsing table. The logged_in field is compared only when Base_Web_Cmd_Kind names
// the address a log-in.
struct CmdCase
{
    const char* url;
    TWeb_Cmd kind;  // what the parser answers
    bool logged_in; // for log-in commands
};

TEST_F(BaseTest, CommandParsing)
{
    // The rows come in pairs around each rule. A download needs five option parts at least, an
    // upload six; a download's file must end in ".qvr" and its option must decode, which "%ZZ"
    // does not. A log-in needs an id and a NextURL of Y in either case, blanks around it allowed.
    // A save needs a non-empty option and the parameter name NextURL.
    const CmdCase cases[] = {
        {"http://s/PCApp/CmdType=Login&id=kim&pw=1234&NextURL=Y", wcLogin, true},
        {"http://s/PCApp/CmdType=LoginNow&id=kim&pw=1234&NextURL=y ", wcLogin, true},
        {"http://s/pcapp/cmdtype=login&id=kim&pw=1234&nexturl=Y", wcLogin, true},
        {"http://s/PCApp/CmdType=Login&id=kim&pw=1234&NextURL=N", wcNone, false},
        {"http://s/PCApp/CmdType=Login&id=&pw=1234&NextURL=Y", wcNone, false},
        {"http://s/PCApp/CmdType=Login", wcNone, false},
        {"http://s/PCApp/CmdType=Download&Option=a::b::1::2::3::x&FileName=http://s/d.qvr", wcDownload,
         false},
        {"http://s/PCApp/CmdType=Download&Option=a::b::1::2&FileName=http://s/d.qvr", wcNone, false},
        {"http://s/PCApp/CmdType=Download&Option=a::b::1::2::3&FileName=http://s/d.qvr?v=1", wcNone, false},
        {"http://s/PCApp/CmdType=Download&Option=%ZZ::b::1::2::3&FileName=http://s/d.qvr", wcNone, false},
        {"http://s/PCApp/CmdType=Download&Option=a::b::1::2::3", wcNone, false},
        {"http://s/PCApp/CmdType=FileSave&Option=jpg&NextURL=http://s/n?a=1&b=2", wcFileSave, false},
        {"http://s/PCApp/CmdType=FileSave&Option=&NextURL=http://s/n", wcNone, false},
        {"http://s/PCApp/CmdType=FileSave&Option=jpg&Next=http://s/n", wcNone, false},
        {"http://s/PCApp/CmdType=FileUpload&Option=a::b::1::2::3::x&NextURL=", wcFileUpload, false},
        {"http://s/PCApp/CmdType=FileUpload&Option=a::b::1::2::3&NextURL=x", wcNone, false},
        {"http://s/PCApp/CmdType=PopupClose", wcPopupClose, false},
        {"http://s/shop/home.html?id=kim", wcNone, false},
    };
    for (const CmdCase& c : cases) {
        // Cleared for each row, so a log-in accepted by an earlier one cannot pass for this one's
        // result.
        Server_Info.LoggedIn = false;
        EXPECT_EQ(Base_Web_Cmd_Parse(c.url), c.kind) << c.url;
        // Asks for the kind named by the address instead of using the table's answer, so that a
        // log-in the parser refuses can have its state checked as well.
        if (Base_Web_Cmd_Kind(c.url) == wcLogin) {
            EXPECT_EQ(Server_Info.LoggedIn, c.logged_in) << c.url;
        }
    }
}

TEST_F(BaseTest, CommandFieldsAreKept)
{
    // Values are decoded after the address has been split: "%26" becomes an "&" inside the
    // identity and does not begin a new parameter.
    ASSERT_EQ(Base_Web_Cmd_Parse("http://s/PCApp/CmdType=Login&id=kim%26co&pw=p%23w&NextURL=Y"), wcLogin);
    EXPECT_EQ(Server_Info.ID, "kim&co");
    EXPECT_EQ(Server_Info.PW, "p#w");

    // Covers the lenient side of a download: "+" stands for a blank, the blanks around the file
    // address are dropped, a word in a number's place gives 0 instead of a refusal, and the
    // missing sixth part is left empty.
    ASSERT_EQ(Base_Web_Cmd_Parse("http://s/PCApp/CmdType=Download&Option=%ED%8F%AC+1::b.qvr::x::2::3"
                                 "&FileName= http://s/d.qvr "),
              wcDownload);
    // A reference to the global record, so the checks after the later commands see what those
    // commands wrote.
    const TServer_QVR& q = Server_Info.Qvr;
    EXPECT_EQ(q.Opt1, "\xED\x8F\xAC 1");
    EXPECT_EQ(q.Opt2, "b.qvr");
    EXPECT_EQ(q.Opt3, 0); // not a number
    EXPECT_EQ(q.Opt4, 2);
    EXPECT_EQ(q.Opt5, 3);
    EXPECT_EQ(q.Opt6, "");
    EXPECT_EQ(q.FileName, "http://s/d.qvr");
    EXPECT_EQ(q.Load_Flag, 1);
    EXPECT_EQ(q.Page_Limit, 99);

    ASSERT_EQ(Base_Web_Cmd_Parse("http://s/PCApp/CmdType=FileSave&Option=jpg&NextURL=http://s/n?a=1&b=2"),
              wcFileSave);
    EXPECT_EQ(q.SaveOption, "jpg");
    // NextURL comes last and takes the rest of the address, so its own "&b=2" is kept and not read
    // as another parameter.
    EXPECT_EQ(q.SaveNextURL, "http://s/n?a=1&b=2");

    ASSERT_EQ(
        Base_Web_Cmd_Parse("http://s/PCApp/CmdType=FileUpload&Option=%41::b::1::2::3::z&NextURL=http://s/x"),
        wcFileUpload);
    EXPECT_EQ(q.Opt1, "%41"); // the upload keeps its first token as sent
    EXPECT_EQ(q.Opt6, "z");
    EXPECT_EQ(q.UploadNextURL, "http://s/x");
}

TEST_F(BaseTest, InvalidLoginLogsOut)
{
    ASSERT_EQ(Base_Web_Cmd_Parse("http://s/PCApp/CmdType=Login&id=kim&pw=1&NextURL=Y"), wcLogin);
    EXPECT_TRUE(Base_Logged_In());
    // A refused log-in still stores the identity it carried and ends the session of the one
    // before. A filled-in ID therefore says nothing about being logged in; Base_Logged_In does.
    EXPECT_EQ(Base_Web_Cmd_Parse("http://s/PCApp/CmdType=Login&id=lee&pw=2&NextURL=N"), wcNone);
    EXPECT_FALSE(Base_Logged_In());
    EXPECT_EQ(Server_Info.ID, "lee");
    // Without "&" the command has no parameters, and still overwrites the identity.
    ASSERT_EQ(Base_Web_Cmd_Parse("http://s/PCApp/CmdType=Login&id=kim&pw=1&NextURL=Y"), wcLogin);
    EXPECT_EQ(Base_Web_Cmd_Parse("http://s/PCApp/CmdType=Login"), wcNone);
    EXPECT_FALSE(Base_Logged_In());
    EXPECT_EQ(Server_Info.ID, "");
    EXPECT_EQ(Server_Info.PW, "");
}

TEST_F(BaseTest, CommandsCountOnlyFromShopHosts)
{
    // The configuration server counts as a shop host next to the hosts named in the loaded
    // configuration, here shop.test.
    setenv("QN_CONFIG_SERVER", "http://127.0.0.1:5000", 1);
    EXPECT_TRUE(Base_Web_Host_Trusted("http://shop.test/home?id=1"));
    EXPECT_TRUE(Base_Web_Host_Trusted("http://SHOP.test:80/other"));
    EXPECT_TRUE(Base_Web_Host_Trusted("http://127.0.0.1:5000/x"));
    // The host decides: the shop's pages over https or on another port are still the shop.
    EXPECT_TRUE(Base_Web_Host_Trusted("https://shop.test/home"));
    // The comparison ignores the case of the host and its port.
    EXPECT_TRUE(Base_Web_Host_Trusted("https://Shop.Test:8443/home"));
    EXPECT_TRUE(Base_Web_Host_Trusted("http://127.0.0.1:5001/x"));
    EXPECT_FALSE(Base_Web_Host_Trusted("file://shop.test/x"));
    // Host names are compared as text and not resolved, so localhost differs from 127.0.0.1. The
    // whole name has to match: a host that merely begins with "shop.test" is refused.
    EXPECT_FALSE(Base_Web_Host_Trusted("http://localhost:5000/x"));
    EXPECT_FALSE(Base_Web_Host_Trusted("http://shop.test.evil/x"));
    EXPECT_FALSE(Base_Web_Host_Trusted("")); // the program's own navigations carry no command
    unsetenv("QN_CONFIG_SERVER");
}

TEST(BaseText, DownloadedFileStaysInItsFolder)
{
    // The name is percent-decoded first and cut at the last "/" or "\" afterwards:
    // "..%2F..%2Fetc%2Fpasswd" becomes "../../etc/passwd" and then "passwd". Cutting before
    // decoding would let the decoded separators through. An empty result means that the address
    // gives no usable file name.
    const std::pair<const char*, const char*> cases[] = {
        // The query goes only when "?" comes before "=" before "&", as everywhere else.
        {"http://s/d/book.qvr?v=1&w=2", "book.qvr"},
        {"http://s/d/book.qvr?v=1", "book.qvr?v=1"},
        {"http://s/d/book&x.qvr?v=1", "book&x.qvr?v=1"},
        {"http://s/d/%ED%8F%AC%ED%86%A0.qvr", "\xED\x8F\xAC\xED\x86\xA0.qvr"},
        {"http://s/d/..%2F..%2Fetc%2Fpasswd", "passwd"},
        {"http://s/d/a%5C..%5Cevil.qvr", "evil.qvr"},
        {"http://s/d/%2E%2E", ""},
        {"http://s/d/", ""},
    };
    for (const auto& [url, want] : cases)
        EXPECT_EQ(Base_Download_Local_Name(url), want) << url;
}

TEST(BaseText, SaveAcknowledgementMeansYesOnly)
{
    // Accepted is a reply of exactly one line with exactly two parts, the first being Y or yes
    // with case and outer blanks ignored. "DENY" and "NOT_READY" hold a Y and must still fail.
    const std::pair<TStrings, bool> cases[] = {
        {{"Y::saved"}, true},  {{" yes :: ok"}, true},    {{"y::"}, false}, // "y::" has one part only
        {{"DENY::no"}, false}, {{"NOT_READY::x"}, false}, {{"Y::a::b"}, false}, {{"Y::a", "more"}, false},
        {{}, false},
    };
    // The failure message reads the first line only if there is one, since the empty reply is
    // among the cases.
    for (const auto& [reply, want] : cases)
        EXPECT_EQ(Base_Save_Ack_Accepted(reply), want) << (reply.empty() ? "" : reply[0]);
}

TEST(BaseText, PackageBuildNumbers)
{
    // The number is the run of digits after "_b" in either case, so "_B4902.1" gives 4902. A
    // "_b99" in the query does not count, and -1 stands for no number.
    const std::pair<const char*, int32_t> cases[] = {
        {"http://s/u/Quillon_b4902.zip", 4902},    {"http://s/u/Quillon_B4902.1.zip", 4902},
        {"http://s/u/Quillon_b12.zip?x=_b99", 12}, {"http://s/u/Quillon.zip", -1},
        {"http://s/u/Quillon_bx1.zip", -1},
    };
    for (const auto& [url, want] : cases)
        EXPECT_EQ(Base_Update_Package_Build(url), want) << url;
    // The running build is 1 here: a build-1 package is no update; one without a number is refused.
    EXPECT_FALSE(Base_Update_Is_Newer("http://s/u/Quillon_b1.zip"));
    EXPECT_TRUE(Base_Update_Is_Newer("http://s/u/Quillon_b2.zip"));
    // The -1 of an address without a number is below the running build, so it never counts as
    // newer.
    EXPECT_FALSE(Base_Update_Is_Newer("http://s/u/Quillon.zip"));
}

TEST(BaseText, UploadAddressSplitsIntoHostAndPlainFields)
{
    String host;
    TStrings fields;
    Base_Upload_Split_URL("http://127.0.0.1:81/shop/upload/?id=kim%26co&pw=p%23w&option=a::b&upload", host,
                          fields);
    EXPECT_EQ(host, "127.0.0.1:81/shop/upload/");
    EXPECT_EQ(fields, (TStrings{"id=kim&co", "pw=p#w", "option=a::b"}));
    Base_Upload_Split_URL("https://shop.test/up/?id=1&x=2", host, fields);
    EXPECT_EQ(host, "https://shop.test/up/");
    EXPECT_EQ(fields, (TStrings{"id=1", "x=2"}));
}

TEST(BaseDownload, ACutOrFailedDownloadKeepsWhatWasThere)
{
    QTemporaryDir dir;
    ReplyServer server;
    ASSERT_GT(server.port, 0);
    const std::string folder = dir.path().toStdString() + "/";
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/d/";
    std::ofstream(folder + "book.qvr") << "the design on disk";
    // Announces 98 bytes, sends 49 and closes. Starting with "HTTP/", the text goes out unchanged,
    // without a corrected length.
    server.reply("HTTP/1.1 200 OK\r\nContent-Length: 98\r\nConnection: close\r\n\r\n" + std::string(49, 'x'));
    EXPECT_FALSE(Base_Http_Get_File(url + "book.qvr", folder + "book.qvr", Base_Design_Max_Bytes))
        << "49 of 98 bytes is no design";
    // Reads the target back: the failed transfer must not have touched the earlier content.
    std::ifstream in(folder + "book.qvr");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
              "the design on disk");
    // A name that is an empty working folder: the folder stays.
    QDir(dir.path()).mkdir("Order");
    // This reply is complete, so the folder standing in the target's place is the only reason left
    // for the next fetch to fail.
    server.reply("a whole design");
    EXPECT_FALSE(Base_Http_Get_File(url + "Order", folder + "Order", Base_Design_Max_Bytes));
    EXPECT_TRUE(QFileInfo(dir.filePath("Order")).isDir());
    // The filter counts plain files only, so the Order folder is left out and book.qvr is the one
    // expected.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1) << "no partial file stays behind";
    // The same server and target with a whole reply succeed, which shows that the refusals above
    // came from the cut reply and the folder.
    EXPECT_TRUE(Base_Http_Get_File(url + "book.qvr", folder + "book.qvr", Base_Design_Max_Bytes));
}

// The shipped caps of the base's downloads, by value: the tests of the download pass these constants by
// name, so a changed cap would pass them. A design may be 1 GiB (too large to fetch in a test); a thumbnail
// 16 MiB, which ResCatalogue.AThumbnailOfSixteenMiBIsTakenAndOneBytePastIsRefused also fetches at and past
// its cap.
TEST(BaseDownload, ShippedCaps)
{
    // Written as 64-bit values: 1 << 30 is 1,073,741,824 bytes and 16 << 20 is 16,777,216.
    EXPECT_EQ(Base_Design_Max_Bytes, int64_t(1) << 30);
    EXPECT_EQ(Base_Thumb_Max_Bytes, int64_t(16) << 20);
}

// A download is held to the limit its caller states: a reply past it, with its length announced or only
// ended by the closed connection, fails and leaves neither the part nor a changed target.
TEST(BaseDownload, AReplyPastItsLimitIsRefusedAndKeepsNothing)
{
    QTemporaryDir dir;
    ReplyServer server;
    ASSERT_GT(server.port, 0);
    const std::string folder = dir.path().toStdString() + "/";
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/d/book.qvr";
    // Each length is tried with and without an announced size. Without one, the limit can only be
    // noticed while the bytes arrive. The limit itself is still allowed: 1000 bytes pass and 1001
    // fail.
    const struct
    {
        std::string head;
        size_t body;
        bool whole;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", 1001, false},
        {"HTTP/1.1 200 OK\r\nContent-Length: 1001\r\nConnection: close\r\n\r\n", 1001, false},
        {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", 1000, true},
        {"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n", 1000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head + std::to_string(c.body));
        // Written anew in each round, because a successful one replaces the file. The temporary
        // stream closes at the end of the statement, so the text is on disk before the fetch
        // starts.
        std::ofstream(folder + "book.qvr") << "the design on disk";
        server.reply(c.head + std::string(c.body, 'x'));
        EXPECT_EQ(Base_Http_Get_File(url, folder + "book.qvr", 1000), c.whole);
        // 18 is the length of "the design on disk", so a refused reply must leave the old size and
        // an accepted one exactly 1000.
        EXPECT_EQ(QFileInfo(dir.filePath("book.qvr")).size(), c.whole ? 1000 : 18);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1) << "a part stayed behind";
    }
}

// A text reply that ends before its announced length is a failed fetch, with or without lines in the part.
TEST(BaseDownload, ACutTextReplyIsAFailure)
{
    ReplyServer server;
    ASSERT_GT(server.port, 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/config.txt";
    // The empty part could be mistaken for an empty answer and the other for a short but valid
    // one; only the announced 98 bytes tell that both were cut.
    for (const char* part : {"", "URL_Notice=http://s/n\r\n"}) {
        SCOPED_TRACE(part);
        server.reply(std::string("HTTP/1.1 200 OK\r\nContent-Length: 98\r\nConnection: close\r\n\r\n") +
                     part);
        std::vector<String> lines;
        EXPECT_FALSE(shell_sys::Http_Get_Lines(url, lines));
        EXPECT_TRUE(lines.empty());
    }
    // The counterpart to the loop: nothing was announced and nothing is missing, so the fetch
    // succeeds with no lines.
    server.reply("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    std::vector<String> lines;
    EXPECT_TRUE(shell_sys::Http_Get_Lines(url, lines)) << "an empty body that is whole is an answer";
}

TEST(BaseUpdate, TheAddressReachesTheUpdaterAsExactlyOneArgument)
{
    TStrings args;
    // Each entry has a quote, a blank, a control character or a leading dash, or is empty: text
    // that a command line could split or an updater could read as an option of its own.
    const char* hostile[] = {
        "http://s/u/Quillon_b9.zip\" --install-to=/etc \"x",
        "http://s/u/Quillon_b9.zip' --run='sh -c id",
        "http://s/u/Quillon b9.zip",
        "http://s/u/Quillon_b9.zip\n--run=x",
        "http://s/u/\tQuillon_b9.zip",
        "-stylesheet=http://s/u/Quillon_b9.zip",
        "",
    };
    for (const char* url : hostile) {
        EXPECT_FALSE(Base_Update_Arguments(url, args)) << url;
        // A refusal leaves no arguments behind, so a caller that overlooked the result would have
        // nothing to pass on.
        EXPECT_TRUE(args.empty()) << url;
    }
    ASSERT_TRUE(Base_Update_Arguments("http://s/u/Quillon_b9.zip?a=1&b=2", args));
    // The query characters "?", "=" and "&" are allowed, and the address stays one argument behind
    // the program's name.
    EXPECT_EQ(args, (TStrings{"Quillon", "http://s/u/Quillon_b9.zip?a=1&b=2"}));

    // The start itself passes each argument whole: nothing splits it again.
    QTemporaryDir dir;
    const QString out = dir.filePath("args.txt");
    // A small shell script run in the updater's place. It prints every argument in brackets on its
    // own line, so an argument split on the way would show up as an extra line.
    const QString stand_in = dir.filePath("updater");
    {
        // The inner block closes the file before the script is run; Linux refuses to execute a
        // file that is still open for writing.
        QFile f(stand_in);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // arg() replaces only "%1" with the output path; the "%s" stays for the shell's printf.
        // The quoted "$@" keeps each argument whole.
        f.write(QString("#!/bin/sh\nprintf '[%s]\\n' \"$@\" > '%1'\n").arg(out).toUtf8());
    }
    QFile::setPermissions(stand_in, QFile::permissions(stand_in) | QFileDevice::ExeOwner);
    ASSERT_TRUE(shell_sys::Run_Args(stand_in.toStdString(), {"Quillon", "a \"b\" --run=c"}));
    QFile got(out);
    // The script runs beside the test, so its output is waited for, up to 500 times 10 ms. The
    // size is checked too, because the shell creates the file empty before printf fills it.
    for (int i = 0; i < 500 && !(got.exists() && got.size() > 0); ++i)
        QTest::qWait(10);
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(got.readAll()), "[Quillon]\n[a \"b\" --run=c]\n");
}

TEST(BaseShop, IdentityDefaultsAndReading)
{
    ShellKeeper keep;
    QTemporaryDir dir;
    // Points the user's configuration folder at an empty directory, so no identity stored earlier
    // is found.
    setenv("XDG_CONFIG_HOME", dir.path().toUtf8().constData(), 1);
    int32_t id = 0;
    // Loading from an empty store is not a pure read: it also writes the default provider and the
    // ID "0", which the next checks find.
    Base_Shop_ID_Load(id);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(shell_sys::Hive_Read("Bramel\\Quillon", "Provider"), "Quillon");
    EXPECT_EQ(shell_sys::Hive_Read("Bramel\\Quillon", "ID"), "0");
    Base_Shop_ID_Write(42);
    id = 0;
    Base_Shop_ID_Load(id);
    EXPECT_EQ(id, 42);
    shell_sys::Hive_Write("Bramel\\Quillon", "ID", "12a");
    // A value different from the expected 0 shows that the load really overwrites it. "12a" counts
    // as no number at all, not as 12.
    id = 7;
    Base_Shop_ID_Load(id);
    EXPECT_EQ(id, 0);
}

TEST(BaseShop, IdentityLivesDirectlyUnderTheHiveAndOldPlaceIsTakenOver)
{
    ShellKeeper keep;
    QTemporaryDir dir;
    setenv("XDG_CONFIG_HOME", dir.path().toUtf8().constData(), 1);
    // What an earlier build stored under the brand's key.
    shell_sys::Reg_Write("Bramel\\Quillon", "Provider", "Quillon");
    // The old place holds 31 and the new one nothing yet, so the first load must find it here.
    shell_sys::Reg_Write("Bramel\\Quillon", "ID", "31");
    int32_t id = 0;
    Base_Shop_ID_Load(id);
    EXPECT_EQ(id, 31);
    // The load has copied the old value to the new place, from which Sys_Reg_Read reads as well.
    EXPECT_EQ(shell_sys::Hive_Read("Bramel\\Quillon", "ID"), "31");
    EXPECT_EQ(Sys_Reg_Read("\\Bramel\\Quillon", "Provider"), "Quillon");
    // The write goes to the new place. A load that still preferred the old one would bring back 31
    // instead of 5.
    Base_Shop_ID_Write(5);
    EXPECT_EQ(Sys_Reg_Read("\\Bramel\\Quillon", "ID"), "5");
    id = 0;
    Base_Shop_ID_Load(id);
    EXPECT_EQ(id, 5) << "the old place is read once, not again";
}

TEST(BaseFolders, TreeIsMadeUnderTheRoot)
{
    QTemporaryDir dir;
    TPathWSs p;
    // The root is passed with its closing slash, and the paths filled in end in one too, so a file
    // name can be appended directly.
    Base_Paths_Create(dir.path().toStdString() + "/", p);
    EXPECT_EQ(p.Root, dir.path().toStdString() + "/Provider/Quillon/");
    EXPECT_EQ(p.Order, p.Root + "Editor/Order/");
    EXPECT_EQ(p.BackGround, p.Root + "Resource/BackGround/");
    // Goes over the addresses of the fields, so the folders looked for are exactly the paths the
    // program will use.
    for (const String* f : {&p.Editor, &p.Order, &p.Temp, &p.Cart, &p.Photo, &p.Rmbg})
        EXPECT_TRUE(QDir(QString::fromStdString(*f)).exists()) << *f;
}

TEST(BaseSchedule, OnlyTheLastScheduleRunsAndOffClearsIt)
{
    TTimer timer;
    timer.SetInterval(50);
    std::vector<String> ran;
    // The timer is switched off first so that it fires once. The address is taken before
    // Base_Web_Schedule with 0 clears it; the other way round an empty one would be recorded.
    timer.OnTimer = [&] {
        timer.SetEnabled(false);
        ran.push_back(Server_Info.Schedule);
        Base_Web_Schedule(timer, 0, "");
    };
    Base_Web_Schedule(timer, 1, "http://s/first");
    // There is one slot for the address: this call replaces the first one, which then never runs.
    Base_Web_Schedule(timer, 1, "http://s/second");
    EXPECT_TRUE(timer.Enabled());
    // Four intervals of 50 ms, long enough for a timer that kept firing to add a second entry.
    QTest::qWait(200);
    EXPECT_EQ(ran, (std::vector<String>{"http://s/second"}));
    EXPECT_TRUE(Server_Info.Schedule.empty());
    Base_Web_Schedule(timer, 1, "http://s/third");
    // Switched off before the interval has passed; the wait of three intervals then shows that the
    // third address is not run.
    Base_Web_Schedule(timer, 0, "");
    QTest::qWait(150);
    EXPECT_EQ(ran.size(), 1u);
}

TEST_F(BaseTest, SaveAcknowledgementGoesOnlyToTheShop)
{
    ReplyServer shop;
    ASSERT_GT(shop.port, 0);
    String host = "127.0.0.1:" + std::to_string(shop.port);
    // Makes this server a shop host; without it the address below would be refused like the one
    // before it.
    setenv("QN_CONFIG_SERVER", ("http://" + host).c_str(), 1);
    ASSERT_EQ(Base_Web_Cmd_Parse("http://s/PCApp/CmdType=Login&id=kim&pw=1&NextURL=Y"), wcLogin);
    Server_Info.Qvr.SaveOption = "jpg";

    // Another host name for the same server: refused before any request is made.
    Server_Info.Qvr.SaveNextURL =
        "http://localhost:" + std::to_string(shop.port) + "/shop/save_next?id=&pw=&Option=";
    EXPECT_FALSE(Base_Save_Ack());
    // An empty list shows that the host is checked before connecting, so the identity was not
    // sent.
    EXPECT_TRUE(shop.requests().empty());

    Server_Info.Qvr.SaveNextURL = "http://" + host + "/shop/save_next?id=&pw=&Option=";
    shop.reply("Y::saved\r\n");
    EXPECT_TRUE(Base_Save_Ack());
    // A refusal whose first part merely holds a Y is no acceptance.
    shop.reply("DENY::no\r\n");
    EXPECT_FALSE(Base_Save_Ack());

    std::vector<std::string> got = shop.requests();
    // One request for the accepted answer and one for the refused: a refusal is not tried again.
    ASSERT_EQ(got.size(), 2u);
    // The empty places of the address were filled from the log-in and SaveOption, and they travel
    // in the query of a POST.
    EXPECT_EQ(got[0], "POST /shop/save_next?id=kim&pw=1&Option=jpg HTTP/1.1");
    unsetenv("QN_CONFIG_SERVER");
}

TEST(BaseConfig, AnAttemptCountsOnlyWhenItsOwnFetchBringsTheNoticeKey)
{
    ReplyServer server;
    ASSERT_GT(server.port, 0);
    setenv("QN_CONFIG_SERVER", ("http://127.0.0.1:" + std::to_string(server.port)).c_str(), 1);
    String text;
    for (const String& l : config_lines())
        text += l + "\r\n";

    TServer_Info info;
    server.reply(text);
    // The load answers 1 for success and 0 for failure. The complete text is accepted at the first
    // try, hence a single request.
    EXPECT_EQ(Base_Config_Load(info), 1);
    EXPECT_EQ(info.URL_Notice, "http://shop.test/notice");
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0], "GET /vodudi/_quilloneditor/config/ HTTP/1.1");

    // Without the marker the text is fetched three times and refused, although the values of the earlier
    // fetch are still complete and stay.
    server.reply("URL_Home :: http://other.test/h\r\n");
    EXPECT_EQ(Base_Config_Load(info), 0);
    // One request from the successful load and three from the refused one.
    EXPECT_EQ(server.requests().size(), 4u);
    // The refused text did bring a URL_Home, so this also shows that a text without the notice key
    // is not merged into the record.
    EXPECT_EQ(info.URL_Home, "http://shop.test/home?id=&pw=");
    unsetenv("QN_CONFIG_SERVER");
}

TEST(BaseConfig, TheEarlyFetchAnswersTheNextAttemptOfItsOwnAddressOnly)
{
    ReplyServer first, second;
    ASSERT_GT(first.port, 0);
    ASSERT_GT(second.port, 0);
    // Points the configuration setting at one of the two servers; each server's request count then
    // tells who was asked.
    auto serve_at = [](const ReplyServer& s) {
        setenv("QN_CONFIG_SERVER", ("http://127.0.0.1:" + std::to_string(s.port)).c_str(), 1);
    };
    String text;
    for (const String& l : config_lines())
        text += l + "\r\n";
    first.reply(text);
    second.reply(text);

    // Taken by the next attempt, which asks nothing of its own; the attempt after it fetches again.
    serve_at(first);
    Base_Config_Prefetch();
    // If this second call began a fetch of its own, the count of one below would be two.
    Base_Config_Prefetch(); // one early fetch at a time
    TServer_Info info;
    EXPECT_EQ(Base_Config_Load(info), 1);
    EXPECT_EQ(info.URL_Notice, "http://shop.test/notice");
    EXPECT_EQ(first.requests().size(), 1u);
    EXPECT_EQ(Base_Config_Load(info), 1);
    // The early result is used up by the load that took it, so this load made a request itself.
    EXPECT_EQ(first.requests().size(), 2u);

    // A failed early fetch is a failed attempt, as a failed fetch of the attempt's own would be.
    first.reply("URL_Home :: http://other.test/h\r\n");
    Base_Config_Prefetch();
    EXPECT_EQ(Base_Config_Load(info), 0);
    // Two requests so far plus three tries make five; a load that went on to fetch for itself
    // would make eight.
    EXPECT_EQ(first.requests().size(), 5u) << "the early fetch's three tries, and no more";
    first.reply(text);

    // The settings changed after the early fetch began: the attempt asks the server they name.
    Base_Config_Prefetch();
    // Changed while the early fetch belongs to the first server, so its result no longer fits the
    // address the load wants.
    serve_at(second);
    EXPECT_EQ(Base_Config_Load(info), 1);
    EXPECT_EQ(second.requests().size(), 1u);
    // The sixth request is the early fetch itself: it did run, but its answer was not used for the
    // second server's address.
    EXPECT_EQ(first.requests().size(), 6u);

    // One nobody took is waited for at the end and answers nothing after it.
    Base_Config_Prefetch();
    // Waits for the fetch to end, which is why the second server's count can be checked directly
    // afterwards.
    Base_Config_Prefetch_End();
    EXPECT_EQ(second.requests().size(), 2u);
    EXPECT_EQ(Base_Config_Load(info), 1);
    // The load made its own request; the result of the ended fetch was dropped.
    EXPECT_EQ(second.requests().size(), 3u);
    unsetenv("QN_CONFIG_SERVER");
}

TEST(BaseUpload, EachOrderSendsItsOwnFileAndNeedsTheAcceptingResultCode)
{
    ReplyServer server;
    ASSERT_GT(server.port, 0);
    QTemporaryDir dir;
    String a = dir.filePath("first_order.qvr").toStdString(),
           b = dir.filePath("second_order.qvr").toStdString();
    for (const String& f : {a, b}) {
        QFile out(QString::fromStdString(f));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("QVR design");
    }
    // One transfer object serves all the uploads on purpose: files or fields left in it from one
    // order would show up in the next request.
    VCL_WebXfer::TWebXfer xfer;
    xfer.Retry_Max = 1;
    xfer.Retry_TimeOut = 5000;
    // The host in the form Base_Upload_Split_URL gives for an http address: no scheme, path
    // included.
    String host = "127.0.0.1:" + std::to_string(server.port) + "/shop/upload/";

    server.reply("ResultCode:1\r\nResultMessage:OK\r\n");
    EXPECT_TRUE(Base_Upload_File(xfer, host, a, {"id=kim", "option=x::y"}));
    EXPECT_TRUE(Base_Upload_File(xfer, host, b, {"id=kim"}));
    std::vector<std::string> sent = server.whole_requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(sent[0].find("first_order.qvr"), std::string::npos);
    EXPECT_NE(sent[0].find("option"), std::string::npos);
    EXPECT_NE(sent[1].find("second_order.qvr"), std::string::npos);
    EXPECT_EQ(sent[1].find("first_order.qvr"), std::string::npos) << "the first order went out again";
    EXPECT_EQ(sent[1].find("option"), std::string::npos) << "the fields of the first order stayed";

    // An answer without the accepting result code is a failed upload; a missing design sends nothing.
    server.reply("ResultMessage:OK\r\n");
    // "ResultMessage:OK" alone is not enough, although the request itself went through.
    EXPECT_FALSE(Base_Upload_File(xfer, host, a, {}));
    // Counted right before the upload of the missing file, so the comparison does not depend on
    // how many requests came earlier.
    size_t asked = server.requests().size();
    EXPECT_FALSE(Base_Upload_File(xfer, host, dir.filePath("missing.qvr").toStdString(), {}));
    EXPECT_EQ(server.requests().size(), asked);
}

// A reply that ends before its announced length is no download: the target is not left holding the part.
TEST(BaseDownload, TruncatedReplyLeavesNoFile)
{
    // Announces 100 bytes and sends ten. Here no target exists beforehand, so the file must be
    // absent afterwards rather than unchanged.
    nettest::CaptureServer server("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten b");
    QTemporaryDir dir;
    const String target = dir.filePath("design.qvr").toStdString();
    EXPECT_FALSE(Base_Http_Get_File("http://127.0.0.1:" + std::to_string(server.port()) + "/d/design.qvr",
                                    target, Base_Design_Max_Bytes));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(target)));
}
