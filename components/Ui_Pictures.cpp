#include "Ui_Pictures.h"

#include <QDir>
#include <QImage>

#include <map>
#include <mutex>

// Static libraries drop a resource object nothing refers to; this call refers to it. Outside any
// namespace, as the resource's registration function is global.
static void init_ui_picture_resources()
{
    Q_INIT_RESOURCE(Ui_Pictures);
}

bool Ui_Picture_Load(const String& Name, TBitmap& Bmp)
{
    static const bool registered = (init_ui_picture_resources(), true);
    (void)registered;
    const QString want = QString::fromStdString(Name);
    if (want.isEmpty() || want.contains(QLatin1Char('/')))
        return false;
    // The window's bar alone shows one strip on nine buttons: each picture is decoded once per run (the
    // bitmap takes a copy of its own).
    static std::mutex lock;
    static std::map<QString, QImage> decoded;
    const QString key = want.toLower();
    std::lock_guard<std::mutex> g(lock);
    auto it = decoded.find(key);
    if (it == decoded.end()) {
        QString path;
        for (const QString& entry : QDir(QStringLiteral(":/Bitmap")).entryList(QDir::Files))
            if (entry.compare(want, Qt::CaseInsensitive) == 0) {
                path = QStringLiteral(":/Bitmap/") + entry;
                break;
            }
        if (path.isEmpty())
            return false;
        QImage img(path);
        if (img.isNull())
            return false;
        it = decoded.emplace(key, img.convertToFormat(QImage::Format_BGR888)).first;
    }
    Bmp.SetImage(it->second);
    return true;
}

std::future<void> Ui_Pictures_Preload(std::vector<String> Names)
{
    return std::async(std::launch::async, [names = std::move(Names)] {
        TBitmap scratch;
        for (const String& name : names)
            Ui_Picture_Load(name, scratch);
    });
}
