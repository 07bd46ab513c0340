// The shop's order command through the main window and the real editor: no design means no order, the
// upload keeps the window running on a slow or stalled link, a failed upload says so in the program's own
// words, and a close during the upload asks and stops it.
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "../components/NetTestSupport.h"
#include "Shell_Keeper.h"
#include "Web_View_Start.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "Command_Run.h"
#include "MessageBox.h"
#include "Shell_Sys.h"
#include "Unit_Base.h"
#include "Unit_Editor.h"
#include "Unit_Solane.h"
#include "Unit_cDlg_Progress.h"
#include "Unit_cDlg_User_YN.h"
#include "Unit_cDlg_YN_Look.h"
#include "VCL_DivIvivad_Base.h"
#include "VCL_Lang.h"
#include "VCL_WebView.h"
#include "VCL_WebXfer.h"
#include "WebView.h"
#include "Yes_No_Answer.h"

namespace {

const bool g_prepared = (WV_Prepare_Process(), true);

constexpr char Accepting_Reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\nResultCode:1";

// The upload script on a link of its own: it takes each request through a small receive window, either
// Rate bytes a second until the announced body is in (then answers that the order was received), or not
// at all (the socket stays open and nothing more is read).
class LinkPeer
{
public:
    LinkPeer(int rate, bool reads) : m_rate(rate), m_reads(reads)
    {
        m_fd = nettest::listen_loopback(8, m_port, 16384);
        m_thread = std::thread([this] { run(); });
    }
    ~LinkPeer()
    {
        m_stop = true;
        m_thread.join();
        close(m_fd);
    }
    int port() const { return m_port; }
    int connections() const { return m_connections; }
    int64_t received() const { return m_received; }

private:
    void run()
    {
        std::vector<int> held;
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 50) != 1)
                continue;
            const int c = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            ++m_connections;
            if (!m_reads) {
                held.push_back(c);
                continue;
            }
            // Each connection on a thread of its own: a retry is taken while the last one still drains.
            m_serving.emplace_back([this, c] {
                serve(c);
                close(c);
            });
        }
        for (std::thread& t : m_serving)
            t.join();
        for (int c : held)
            close(c);
    }
    void serve(int c)
    {
        std::string got;
        const int tick_ms = 20;
        const size_t per_tick = std::max<size_t>(1, size_t(m_rate) * tick_ms / 1000);
        std::vector<char> buf(per_tick);
        while (!m_stop) {
            pollfd q{c, POLLIN, 0};
            if (poll(&q, 1, 100) != 1)
                continue;
            const ssize_t n = recv(c, buf.data(), buf.size(), 0);
            if (n <= 0)
                return;
            got.append(buf.data(), size_t(n));
            m_received += n;
            const size_t blank = got.find("\r\n\r\n");
            const size_t at = got.find("Content-Length: ");
            if (blank != std::string::npos && at != std::string::npos &&
                got.size() >= blank + 4 + std::strtoull(got.c_str() + at + 16, nullptr, 10)) {
                send(c, Accepting_Reply, sizeof Accepting_Reply - 1, MSG_NOSIGNAL);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(tick_ms));
        }
    }

    int m_rate;
    bool m_reads;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::atomic<int64_t> m_received{0};
    std::vector<std::thread> m_serving;
    std::thread m_thread;
};

// Answers every request with the same bytes as they stand (binary replies included) and closes.
class FileReplyServer
{
public:
    explicit FileReplyServer(std::string reply) : m_reply(std::move(reply))
    {
        m_fd = nettest::listen_loopback(8, m_port);
        m_thread = std::thread([this] {
            while (!m_stop) {
                pollfd p{m_fd, POLLIN, 0};
                if (poll(&p, 1, 50) != 1)
                    continue;
                const int c = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0)
                    continue;
                nettest::read_request_head(c, 1000);
                send(c, m_reply.data(), m_reply.size(), MSG_NOSIGNAL);
                close(c);
            }
        });
    }
    ~FileReplyServer()
    {
        m_stop = true;
        m_thread.join();
        close(m_fd);
    }
    int port() const { return m_port; }

private:
    std::string m_reply;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Watches the event loop while the uploader runs: a 10 ms timer whose ticks are counted, the longest gap
// between two of them, and the main window's progress bar positions and captions seen meanwhile. Before
// the upload the same timer runs for a while on the idle loop, whose rate the upload's is measured against:
// a loaded machine slows both alike, a window that only answers between blocking sends is left far behind.
struct LoopWatch
{
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = -1, first = -1;
    qint64 longest_gap = 0;
    qint64 stalled = 0; // ms in gaps of more than 100 ms
    int busy_ticks = 0;
    double idle_rate = 0; // ticks a second of the idle loop
    std::set<int> positions;
    std::set<QString> captions;
    explicit LoopWatch(TForm_Solane& form)
    {
        timer.setInterval(10);
        int idle_ticks = 0;
        QObject::connect(&timer, &QTimer::timeout, [&idle_ticks] { ++idle_ticks; });
        clock.start();
        timer.start();
        QTest::qWait(500);
        idle_rate = idle_ticks * 1000.0 / double(std::max<qint64>(1, clock.elapsed()));
        timer.disconnect();
        QObject::connect(&timer, &QTimer::timeout, [this, &form] {
            const qint64 now = clock.elapsed();
            if (!form.WebXfer->Busy()) {
                last = -1;
                return;
            }
            if (first < 0)
                first = now;
            if (last >= 0) {
                longest_gap = std::max(longest_gap, now - last);
                if (now - last > 100)
                    stalled += now - last;
            }
            last = now;
            ++busy_ticks;
            positions.insert(form.ProgOSX->Progress());
            captions.insert(form.ProgOSX->Caption());
        });
    }
    // Ticks a second while the upload ran.
    double busy_rate() const
    {
        return first >= 0 && last > first ? busy_ticks * 1000.0 / double(last - first) : 0;
    }
};

class OrderUpload : public ::testing::Test
{
public:
    ShellKeeper keep;
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        setenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8().constData(), 1);
        setenv("XDG_DATA_HOME", home.filePath("data").toUtf8().constData(), 1);
        ASSERT_TRUE(Doc_Model_Start());
        Lang_Load(langKR);
        ASSERT_TRUE(web_view_started());
        Base_Paths_Create(home.path().toStdString() + "/", Path_WSs);
        Msg_Box_Answer = [this](const TMsgBoxCall& c) {
            messages.push_back(QString::fromStdU16String(c.Text).toStdString());
            return IDOK;
        };
        form = std::make_unique<TForm_Solane>();
        form->OnShowFirst = nullptr;
        Form_Editor = new TForm_Editor();
        form->Editor_Host_Set(*Form_Editor);
        Form_Editor->resize(1200, 900);
        Form_Editor->OV->SoundEffect = false;
        Form_Editor->show();
        Server_Info.LoggedIn = true;
        Server_Info.ID = "kim";
        Server_Info.Schedule.clear();
        Server_Info.Qvr = TServer_QVR();
        Server_Info.Qvr.Opt2 = "photo_book.qvr";
        Server_Info.URL_Message = "http://127.0.0.1:1/msg/?id=&pw=&m=";
    }
    void TearDown() override
    {
        if (form)
            form->OnCloseQuery = nullptr;
        form.reset(); // frees the editor with it
        Msg_Box_Answer = nullptr;
        Server_Info.LoggedIn = false;
        Server_Info.Schedule.clear();
        Doc_Model_End();
    }

    void upload_to(int port)
    {
        Server_Info.URL_Upload = "http://127.0.0.1:" + std::to_string(port) + "/up/?id=&pw=&option=&upload";
    }
    // A design saved from the editor and opened again, as a download of the shop would be.
    void open_design(int pages = 1)
    {
        const String file = home.filePath("design.qvr").toStdString();
        Form_Editor->OV->Doc_New(true);
        for (int i = 1; i < pages; ++i) {
            Page_Init(Doc_Current->Pages[i], true);
            Doc_Current->Pages[i].Size = Doc_Current->Pages[0].Size;
        }
        Doc_Current->Info.PageCount = pages;
        ASSERT_TRUE(Form_Editor->OV->Doc_Save(file, Form_Editor->Previews, true, nullptr, 2));
        Form_Editor->Editor_Reset();
        Form_Editor->Design_Load(file);
        ASSERT_TRUE(Form_Editor->Design_Held());
    }
    std::vector<std::filesystem::path> order_copies() const
    {
        std::vector<std::filesystem::path> out;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(Path_WSs.Order, ec))
            out.push_back(e.path());
        return out;
    }
    bool said(const char* words) const
    {
        return std::any_of(messages.begin(), messages.end(),
                           [&](const std::string& m) { return m.find(words) != std::string::npos; });
    }

    QTemporaryDir home;
    std::unique_ptr<TForm_Solane> form;
    std::vector<std::string> messages;
};

} // namespace

// An emptied editor, or one that never opened a design, has no order: the command sends nothing, says why
// and leaves the shop's page where it is. A design that was opened goes out and the shop's answer follows.
TEST_F(OrderUpload, NoDesignNoOrderAndAnOpenedDesignIsSent)
{
    nettest::CaptureServer shop(Accepting_Reply);
    upload_to(shop.port());
    const struct
    {
        const char* name;
        std::function<void(OrderUpload&)> prepare;
    } cases[] = {
        {"before any design", [](OrderUpload&) {}},
        {"after the reset",
         [](OrderUpload& t) {
             t.open_design();
             t.form->Editor_Reset();
         }},
    };
    for (const auto& c : cases) {
        c.prepare(*this);
        messages.clear();
        form->Page_Show(0);
        form->Web_FileUpload();
        EXPECT_TRUE(shop.requests().empty()) << c.name;
        EXPECT_TRUE(said("주문할 디자인이 없습니다")) << c.name;
        EXPECT_TRUE(Server_Info.Schedule.empty()) << c.name << ": " << Server_Info.Schedule;
        EXPECT_EQ(form->Page_Current(), 0) << c.name;
    }

    open_design();
    messages.clear();
    form->Web_FileUpload();
    ASSERT_EQ(shop.requests().size(), 1u);
    EXPECT_NE(shop.requests()[0].find("photo_book_"), std::string::npos);
    EXPECT_TRUE(messages.empty());
    EXPECT_NE(Server_Info.Schedule.find("edit::upload::Y"), std::string::npos) << Server_Info.Schedule;
    EXPECT_FALSE(Form_Editor->Design_Held()) << "a sent order empties the editor";
}

// A slow link, a server that stops reading and one too slow for the size: the window's event loop runs
// all along (a 10 ms timer keeps a good part of its idle rate, seldom waits 100 ms and never as long as the
// shortest limit the uploader waits out), the bar moves on the slow link, the retry shows on the bar, and
// the two failures end in the program's own message, with the shop told of the failure and never of a
// success.
TEST_F(OrderUpload, SlowOrStalledLinkKeepsTheWindowRunningAndFailuresAreReported)
{
    const struct
    {
        const char* name;
        int rate;
        bool reads;
        int32_t stall_ms;
        int32_t min_rate;
        bool ok;
    } cases[] = {
        {"slow link", 384 * 1024, true, 60000, 8192, true},
        {"server stops reading", 0, false, 700, 8192, false},
        {"too slow for the size", 192 * 1024, true, 1500, 1 << 30, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LinkPeer peer(c.rate, c.reads);
        upload_to(peer.port());
        open_design(12); // about 700 KB, well past what the system queues for a send
        form->WebXfer->Retry_Max = 2;
        form->WebXfer->Retry_TimeOut = c.stall_ms;
        form->WebXfer->Send_Min_Rate = c.min_rate;
        Server_Info.Schedule.clear();
        messages.clear();
        LoopWatch watch(*form);
        QElapsedTimer t;
        t.start();
        form->Web_FileUpload();
        const qint64 took = t.elapsed();
        EXPECT_GT(watch.busy_ticks, 20) << "the event loop did not run during the upload";
        // Each pass of the uploader holds the thread for one send slice, so the rate stays below the idle
        // one; a loaded machine may hold a pass up now and then, a frozen window stands still for its whole
        // wait.
        EXPECT_GT(watch.busy_rate(), 0.2 * watch.idle_rate)
            << "the timer ticked " << watch.busy_rate() << " times a second against " << watch.idle_rate
            << " idle";
        EXPECT_LT(watch.stalled, (watch.last - watch.first) / 5) << "the window stood still that often";
        EXPECT_LT(watch.longest_gap, 600) << "the window stood still that long";
        EXPECT_LT(took, 30000);
        if (c.ok) {
            EXPECT_TRUE(messages.empty());
            EXPECT_NE(Server_Info.Schedule.find("edit::upload::Y"), std::string::npos);
            EXPECT_GE(watch.positions.size(), 4u) << "the progress bar did not move";
            EXPECT_GT(took, 1500) << "the link was not slow enough to show anything";
        } else {
            EXPECT_TRUE(said("주문이 전송되지 않았습니다"));
            EXPECT_EQ(Server_Info.Schedule.find("edit::upload::Y"), std::string::npos);
            EXPECT_NE(Server_Info.Schedule.find("edit::upload::N"), std::string::npos);
            EXPECT_EQ(peer.connections(), 2) << "each attempt fails at its limit and is tried again";
            EXPECT_EQ(watch.captions.count(QStringLiteral("재시도:1/2")), 1u)
                << "the retry did not show on the bar";
            EXPECT_TRUE(Form_Editor->Design_Held()) << "the design stays for another try";
        }
        Form_Editor->Editor_Reset();
    }
}

// The close question during an upload says that an order is on its way and that closing stops it. No lets
// the order go on to the end and arrive whole; Yes (here to a server that stopped reading) stops the transfer
// at once, without a retry or a failure message, and the design copy stays in the order folder.
TEST_F(OrderUpload, CloseDuringTheUploadAsksAndNoGoesOnWhileYesStopsIt)
{
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "yes" : "no");
        LinkPeer peer(yes ? 0 : 512 * 1024, !yes);
        upload_to(peer.port());
        open_design(yes ? 1 : 12);
        form->WebXfer->Retry_TimeOut = 60000;
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        messages.clear();
        Server_Info.Schedule.clear();
        QString question;
        int64_t at_question = -1;
        // The question runs inside the press that closes, so it is answered from a timer of its own.
        QTimer answer, closer;
        answer.setInterval(50);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* dlg = dynamic_cast<TForm_cDlg_YN*>(QApplication::activeModalWidget());
            if (!dlg)
                return;
            auto* user = dynamic_cast<TForm_cDlg_User_YN*>(dlg);
            question = user ? user->Memo_Title->toPlainText() : QStringLiteral("(the plain exit question)");
            QTest::mouseClick(yes ? dlg->Btn_Yes : dlg->Btn_No, Qt::LeftButton);
        });
        answer.start();
        closer.setInterval(50);
        QObject::connect(&closer, &QTimer::timeout, [&] {
            // No comes once part of the order is in, so that going on shows; Yes as soon as it runs.
            if (at_question < 0 && form->WebXfer->Busy() && peer.connections() > 0 &&
                (yes || peer.received() > 100000)) {
                at_question = peer.received();
                form->close();
            }
        });
        closer.start();
        QElapsedTimer t;
        t.start();
        form->Web_FileUpload();
        closer.stop();
        answer.stop();
        EXPECT_TRUE(question.contains(QStringLiteral("주문을 전송하는 중입니다"))) << question.toStdString();
        EXPECT_TRUE(question.contains(QStringLiteral("전송이 중단됩니다"))) << question.toStdString();
        EXPECT_EQ(peer.connections(), 1) << "the order was tried again";
        EXPECT_FALSE(said("주문이 전송되지 않았습니다"));
        if (yes) {
            EXPECT_TRUE(form->Ending());
            EXPECT_LT(t.elapsed(), 10000) << "the transfer went on after Yes";
            const auto copies = order_copies();
            ASSERT_EQ(copies.size(), 1u);
            EXPECT_GT(std::filesystem::file_size(copies[0]), 0u);
        } else {
            EXPECT_FALSE(form->Ending());
            EXPECT_TRUE(form->isVisible());
            EXPECT_NE(Server_Info.Schedule.find("edit::upload::Y"), std::string::npos)
                << Server_Info.Schedule;
            EXPECT_GT(peer.received(), at_question) << "the order stopped at the question";
            Form_Editor->Editor_Reset();
            std::error_code ec;
            for (const auto& f : order_copies())
                std::filesystem::remove(f, ec);
        }
    }
}

// A close that comes just after the shop took the whole order stops nothing: the log says the order went
// out, the copy that was sent stays in the order folder, and nothing says it was stopped.
TEST_F(OrderUpload, CloseJustAfterTheShopTookTheOrderLogsTheSuccess)
{
    nettest::CaptureServer shop(Accepting_Reply);
    upload_to(shop.port());
    open_design();
    const String log = home.filePath("log.txt").toStdString();
    shell_sys::Log_Open(log);
    // The transfer's end is reported once the shop's answer accepted the order; the close comes there.
    const VCL_WebXfer::TOnStatus shown = form->WebXfer->OnStatus;
    form->WebXfer->OnStatus = [this, shown](const VCL_WebXfer::TXferStatus& s) {
        shown(s);
        if (s.State == 3)
            form->End_Program(0);
    };
    form->Web_FileUpload();
    ASSERT_TRUE(form->Ending());
    ASSERT_EQ(shop.requests().size(), 1u);
    std::ifstream f(log);
    const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("[App] Editor_UploadFile:Success"), std::string::npos) << text;
    EXPECT_EQ(text.find("Editor_UploadFile:Stopped"), std::string::npos) << text;
    const auto copies = order_copies();
    ASSERT_EQ(copies.size(), 1u) << "the order's copy is kept";
    const std::string sent = std::filesystem::path(copies[0]).filename().string();
    EXPECT_NE(shop.requests()[0].find(sent), std::string::npos) << sent;
}

// The shop's Download command whose design does not arrive whole, or is no design: the user is told, nothing
// opens, the shop's page stays, and an upload command afterwards has no design to send. A design that
// arrives opens on the editor page.
TEST_F(OrderUpload, FailedDesignDownloadIsReportedAndLeavesNothingToSend)
{
    setenv("QN_CONFIG_SERVER", "http://127.0.0.1:5000", 1);
    const std::string design = [this] {
        Form_Editor->OV->Doc_New(true);
        const String file = home.filePath("good.qvr").toStdString();
        EXPECT_TRUE(Form_Editor->OV->Doc_Save(file, Form_Editor->Previews, true, nullptr, 2));
        Form_Editor->Editor_Reset();
        return nettest::read_file(file);
    }();
    const String ok_head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(design.size()) + "\r\n\r\n";
    const struct
    {
        const char* name;
        std::string reply;
        bool arrives; // a whole reply, kept as the file
        bool opens;
    } cases[] = {
        {"cut short", ok_head + design.substr(0, design.size() / 2), false, false},
        {"not found", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found", false, false},
        {"no design", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nQVR design", true, false},
        {"whole design", ok_head + design, true, true},
    };
    nettest::CaptureServer upload(Accepting_Reply);
    upload_to(upload.port());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileReplyServer files(c.reply);
        // A design of an earlier command is open: the new command replaces it, arrived or not.
        open_design();
        messages.clear();
        form->Page_Show(0);
        bool cancel = false;
        const String cmd = "http://127.0.0.1:5000/PCApp/CmdType=Download&Option=a::book.qvr::1::2::300::A4"
                           "&FileName=http://127.0.0.1:" +
                           std::to_string(files.port()) + "/designs/book.qvr";
        form->Webz->OnBeforeNavigate2(cmd, "http://127.0.0.1:5000/shop/home.html", cancel);
        EXPECT_TRUE(cancel);
        run_commands(*form);
        EXPECT_EQ(Form_Editor->Design_Held(), c.opens);
        EXPECT_EQ(form->Page_Current(), c.opens ? 1 : 0);
        EXPECT_EQ(said("디자인 파일을 받지 못했습니다"), !c.opens);
        if (!c.opens) {
            EXPECT_EQ(std::filesystem::exists(Path_WSs.Editor + "book.qvr"), c.arrives) << "a part was kept";
            const size_t sent = upload.requests().size();
            form->Web_FileUpload();
            EXPECT_EQ(upload.requests().size(), sent) << "an upload went out without a design";
        }
        Form_Editor->Editor_Reset();
        std::error_code ec;
        std::filesystem::remove(Path_WSs.Editor + "book.qvr", ec);
    }
    unsetenv("QN_CONFIG_SERVER");
}

namespace {

// Answers every request with the same bytes, a slice at a time, so that a download of them takes a while.
// It notes the path of each request as it begins ("+ /a.qvr") and as it ends, with the whole reply sent
// ("- /a.qvr") or cut off by the peer ("x /a.qvr").
class TrickleServer
{
public:
    explicit TrickleServer(std::string reply) : m_reply(std::move(reply))
    {
        m_fd = nettest::listen_loopback(8, m_port);
        m_thread = std::thread([this] {
            while (!m_stop) {
                pollfd p{m_fd, POLLIN, 0};
                if (poll(&p, 1, 50) != 1)
                    continue;
                const int c = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0)
                    continue;
                const std::string head = nettest::read_request_head(c, 1000);
                const size_t from = head.find(' ') + 1, to = head.find(' ', from);
                const std::string path =
                    from > 0 && to != std::string::npos ? head.substr(from, to - from) : "";
                note("+ " + path);
                size_t at = 0;
                for (; at < m_reply.size() && !m_stop; at += 8192) {
                    if (send(c, m_reply.data() + at, std::min<size_t>(8192, m_reply.size() - at),
                             MSG_NOSIGNAL) <= 0)
                        break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                note((at >= m_reply.size() ? "- " : "x ") + path);
                close(c);
            }
        });
    }
    ~TrickleServer()
    {
        m_stop = true;
        m_thread.join();
        close(m_fd);
    }
    int port() const { return m_port; }
    std::vector<std::string> served() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_served;
    }

private:
    void note(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_served.push_back(line);
    }

    std::string m_reply;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_served;
    std::thread m_thread;
};

} // namespace

// Every download of a run shows the loading dialog's bar moving, not only the first; one the customer stops
// with the dialog's stop button is told as stopped, not as a failure.
TEST_F(OrderUpload, EveryDesignDownloadShowsItsProgressAndAStoppedOneSaysSo)
{
    setenv("QN_CONFIG_SERVER", "http://127.0.0.1:5000", 1);
    Form_cDlg_Progress = new TForm_cDlg_Progress(form.get());
    const std::string design = [this] {
        open_design(12);
        return nettest::read_file(home.filePath("design.qvr").toStdString());
    }();
    Form_Editor->Editor_Reset();
    TrickleServer files("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(design.size()) + "\r\n\r\n" +
                        design);
    Msg_Box_Answer = [this](const TMsgBoxCall& c) {
        const std::string text = QString::fromStdU16String(c.Text).toStdString();
        messages.push_back(text);
        return text.find("취소하시겠습니까") != std::string::npos ? IDYES : IDOK;
    };
    const String cmd = "http://127.0.0.1:5000/PCApp/CmdType=Download&Option=a::book.qvr::1::2::300::A4"
                       "&FileName=http://127.0.0.1:" +
                       std::to_string(files.port()) + "/designs/book.qvr";
    for (const bool stop : {false, false, true}) {
        SCOPED_TRACE(stop ? "stopped" : "whole");
        messages.clear();
        std::set<int> shown; // bar positions seen while the bar showed during the download
        QTimer watch;
        watch.setInterval(10);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            TForm_cDlg_Progress* dlg = Form_cDlg_Progress;
            if (!dlg->Http || !dlg->ProgOSX->isVisible())
                return;
            shown.insert(dlg->ProgOSX->Progress());
            if (stop && shown.size() > 3 && !dlg->Stopped)
                dlg->Btn_StopBtnClick();
        });
        watch.start();
        bool cancel = false;
        form->Webz->OnBeforeNavigate2(cmd, "http://127.0.0.1:5000/shop/home.html", cancel);
        run_commands(*form);
        watch.stop();
        EXPECT_GE(shown.size(), 4u) << "the bar did not show the download";
        EXPECT_EQ(Form_Editor->Design_Held(), !stop);
        EXPECT_EQ(said("취소했습니다"), stop);
        EXPECT_FALSE(said("받지 못했습니다"));
    }
    delete Form_cDlg_Progress;
    Form_cDlg_Progress = nullptr;
    unsetenv("QN_CONFIG_SERVER");
}

// Two Download commands that come in one turn of the event loop (the shop's page sends them back to back)
// run one after the other, in the order they came, each once: the second begins only after the first's
// design has arrived, although the first pumps the event loop all through its download. The editor ends
// with the second design.
TEST_F(OrderUpload, CommandsOfOneTurnRunInTurnNeverOneInsideAnother)
{
    setenv("QN_CONFIG_SERVER", "http://127.0.0.1:5000", 1);
    const std::string design = [this] {
        open_design(12);
        return nettest::read_file(home.filePath("design.qvr").toStdString());
    }();
    Form_Editor->Editor_Reset();
    TrickleServer files("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(design.size()) + "\r\n\r\n" +
                        design);
    const auto download = [&](const char* name) {
        const String cmd = String("http://127.0.0.1:5000/PCApp/CmdType=Download&Option=a::") + name +
                           "::1::2::300::A4&FileName=http://127.0.0.1:" + std::to_string(files.port()) +
                           "/designs/" + name;
        bool cancel = false;
        form->Webz->OnBeforeNavigate2(cmd, "http://127.0.0.1:5000/shop/home.html", cancel);
        EXPECT_TRUE(cancel) << name;
    };
    messages.clear();
    download("first.qvr");
    download("second.qvr");
    run_commands(*form);
    EXPECT_EQ(files.served(), (std::vector<std::string>{"+ /designs/first.qvr", "- /designs/first.qvr",
                                                        "+ /designs/second.qvr", "- /designs/second.qvr"}));
    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_TRUE(Form_Editor->Design_Held());
    EXPECT_EQ(Server_Info.Qvr.FileName,
              "http://127.0.0.1:" + std::to_string(files.port()) + "/designs/second.qvr");
    EXPECT_TRUE(std::filesystem::exists(Path_WSs.Editor + "first.qvr"));
    EXPECT_TRUE(std::filesystem::exists(Path_WSs.Editor + "second.qvr"));
    Form_Editor->Editor_Reset();
    std::error_code ec;
    std::filesystem::remove(Path_WSs.Editor + "first.qvr", ec);
    std::filesystem::remove(Path_WSs.Editor + "second.qvr", ec);
    unsetenv("QN_CONFIG_SERVER");
}
