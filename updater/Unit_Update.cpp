#include "Unit_Update.h"

#include <cctype>

#include "Application.h"
#include "Codepage.h"
#include "MessageBox.h"
#include "Process.h"
#include "TestSeams.h"
#include "Update_Package.h"
#include "Update_Switch.h"
#include "Update_Unpack.h"
#include "Version.h"
#include "_xSystem_Win_Services.h"

#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int Wait_Ticks = 30; // three seconds of the 100 ms timer for the main program to end

// A file read through a read-only mapping: the package is as large as its cap allows, and the page cache
// holds it rather than the heap.
class Mapped_File
{
public:
    ~Mapped_File() { Close(); }
    bool Open(const String& path)
    {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            return false;
        struct stat st;
        bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        if (ok && st.st_size > 0) {
            void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            ok = p != MAP_FAILED;
            if (ok) {
                m_data = static_cast<const uint8_t*>(p);
                m_size = static_cast<size_t>(st.st_size);
            }
        }
        ::close(fd);
        return ok;
    }
    void Close()
    {
        if (m_data)
            ::munmap(const_cast<uint8_t*>(m_data), m_size);
        m_data = nullptr;
        m_size = 0;
    }
    const uint8_t* Data() const { return m_data; }
    size_t Size() const { return m_size; }

private:
    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
};

String folder_of(const String& path)
{
    size_t slash = path.rfind('/');
    return slash == String::npos ? String("./") : path.substr(0, slash + 1);
}

} // namespace

bool Update_Arguments_Valid(const std::vector<String>& args)
{
    if (args.size() != 2 || args[0].empty() || args[0][0] == '-')
        return false;
    // The address opens with its scheme: nothing that begins with '-' reaches Qt, which would take it for
    // one of its own options ("-stylesheet=http://...").
    const String& url = args[1];
    const size_t scheme = url.find("://");
    if (scheme == String::npos || scheme == 0 || !std::isalpha(static_cast<unsigned char>(url[0])))
        return false;
    for (size_t i = 0; i < scheme; ++i)
        if (!std::isalnum(static_cast<unsigned char>(url[i])) && url[i] != '+' && url[i] != '.' &&
            url[i] != '-')
            return false;
    return true;
}

TForm_Version::TForm_Version(const std::vector<String>& args)
    : TForm(nullptr, Qt::Window | Qt::FramelessWindowHint)
{
    setWindowTitle(QStringLiteral("Quillon Version"));
    setFixedSize(408, 70);
    setAutoFillBackground(true);
    QPalette pal = palette();
    const TColor colour = 15593713;
    pal.setColor(QPalette::Window, QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF));
    setPalette(pal);
    QFont f(QStringLiteral("맑은 고딕"));
    f.setPixelSize(12);
    setFont(f);
    Lbl_Prog = new QLabel(QStringLiteral("Status "), this);
    Lbl_Prog->move(16, 8);
    Lbl_Prog->resize(377, 18);
    Prog = new QProgressBar(this);
    Prog->setGeometry(16, 32, 377, 16);
    Prog->setTextVisible(false);
    Prog->setRange(0, 100);
    Prog->setValue(0);
    if (QScreen* s = QGuiApplication::primaryScreen())
        move(s->geometry().center() - rect().center());

    HTTP.ProxyStyle = psAuto;
    HTTP.AgentName = "Bramel (wininet)";
    HTTP.XferStatus = [this](const THTTPProgressInfo& info) { HTTPXferStatus(info); };
    Timer.SetInterval(100);
    Timer.SetEnabled(false);
    Timer.OnTimer = [this] { TimerTimer(); };
    OnShowFirst = [this] { FormActivate(); };
    Program_Folder = folder_of(Ver_Module_Path());

    if (!Update_Arguments_Valid(args)) {
        m_ended = true;
        m_result = 2;
        return;
    }
    m_main_name = args[0];
    m_url = args[1];
    m_ticks = 0;
    m_first_activation = true;
}

TForm_Version::~TForm_Version() = default;

void TForm_Version::Status(const String& text)
{
    Lbl_Prog->setText(QString::fromStdString(text));
    std::fprintf(stderr, "[update] %s\n", text.c_str());
    if (OnStatus)
        OnStatus(text);
}

void TForm_Version::FormActivate()
{
    if (!m_first_activation || m_ended)
        return;
    m_first_activation = false;
    Timer.SetEnabled(true);
    Status("업데이트 준비중");
}

void TForm_Version::HTTPXferStatus(const THTTPProgressInfo& info)
{
    // The bar counts in bytes; a package is capped far below the bar's range.
    Prog->setMaximum(static_cast<int>(std::min<int64_t>(info.Total, INT32_MAX)));
    Prog->setValue(static_cast<int>(std::min<int64_t>(info.Bytes, INT32_MAX)));
    Application_ProcessMessages();
}

void TForm_Version::Refused(const String& why)
{
    std::fprintf(stderr, "[update] refused: %s\n", why.c_str());
    MessageBoxW(static_cast<HWND>(winId()),
                Utf8_To_Utf16("업데이트 중 오류가 발생했습니다.\n\n시스템 재시동이 필요합니다."),
                Utf8_To_Utf16("시스템 오류"), MB_OK | MB_ICONERROR);
}

void TForm_Version::TimerTimer()
{
    ++m_ticks;
    Prog->setValue(static_cast<int>(std::nearbyint(m_ticks * 3.3)));
    if (m_ticks < Wait_Ticks)
        return;
    Timer.SetEnabled(false);
    Prog->setValue(0);
    Status("준비중");

    Sys_Kill_Process(m_main_name);

    // The package is streamed into a file beside the program folder, never held in memory, and read
    // from there through a mapping.
    std::filesystem::path root = std::filesystem::path(Program_Folder).lexically_normal();
    if (root.filename().empty())
        root = root.parent_path();
    // A fresh name: the folder beside the program folder may be shared, and the download is made with
    // O_EXCL, so a name another user took first would fail it.
    const String package_file = Switch_Download_File(root, ::getpid()).string();
    HTTP.URL_Request = m_url;
    HTTP.File_Name = package_file;
    Status("다운로드...");
    HTTP.SetActive(true);
    const bool downloaded = HTTP.Succeeded();
    const String download_error = HTTP.Last_Error();
    Status("시스템 재시작");
    Application_ProcessMessages();

    Mapped_File package;
    String why;
    if (!downloaded)
        why = "the download failed: " + download_error;
    else if (!package.Open(package_file))
        why = "the download cannot be read back from " + package_file;
    else if (!Update_Size_Test(package.Data(), package.Size()))
        why = "the download is too short for a package (" + std::to_string(package.Size()) + " bytes)";
    const String name = Update_Package_Name(m_url);
    const int32_t build = Update_Package_Build(name);
    if (why.empty()) {
        // An older build is refused even when validly signed: the main program asked for a newer one.
        TVersionWords installed;
        if (build < 0)
            why = "the package name \"" + name + "\" carries no build number";
        else if (Ver_Read_File(Program_Folder + m_main_name, installed) && build <= installed.Build)
            why = "build " + std::to_string(build) + " is not newer than the installed build " +
                  std::to_string(installed.Build);
    }
    if (why.empty()) {
        // The signature travels beside the package; it is checked before a byte of the package is written.
        THTTP sig;
        sig.ProxyStyle = HTTP.ProxyStyle;
        sig.AgentName = HTTP.AgentName;
        sig.Reply_Cap = 4096;
        sig.Deadline_Ms = 60000;
        sig.URL_Request = Update_Signature_URL(m_url);
        sig.SetActive(true);
        if (Update_Key_Is_Demo())
            std::fprintf(stderr, "[update] checked against the public demo key: anyone can sign for it\n");
        if (!sig.Succeeded())
            why = "the signature could not be fetched: " + sig.Last_Error();
        else if (!Update_Signature_Valid(name, package.Data(), package.Size(), sig.MemStream(),
                                         Update_Public_Key()))
            why = "the signature does not match the package";
    }
    if (why.empty()) {
        String error;
        switch (Update_Unpack(package.Data(), package.Size(), Program_Folder, error)) {
        case urDone: {
            const String main = Program_Folder + m_main_name;
            pid_t pid = 0;
            if (Process_Start(main, {}, false, pid)) {
                std::fprintf(stderr, "[update] started %s\n", main.c_str());
                m_result = 0;
            } else {
                std::fprintf(stderr, "[update] %s cannot be started\n", main.c_str());
            }
            break;
        }
        case urRefused:
            why = error;
            break;
        case urFailed:
            // The folder is as it was; the window closes without a message.
            std::fprintf(stderr, "[update] unpacking failed, the program folder is unchanged: %s\n",
                         error.c_str());
            break;
        }
    }
    package.Close();
    ::unlink(package_file.c_str());
    if (!why.empty())
        Refused(why);
    HTTP.SetActive(false);
    Close();
}

int Quillon_Update_Main(int argc, char** argv)
{
    Test_Seams_From_Environment();
    // Taken before Qt removes the options it knows from the command line. Arguments that the window would
    // refuse end the program before it needs a display.
    const std::vector<String> args(argv + 1, argv + argc);
    if (!Update_Arguments_Valid(args))
        return 2;
    // An earlier update cut off among its moves is settled before anything else reads the folder.
    std::string recovery;
    Update_Switch_Recover(std::filesystem::path(Ver_Module_Path()).parent_path(), recovery);
    if (!recovery.empty())
        std::fprintf(stderr, "[update] %s\n", recovery.c_str());
    // The main program that started us has ended; its standard error may be a pipe nobody reads any more,
    // and a status line written there must not end the update half-way.
    std::signal(SIGPIPE, SIG_IGN);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillon Update"));
    TForm_Version form(args);
    if (form.Ended())
        return form.Result();
    QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QApplication::quit);
    form.show();
    app.exec();
    return form.Result();
}
