// What the program learns about its machine once at start: the system and browser generation, where the
// program lives, the brand's folders and registry root, the running-instance counter and the program's own
// version. Sys_Win_Init fills the globals before any other unit uses them; they are read-only afterwards.
//
// On this platform the system generation is a fixed modern one (10.0 build 22631: code 14), so every
// branch written for recent systems is taken; Sys_OS_Real_Name gives the real system for the diagnostic
// view. The browser generation comes from the embedded engine. Folders follow the XDG directories (the
// README's "Where Quillon keeps its files"); paths end in '/', registry key paths keep their '\'.
#pragma once

#include "Registry.h"
#include "SharedCounter.h"
#include "Types.h"

#include <cstdint>
#include <string>

class TBitmap;
class TForm;

// The editions a build can be made for.
enum TVendor : uint8_t
{
    vdAlder,
    vdBirch,
    vdCedar,
    vdDogwood,
    vdElm,
    vdFir,
    vdGinkgo,
    vdHazel,
    vdIvy,
    vdJuniper,
    vdKapok,
    vdLarch,
    vdMaple,
    vdNutmeg,
    vdOak,
    vdPine,
    vdQuince,
    vdRowan,
    vdSpruce,
    vdTamarind,
    vdUlmus,
    vdViburnum,
    vdWillow,
    vdXylosma,
    vdYew,
    vdZelkova,
    vdAspen,
    vdBeech,
    vdCypress,
    vdDate,
    vdEbony,
    vdFig,
    vdGorse,
    vdHolly
};
constexpr int Vendor_Count = 34;
static_assert(vdHolly + 1 == Vendor_Count);

struct TDotNetVersion
{
    int32_t Major = 0, Minor = 0, Patch = 0, Release = 0;
};

struct TSysInfo
{
    uint8_t OS = 0;            // system generation code (Sys_OS_Name)
    uint8_t IE = 0;            // browser generation code: 0 none, 1 IE6 .. 6 IE11 or later
    bool IE_Protected = false; // the registry root is the protected-mode writable current-user hive
    TDotNetVersion DotNet;
    String Exe_Folder; // with a trailing '/'
    String Exe_Name;
    uint8_t Exe_Kind = 0; // 1 program, 2 control library, 0 other
    String Path_Root;     // the brand's root folder, trailing '/'
    String Path_Common;   // Path_Root + "Common/"
    String Path_User;     // the brand's per-user folder, trailing '/'
    String Registry;      // the brand's key path with leading and trailing '\'
    HKEY Registry_Hive = HKEY_LOCAL_MACHINE;
};

struct TAppVersion
{
    bool Valid = false;
    uint16_t Major = 0, Minor = 0, Release = 0, Build = 0;
    double ReadTime = 0; // days since 1899-12-30, local time
    String VersionText = "Ver 0.0.0 Build 0";
    String FullText = "0.0.0.0";
    String ShortText = "0.0.0";
    String BuildText = "0";
    String DateText; // yyyy-mm-dd hh:nn:ss
};

// The running-instance counter; View points at the shared Window and Count.
struct TAppInstance
{
    int Handle = -1;
    String Name;
    TSharedCounterView* View = nullptr;
    TSharedCounter Counter;
};

extern TSysInfo Sys_Info;
extern TAppVersion App_Version;
extern TAppInstance App_Instance;
extern double Sys_Null_Date; // 1970-02-20
// 10 x 10, 32-bit; the text-fitting routines measure with its canvas.
extern TBitmap* Sys_Measure_Bitmap;

// Start-up (once, before any other unit) and end of the unit. AppWindow is the application's own window,
// stored in the instance counter. Throws std::system_error when the shared counter cannot be created.
void Sys_Win_Init(HWND AppWindow = 0);
void Sys_Win_Done();

// System generation: the fixed answer of this platform through the mapping below.
uint8_t Sys_OS_Version();
uint8_t Sys_OS_Version_Legacy();
// The mappings of a version query's answer: major.minor (and build) to a generation code.
uint8_t Sys_OS_Code(uint32_t Major, uint32_t Minor, uint32_t Build);
enum TOSPlatform : uint8_t
{
    osWin32s,
    osWin9x,
    osWinNT,
    osOther
};
uint8_t Sys_OS_Code_Legacy(TOSPlatform Platform, uint32_t Major, uint32_t Minor);
// "Unknown", "Win95" .. "Win11"; empty for code 1 and codes above 14.
String Sys_OS_Name(uint8_t Code);
// The real system's name for the diagnostic view.
String Sys_OS_Real_Name();

// Browser generation from the machine store's "Version" and "svcVersion", the engine's version standing in
// for "svcVersion" when the store has none.
uint8_t Sys_IE_Version();
// The mapping of those two texts (either may be empty).
uint8_t Sys_IE_Code(const String& Version, const String& SvcVersion);
uint8_t Sys_IE_Emulation_Get(const String& ExeFileName);
bool Sys_IE_Emulation_Set(const String& ExeFileName, uint8_t Code);
void Sys_IE_Writable_HKCU(HKEY& Hive, bool& Protected);
TDotNetVersion Sys_DotNet_Version();

String Sys_Local_IP();
String Sys_CPU_Name();
String Sys_RAM_Text();
String Sys_Computer_Name();
int Sys_Screen_Bits();
String Sys_Time_Stamp(); // MMDD_HHNNSS
String Sys_Clock_Text(); // hh:nn:ss cc

String App_Module_Path();
uint8_t App_Exe_Kind(const String& FileName);
void App_Version_Read(const String& FileName, TAppVersion& Version);

// Folders with a trailing '/': 0 system programs, 1 system libraries, 2 installed programs, 3 temporary,
// 4 desktop, 5 documents, 6 the program's folder, 7 the brand's data root, 8 the per-user data folder.
String Sys_Special_Folder(uint8_t Kind);

// Registry values relative to Sys_Info.Registry_Hive; callers put Sys_Info.Registry in front of Key.
bool Sys_Reg_Value_Exists(const String& Key, const String& Name);
String Sys_Reg_Read(const String& Key, const String& Name);
bool Sys_Reg_Write(const String& Key, const String& Name, const String& Text);

// Returns the new count, 0 when an existing memory cannot be opened; throws std::system_error when the
// memory cannot be created.
int32_t App_Instance_Register(HWND Window);
int32_t App_Instance_Count();
void App_Instance_Release();

// The list of the program's forms: 200 slots of which at most 199 are used; further forms are ignored. A form
// leaves the list when it is deleted, so the list never holds a form that no longer exists.
constexpr int App_Form_Slots = 200;
void App_Form_Register(TForm* Form);
int App_Form_Count();
TForm* App_Form(int Index);

// The window and form helpers and the embedded fonts of this unit.
#include "_xSystem_Win_Fonts.h"
#include "_xSystem_Win_Forms.h"
