// The editor's downloads through its HTTP component: the bar of the running transfer moves with a
// percentage caption, and the design-loading dialog's stop button ends a slow design download cleanly.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "../components/NetTestSupport.h"
#include "Editor_Test_Support.h"

#include <atomic>
#include <set>
#include <thread>

#include "Unit_cDlg_Progress.h"
#include "VCL_Lang.h"

namespace {

// Serves one file over HTTP on 127.0.0.1 at about Rate bytes a second, with its length announced, to
// every request that comes.
class SlowFileServer
{
public:
    SlowFileServer(std::string body, int rate) : m_body(std::move(body)), m_rate(rate)
    {
        m_fd = nettest::listen_loopback(8, m_port);
        m_thread = std::thread([this] { run(); });
    }
    ~SlowFileServer()
    {
        m_stop = true;
        m_thread.join();
        close(m_fd);
    }
    String url(const char* name) const { return "http://127.0.0.1:" + std::to_string(m_port) + "/d/" + name; }

private:
    void run()
    {
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 50) != 1)
                continue;
            const int c = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            nettest::read_request_head(c, 100, &m_stop);
            const std::string reply_head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                           "Content-Length: " +
                                           std::to_string(m_body.size()) + "\r\nConnection: close\r\n\r\n";
            bool open = send(c, reply_head.data(), reply_head.size(), MSG_NOSIGNAL) > 0;
            const size_t step = size_t(m_rate) / 50;
            for (size_t at = 0; open && at < m_body.size() && !m_stop; at += step) {
                const size_t n = std::min(step, m_body.size() - at);
                open = send(c, m_body.data() + at, n, MSG_NOSIGNAL) == ssize_t(n);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            close(c);
        }
    }

    std::string m_body;
    int m_rate;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class EditorDownloads : public editortest::EditorTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(start([this](const TMsgBoxCall& c) {
            asked.push_back(QString::fromStdU16String(c.Text).toStdString());
            return answer;
        }));
        shared_dialogs(true); // the main window's progress dialog, which the loads use
        make_form();
        folders({"Temp", "Photo"});
    }
    // A saved two-page design of about 600 KB, its bytes.
    std::string design_bytes()
    {
        editortest::blank_pages(2);
        const String file = path("source.qvr");
        EXPECT_TRUE(ed->OV->Doc_Save(file, ed->Previews, true, nullptr, 2));
        ed->Editor_Reset();
        return nettest::read_file(file);
    }
    // The loading dialog while it is up: whether its stop button showed, the bar's positions and captions.
    struct DialogWatch
    {
        QTimer timer;
        bool stop_shown = false;
        std::set<int> positions;
        std::set<QString> captions;
        std::function<void(TForm_cDlg_Progress*)> on_tick;
        explicit DialogWatch(TForm_Editor& ed)
        {
            timer.setInterval(20);
            QObject::connect(&timer, &QTimer::timeout, [this, &ed] {
                // The dialog class has no meta-object of its own: it is told apart by its C++ type.
                for (QWidget* w : ed.findChildren<QWidget*>()) {
                    auto* dlg = dynamic_cast<TForm_cDlg_Progress*>(w);
                    if (!dlg || !dlg->isVisible())
                        continue;
                    stop_shown = stop_shown || dlg->Btn_Stop->isVisible();
                    positions.insert(dlg->ProgOSX->Progress());
                    captions.insert(dlg->ProgOSX->Caption());
                    if (on_tick)
                        on_tick(dlg);
                }
            });
            timer.start();
        }
    };

    int answer = IDYES;
    std::vector<std::string> asked;
};

} // namespace

TEST(EditorProgressCaption, PercentOfTheAbsoluteValuesAndNothingWithoutAMaximum)
{
    const struct
    {
        const char* text;
        int64_t position, max;
        const char* caption;
    } cases[] = {
        {"", 37, 100, "37%"},  {"", 2, 3, "67%"},     {"Photo", 1, 3, "Photo 33%"},
        {"", -50, 200, "25%"}, {"", 50, -200, "25%"}, {"", 0, 500, "0%"},
        {"x", 10, 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TForm_Editor::Progress_Caption(c.text, c.position, c.max), QString::fromUtf8(c.caption))
            << c.text << " " << c.position << "/" << c.max;
}

// The dialog's stop button reads the language table's word; without an attached transfer it asks nothing.
TEST_F(EditorDownloads, StopButtonSpeaksTheLanguageTableAndDoesNothingWithoutATransfer)
{
    TForm_cDlg_Progress dlg;
    EXPECT_EQ(dlg.Btn_Stop->AB_Text_Str(), QString::fromStdU16String(Lang_Get_Text(272)).trimmed());
    EXPECT_NE(dlg.Btn_Stop->AB_Text_Str(), "Stop");
    dlg.Btn_StopBtnClick();
    EXPECT_TRUE(asked.empty());
}

// A design downloaded slowly: the loading dialog shows its stop button and a bar that moves with its
// percentage; the design opens. Stopped with Yes, the download ends at once, nothing of it is kept and
// nothing opens; No lets it run to its end.
TEST_F(EditorDownloads, DesignDownloadShowsItsProgressAndStopEndsItCleanly)
{
    const std::string body = design_bytes();
    ASSERT_GT(body.size(), 100000u);
    SlowFileServer server(body, int(body.size()) / 2); // about two seconds
    struct Case
    {
        const char* name;
        bool press;
        int answer;
        bool opens;
    } cases[] = {
        {"left to run", false, IDYES, true},
        {"stopped", true, IDYES, false},
        {"stop refused", true, IDNO, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ed->Editor_Reset();
        answer = c.answer;
        asked.clear();
        const String target = path("Temp/book.qvr");
        QFile::remove(QString::fromStdString(target));
        DialogWatch watch(*ed);
        bool pressed = false;
        watch.on_tick = [&](TForm_cDlg_Progress* dlg) {
            if (c.press && !pressed && dlg->ProgOSX->Progress() > 0) {
                pressed = true;
                QTest::mouseClick(dlg->Btn_Stop, Qt::LeftButton);
            }
        };
        QElapsedTimer t;
        t.start();
        const bool opened = ed->Design_Load(target, server.url("book.qvr"), int64_t(64) << 20);
        EXPECT_EQ(opened, c.opens);
        EXPECT_EQ(ed->Design_Held(), c.opens);
        EXPECT_TRUE(watch.stop_shown) << "the stop button was not shown";
        EXPECT_EQ(pressed, c.press);
        if (c.press) {
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0], "상품 불러오기를 취소하시겠습니까?");
        }
        if (c.opens) {
            EXPECT_EQ(nettest::read_file(target), body);
            EXPECT_GE(watch.positions.size(), 4u) << "the bar did not move";
            bool percent = false;
            for (const QString& s : watch.captions)
                percent = percent || (s.endsWith('%') && s != "0%" && s != "100%");
            EXPECT_TRUE(percent) << "no percentage on the bar";
        } else {
            EXPECT_LT(t.elapsed(), 1800) << "the download went on after the stop";
            EXPECT_EQ(QDir(QString::fromStdString(path("Temp"))).entryList(QDir::Files), QStringList())
                << "a part of the stopped download was kept";
            EXPECT_TRUE(ed->OV->Doc_Is_Empty());
        }
    }
}
