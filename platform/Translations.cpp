/*
 * Loads the Qt catalogue for a language index and installs it, keeping the translator in g_qtbase
 * because Qt holds only a pointer to it.
 */
#include "Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace {

std::unique_ptr<QTranslator> g_qtbase;

} // namespace

bool Qt_Translation_Apply(uint8_t Language)
{
    static const char* const locales[5] = {nullptr, "zh_CN", "zh_TW", "ja", "ko"};
    if (!QCoreApplication::instance())
        return false;
    // Removed before the checks below, so English or a failed load leaves no earlier language in
    // force.
    if (g_qtbase) {
        QCoreApplication::removeTranslator(g_qtbase.get());
        g_qtbase.reset();
    }
    if (Language > 4 || !locales[Language])
        return false;
    auto t = std::make_unique<QTranslator>();
    if (!t->load(QStringLiteral("qtbase_") + QLatin1String(locales[Language]),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    QCoreApplication::installTranslator(t.get());
    g_qtbase = std::move(t);
    return true;
}
