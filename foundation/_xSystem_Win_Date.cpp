// Date-time texts and stopwatches over the local clock.
#include "_xSystem_Win_Services.h"

#include "Codepage.h"
#include "VCL_JpegTurbo.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iconv.h>

namespace {

// Days of a civil date counted from 1970-01-01 (proleptic Gregorian).
int64_t days_from_civil(int64_t y, int64_t m, int64_t d)
{
    // Years are counted from March so the leap day falls at the end: 1970-01-01 becomes year 1969,
    // era 4, day 306 of the year, and the result is 0.
    y -= m <= 2;
    // Subtracting 399 first makes the truncating division round down for negative years, which
    // keeps yoe within 0..399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Inverse of days_from_civil, over the same March-based years and 400-year eras of 146097 days.
void civil_from_days(int64_t z, int32_t& y, int32_t& m, int32_t& d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // The correction terms take out the leap days before dividing by 365, so the last day of a
    // leap year or of an era is not counted into the next year.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int32_t>(yoe + era * 400 + (m <= 2));
}

constexpr int64_t Unix_Epoch_Day = 25569; // TDateTime day number of 1970-01-01 (day 0 is 1899-12-30)
constexpr int64_t kMsPerDay = 86400000;

struct Parts
{
    int32_t y, m, d, h, n, s, ms;
};

bool valid(TDateTime t)
{
    // Accepts 0001-01-01 up to the end of 9999-12-31, which keeps the year within four digits; NaN
    // and infinities are refused.
    return std::isfinite(t) && t >= -693593.0 && t < 2958466.0;
}

// Splits a date into its fields; a value outside the valid range is replaced by the current time,
// so the text routines below return a present date for it, not an error.
Parts decode(TDateTime t)
{
    if (!valid(t))
        t = Sys_Now();
    // Below zero the fraction still counts forward from midnight, hence trunc and fabs: -1.25 is
    // 1899-12-29 06:00.
    double day = std::trunc(t);
    int64_t ms = std::llround(std::fabs(t - day) * kMsPerDay);
    // Rounding the last half millisecond would give a full day; it is held at 23:59:59.999 because
    // the day is already fixed.
    if (ms >= kMsPerDay)
        ms = kMsPerDay - 1;
    Parts p;
    civil_from_days(static_cast<int64_t>(day) - Unix_Epoch_Day, p.y, p.m, p.d);
    p.h = static_cast<int32_t>(ms / 3600000);
    p.n = static_cast<int32_t>(ms / 60000 % 60);
    p.s = static_cast<int32_t>(ms / 1000 % 60);
    p.ms = static_cast<int32_t>(ms % 1000);
    return p;
}

String two(int v)
{
    char b[16];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}

String four(int v)
{
    char b[16];
    std::snprintf(b, sizeof b, "%04d", v);
    return b;
}

bool g_timer_started = false;
TDateTime g_timer_then = 0; // the moment remembered by Sys_Timer_Ms mode 0

} // namespace

TDateTime Sys_Now()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    tm lt;
    localtime_r(&ts.tv_sec, &lt);
    double day =
        static_cast<double>(days_from_civil(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday) + Unix_Epoch_Day);
    double ms = (lt.tm_hour * 3600.0 + lt.tm_min * 60.0 + lt.tm_sec) * 1000.0 + ts.tv_nsec / 1000000;
    return day + ms / kMsPerDay;
}

TDateTime Sys_Date_Encode(int32_t Year, int32_t Month, int32_t Day)
{
    // No range check: the day is simply added, so 30 February 2023 comes out as 2 March.
    return static_cast<double>(days_from_civil(Year, Month, Day) + Unix_Epoch_Day);
}

double Sys_Date_Number(TDateTime DateTime)
{
    Parts p = decode(DateTime);
    // Digits in the order yyyymmddhhnnss: 2024-03-05 14:07:09 gives 20240305140709. A double holds
    // these 14 digits exactly; milliseconds are dropped.
    return ((((p.y * 100.0 + p.m) * 100.0 + p.d) * 100.0 + p.h) * 100.0 + p.n) * 100.0 + p.s;
}

String Sys_Date_Text_Short(const String& Separator, TDateTime DateTime)
{
    Parts p = decode(DateTime);
    return two(p.y % 100) + Separator + two(p.m) + Separator + two(p.d);
}

String Sys_Date_Text(const String& Separator, TDateTime DateTime)
{
    Parts p = decode(DateTime);
    return four(p.y) + Separator + two(p.m) + Separator + two(p.d);
}

String Sys_Time_Text(const String& Separator, TDateTime DateTime)
{
    Parts p = decode(DateTime);
    return two(p.h) + Separator + two(p.n) + Separator + two(p.s);
}

String Sys_Date_Time_Text(const String& Separator, TDateTime DateTime)
{
    // Replaced once here, so that both halves come from the same moment; otherwise each would read
    // the clock itself and could fall on either side of midnight.
    if (!valid(DateTime))
        DateTime = Sys_Now();
    return Sys_Date_Text(Separator, DateTime) + " " + Sys_Time_Text(Separator, DateTime);
}

String Sys_Jpeg_Date_Text(const String& FileName, uint8_t Mode)
{
    TJpegTInfo info;
    if (!Jpg_Read_Info(FileName, info, false) || !info.DateValid)
        return String();
    return Mode == 1 ? Sys_Date_Text(".", info.Date) : Sys_Date_Time_Text(".", info.Date);
}

// Mode 0 starts the timer, any other mode returns the milliseconds since then. Start is kept, so
// repeated readings measure from the same point, and the monotonic clock ignores changes of the
// system time.
float Sys_Perf_Timer(TPerfTimer& Timer, uint8_t Mode)
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    int64_t now = static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    if (Mode == 0) {
        Timer.Frequency = 1000000000;
        Timer.Start = now;
        return 0;
    }
    Timer.Stop = now;
    int64_t diff = Timer.Stop - Timer.Start;
    if (diff <= 0 || Timer.Frequency == 0)
        return 0;
    return static_cast<float>(static_cast<double>(diff) / static_cast<double>(Timer.Frequency) * 1000.0);
}

int32_t Sys_Timer_Ms_Between(TDateTime Then, TDateTime Now)
{
    // The difference taken as a time of day: whole days drop out, so the count wraps after 24 hours.
    double diff = Now - Then;
    // floor keeps the fraction positive when Now is the earlier time of day: 0.75 to 0.25 gives
    // 0.5, or 43200000 ms.
    double frac = diff - std::floor(diff);
    int64_t ms = std::llround(frac * kMsPerDay);
    // A fraction just below 1 can round to a full day; the remainder turns that into 0.
    return static_cast<int32_t>(ms % kMsPerDay);
}

int32_t Sys_Timer_Ms(uint8_t Mode)
{
    if (Mode == 0) {
        g_timer_then = Sys_Now();
        g_timer_started = true;
        return 0;
    }
    // Without an earlier mode 0 call the count begins now and comes out near 0; the flag stays
    // false, so the next call does the same.
    if (!g_timer_started)
        g_timer_then = Sys_Now();
    return Sys_Timer_Ms_Between(g_timer_then, Sys_Now());
}

float Sys_Stop_Watch(uint8_t Mode, TDateTime& Start)
{
    TDateTime now = Sys_Now();
    if (Mode == 0) {
        Start = now;
        return 0;
    }
    // Unlike Sys_Timer_Ms_Between this does not wrap after 24 hours, and a clock set back still
    // gives a positive count.
    return static_cast<float>(std::trunc(std::fabs(now - Start) * kMsPerDay));
}

String Str_Wide_To_Code_Page(const std::u16string& WideText, uint32_t CodePage)
{
    String utf8 = Utf16_To_Utf8(WideText);
    if (CodePage == 65001)
        return utf8;
    if (CodePage == 949)
        return Utf8_To_Cp949(utf8);
    String name = "CP" + std::to_string(CodePage);
    iconv_t cd = iconv_open((name + "//TRANSLIT").c_str(), "UTF-8");
    // For a code page iconv does not know, the caller gets the UTF-8 text back.
    if (cd == reinterpret_cast<iconv_t>(-1))
        return utf8;
    String out;
    char* in = utf8.data();
    size_t in_left = utf8.size();
    char buf[1024];
    while (in_left > 0) {
        char* o = buf;
        size_t o_left = sizeof buf;
        size_t r = iconv(cd, &in, &in_left, &o, &o_left);
        out.append(buf, sizeof buf - o_left);
        // E2BIG only means that buf is full: its content is already appended and the loop goes on
        // from where iconv stopped. After other errors, in points at the character that failed.
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            // A character the code page cannot hold becomes '?', as the platform's conversion does.
            out += '?';
            unsigned char c = static_cast<unsigned char>(*in);
            // The lead byte gives the length of the UTF-8 sequence, so the whole character is
            // skipped and yields one '?'.
            size_t skip = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            // A sequence cut off at the end must not take in_left below zero, as it is unsigned
            // and the loop would run on.
            skip = std::min(skip, in_left);
            in += skip;
            in_left -= skip;
        }
    }
    iconv_close(cd);
    return out;
}
