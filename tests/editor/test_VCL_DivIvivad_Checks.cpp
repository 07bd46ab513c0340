// Document checks and auto-fill of the canvas: empty frames and missing images, the page list of the order
// question, and the fill of a 24-page book from generated photos, with more photos than frames, none, and
// sources that are not pictures; downloads from a server the test starts on 127.0.0.1, two of them at the
// shipped cap.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "Canvas_Test_Support.h"
#include "MessageBox.h"
#include "VCL_DivIvivad.h"
#include "VCL_DivIvivad_Base_Ops.h"
#include "VCL_JpegTurbo.h"
#include "VCL_Lang.h"
#include "_xGraphics.h"

namespace {

using canvastest::box;

class CanvasChecks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Doc_Model_Start());
        Lang_Load(langKR);
        Msg_Box_Answer = [](const TMsgBoxCall&) { return IDOK; };
        cv = std::make_unique<TDivIvivad>();
        cv->resize(800, 600);
        cv->SoundEffect = false;
        Doc_Init(*Doc_Current);
    }
    void TearDown() override
    {
        cv.reset();
        Msg_Box_Answer = nullptr;
    }
    // A book of n inner pages, each with two empty photo frames.
    static void book(int n)
    {
        Doc_Current->Info.PageCount = n;
        for (int p = 0; p < n; ++p) {
            TPxPage& pg = Doc_Current->Pages[p];
            Page_Init(pg, true);
            pg.Attr = ppaPageSingle;
            pg.Size = TPxPageSize{unInch, {}, 6, 4, 300};
            for (int k = 0; k < 2; ++k) {
                TPxObj& o = canvastest::add(pg, paPoly1);
                box(o.Pts, 0.5f + 3 * k, 0.5f, 2.5f + 3 * k, 3.5f);
                o.Include_Imgs = 1;
                o.LastPiP = 0;
            }
        }
    }
    String jpeg(int i)
    {
        TBitmap b;
        b.SetPixelFormat(pf24bit);
        b.SetSize(90, 60);
        Bmp_Fill_Rect(&b, Rect(0, 0, 89, 59), 0xFF000000u | uint32_t(i * 0x050301));
        const String f = dir.filePath(QString("photo%1.jpg").arg(i)).toStdString();
        EXPECT_TRUE(Jpg_Save(&b, f, 85));
        return f;
    }
    TStringList photos(int n)
    {
        TStringList l;
        for (int i = 0; i < n; ++i)
            l.Add(jpeg(i));
        return l;
    }
    static int filled()
    {
        int32_t f = 0, t = 0;
        TDivIvivad::Image_Count(*Doc_Current, f, t);
        return f;
    }

    QTemporaryDir dir;
    std::unique_ptr<TDivIvivad> cv;
};

TEST_F(CanvasChecks, AutoFillOfABookTakesThePhotosInOrderAndStopsWhenTheyRunOut)
{
    struct Case
    {
        int Photos;
        bool Wrap;
        int Filled;
    };
    const Case cases[] = {{48, false, 48}, {60, false, 48}, {5, false, 5}, {5, true, 48}, {0, false, 0}};
    for (const Case& c : cases) {
        cv->Doc_New(false);
        book(24);
        const TStringList list = photos(c.Photos);
        EXPECT_EQ(cv->Auto_Fill(list, false, -1, dir.path().toStdString(), nullptr, c.Wrap),
                  c.Photos ? 1 : 0);
        EXPECT_EQ(filled(), c.Filled) << c.Photos << (c.Wrap ? " wrap" : "");
        TDocCheck check;
        EXPECT_EQ(cv->Doc_Check(check, 2), c.Filled == 48) << c.Photos;
        EXPECT_EQ(check.PagesEmpty, (48 - c.Filled + 1) / 2);
    }
    // The photos went in by object order: page 0 frame 0 holds the first photo, page 23 frame 1 the 48th.
    cv->Doc_New(false);
    book(24);
    cv->Auto_Fill(photos(48), false, -1, dir.path().toStdString(), nullptr, false);
    String name;
    ASSERT_TRUE(cv->FileDB()->Get_Name(Doc_Current->Pages[0].Objs[0].PiPs[0].ImgID, name));
    EXPECT_NE(name.find("photo0.jpg"), String::npos);
    ASSERT_TRUE(cv->FileDB()->Get_Name(Doc_Current->Pages[23].Objs[1].PiPs[0].ImgID, name));
    EXPECT_NE(name.find("photo47.jpg"), String::npos);
}

TEST_F(CanvasChecks, AutoFillPassesOverWhatIsNoPictureAndLeavesPlainShapes)
{
    book(1);
    Doc_Current->Pages[0].Objs[1].Include_Imgs = 0; // a plain shape
    const String text = dir.filePath("notes.txt").toStdString();
    std::ofstream(text) << "not a photo";
    TStringList list;
    list.Add(text);
    list.Add(dir.filePath("missing.jpg").toStdString());
    list.Add(jpeg(1));
    list.Add(jpeg(2));
    cv->Auto_Fill(list, false, 0, dir.path().toStdString(), nullptr, false);
    EXPECT_NE(Doc_Current->Pages[0].Objs[0].PiPs[0].ImgID, -1);
    EXPECT_EQ(Doc_Current->Pages[0].Objs[1].PiPs[0].ImgID, -1);
    EXPECT_EQ(Doc_Current->Pages[0].ObjCount, 2) << "no image object was added for the plain shape";
    TDocCheck check;
    EXPECT_TRUE(cv->Doc_Check(check, 2)) << "a plain shape is no empty frame";
}

TEST_F(CanvasChecks, MissingImagesAreRepairedAndCounted)
{
    book(2);
    Doc_Current->Pages[1].Objs[0].PiPs[0].ImgID = 777; // not in the store
    TPxObj& clip = canvastest::add(Doc_Current->Pages[1], paImgC);
    clip.PiPs[0].ImgID = 778;
    TDocCheck check;
    EXPECT_FALSE(cv->Doc_Check(check, 6));
    EXPECT_EQ(check.Missing[1], 2);
    EXPECT_EQ(check.PagesMissing, 1);
    EXPECT_EQ(Doc_Current->Pages[1].Objs[0].PiPs[0].ImgID, -1);
    EXPECT_EQ(Doc_Current->Pages[1].ObjCount, 2) << "the clip-art is gone";
    EXPECT_EQ(check.PagesEmpty, 2);
    EXPECT_FALSE(cv->Doc_Is_Complete());
    EXPECT_TRUE(cv->Doc_Check(check, 4)) << "nothing is missing any more";
}

TEST_F(CanvasChecks, OrderSummaryNamesTheCoverAndTheSides)
{
    book(4);
    Doc_Current->Pages[0].Attr = ppaCoverSingle;
    TDocCheck check;
    check.PageCount = 4;
    check.Empty[0] = 1;
    check.Empty[2] = 2;
    check.PagesEmpty = 2;
    const String side = std::to_string(Doc_Side_Number(*Doc_Current, 2));
    String text;
    cv->Order_Summary(check, 2, text, 1);
    EXPECT_EQ(text, "커버, 페이지:" + side + " \r\n");
    cv->Order_Summary(check, 2, text, 0);
    EXPECT_EQ(text, "커버, 페이지:" + side + "(#2) \r\n");
    check.Empty[2] = 0;
    check.PagesEmpty = 1;
    cv->Order_Summary(check, 2, text, 0);
    EXPECT_EQ(text, "커버 \r\n");

    // Missing images follow the empty frames, each part with its own cover text, the last without a line end.
    check.Missing[2] = 3;
    check.Missing[3] = 1;
    check.PagesMissing = 2;
    const String side3 = std::to_string(Doc_Side_Number(*Doc_Current, 3));
    cv->Order_Summary(check, 6, text, 0);
    EXPECT_EQ(text, "커버 \r\n페이지:" + side + "(#3)," + side3 + "(#1) ");
    cv->Order_Summary(check, 4, text, 1);
    EXPECT_EQ(text, "페이지:" + side + "," + side3 + " ");
    check.PagesMissing = 0;
    cv->Order_Summary(check, 4, text, 1);
    EXPECT_EQ(text, "");

    // From the check itself: every page with an empty frame is named, in page order.
    book(8);
    for (int p = 0; p < 8; ++p)
        if (p != 2 && p != 4 && p != 5 && p != 7)
            for (int k = 0; k < 2; ++k)
                Doc_Current->Pages[p].Objs[k].PiPs[0].ImgID = 1;
    Doc_Current->Pages[5].Objs[0].PiPs[0].ImgID = 1; // one of its two frames filled
    ASSERT_FALSE(cv->Doc_Check(check, 2));
    EXPECT_EQ(check.PagesEmpty, 4);
    cv->Order_Summary(check, 2, text, 1);
    String sides;
    for (int p : {2, 4, 5, 7})
        sides += (sides.empty() ? "" : ",") + std::to_string(Doc_Side_Number(*Doc_Current, p));
    EXPECT_EQ(text, "페이지:" + sides + " \r\n");
}

// One HTTP reply with a JPEG body to the first request on a port of 127.0.0.1.
class OneShotServer
{
public:
    explicit OneShotServer(std::string Body, std::string Status = "200 OK")
        : m_body(std::move(Body)), m_status(std::move(Status))
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        ::listen(m_fd, 1);
        m_thread = std::thread([this] {
            const int c = ::accept(m_fd, nullptr, nullptr);
            if (c < 0)
                return;
            char buf[4096];
            std::string req;
            while (req.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::read(c, buf, sizeof buf);
                if (n <= 0)
                    break;
                req.append(buf, size_t(n));
            }
            m_agent = req;
            const std::string head =
                "HTTP/1.1 " + m_status +
                "\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(m_body.size()) +
                "\r\nConnection: close\r\n\r\n";
            // Sent whole unless the client hangs up (a refused reply): no SIGPIPE then.
            const std::string* parts[] = {&head, &m_body};
            for (const std::string* part : parts)
                for (size_t at = 0; at < part->size();) {
                    const ssize_t n = ::send(c, part->data() + at, part->size() - at, MSG_NOSIGNAL);
                    if (n <= 0)
                        break;
                    at += size_t(n);
                }
            ::close(c);
        });
    }
    ~OneShotServer()
    {
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        if (m_thread.joinable())
            m_thread.join();
    }
    int Port() const { return m_port; }
    std::string Request() const { return m_agent; }

private:
    std::string m_body;
    std::string m_status;
    int m_fd = -1;
    int m_port = 0;
    std::string m_agent;
    std::thread m_thread;
};

TEST_F(CanvasChecks, WebSourceIsDownloadedUnderItsFileNameWithOurAgent)
{
    book(1);
    std::ifstream in(jpeg(9), std::ios::binary);
    OneShotServer server(std::string((std::istreambuf_iterator<char>(in)), {}));
    TStringList list;
    list.Add("http://127.0.0.1:" + std::to_string(server.Port()) + "/shop/a.jpg?size=2&v=1");
    const QString folder = dir.filePath("web");
    QDir().mkpath(folder);
    cv->Auto_Fill(list, false, 0, folder.toStdString(), nullptr, false);
    EXPECT_TRUE(QFileInfo::exists(folder + "/a.jpg"));
    EXPECT_NE(Doc_Current->Pages[0].Objs[0].PiPs[0].ImgID, -1);
    EXPECT_EQ(Doc_Current->Pages[0].Objs[1].PiPs[0].ImgID, -1) << "the list had one entry";
    EXPECT_NE(server.Request().find(Fill_Agent_Name), std::string::npos);
}

// The shipped cap of an auto-fill download (256 MiB) with real replies: exactly 256 MiB is taken whole, one
// byte more is refused and leaves no file. The cap has no name outside the canvas, so only its size pins it.
TEST_F(CanvasChecks, WebSourceOfTwoHundredFiftySixMiBIsTakenAndOneBytePastIsRefused)
{
    constexpr int64_t cap = int64_t(256) << 20;
    const QString folder = dir.filePath("web");
    QDir().mkpath(folder);
    for (const int64_t size : {cap, cap + 1}) {
        SCOPED_TRACE(size);
        const std::string file = (folder + "/a.jpg").toStdString();
        {
            OneShotServer server(std::string(size_t(size), 'x'));
            EXPECT_EQ(cv->Fill_Download("http://127.0.0.1:" + std::to_string(server.Port()) + "/a.jpg", file),
                      size == cap);
        }
        EXPECT_EQ(QFileInfo(QString::fromStdString(file)).size(), size == cap ? cap : 0);
        QFile::remove(QString::fromStdString(file));
    }
}

// A web source the shop refuses places nothing, even where an older file of that name lies in the folder.
TEST_F(CanvasChecks, RefusedWebSourcePlacesNoOlderFileOfItsName)
{
    book(1);
    std::ifstream in(jpeg(9), std::ios::binary);
    const std::string photo((std::istreambuf_iterator<char>(in)), {});
    OneShotServer server(photo, "500 Internal Server Error");
    const QString folder = dir.filePath("web");
    QDir().mkpath(folder);
    {
        std::ofstream old((folder + "/a.jpg").toStdString(), std::ios::binary);
        old << photo;
    }
    TStringList list;
    list.Add("http://127.0.0.1:" + std::to_string(server.Port()) + "/shop/a.jpg");
    cv->Auto_Fill(list, false, 0, folder.toStdString(), nullptr, false);
    EXPECT_EQ(Doc_Current->Pages[0].Objs[0].PiPs[0].ImgID, -1);
    EXPECT_EQ(QFileInfo(folder + "/a.jpg").size(), qint64(photo.size())) << "the older file stays as it was";
}

} // namespace
