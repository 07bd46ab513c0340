// The reference for the start-up benchmark: the least a Qt WebEngine program does to show one page. It takes
// the same engine flags as Quillon, a persistent profile under the home folder (empty on a first start), one
// view the size Quillon's window has, and prints "LOADED" once the page has finished loading.
#include <QApplication>
#include <QScreen>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: startup_min_page URL\n");
        return 2;
    }
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            "--disable-background-networking --disable-component-update --disable-sync --no-first-run "
            "--log-level=3");
    if (geteuid() == 0 && qgetenv("QTWEBENGINE_DISABLE_SANDBOX").isEmpty())
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QWebEngineProfile profile(QStringLiteral("startup_min_page"));
    QWebEnginePage page(&profile);
    QWebEngineView view;
    view.setPage(&page);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    view.resize(screen.width() - 10, screen.height() - 60);
    QObject::connect(&page, &QWebEnginePage::loadFinished, [](bool ok) {
        std::printf("LOADED %d\n", ok ? 1 : 0);
        std::fflush(stdout);
    });
    view.show();
    page.load(QUrl(QString::fromLocal8Bit(argv[1])));
    const int rc = app.exec();
    view.setPage(nullptr);
    return rc;
}
