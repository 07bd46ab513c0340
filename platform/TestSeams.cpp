/*
 * Holds the test settings and, in builds with QN_TEST_SEAMS, fills them from the environment. A
 * variable that is unset, empty or unusable leaves its setting unchanged.
 */
#include "TestSeams.h"

#include "FileDialog.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <memory>

int Dialog_Auto_Close_Ms = -1;
long Http_Time_Limit_Ms = 0;

#if QN_TEST_SEAMS

namespace {

// A whole number of milliseconds below an hour; -1 for anything else.
long env_ms(const char* name)
{
    const char* v = std::getenv(name);
    if (!v || !*v)
        return -1;
    char* end = nullptr;
    const long ms = std::strtol(v, &end, 10);
    // The whole text must be a number: "250" is accepted, "250ms" gives -1.
    return (end && *end == 0 && ms >= 0 && ms < 3600000) ? ms : -1;
}

} // namespace

void Test_Seams_From_Environment()
{
    if (const long ms = env_ms("QN_DIALOG_AUTOCLOSE_MS"); ms >= 0)
        Dialog_Auto_Close_Ms = int(ms);
    // Zero is refused here because it already means no override.
    if (const long ms = env_ms("QN_HTTP_TIMEOUT_MS"); ms > 0)
        Http_Time_Limit_Ms = ms;
    if (const char* env = std::getenv("QN_FILE_DIALOG_ANSWER"); env && *env) {
        auto answers = std::make_shared<QStringList>(QString::fromUtf8(env).split('|'));
        // Shared, so copies of the callback advance one common position. With "a|b" the answers
        // run a, b, b.
        auto next = std::make_shared<int>(0);
        File_Dialog_Answer = [answers, next](TFileDialog&) {
            return (*answers)[std::min((*next)++, int(answers->size()) - 1)].toStdString();
        };
    }
}

bool Test_Seams_Built()
{
    return true;
}

#else

void Test_Seams_From_Environment() {}

bool Test_Seams_Built()
{
    return false;
}

#endif
