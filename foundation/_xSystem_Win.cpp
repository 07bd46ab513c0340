/*
 * Collects facts about the system, the browser, the program file and its folders, and keeps them
 * in process-wide records for the rest of the program. Sys_Win_Init fills Sys_Info first, because
 * the folder choice and the registry hive follow from the OS code, then creates the folders,
 * points the log there and registers the running instance. The registry helpers work on the hive
 * chosen in that step, so they belong after it. Forms are registered after it too, since it
 * empties their list. Sys_Win_Done frees the bitmap and gives up the instance counter.
 */
#include "_xSystem_Win.h"

#include "Forms.h"
#include "Graphics.h"
#include "Host.h"
#include "VCL_Debug.h"
#include "Version.h"
#include "_xSysUtils.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <netdb.h>
#include <sys/stat.h>
#include <unistd.h>

// OS stays 0 until Sys_Win_Init has run, and folder_generation relies on that to notice an early
// call.
TSysInfo Sys_Info;
TAppVersion App_Version;
TAppInstance App_Instance;
double Sys_Null_Date = 0;
// Owned here: Sys_Win_Init replaces it and Sys_Win_Done deletes it, so users must not keep the
// pointer across either call.
TBitmap* Sys_Measure_Bitmap = nullptr;

namespace {

constexpr const char* Brand = "Pelworth";
constexpr const char* Emulation_Key =
    "Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION";

// The version query of this platform: the generation the program is written for last.
constexpr uint32_t Fixed_Major = 10, Fixed_Minor = 0, Fixed_Build = 22631;

// Slots 0 to g_form_count - 1 are in use without gaps. The forms are not owned; each leaves the
// list when it is destroyed.
TForm* g_forms[App_Form_Slots] = {};
int g_form_count = 0;

struct LocalNow
{
    std::tm Tm{};
    int Ms = 0;
    double Days = 0; // days since 1899-12-30, local time
};

LocalNow local_now()
{
    using namespace std::chrono;
    auto t = system_clock::now();
    // Seconds, milliseconds and the day number all derive from this single reading, so they cannot
    // disagree around a change of second.
    auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
    std::time_t secs = static_cast<std::time_t>(ms / 1000);
    LocalNow n;
    localtime_r(&secs, &n.Tm);
    n.Ms = static_cast<int>(ms % 1000);
    // 25569 is the day number of 1970-01-01. tm_gmtoff comes from the localtime_r call above and
    // moves UTC to local time: noon UTC on that day at an offset of 32400 seconds gives 25569 +
    // 75600 / 86400 = 25569.875.
    n.Days = 25569.0 + (static_cast<double>(ms) / 1000.0 + static_cast<double>(n.Tm.tm_gmtoff)) / 86400.0;
    return n;
}

String date_time_text(const std::tm& tm)
{
    char buf[80];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

String with_slash(String s)
{
    // Folder texts here end in "/" so that callers can append names directly. An empty text
    // becomes "/".
    if (s.empty() || s.back() != '/')
        s += '/';
    return s;
}

String home_folder()
{
    const char* h = std::getenv("HOME");
    // A HOME that is unset, empty or relative is not used; the root folder stands in.
    return with_slash(h && *h == '/' ? h : "/");
}

bool protected_generation(uint8_t os)
{
    return os >= 9 && os <= 14;
}

// The generation the brand's folders follow: the start's (Sys_Win_Init), or before any start has run (a
// tool, a test program) the running system's. An unknown generation is no older one: their shared folder
// under /opt is the machine's, and whoever may write there (root) would fill it for every user.
uint8_t folder_generation()
{
    return Sys_Info.OS ? Sys_Info.OS : Sys_OS_Version();
}

String upper(String s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

String file_name_part(const String& path)
{
    // Both separators count, so registry value names and Windows-style paths work alike. A path
    // ending in a separator gives an empty name.
    size_t p = path.find_last_of("/\\");
    return p == String::npos ? path : path.substr(p + 1);
}

} // namespace

uint8_t Sys_OS_Code(uint32_t Major, uint32_t Minor, uint32_t Build)
{
    // Unknown versions give 0. This differs from Sys_OS_Code_Legacy, which answers 11 for what it
    // does not know and has a code of its own, 8, for 5.2.
    switch (Major) {
    case 3:
        return Minor == 51 ? 5 : 0;
    case 4:
        return Minor == 0 ? 5 : Minor == 10 ? 3 : Minor == 90 ? 4 : 0;
    case 5:
        return Minor == 0 ? 6 : Minor == 1 ? 7 : 0;
    case 6:
        return Minor == 0 ? 9 : Minor == 1 ? 11 : (Minor == 2 || Minor == 3) ? 12 : 0;
    case 10:
        // Both generations report major version 10, so only the build number separates them.
        return Build >= 22000 ? 14 : 13;
    default:
        return 0;
    }
}

uint8_t Sys_OS_Code_Legacy(TOSPlatform Platform, uint32_t Major, uint32_t Minor)
{
    switch (Platform) {
    case osWin32s:
        return 1;
    case osWin9x:
        if (Major == 4 && Minor == 0)
            return 2;
        if (Major == 4 && Minor == 10)
            return 3;
        if (Major == 4 && Minor == 90)
            return 4;
        return 11;
    case osWinNT:
        if (Major == 10 && Minor == 0)
            return 13;
        if (Major == 6 && (Minor == 2 || Minor == 3))
            return 12;
        if (Major == 6 && Minor == 1)
            return 11;
        if (Major == 6 && Minor == 0)
            return 9;
        if (Major == 5 && Minor == 2)
            return 8;
        if (Major == 5 && Minor == 1)
            return 7;
        if (Major == 5 && Minor == 0)
            return 6;
        // The exact pairs were handled above, so this takes all of the early NT versions; anything
        // still left, such as 6.4, gets 11.
        if (Major <= 4)
            return 5;
        return 11;
    default:
        return 11;
    }
}

uint8_t Sys_OS_Version()
{
    // Build 22631 is not below 22000, so the answer is 14.
    return Sys_OS_Code(Fixed_Major, Fixed_Minor, Fixed_Build);
}
uint8_t Sys_OS_Version_Legacy()
{
    // The legacy mapping takes no build number and therefore answers 13 for the same system.
    return Sys_OS_Code_Legacy(osWinNT, Fixed_Major, Fixed_Minor);
}

String Sys_OS_Name(uint8_t Code)
{
    // Indexed by the codes of the two mappings above. A new code needs its entry at the matching
    // position and a higher bound in the check below.
    static const char* names[] = {"Unknown", "",        "Win95", "Win98",   "WinME",
                                  "WinNT",   "Win2000", "WinXP", "Win2003", "WinVista",
                                  "Win2008", "Win7",    "Win8",  "Win10",   "Win11"};
    return Code <= 14 ? String(names[Code]) : String();
}

String Sys_OS_Real_Name()
{
    return Host_OS_Pretty_Name();
}

uint8_t Sys_IE_Code(const String& Version, const String& SvcVersion)
{
    int32_t major = 0;
    for (const String* text : {&Version, &SvcVersion}) {
        // SvcVersion comes second and overrides Version whenever it contains a dot: "9.11" with
        // "11.0" gives major 11. A text without a dot leaves the earlier result alone.
        size_t dot = text->find('.');
        if (dot != String::npos)
            major = Str_To_Int_Def(text->substr(0, dot), 0);
    }
    // Majors 6 to 10 become 1 to 5, everything newer is 6, and anything older or unreadable is 0.
    if (major >= 6 && major <= 10)
        return static_cast<uint8_t>(major - 5);
    return major >= 11 ? 6 : 0;
}

uint8_t Sys_IE_Version()
{
    TRegistry reg(HKEY_LOCAL_MACHINE);
    String version, svc;
    if (reg.OpenKeyReadOnly("Software\\Microsoft\\Internet Explorer")) {
        version = reg.ReadString("Version");
        svc = reg.ReadString("svcVersion");
    }
    // Without a registry entry the host's browser version takes its place, and through Sys_IE_Code
    // it also overrides Version.
    if (svc.empty())
        svc = Host_Browser_Version();
    return Sys_IE_Code(version, svc);
}

uint8_t Sys_IE_Emulation_Get(const String& ExeFileName)
{
    TRegistry reg(HKEY_CURRENT_USER);
    if (!reg.OpenKeyReadOnly(Emulation_Key))
        return 0;
    // The values are stored under the bare name of the executable, so copies in different folders
    // share one setting.
    auto v = reg.ReadInteger(file_name_part(ExeFileName));
    if (!v)
        return 0;
    // Only the thousands count, so variants of a mode map to the same code: 8000 and 8888 both
    // give 3.
    switch (*v / 1000) {
    case 7:
        return 2;
    case 8:
        return 3;
    case 9:
        return 4;
    case 10:
        return 5;
    case 11:
        return 6;
    default:
        return 0;
    }
}

bool Sys_IE_Emulation_Set(const String& ExeFileName, uint8_t Code)
{
    // Indexed by Code - 2. Each value divided by 1000 must lead Sys_IE_Emulation_Get back to the
    // same code, since that is how the write is confirmed.
    static const int32_t values[] = {7000, 8888, 9999, 10001, 11001};
    if (Code < 2 || Code > 6)
        return false;
    // A variant already stored for the same mode is kept and not overwritten.
    if (Sys_IE_Emulation_Get(ExeFileName) == Code)
        return true;
    TRegistry reg(HKEY_CURRENT_USER);
    if (reg.OpenKey(Emulation_Key, true))
        reg.WriteInteger(file_name_part(ExeFileName), values[Code - 2]);
    // The result of the write is not looked at; reading the value back decides, which also covers
    // a key that could not be opened.
    return Sys_IE_Emulation_Get(ExeFileName) == Code;
}

void Sys_IE_Writable_HKCU(HKEY& Hive, bool& Protected)
{
    Hive = HKEY_CURRENT_USER;
    Protected = false;
    // The browser frame library of the protected mode does not exist here; the embedded engine writes to
    // the current user's store directly.
    const bool frame_library_loaded = false;
    // Sys_Info.OS must be set by now, as Sys_Win_Init does before calling. Hive is the current
    // user's on both ways out; only Protected differs.
    if (!frame_library_loaded && (Sys_Info.OS < 9 || Sys_Info.OS > 13))
        return;
    Protected = true;
}

TDotNetVersion Sys_DotNet_Version()
{
    TDotNetVersion v;
    TRegistry reg(HKEY_LOCAL_MACHINE);
    auto has = [&](const char* key) { return reg.KeyExists(key); };
    // The tests run from the oldest version to the newest and each hit replaces the one before, so
    // the newest installed version remains. Their order must be kept.
    if (has("SOFTWARE\\Microsoft\\.NETFramework\\policy\\v1.0"))
        v = TDotNetVersion{1, 0, 0, 0};
    if (has("SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v1.1.4322"))
        v = TDotNetVersion{1, 1, 0, 0};
    if (has("SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v2.0.50727"))
        v = TDotNetVersion{2, 0, 0, 0};
    if (has("SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v3.0"))
        v = TDotNetVersion{3, 0, 0, 0};
    if (has("SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v3.5"))
        v = TDotNetVersion{3, 5, 0, 0};
    if (has("SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4")) {
        v = TDotNetVersion{4, 0, 0, 0};
        if (reg.OpenKeyReadOnly("SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full"))
            v.Release = reg.ReadInteger("Release").value_or(0);
        // A missing Release reads as 0 and leaves 4.0. 378389 means 4.5, the next two mean 4.5.1,
        // and every release above 379892, however new, is reported as 4.5.2.
        if (v.Release == 378389)
            v.Minor = 5;
        else if (v.Release == 378675 || v.Release == 378758)
            v.Minor = 5, v.Patch = 1;
        else if (v.Release > 379892)
            v.Minor = 5, v.Patch = 2;
    }
    return v;
}

String Sys_Local_IP()
{
    // The buffer is zeroed and gethostname gets one byte less, so the name is terminated even when
    // it is cut.
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0)
        return String();
    addrinfo hints{};
    // Restricting the lookup to IPv4 is what makes the cast to sockaddr_in below valid.
    hints.ai_family = AF_INET;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &list) != 0 || !list)
        return String();
    String last;
    for (addrinfo* a = list; a; a = a->ai_next) {
        char text[INET_ADDRSTRLEN] = {};
        auto* in = reinterpret_cast<sockaddr_in*>(a->ai_addr);
        // Later addresses replace earlier ones, so a machine with several reports the last in the
        // resolver's order.
        if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
            last = text;
    }
    ::freeaddrinfo(list);
    return last;
}

String Sys_CPU_Name()
{
    return Host_CPU_Model();
}

String Sys_RAM_Text()
{
    // The 32-bit memory status reports at most 4 GB - 1.
    uint64_t total = std::min<uint64_t>(Host_RAM_Bytes(), 0xFFFFFFFFull);
    // The shift rounds down and 1 is added back: the capped 0xFFFFFFFF gives 4095 + 1, so 4 GB and
    // anything larger read "4096MB". An exact 2 GB reads "2049MB".
    return std::to_string((total >> 20) + 1) + "MB";
}

String Sys_Computer_Name()
{
    char host[256] = {};
    if (::gethostname(host, 255) != 0)
        return String();
    return String(host);
}

int Sys_Screen_Bits()
{
    return Host_Screen_Bits();
}

String Sys_Time_Stamp()
{
    LocalNow n = local_now();
    char buf[80];
    // Month, day and time without a year, such as "0314_150926", so stamps can repeat from year to
    // year and do not sort across them.
    std::snprintf(buf, sizeof buf, "%02d%02d_%02d%02d%02d", n.Tm.tm_mon + 1, n.Tm.tm_mday, n.Tm.tm_hour,
                  n.Tm.tm_min, n.Tm.tm_sec);
    return buf;
}

String Sys_Clock_Text()
{
    LocalNow n = local_now();
    char buf[80];
    // The last part is hundredths of a second: 987 ms shows as 98.
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d %02d", n.Tm.tm_hour, n.Tm.tm_min, n.Tm.tm_sec, n.Ms / 10);
    return buf;
}

String App_Module_Path()
{
    return Ver_Module_Path();
}

uint8_t App_Exe_Kind(const String& FileName)
{
    // Taking off the folder first keeps a dot in a folder name from being read as the extension.
    String name = file_name_part(FileName);
    size_t dot = name.rfind('.');
    String ext = dot == String::npos ? String() : upper(name.substr(dot));
    // A substring test in upper case, so an extension that merely contains EXE, such as ".exe_",
    // counts as well.
    if (ext.find("EXE") != String::npos)
        return 1;
    if (ext.find("OCX") != String::npos)
        return 2;
    return 0;
}

void App_Version_Read(const String& FileName, TAppVersion& Version)
{
    Version = TAppVersion{};
    LocalNow n = local_now();
    // Filled before the version is read, so ReadTime and DateText are set even when the file has
    // no readable version and Valid stays false.
    Version.ReadTime = n.Days;
    Version.DateText = date_time_text(n.Tm);
    TVersionWords w;
    if (!Ver_Read_File(FileName, w))
        return;
    Version.Major = w.Major;
    Version.Minor = w.Minor;
    Version.Release = w.Release;
    Version.Build = w.Build;
    const String s =
        std::to_string(w.Major) + "." + std::to_string(w.Minor) + "." + std::to_string(w.Release);
    Version.ShortText = s;
    Version.BuildText = std::to_string(w.Build);
    Version.FullText = s + "." + Version.BuildText;
    Version.VersionText = "Ver " + s + " Build " + Version.BuildText;
    struct stat st
    {
    };
    // The file's modification time replaces the current time in DateText. If stat fails, the
    // current time stays and the version still counts as valid.
    if (::stat(FileName.c_str(), &st) == 0) {
        std::tm tm{};
        localtime_r(&st.st_mtime, &tm);
        Version.DateText = date_time_text(tm);
    }
    Version.Valid = true;
}

String Sys_Special_Folder(uint8_t Kind)
{
    // Each known kind gives a folder ending in "/"; an unknown kind gives an empty text, which a
    // caller must not use as a prefix.
    switch (Kind) {
    case 0:
        return "/usr/";
    case 1:
        return "/usr/lib/";
    case 2:
        return "/opt/";
    case 3:
        return with_slash(Host_Temp_Folder());
    case 4: {
        String d = Host_Desktop_Folder();
        return d.empty() ? home_folder() : with_slash(d);
    }
    case 5: {
        String d = Host_Documents_Folder();
        return d.empty() ? home_folder() : with_slash(d);
    }
    case 6: {
        String p = App_Module_Path();
        size_t s = p.rfind('/');
        return s == String::npos ? String("./") : p.substr(0, s + 1);
    }
    case 7:
        // Kinds 7 and 8 are per-user folders for codes 9 to 14 and the shared kind 2 folder
        // otherwise. They work before Sys_Win_Init too, because folder_generation then asks the
        // system itself.
        return protected_generation(folder_generation()) ? with_slash(Host_Data_Home())
                                                         : Sys_Special_Folder(2);
    case 8:
        return protected_generation(folder_generation()) ? with_slash(Host_State_Home())
                                                         : Sys_Special_Folder(2);
    default:
        return String();
    }
}

bool Sys_Reg_Value_Exists(const String& Key, const String& Name)
{
    TRegistry reg(Sys_Info.Registry_Hive);
    if (!reg.OpenKeyReadOnly(Key))
        return false;
    for (const String& n : reg.GetValueNames())
        if (upper(n) == upper(Name)) {
            // Trimming drops every control character and blank.
            for (unsigned char c : reg.ReadString(n))
                if (c > ' ')
                    return true;
            return false;
        }
    return false;
}

String Sys_Reg_Read(const String& Key, const String& Name)
{
    TRegistry reg(Sys_Info.Registry_Hive);
    // A key that cannot be opened gives an empty text, which the caller cannot tell from an empty
    // value.
    if (!reg.OpenKey(Key, true))
        return String();
    return reg.ReadString(Name);
}

bool Sys_Reg_Write(const String& Key, const String& Name, const String& Text)
{
    TRegistry reg(Sys_Info.Registry_Hive);
    return reg.OpenKey(Key, true) && reg.WriteString(Name, Text);
}

int32_t App_Instance_Register(HWND Window)
{
    // Removing the separators keeps copies in different folders apart, as the drive-and-path name did.
    const String name = Shm_Counter_Name(App_Module_Path());
    int32_t count = App_Instance.Counter.Register(name, Window);
    // Copies of the counter's state, taken after Register. App_Instance_Release resets Handle and
    // View but leaves Name as it is.
    App_Instance.Handle = App_Instance.Counter.Handle();
    App_Instance.Name = App_Instance.Counter.Name();
    App_Instance.View = App_Instance.Counter.View();
    return count;
}

int32_t App_Instance_Count()
{
    return App_Instance.Counter.Count();
}

void App_Instance_Release()
{
    App_Instance.Counter.Release();
    App_Instance.Handle = -1;
    App_Instance.View = nullptr;
}

void App_Form_Register(TForm* Form)
{
    // One slot is always left unused, and a form beyond the limit is ignored without notice.
    // Nothing checks for duplicates: a form registered twice takes two slots, and both go when it
    // is destroyed.
    if (!Form || g_form_count >= App_Form_Slots - 1)
        return;
    g_forms[g_form_count++] = Form;
    // The signal comes from the QObject destructor, when the TForm part is already gone, so the
    // pointer is only compared and never followed.
    QObject::connect(Form, &QObject::destroyed, [Form] {
        TForm** end = g_forms + g_form_count;
        // The remaining forms close up in their old order: A, B, C without B becomes A, C with the
        // third slot null. If the list was reset in the meantime, the range is empty and nothing
        // happens.
        TForm** kept = std::remove(g_forms, end, Form);
        std::fill(kept, end, nullptr);
        g_form_count = int(kept - g_forms);
    });
}
int App_Form_Count()
{
    return g_form_count;
}
TForm* App_Form(int Index)
{
    // Indexes shift down when an earlier form is destroyed, so a loop that closes forms should run
    // from the last to the first.
    return Index >= 0 && Index < g_form_count ? g_forms[Index] : nullptr;
}

void Sys_Win_Init(HWND AppWindow)
{
    Sys_Info = TSysInfo{};
    // Set before anything else because the folder kinds 7 and 8 and Sys_IE_Writable_HKCU depend on
    // it.
    Sys_Info.OS = Sys_OS_Version();
    Sys_Info.IE = Sys_IE_Version();
    Sys_Info.IE_Protected = false;
    Sys_Info.DotNet = Sys_DotNet_Version();

    const String module = App_Module_Path();
    size_t s = module.rfind('/');
    Sys_Info.Exe_Folder = s == String::npos ? String("./") : module.substr(0, s + 1);
    Sys_Info.Exe_Name = file_name_part(module);
    Sys_Info.Exe_Kind = App_Exe_Kind(module);

    // These are the values for generations outside 9 to 14: shared folders and the machine's hive.
    // The block below replaces them for the others.
    Sys_Info.Path_Root = Sys_Special_Folder(2) + Brand + "/";
    Sys_Info.Path_Common = Sys_Info.Path_Root + "Common/";
    Sys_Info.Path_User = Sys_Special_Folder(8) + Brand + "/";
    Sys_Info.Registry_Hive = HKEY_LOCAL_MACHINE;
    Sys_Info.Registry = String("\\Software\\") + Brand + "\\";
    if (protected_generation(Sys_Info.OS)) {
        Sys_IE_Writable_HKCU(Sys_Info.Registry_Hive, Sys_Info.IE_Protected);
        Sys_Info.Registry = String("\\Software\\AppDataLow\\") + Brand + "\\";
        Sys_Info.Path_Root = Sys_Special_Folder(7) + Brand + "/";
        // Built from Path_Root, so it has to be set again once the root has changed.
        Sys_Info.Path_Common = Sys_Info.Path_Root + "Common/";
        Sys_Info.Path_User = Sys_Special_Folder(8) + Brand + "/";
    }
    std::error_code ec;
    // The error_code overload keeps a failure from throwing; ec is not examined, so the start goes
    // on even if a folder could not be created.
    for (const String* p : {&Sys_Info.Path_Root, &Sys_Info.Path_Common, &Sys_Info.Path_User})
        std::filesystem::create_directories(*p, ec);
    // Whatever logs before the main window opens its log (the upload client, say) writes into the program's
    // folder, never into whichever folder the program was started from.
    Log_Set_Default_Folder(Sys_Info.Path_Root);

    // Deleting the old bitmap first lets a second start run without a leak; on the first start the
    // pointer is null and delete does nothing.
    delete Sys_Measure_Bitmap;
    Sys_Measure_Bitmap = new TBitmap();
    Sys_Measure_Bitmap->SetPixelFormat(pf32bit);
    Sys_Measure_Bitmap->SetSize(10, 10);

    App_Instance_Register(AppWindow);
    App_Version_Read(module, App_Version);

    // Gives 25619, on the same scale as LocalNow::Days.
    Sys_Null_Date = 25569.0 + 50.0; // 1970-01-01 plus 50 days
    // Forms registered before this point are forgotten.
    std::fill(std::begin(g_forms), std::end(g_forms), nullptr);
    g_form_count = 0;
}

void Sys_Win_Done()
{
    delete Sys_Measure_Bitmap;
    // Nulling the pointer makes a second call, or a later Sys_Win_Init, harmless for the bitmap.
    Sys_Measure_Bitmap = nullptr;
    App_Instance_Release();
    // The slots keep their pointers, but App_Form answers null for any index from the count
    // upwards, so they can no longer be reached.
    g_form_count = 0;
}
