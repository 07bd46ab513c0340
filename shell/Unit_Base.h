// The application base: the shop configuration and its page addresses, the shop's web commands and the
// navigation schedule, the working folders, the shop identity, the update hand-over and the order upload.
#pragma once

#include <cstdint>
#include <vector>

#include "Types.h"

class TWebView;
class TTimer;
namespace VCL_WebXfer {
class TWebXfer;
}

using TStrings = std::vector<String>;

// ---- configuration and page addresses ----

enum TWeb_Page : uint8_t
{
    wpConfig,
    wpVersion_App,
    wpVersion_Remover,
    wpResources,
    wpLogin,
    wpHome,
    wpPoint,
    wpAgent,
    wpNotice,
    wpAsking,
    wpOrder,
    wpOrderInfo,
    wpMessage,
    wpServiceApp,
    wpUpload,
    wpQvrSize,
    wpSaveNext
};

enum TWeb_Cmd : uint8_t
{
    wcNone,
    wcLogin,
    wcDownload,
    wcFileSave,
    wcFileUpload,
    wcPopupClose
};

// Fields of the last download, save or upload command.
struct TServer_QVR
{
    String URL;
    String FileName;
    String Option;
    String Opt1;
    String Opt2;
    int32_t Opt3 = 0;
    int32_t Opt4 = 0;
    int32_t Load_Flag = 0;
    int32_t Page_Limit = 0;
    int32_t Opt5 = 0;
    String Opt6;
    String SaveOption;
    String SaveNextURL;
    String UploadNextURL;
};

using TWeb_Schedule = String;

struct TServer_Info
{
    bool LoggedIn = false;
    String ID;
    String PW; // kept in memory only: never logged, shown or written out
    String Name;
    String URL_Version_Quillon;
    String URL_Version_Remover;
    String URL_Resources;
    String URL_Login;
    String URL_Home;
    String URL_Point;
    String URL_Agent;
    String URL_Notice;
    String URL_Asking;
    String URL_Order;
    String URL_OrderInfo;
    String URL_Message;
    String URL_ServiceApp;
    String URL_Upload;
    String URL_QvrSize;
    TWeb_Schedule Schedule;
    TServer_QVR Qvr;
};

extern TServer_Info Server_Info;

void Base_Server_Info_Reset();

// The configuration server's base address (ends with the fixed configuration path). The host comes from
// QN_CONFIG_SERVER (QN_CONFIG_SERVER_DEBUG for the second server), else the settings store value
// "Servers\Config" ("Servers\Config_Debug"), else the built-in default.
String Base_Config_Server(bool debug);
// The first program argument; exactly "debug" selects the second configuration server.
void Base_Set_Command_Line(const TStrings& args);

// Parses the configuration lines into info; true when a line matched a name.
bool Base_Config_Match_Key(const String& key, const String& value, const String& name, String& field);
void Base_Config_Parse(const TStrings& lines, TServer_Info& info);
bool Base_Config_Complete(const TServer_Info& info);
// One attempt: fetches the configuration (its own three tries), parses it into info; 1 when it came with the
// notice key and every address is filled in, else 0.
int Base_Config_Load(TServer_Info& info);
int Base_Config_Get();
// Starts the fetch of the configuration's first attempt on a worker, so that it runs beside the rest of the
// start-up; the next Base_Config_Load takes its answer (waiting for it) instead of fetching, when it asks the
// same address. Base_Config_Prefetch_End waits for a fetch nobody took, before the program ends.
void Base_Config_Prefetch();
void Base_Config_Prefetch_End();

String Base_Page_URL(TWeb_Page kind, int number = 0);
String Base_Option_Encode(const String& list);
bool Base_Logged_In();
// The address with the values of its id= and pw= parameters left out, for log lines.
String Base_Log_URL(const String& url);

bool Base_Http_Get_Lines(const String& url, TStrings& lines, const String& marker);
bool Base_Http_Get_Text(const String& url, TStrings& lines);
// A file download of at most max_bytes: a longer reply, announced or not, fails and leaves nothing. Each
// kind of file the shop sends states its own limit.
bool Base_Http_Get_File(const String& url, const String& file_name, int64_t max_bytes);
// A design with every photo of a large album in it.
constexpr int64_t Base_Design_Max_Bytes = int64_t(1) << 30;
// One thumbnail of the resource catalogue.
constexpr int64_t Base_Thumb_Max_Bytes = int64_t(16) << 20;

// ---- web commands ----

TWeb_Cmd Base_Web_Cmd_Kind(const String& url);
TWeb_Cmd Base_Web_Cmd_Parse(const String& url);
// The address a cart file carries: parsed only when it is a Download command (true), which refills the fields
// of the last Download command; any other command (a log-in, a save) is neither run nor changes anything.
bool Base_Web_Cmd_Parse_Download(const String& url);
bool Base_Web_Cmd_Login(const String& url, TServer_Info& info);
bool Base_Web_Cmd_Download(const String& url, TServer_Info& info);
bool Base_Web_Cmd_FileSave(const String& url, TServer_Info& info);
bool Base_Web_Cmd_FileUpload(const String& url, TServer_Info& info);
// True when the address is a page of the configured shop servers (configuration server or any page).
bool Base_Web_Host_Trusted(const String& url);
// The local name of a downloaded design: the address's file name, decoded, kept inside its folder.
// Empty when no safe name remains.
String Base_Download_Local_Name(const String& url);

bool Base_Save_Ack();
// The acceptance rule of the acknowledgement's reply: one line of two "::" parts whose first is yes.
bool Base_Save_Ack_Accepted(const TStrings& reply);

void Base_Web_Schedule(TTimer& timer, int on, const String& url);
String Base_Web_Go_Page(TWebView& web, TWeb_Page kind, int number = 0);
String Base_Web_Go_URL(TWebView& web, const String& url);

// ---- working folders, shop identity, update ----

struct TPathWSs
{
    String Root, Editor, Order, Temp, Cart, Resource, Font, Frame, Line, Symbol, Shape, Layout, Product, Icon,
        InfoGraph, Vector, BackGround, Photo, Rmbg;
};

extern TPathWSs Path_WSs;

void Base_Paths_Create(const String& root, TPathWSs& paths);
void Base_Shop_ID_Load(int32_t& shop_id);
void Base_Shop_ID_Write(int32_t shop_id);
void Base_Shop_ID_Save();
// The build number in a package name: the text between the first "_b" and the next "."; -1 when it is
// no number.
int32_t Base_Update_Package_Build(const String& url);
bool Base_Update_Is_Newer(const String& url);
// The updater's arguments for a package address: the program name and the address as one argument each.
// False (and no arguments) for an address holding a quote, a blank or a control character, which a command
// line could read as more than one argument.
bool Base_Update_Arguments(const String& url, TStrings& args);
bool Base_Update_Launch(const String& url);

// ---- order upload ----

// Splits an upload address into the uploader's host text (host, port, script path) and its form fields.
// An https address keeps its scheme so that the order travels over TLS.
void Base_Upload_Split_URL(const String& url, String& host, TStrings& fields);
bool Base_Upload_File(VCL_WebXfer::TWebXfer& xfer, const String& host, const String& file_name,
                      const TStrings& fields);
