#include "Unit_Update.h"

#include "Application.h"
#include "Codepage.h"
#include "MessageBox.h"
#include "Process.h"
#include "Update_Package.h"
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

namespace {

constexpr int Wait_Ticks = 30; // three seconds of the 100 ms timer for the main program to end

String folder_of(const String& path)
{
    size_t slash = path.rfind('/');
    return slash == String::npos ? String("./") : path.substr(0, slash + 1);
}

} // namespace

bool Update_Arguments_Valid(const std::vector<String>& args)
{
    return args.size() == 2 && args[1].find("://") != String::npos;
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

    HTTP.URL_Request = m_url;
    Status("다운로드...");
    HTTP.SetActive(true);
    std::vector<uint8_t> package = std::move(HTTP.MemStream());
    const bool downloaded = HTTP.Succeeded();
    const String download_error = HTTP.Last_Error();
    Status("시스템 재시작");
    Application_ProcessMessages();

    String why;
    if (!downloaded)
        why = "the download failed: " + download_error;
    else if (!Update_Size_Test(package))
        why = "the download is too short for a package (" + std::to_string(package.size()) + " bytes)";
    if (why.empty()) {
        // The signature travels beside the package; it is checked before a byte of the package is written.
        THTTP sig;
        sig.ProxyStyle = HTTP.ProxyStyle;
        sig.AgentName = HTTP.AgentName;
        sig.MemoryCap = 4096;
        sig.URL_Request = Update_Signature_URL(m_url);
        sig.SetActive(true);
        if (!sig.Succeeded())
            why = "the signature could not be fetched: " + sig.Last_Error();
        else if (!Update_Signature_Valid(package, sig.MemStream(), Update_Public_Key()))
            why = "the signature does not match the package";
    }
    if (why.empty()) {
        String error;
        switch (Update_Unpack(package, Program_Folder, error)) {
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
    if (!why.empty())
        Refused(why);
    HTTP.SetActive(false);
    Close();
}

int Quillon_Update_Main(int argc, char** argv)
{
    // Taken before Qt removes the options it knows from the command line. Arguments that the window would
    // refuse end the program before it needs a display.
    const std::vector<String> args(argv + 1, argv + argc);
    if (!Update_Arguments_Valid(args))
        return 2;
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
