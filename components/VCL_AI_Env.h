// The one AI environment of the program: a survey of the machine (processor, memory, graphics adapters and
// the memory of NVIDIA adapters), the engine flags derived from it, and the addresses, folders and package
// lists of the three AI engines (background remover, local language-model server, text-to-image server).
// It also loads the AI package manifest and installs missing packages (VCL_AI_Env_Install.cpp), and ends
// the language-model servers it started, at its end or, after a crash, at the next start
// (VCL_AI_Env_Servers.cpp).
//
// Settings (brand registry key "Network"): AIResourceServer (the maker's resource server that serves the
// manifest and the workflow), AILLMRemote (a remote chat-completions server) and AITxt2ImgServer (the
// image server). The last two have no built-in value; the manifest may set all three addresses.
#pragma once

#include "Classes.h"
#include "Types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <sys/types.h>
#include <vector>

class QProgressBar;
class QWidget;
class QPlainTextEdit;

namespace VCL_WinHttp {
class TWinHttp;
}

namespace VCL_AI_Env {

struct TAI_CPU
{
    String Name = "Unknown";
    int64_t Mem_Total = 0; // units of 1,048,576,000 bytes
    int64_t Mem_Avail = 0;
};

enum : uint8_t
{
    gvNone = 0,
    gvNVIDIA = 1,
    gvAMD = 2,
    gvIntel = 3
};

struct TAI_GPU
{
    uint8_t Present = 0; // 1 only in the chosen-adapter copy
    String Name = "Unknown";
    uint8_t Vendor = gvNone;
    int64_t Mem_Total = 0; // units of 1,000 MiB, NVIDIA adapters only
    int64_t Mem_Free = 0;
};

constexpr int AI_GPU_Slots = 3;

struct TAI_GPUs
{
    int32_t Count = 0;
    TAI_GPU GPU[AI_GPU_Slots];
};

struct TAI_RemBG
{
    TStringList Pkgs;
    uint8_t Flags = 3;
    String Folder;
    String Models;
};

struct TAI_LLM
{
    TStringList Pkgs;
    uint8_t Remote = 0; // 0 local server, 1 remote server
    String URL_Local;
    String URL_Remote;
    String URL_Chat;
    String URL_Health;
    uint8_t Flags = 2; // bit 4 or bit 8: the CUDA build
    String Folder_CPU;
    String Folder_CUDA;
    String Folder_Models;
    pid_t Server_Pid = 0; // the server this program started; 0 when none is held
};

struct TAI_Txt2Img
{
    TStringList Pkgs;
    String URL_Server;
    String URL_Json;
    TStringList Workflow;
};

struct TAI_Engines
{
    String Manifest_URL;
    TStringList Manifest;
    String Folder; // the AI folder, trailing '/'
    TAI_RemBG RemBG;
    TAI_LLM LLM;
    TAI_Txt2Img Txt2Img;
};

struct TAI_Env_Info
{
    TAI_CPU CPU;
    TAI_GPUs GPUs;
    TAI_GPU GPU; // the chosen adapter
    TAI_Engines Engines;
};

enum : uint8_t
{
    pkPackage = 0,
    pkSetting = 1,
    pkOther = 2
};

struct TAI_Pkg_Rec
{
    uint8_t Kind = pkOther;
    String Sub; // target sub-folder of a package, or the key of a setting
    String Label;
    String Value; // download address, or the setting's value
};

struct TAI_Exec_Param
{
    uint8_t Kind = 0; // 0 text, 1 image file
    String Text;
    String FileName;
};
using TAI_Exec_Event = std::function<void(const TAI_Exec_Param&)>;

enum : int
{
    aeRemBG = 0,
    aeLLM = 1,
    aeTxt2Img = 2
};

// Where the survey looks: the root of /proc and /sys (tests point it at a made tree).
struct TAI_Survey_Source
{
    String Root = "/";
};

// RemBG and LLM engine flags for the chosen adapter's memory in units of 1,000 MiB (no adapter: -1).
uint8_t AI_RemBG_Flags(int64_t Mem_Total);
uint8_t AI_LLM_Flags(int64_t Mem_Total);
// Reads the nvidia-smi record "name, total, used, free" (MiB); false with fewer than three commas.
bool AI_Parse_Nvidia(const String& Output, int64_t& Total, int64_t& Free);
// The machine survey: processor, memory, adapters (three slots at most) and the chosen adapter.
void AI_Survey(TAI_Env_Info& Info, const TAI_Survey_Source& Source);

class TAI_Env
{
public:
    // Survey with Source, then the engine defaults under AI_Folder (empty: the brand's local data folder +
    // "AI/").
    explicit TAI_Env(const TAI_Survey_Source& Source = {}, const String& AI_Folder = {});
    ~TAI_Env();
    TAI_Env(const TAI_Env&) = delete;
    TAI_Env& operator=(const TAI_Env&) = delete;

    TAI_Env_Info Info;

    // Ends the language-model server this program started (not in remote mode). Always true.
    bool Stop_Server();
    // Ends every own process whose executable name equals Name ignoring case; true when one was ended.
    bool Kill_Processes(const String& Name);
    // A language-model server this program started, to be ended at shut-down even when no client holds it
    // any more.
    void Server_Started(pid_t Pid);
    // Ends every server of Server_Started that still runs and waits for it; a server the user started is
    // never touched. True when one was ended.
    bool Stop_Started_Servers();

    // Manifest and installer.
    bool Ensure_Engine(int Engine, QProgressBar* Bar, QPlainTextEdit* Memo);
    // Why the last Ensure_Engine failed, in the user's language: the address that did not answer, the
    // package whose digest did not match, the setting to look at. Empty after a success.
    String Install_Problem;
    bool Install_Ran = false; // the last Ensure_Engine went as far as installing
    bool Load_Manifest();
    bool Engine_Complete(int Engine);
    bool Install_Engine(int Engine);
    static bool Parse_Entry(const String& Line, TAI_Pkg_Rec& Rec);
    static bool Read_Section(const TStringList& Lines, const String& Name, TStringList& Target);
    void Apply_Settings(int Engine);

    // The marker and target of a package entry, or empty when its sub-folder or file name would leave the
    // AI folder.
    String Package_Target(const TAI_Pkg_Rec& Rec) const;
    String Package_Marker(const TAI_Pkg_Rec& Rec) const;

    VCL_WinHttp::TWinHttp& Http() { return *m_http; }
    // Called once before the install window is shown; tests replace the disk query.
    std::function<int64_t(const String& Path)> Disk_Free;

private:
    TStringList* Engine_List(int Engine);
    std::unique_ptr<VCL_WinHttp::TWinHttp> m_http;
    std::vector<pid_t> m_started; // our own children, unreaped while they run, so no pid here is another's
};

// Most bytes the download of one package may bring, from the size its query announced: that size and a
// small margin; past it the download fails and its part is removed. The installer leaves out a package
// whose query announces no size; should one be fetched, it is held to AI_Package_Max_Bytes: far above the
// engine builds and the 4-bit model of a few GB that the local server runs, and no more than one archive
// may unpack to (Zip_Max_Total_Bytes), so it refuses no real package and fills no disk without end.
constexpr int64_t AI_Package_Max_Bytes = int64_t(16) << 30;
int64_t AI_Package_Cap(int64_t Announced);

// The records of the language-model servers this program started, so that a run that ends without its
// shut-down (a crash, a kill) leaves no server running past the next start. One line per server:
// "<pid> <start time> <owner pid> <owner start time> <boot id>", start times being field 22 of
// /proc/<pid>/stat, which tells a reused id apart; the owner is the run that started the server. The file
// (AI_Server_Records_File) sits in the user's runtime folder ($XDG_RUNTIME_DIR, when it is the user's own
// with mode 0700), else in "run/" of the brand's per-user folder, made 0700; empty when neither will do.
// It is only read when it is the user's own regular file with one link.
String AI_Server_Records_File();
// Adds a record of Server, started by Owner (0: this process); false when none could be written.
bool AI_Server_Record(pid_t Server, pid_t Owner = 0);
// Drops this run's record of Server, which it has ended.
void AI_Server_Unrecord(pid_t Server);
// Ends every recorded server whose run is gone and that still runs as recorded: the same id and start
// time, in this boot, a process of this user named llama-server; never anything else. The records of runs
// that still go on stay; the others are cleared. Returns how many servers were ended.
int AI_Server_Records_Sweep();

// What went wrong with the last request of Http, for a message to the user: "HTTP <code>" for an error
// page, else that no answer came or that the address is wrong.
String AI_Http_Failure(const VCL_WinHttp::TWinHttp& Http);

// The message box of a failed Ensure_Engine ("AI 설치"), owned by Owner's window (the active window when
// none is given) so that it opens above that window even when the window stays on top. It names what went
// wrong (Install_Problem), then Advice; it says an install failed only when one was tried.
void AI_Install_Failed_Box(QWidget* Owner, const String& Advice = String());

// The process's environment: made by AI_Env_Init when the program starts (and by any user that finds none),
// ended by AI_Env_Done, which runs at every exit of the program (registered with atexit by the first
// AI_Env_Init) and ends the language-model servers this program started, none other. Making it also ends
// the servers that an earlier run left behind (AI_Server_Records_Sweep).
extern TAI_Env* AI_Env;
extern TAI_Exec_Event OnAI_Exec;
void AI_Env_Init();
void AI_Env_Done();

// Runs the program (argument vector, no shell) and returns what it wrote to its output and error; empty when
// it could not be started.
String Sys_Run_Capture(const std::vector<String>& Command);
// Writes the one line and CR LF, making the folder first; true when the file exists.
bool Sys_Write_Line_File(const String& FileName, const String& Line);
// The program's full path from PATH, or empty.
String Sys_Find_On_Path(const String& Name);

} // namespace VCL_AI_Env
