/*
 * Finds resources by walking the listings of Qt's ":/" tree, since Qt matches resource paths by
 * exact case. Both public functions rely on find, which gives the path as actually spelled, or an
 * empty string that means not found.
 */
#include "Resources.h"

#include <QDir>
#include <QFile>

namespace {

QString find(const String& Type, const String& Name)
{
    const QString type = QString::fromStdString(Type), name = QString::fromStdString(Name);
    // A slash would make one part span several levels, so such names match nothing.
    if (type.isEmpty() || name.isEmpty() || type.contains(QLatin1Char('/')) ||
        name.contains(QLatin1Char('/')))
        return {};
    for (const QString& t : QDir(QStringLiteral(":/")).entryList(QDir::Dirs))
        if (t.compare(type, Qt::CaseInsensitive) == 0)
            for (const QString& n : QDir(QStringLiteral(":/") + t).entryList(QDir::Files))
                if (n.compare(name, Qt::CaseInsensitive) == 0)
                    return QStringLiteral(":/") + t + QLatin1Char('/') + n;
    return {};
}

} // namespace

bool Res_Load(const String& Type, const String& Name, QByteArray& Data)
{
    // Emptied first, so both failing returns leave no old bytes.
    Data.clear();
    const QString path = find(Type, Name);
    if (path.isEmpty())
        return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    Data = f.readAll();
    return true;
}

bool Res_Exists(const String& Type, const String& Name)
{
    return !find(Type, Name).isEmpty();
}
