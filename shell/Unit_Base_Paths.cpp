// Working folders, the shop identity in the settings store, the update hand-over and the order upload.
#include <cctype>
#include <chrono>
#include <thread>

#include "Shell_Sys.h"
#include "Unit_Base.h"
#include "Unit_Base_Text.h"
#include "Update_Switch.h"
#include "VCL_WebXfer.h"
#include "_xSysUtils.h"

using namespace base_text;

TPathWSs Path_WSs;

namespace {

constexpr const char* Shop_Key = "Bramel\\Quillon";
// The updater is carried among the program's resources as binary/Quillon_Update (shell/CMakeLists.txt) and
// written out under that name: the resource name is the program's file name, without the ".exe" of other
// platforms, and the lookup ignores case, so "BINARY" finds it.
constexpr const char* Updater_Res_Type = "BINARY";
constexpr const char* Updater_Name = "Quillon_Update";

} // namespace

void Base_Paths_Create(const String& root, TPathWSs& p)
{
    p.Root = root + "Provider/Quillon/";
    p.Editor = p.Root + "Editor/";
    p.Order = p.Editor + "Order/";
    p.Temp = p.Editor + "Temp/";
    p.Cart = p.Editor + "Cart/";
    p.Resource = p.Root + "Resource/";
    p.Font = p.Resource + "Font/";
    p.Frame = p.Resource + "Frame/";
    p.Line = p.Resource + "Line/";
    p.Symbol = p.Resource + "Symbol/";
    p.Shape = p.Resource + "Shape/";
    p.Layout = p.Resource + "Layout/";
    p.Product = p.Resource + "Product/";
    p.Icon = p.Resource + "Icon/";
    p.InfoGraph = p.Resource + "InfoGraph/";
    p.Vector = p.Resource + "Vector/";
    p.BackGround = p.Resource + "BackGround/";
    p.Photo = p.Resource + "Photo/";
    p.Rmbg = p.Root + "rmbg/";
    // Folders that cannot be made are not reported; writes into them fail where they happen.
    for (const String* f :
         {&p.Editor, &p.Order, &p.Temp, &p.Cart, &p.Resource, &p.Font, &p.Frame, &p.Line, &p.Symbol, &p.Shape,
          &p.Layout, &p.Product, &p.Icon, &p.InfoGraph, &p.Vector, &p.BackGround, &p.Photo, &p.Rmbg})
        shell_sys::Dir_Ensure(*f);
}

namespace {

// Builds before this one kept the identity under the brand's key; it is taken over once, so that a shop
// chosen then is not lost, and the old values stay where they were.
void shop_id_take_over()
{
    using namespace shell_sys;
    if (Hive_Value_Exists(Shop_Key, "Provider") || !Reg_Value_Exists(Shop_Key, "Provider"))
        return;
    Hive_Write(Shop_Key, "Provider", Reg_Read(Shop_Key, "Provider"));
    if (Reg_Value_Exists(Shop_Key, "ID"))
        Hive_Write(Shop_Key, "ID", Reg_Read(Shop_Key, "ID"));
}

} // namespace

void Base_Shop_ID_Load(int32_t& shop_id)
{
    using namespace shell_sys;
    shop_id_take_over();
    if (!Hive_Value_Exists(Shop_Key, "Provider")) {
        Hive_Write(Shop_Key, "Provider", "Quillon");
        Hive_Write(Shop_Key, "ID", std::to_string(shop_id));
    } else if (!Hive_Value_Exists(Shop_Key, "ID")) {
        Hive_Write(Shop_Key, "ID", std::to_string(shop_id));
    } else {
        String text = Str_Trim(Hive_Read(Shop_Key, "ID"));
        // Decimal only: "12a" or "$1F" are no shop numbers.
        bool digits = !text.empty();
        for (size_t i = 0; i < text.size(); ++i)
            if (!(std::isdigit(static_cast<unsigned char>(text[i])) ||
                  (i == 0 && text[i] == '-' && text.size() > 1)))
                digits = false;
        shop_id = digits ? Str_Number(text) : 0;
    }
}

void Base_Shop_ID_Write(int32_t shop_id)
{
    using namespace shell_sys;
    shop_id_take_over();
    if (!Hive_Value_Exists(Shop_Key, "Provider"))
        Hive_Write(Shop_Key, "Provider", "Quillon");
    Hive_Write(Shop_Key, "ID", std::to_string(shop_id));
}

void Base_Shop_ID_Save()
{
    Base_Shop_ID_Write(shell_sys::Env_Shop_ID());
}

int32_t Base_Update_Package_Build(const String& url)
{
    return Update_Package_Build(Url_File_Name(url, true));
}

bool Base_Update_Is_Newer(const String& url)
{
    // A package whose name carries no readable build number is refused: counting it as newer would
    // install it again at every start.
    int32_t package = Base_Update_Package_Build(url);
    return package >= 0 && package > shell_sys::App_Build();
}

bool Base_Update_Launch(const String& url)
{
    if (!Base_Update_Is_Newer(url))
        return false;
    TStrings args;
    if (!Base_Update_Arguments(url, args)) {
        shell_sys::Log_Write("[App] Update: refused, the package address begins with '-' or holds quotes, "
                             "blanks or control characters");
        return false;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    shell_sys::Kill_Process(Updater_Name);
    // Written at every update, over whatever stands there: the updater that runs is always the one this
    // build carries. A folder that does not take it means no update this time.
    const String folder = shell_sys::Program_Folder();
    String why;
    if (!shell_sys::Resource_Write(folder, Updater_Res_Type, Updater_Name, why)) {
        shell_sys::Log_Write("[App] Update: no updater started, " + why);
        return false;
    }
    const String updater = folder + Updater_Name;
    shell_sys::Log_Write("[App] Update: \"" + updater + "\" Quillon \"" + url + "\"");
    return shell_sys::Run_Args(updater, args);
}

bool Base_Update_Arguments(const String& url, TStrings& args)
{
    args.clear();
    // An address that begins with '-' would reach the updater's Qt as one of its options.
    if (url.empty() || url[0] == '-')
        return false;
    for (unsigned char c : url)
        if (c <= ' ' || c == 0x7F || c == '"' || c == '\'')
            return false;
    args = {"Quillon", url};
    return true;
}

void Base_Upload_Split_URL(const String& url, String& host, TStrings& fields)
{
    String rest = url;
    String keep;
    size_t scheme = rest.find("://");
    if (scheme != String::npos) {
        if (Str_Upper(rest.substr(0, scheme)) == "HTTPS")
            keep = "https://";
        rest.erase(0, scheme + 3);
    }
    size_t q = rest.find("/?");
    if (q == String::npos) {
        host = keep + rest;
        fields.clear();
        return;
    }
    host = keep + rest.substr(0, q + 1);
    rest.erase(0, q + 2);
    size_t up = rest.find("&upload");
    if (up != String::npos)
        rest.erase(up);
    fields = Str_Split(rest, "&");
    // The identity and password were percent-encoded into the address; the form fields carry them plain.
    for (String& f : fields) {
        size_t eq = f.find('=');
        if (eq == String::npos)
            continue;
        String name = Str_Upper(f.substr(0, eq));
        if (name.size() >= 2 &&
            (name.compare(name.size() - 2, 2, "ID") == 0 || name.compare(name.size() - 2, 2, "PW") == 0))
            f = f.substr(0, eq + 1) + Url_Decode_Lenient(f.substr(eq + 1));
    }
}

bool Base_Upload_File(VCL_WebXfer::TWebXfer& xfer, const String& host, const String& file_name,
                      const TStrings& fields)
{
    if (!shell_sys::File_Exists(file_name))
        return false;
    xfer.Host = host;
    xfer.XferType = VCL_WebXfer::xtFiles;
    xfer.XferCheck = true;
    xfer.XferParams.Clear();
    for (const String& f : fields)
        xfer.XferParams.Add(f);
    xfer.XferFiles.Clear();
    xfer.XferFiles.Add(file_name);
    return xfer.Xfer_Start();
}
