/*
 * Answers questions about files with plain values and no exceptions. A write time read by
 * GetFileStat can go on to LocalDateTimeOf or DosDateTimeOf, which both pass through local_tm and
 * so follow the machine's time zone. The two listings share list_visible and differ only in the
 * kind check they hand it.
 */
#include "FileInfo.h"

#include "Codepage.h"

#include <QString>

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

bool GetFileStat(const String& path, FileStat& out)
{
    // Reset first, so a failed call leaves Exists false and nothing of an earlier file.
    out = FileStat{};
    if (path.empty())
        return false;
    // stat() gives size and time in one call; std::filesystem's status would need three.
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) != 0)
        return false;
    out.Exists = true;
    out.IsDir = S_ISDIR(st.st_mode);
    out.IsRegular = S_ISREG(st.st_mode);
    out.Size = out.IsDir ? 0 : static_cast<int64_t>(st.st_size);
    out.WriteSec = static_cast<int64_t>(st.st_mtim.tv_sec);
    out.WriteNsec = static_cast<int32_t>(st.st_mtim.tv_nsec);
    return true;
}

namespace {

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d)
{
    // January and February count with the year before, which puts the leap day last. 1970-01-01
    // becomes year 1969: era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 is
    // 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool local_tm(int64_t sec, std::tm& tm)
{
    const std::time_t t = static_cast<std::time_t>(sec);
    return localtime_r(&t, &tm) != nullptr;
}

constexpr int64_t kDaysTo1970 = 25569; // 1899-12-30 .. 1970-01-01

} // namespace

double LocalDateTimeOf(int64_t sec, int32_t nsec)
{
    std::tm tm{};
    if (!local_tm(sec, tm))
        return 0;
    // Noon on 1970-01-02 local time gives 1 + 25569 days and a fraction of 0.5, so 25570.5.
    const int64_t days = days_from_civil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) + kDaysTo1970;
    const double day_sec = tm.tm_hour * 3600.0 + tm.tm_min * 60.0 + tm.tm_sec + nsec / 1e9;
    return static_cast<double>(days) + day_sec / 86400.0;
}

int32_t DosDateTimeOf(int64_t sec)
{
    std::tm tm{};
    if (!local_tm(sec, tm))
        return 0;
    const int year = tm.tm_year + 1900;
    // The year has seven bits: 1980 + 127 is 2107. Month and day are at least 1, so 0 is never a
    // real moment.
    if (year < 1980 || year > 2107)
        return 0;
    const uint32_t date = (static_cast<uint32_t>(year - 1980) << 9) |
                          (static_cast<uint32_t>(tm.tm_mon + 1) << 5) | static_cast<uint32_t>(tm.tm_mday);
    const uint32_t time = (static_cast<uint32_t>(tm.tm_hour) << 11) |
                          (static_cast<uint32_t>(tm.tm_min) << 5) | static_cast<uint32_t>(tm.tm_sec / 2);
    // From 2044 on the year sets the top bit and the result is negative; order such values as
    // unsigned.
    return static_cast<int32_t>((date << 16) | time);
}

namespace {

// The names of a folder's entries that are not hidden and pass the kind check, by their bytes.
template <typename KindCheck>
bool list_visible(const String& folder, std::vector<String>& names, KindCheck is_kind)
{
    names.clear();
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec)
        return false;
    // Only a failure to open the folder returns false. An error while stepping ends the loop and
    // keeps the names read so far, in the directory's own order.
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            break;
        const String name = it->path().filename().string();
        if (name.empty() || name[0] == '.')
            continue;
        // A separate error code: an entry whose kind cannot be read is skipped without disturbing
        // ec, which steers the loop.
        std::error_code ec2;
        if (!is_kind(*it, ec2) || ec2)
            continue;
        names.push_back(name);
    }
    return true;
}

} // namespace

bool ListVisibleFiles(const String& folder, std::vector<String>& names)
{
    return list_visible(folder, names, [](const fs::directory_entry& e, std::error_code& ec) {
        return e.is_regular_file(ec);
    });
}

bool ListVisibleFolders(const String& folder, std::vector<String>& names)
{
    return list_visible(folder, names,
                        [](const fs::directory_entry& e, std::error_code& ec) { return e.is_directory(ec); });
}

String File_Name_Display(const String& name)
{
    // Bytes that are not UTF-8 turn into U+FFFD, so only a valid name encodes back to itself. The
    // code page 949 attempt below is tested by the same round trip.
    const QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    if (text.toUtf8().toStdString() == name)
        return name;
    const String korean = Cp949_To_Utf8(name);
    if (Utf8_To_Cp949(korean) == name)
        return korean;
    return text.toStdString();
}
