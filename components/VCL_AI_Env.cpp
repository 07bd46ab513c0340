/*
 * Surveys the machine, sets up the engine defaults from the result, and starts, tracks and ends
 * helper processes. AI_Env_Init sweeps the servers left by dead runs and then creates the shared
 * AI_Env, whose constructor calls AI_Survey before it derives flags, folders and addresses. The
 * survey reads text from the proc and sys trees and, for an NVIDIA adapter, runs a tool through
 * Sys_Run_Capture. A server reported to Server_Started is kept in a list in memory and in a record
 * on disk, so that either AI_Env_Done or the next start can end it. Install_Problem and
 * Install_Ran, also held in AI_Env, decide what the failure box says.
 */
#include "VCL_AI_Env.h"

#include "VCL_AI_Text.h"

#include "Codepage.h"
#include "MessageBox.h"
#include "Net_Settings.h"
#include "Process.h"
#include "Resources.h"
#include "VCL_WinHttp.h"
#include "_xSystem_Win.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

// Stands at global scope because Q_INIT_RESOURCE declares an external function and does not work
// inside a namespace. The constructor calls it before it loads the bundled workflow.
static void AI_Workflow_Resources_Init()
{
    Q_INIT_RESOURCE(VCL_AI_Workflows);
}

namespace VCL_AI_Env {

TAI_Env* AI_Env = nullptr;
TAI_Exec_Event OnAI_Exec;

namespace {
constexpr const char* Default_Resource_Server = "https://resource.pelworth.example";
// This path and the next are appended to the server address as they are, so the address must not
// end in a slash.
constexpr const char* Manifest_Path = "/vodudi/resource/ai_2025.09.10.txt";
constexpr const char* Workflow_Path = "/vodudi/resource/Txt2Img_flux1_krea_dev.json";
// 1000 MiB in bytes. Dividing bytes by it gives processor memory in the same unit as adapter
// memory, which is MiB divided by 1000.
constexpr int64_t Memory_Unit = 1048576000;
// Longest time a survey tool may take before it is ended, and most output kept from it.
constexpr int Capture_Limit_Ms = 15000;
constexpr size_t Capture_Max_Bytes = 1 << 20;

// Reads up to limit bytes and then shrinks the string to what came. The size is not asked for
// first, because files under /proc report a size of 0. A file that cannot be opened gives an empty
// string, the same as an empty file.
String Read_Text(const std::filesystem::path& p, size_t limit = 1 << 20)
{
    std::ifstream f(p, std::ios::binary);
    if (!f)
        return String();
    String s(limit, '\0');
    f.read(s.data(), std::streamsize(limit));
    s.resize(size_t(f.gcount()));
    return s;
}

// Value of the digits at the start of the trimmed text: "16318764 kB" gives 16318764, and text
// without a leading digit gives 0.
int64_t Leading_Number(const String& text)
{
    String t = AI_Trim(text);
    int64_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9')
            break;
        // Stops before a further digit could overflow: v is at most 2^50 when it is multiplied by
        // ten.
        if (v > (int64_t(1) << 50))
            break;
        v = v * 10 + (c - '0');
    }
    return v;
}

// "MemTotal:  16318764 kB" and the like, in bytes; -1 when the key is missing.
int64_t Meminfo_Bytes(const String& meminfo, const char* key)
{
    std::istringstream in(meminfo);
    String line;
    // The colon makes the whole key match, so a longer key that merely starts with the same
    // letters is not taken.
    const String want = String(key) + ":";
    while (std::getline(in, line))
        if (line.compare(0, want.size(), want) == 0)
            return Leading_Number(line.substr(want.size())) * 1024;
    return -1;
}

void Read_CPU(TAI_CPU& cpu, const std::filesystem::path& root)
{
    std::istringstream in(Read_Text(root / "proc/cpuinfo"));
    String line;
    while (std::getline(in, line)) {
        // The first processor entry with a non-blank model name wins. Without one the name stays
        // "Unknown".
        if (line.compare(0, 10, "model name") == 0) {
            size_t colon = line.find(':');
            if (colon != String::npos && !AI_Trim(line.substr(colon + 1)).empty()) {
                cpu.Name = AI_Trim(line.substr(colon + 1));
                break;
            }
        }
    }
    const String meminfo = Read_Text(root / "proc/meminfo");
    int64_t total = Meminfo_Bytes(meminfo, "MemTotal");
    int64_t avail = Meminfo_Bytes(meminfo, "MemAvailable");
    // Both figures are set or neither, so a missing key leaves both at 0. A MemTotal of 16318764
    // kB is 16710414336 bytes, which the whole-number division turns into 15.
    if (total >= 0 && avail >= 0) {
        cpu.Mem_Total = total / Memory_Unit;
        cpu.Mem_Avail = avail / Memory_Unit;
    }
}

// Adapter names as the system lists them: the vendor's name and the PCI device id, upper-cased, in card
// order. Connector entries ("card0-HDMI-A-1") are no adapters.
std::vector<String> Adapter_Names(const std::filesystem::path& root)
{
    std::vector<std::pair<int, String>> cards;
    std::error_code ec;
    // With the error code given, a folder that cannot be opened yields no entries instead of an
    // exception, and the survey goes on with no adapter.
    for (const auto& e : std::filesystem::directory_iterator(root / "sys/class/drm", ec)) {
        const String name = e.path().filename().string();
        // Accepts "card" followed by one to five digits. The length limit keeps the number within
        // the range of atoi below.
        if (name.size() < 5 || name.compare(0, 4, "card") != 0 ||
            !std::all_of(name.begin() + 4, name.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
            name.size() > 9)
            continue;
        const String vendor = AI_Upper(AI_Trim(Read_Text(e.path() / "device/vendor", 64)));
        const String device = AI_Upper(AI_Trim(Read_Text(e.path() / "device/device", 64)));
        String maker = vendor == "0X10DE"   ? "NVIDIA"
                       : vendor == "0X1002" ? "AMD"
                       : vendor == "0X8086" ? "INTEL"
                                            : "";
        if (maker.empty())
            maker = vendor.empty() ? "UNKNOWN" : vendor;
        cards.push_back({std::atoi(name.c_str() + 4), AI_Trim(maker + " " + device)});
    }
    // Sorts by the card number rather than the text, so card2 comes before card10.
    std::sort(cards.begin(), cards.end());
    std::vector<String> names;
    for (auto& c : cards)
        names.push_back(c.second);
    return names;
}

// Leaves the memory figures at 0 when the tool is missing or its output does not parse. A reported
// total of 24564 MiB becomes 24.
void Read_Nvidia(TAI_GPU& gpu)
{
    const String smi = Sys_Find_On_Path("nvidia-smi");
    if (smi.empty())
        return;
    const String out = Sys_Run_Capture(
        {smi, "--query-gpu=name,memory.total,memory.used,memory.free", "--format=csv,noheader,nounits"});
    int64_t total = 0, free_mem = 0;
    if (AI_Parse_Nvidia(out, total, free_mem)) {
        gpu.Mem_Total = total / 1000;
        gpu.Mem_Free = free_mem / 1000;
    }
}

bool Name_Has(const String& name, std::initializer_list<const char*> words)
{
    for (const char* w : words)
        if (name.find(w) != String::npos)
            return true;
    return false;
}
} // namespace

// The thresholds are in whole units of 1000 MiB after rounding down: 6144 MiB counts as 6 and
// gives 7, 8188 MiB counts as 8 and gives 15. Having no adapter (-1) or an unknown memory size (0)
// falls in the lowest class.
uint8_t AI_RemBG_Flags(int64_t Mem_Total)
{
    if (Mem_Total < 6)
        return 3;
    return Mem_Total < 8 ? 7 : 15;
}

uint8_t AI_LLM_Flags(int64_t Mem_Total)
{
    return Mem_Total < 6 ? 2 : 10;
}

// Takes the second and fourth fields by finding three commas; the third, used memory, is skipped.
// From "X, 24564, 1000, 23564" it gets 24564 and 23564. With several adapters the output has more
// lines, but the number after the third comma ends at the line break, so only the first record
// counts.
bool AI_Parse_Nvidia(const String& Output, int64_t& Total, int64_t& Free)
{
    Total = Free = 0;
    const String t = AI_Trim(Output);
    size_t c1 = t.find(',');
    // A failed search is passed on as npos, so testing c3 alone covers every missing comma.
    size_t c2 = c1 == String::npos ? c1 : t.find(',', c1 + 1);
    size_t c3 = c2 == String::npos ? c2 : t.find(',', c2 + 1);
    if (c3 == String::npos)
        return false;
    Total = Leading_Number(t.substr(c1 + 1, c2 - c1 - 1));
    Free = Leading_Number(t.substr(c3 + 1));
    return true;
}

void AI_Survey(TAI_Env_Info& Info, const TAI_Survey_Source& Source)
{
    const std::filesystem::path root(Source.Root.empty() ? String("/") : Source.Root);
    Info.CPU = TAI_CPU();
    Read_CPU(Info.CPU, root);

    Info.GPUs = TAI_GPUs();
    const std::vector<String> names = Adapter_Names(root);
    auto add = [&](const String& name, uint8_t vendor) {
        // Adapters beyond the third slot are dropped.
        if (Info.GPUs.Count >= AI_GPU_Slots)
            return;
        TAI_GPU& g = Info.GPUs.GPU[Info.GPUs.Count++];
        g.Name = name;
        g.Vendor = vendor;
        if (vendor == gvNVIDIA)
            Read_Nvidia(g);
    };
    // The passes run by vendor, so NVIDIA adapters fill the first slots, then AMD, then Intel,
    // each group in card order. Slot 0 becomes the chosen adapter, so an NVIDIA card is preferred
    // even when it is listed last. A name that matches no pass takes no slot.
    for (const String& n : names)
        if (Name_Has(n, {"NVIDIA"}))
            add(n, gvNVIDIA);
    for (const String& n : names)
        if (Name_Has(n, {"AMD", "RADEON", "RX", "VEGA"}))
            add(n, gvAMD);
    for (const String& n : names)
        if (Name_Has(n, {"INTEL"}))
            add(n, gvIntel);
    // Every NVIDIA slot gets the first record of the query.
    for (int i = 1; i < Info.GPUs.Count; ++i)
        if (Info.GPUs.GPU[i].Vendor == gvNVIDIA && Info.GPUs.GPU[0].Vendor == gvNVIDIA) {
            Info.GPUs.GPU[i].Mem_Total = Info.GPUs.GPU[0].Mem_Total;
            Info.GPUs.GPU[i].Mem_Free = Info.GPUs.GPU[0].Mem_Free;
        }

    Info.GPU = TAI_GPU();
    if (Info.GPUs.Count >= 1) {
        // A copy, not a reference: Present is set here only, and later changes to the slot do not
        // reach it.
        Info.GPU = Info.GPUs.GPU[0];
        Info.GPU.Present = 1;
    }
}

TAI_Env::TAI_Env(const TAI_Survey_Source& Source, const String& AI_Folder)
    : m_http(std::make_unique<VCL_WinHttp::TWinHttp>())
{
    AI_Survey(Info, Source);
    TAI_Engines& e = Info.Engines;
    const String server = Net_Setting("AIResourceServer", Default_Resource_Server);
    e.Manifest_URL = server + Manifest_Path;
    e.Folder = AI_Folder;
    if (e.Folder.empty())
        e.Folder = (Sys_Info.Path_User.empty() ? Sys_Special_Folder(8) : Sys_Info.Path_User) + "AI/";
    // The engine folders below are made by plain concatenation, so the slash must be there.
    if (e.Folder.back() != '/')
        e.Folder += '/';
    // Only NVIDIA adapters get a memory figure, so AMD and Intel adapters pass 0 here and end up
    // with the same flags as no adapter.
    const int64_t mem = Info.GPU.Present ? Info.GPU.Mem_Total : -1;
    e.RemBG.Folder = e.Folder + "RemBG/";
    e.RemBG.Models = e.Folder + "models/";
    e.RemBG.Flags = AI_RemBG_Flags(mem);
    e.LLM.Remote = 0;
    e.LLM.URL_Local = "http://127.0.0.1:8080";
    e.LLM.URL_Remote = Net_Setting("AILLMRemote", "");
    e.LLM.URL_Chat = "/v1/chat/completions";
    e.LLM.URL_Health = "/health";
    e.LLM.Flags = AI_LLM_Flags(mem);
    e.LLM.Folder_CPU = e.Folder + "llm-cpu/";
    e.LLM.Folder_CUDA = e.Folder + "llm-cuda/";
    e.LLM.Folder_Models = e.Folder + "models/";
    e.Txt2Img.URL_Server = Net_Setting("AITxt2ImgServer", "");
    e.Txt2Img.URL_Json = server + Workflow_Path;
    AI_Workflow_Resources_Init();
    QByteArray wf;
    // If the bundled workflow cannot be loaded, Workflow stays empty and construction goes on.
    if (Res_Load("BINARY", "Txt2Img_flux1_krea_dev.json", wf))
        e.Txt2Img.Workflow.SetText(wf.toStdString());
    // Returns -1 when the query fails, so that a failure can be told from a full disk, which gives
    // 0.
    Disk_Free = [](const String& path) {
        std::error_code ec;
        auto s = std::filesystem::space(path, ec);
        return ec ? int64_t(-1) : int64_t(s.available);
    };
}

// Defined here, where TWinHttp is a complete type. The header only declares that class, and
// unique_ptr needs the full type to delete it.
TAI_Env::~TAI_Env() = default;

bool TAI_Env::Stop_Server()
{
    TAI_LLM& llm = Info.Engines.LLM;
    if (llm.Remote == 1)
        return true;
    // The kill is followed by a wait, which reaps the child, and only then are the record and the
    // held pid cleared. The pid stays in m_started, where Stop_Started_Servers checks it again
    // before sending a signal.
    if (llm.Server_Pid > 0) {
        ::kill(llm.Server_Pid, SIGKILL);
        int status = 0;
        ::waitpid(llm.Server_Pid, &status, 0);
        AI_Server_Unrecord(llm.Server_Pid);
        llm.Server_Pid = 0;
    }
    return true;
}

void TAI_Env::Server_Started(pid_t Pid)
{
    // Zero and negative values must not get into the list, because kill would take them as process
    // groups.
    if (Pid <= 0)
        return;
    m_started.push_back(Pid);
    AI_Server_Record(Pid);
}

bool TAI_Env::Stop_Started_Servers()
{
    bool any = false;
    std::vector<pid_t> servers;
    for (const ProcessEntry& p : Process_List_Own())
        if (AI_Upper(p.ExeName) == "LLAMA-SERVER")
            servers.push_back(p.Pid);
    // The list is emptied before the loop, so a second call finds nothing to do.
    for (const pid_t pid : std::exchange(m_started, {})) {
        int code = 0;
        // Only a child of ours that still runs under the server's name: one that ended was reaped, and its
        // number may belong to another program now.
        if (std::find(servers.begin(), servers.end(), pid) != servers.end() && Process_Running(pid, code)) {
            if (::kill(pid, SIGKILL) == 0)
                any = true;
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
        // The record is dropped also for a pid that was skipped above.
        AI_Server_Unrecord(pid);
    }
    return any;
}

bool TAI_Env::Kill_Processes(const String& Name)
{
    bool any = false;
    const String want = AI_Upper(Name);
    // Goes on after a match, so several processes of the same name are each ended.
    for (const ProcessEntry& p : Process_List_Own())
        if (AI_Upper(p.ExeName) == want && Process_Kill(p.Pid))
            any = true;
    return any;
}

TStringList* TAI_Env::Engine_List(int Engine)
{
    switch (Engine) {
    case aeRemBG:
        return &Info.Engines.RemBG.Pkgs;
    case aeLLM:
        return &Info.Engines.LLM.Pkgs;
    case aeTxt2Img:
        return &Info.Engines.Txt2Img.Pkgs;
    default:
        return nullptr;
    }
}

String AI_Http_Failure(const VCL_WinHttp::TWinHttp& Http)
{
    const long status = Http.Last_Status();
    // An error status comes first, since it tells the user more than the error text; a status of 0
    // falls through. The tests below look for wording in Last_Error, so a change of that wording
    // in the HTTP class would turn these cases into the general "no answer" text.
    if (status != 0 && (status < 200 || status > 299))
        return "HTTP " + std::to_string(status);
    if (Http.Last_Error().find("Wrong URL") != String::npos)
        return "잘못된 주소";
    if (Http.Last_Error().find("Too Large") != String::npos)
        return "응답이 너무 큼";
    return "응답 없음";
}

void AI_Install_Failed_Box(QWidget* Owner, const String& Advice)
{
    // A package list that did not answer is no failed install: the box says what did fail, once.
    std::u16string text;
    // The general sentence is left out only when a problem is known and no install was tried.
    // After a tried install both sentences appear, on separate lines.
    if (!AI_Env || AI_Env->Install_Ran || AI_Env->Install_Problem.empty())
        text = u"AI 모듈 설치에 실패하였습니다. 재설치가 필요합니다.";
    if (AI_Env && !AI_Env->Install_Problem.empty())
        text += (text.empty() ? u"" : u"\n") + Utf8_To_Utf16(AI_Env->Install_Problem);
    if (!Advice.empty())
        text += u" " + Utf8_To_Utf16(Advice);
    // activeWindow belongs to QApplication, so it is asked only when the running application
    // object is one. Otherwise the box has no owner.
    QWidget* w =
        Owner ? Owner->window()
              : (qobject_cast<QApplication*>(QCoreApplication::instance()) ? QApplication::activeWindow()
                                                                           : nullptr);
    uint32_t flags = MB_OK | MB_ICONWARNING;
    // A box owned by a window that stays on top must stay on top too, or it opens behind its owner.
    if (w && (w->windowFlags() & Qt::WindowStaysOnTopHint))
        flags |= MB_TOPMOST;
    MessageBoxW(w ? HWND(w->winId()) : 0, text, u"AI 설치", flags);
}

void AI_Env_Init()
{
    // The shut-down runs at every exit, also one that never reaches the main window's close.
    static const bool registered = [] { return std::atexit([] { AI_Env_Done(); }) == 0; }();
    (void)registered;
    if (!AI_Env) {
        // A server that a crashed run left behind holds the port and the memory this run's server needs.
        AI_Server_Records_Sweep();
        AI_Env = new TAI_Env();
    }
}

void AI_Env_Done()
{
    // Makes a second call harmless: after an explicit shut-down the call registered with atexit
    // finds a null pointer and returns.
    if (!AI_Env)
        return;
    AI_Env->Stop_Server();
    // Only our own servers: one the user started (the README's remote or shared setup) keeps running.
    AI_Env->Stop_Started_Servers();
    delete AI_Env;
    AI_Env = nullptr;
}

String Sys_Find_On_Path(const String& Name)
{
    // A name with a slash is taken as a path and only checked, not searched for.
    if (Name.find('/') != String::npos)
        return access(Name.c_str(), X_OK) == 0 ? Name : String();
    const char* path = std::getenv("PATH");
    std::istringstream in(path ? path : "");
    String dir;
    while (std::getline(in, dir, ':')) {
        // Shells take an empty PATH entry as the current folder; here it is skipped.
        if (dir.empty())
            continue;
        const String full = dir + "/" + Name;
        std::error_code ec;
        // The test for a regular file is needed because a folder can also pass the X_OK check.
        if (std::filesystem::is_regular_file(full, ec) && access(full.c_str(), X_OK) == 0)
            return full;
    }
    return String();
}

// Command[0] must be a path, because posix_spawn does not search PATH; Read_Nvidia gets it from
// Sys_Find_On_Path. Output that came before the time limit is still returned.
String Sys_Run_Capture(const std::vector<String>& Command)
{
    if (Command.empty())
        return String();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return String();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Output and error share one pipe. The copies made by dup2 do not carry the close-on-exec
    // flag, so they stay open in the tool.
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    // The tool gets the pipe and nothing else of ours: the browser engine's descriptors stay here.
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    std::vector<char*> argv;
    for (const String& a : Command)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent must close its own writing end, or the read below would never see the end of the
    // pipe.
    close(fds[1]);
    String out;
    if (rc != 0) {
        close(fds[0]);
        return out;
    }
    // The pipe is drained to its end, however much the program writes; what passes the cap is dropped.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Capture_Limit_Ms);
    char buf[2047];
    for (;;) {
        int left = int(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count());
        if (left <= 0) {
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        // Waits in slices of at most 100 ms, so the deadline is checked again even while the tool
        // stays silent.
        int r = poll(&p, 1, std::min(left, 100));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            continue;
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // The size test comes first so that the subtraction of unsigned sizes cannot wrap around.
        if (out.size() < Capture_Max_Bytes)
            out.append(buf, size_t(std::min<ssize_t>(n, ssize_t(Capture_Max_Bytes - out.size()))));
    }
    close(fds[0]);
    int status = 0;
    // Reaps the child, killed or not, so that no zombie is left; a wait interrupted by a signal is
    // repeated.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return out;
}

bool Sys_Write_Line_File(const String& FileName, const String& Line)
{
    std::error_code ec;
    const std::filesystem::path p(FileName);
    if (p.has_parent_path() && !std::filesystem::is_directory(p.parent_path(), ec)) {
        std::filesystem::create_directories(p.parent_path(), ec);
        // Asks for the folder again instead of relying on the error code, so a folder that another
        // process made in the meantime also counts.
        if (!std::filesystem::is_directory(p.parent_path(), ec))
            return false;
    }
    {
        // The inner block closes the stream, and so flushes it, before the file is looked for.
        // Earlier content is replaced.
        std::ofstream f(p, std::ios::binary | std::ios::trunc);
        f << Line << "\r\n";
    }
    return std::filesystem::exists(p, ec);
}

} // namespace VCL_AI_Env
