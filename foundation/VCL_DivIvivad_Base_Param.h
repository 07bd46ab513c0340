// How the program was started, shared by the editor and the document model: the provider, the shop, the
// host windows and the product, window, output and order-method styles of the design job. The document
// model's start-up writes the defaults (System_Env_Reset); the main window fills the record at its first
// activation and prints it in its diagnostic view.
#pragma once

#include "Classes.h"
#include "Types.h"

#include <cstdint>
#include <string>

struct TProviderInfo
{
    uint8_t Provider;
    const char* Code; // two letters
    const char* Name;
};
constexpr int Provider_Count = 18;
// Rows with the ids 0 to 17, stored in the order 0, 1, 2, 3, 5, 4, 6 .. 17; row 17 is this product.
extern const TProviderInfo Provider_Table[Provider_Count];

// The host and web parameters of a design job.
struct TWebParam
{
    HWND IE_Handle = 0;      // the window hosting the job's browser page
    HWND ActiveX_Handle = 0; // the window hosting the editor; dialogs use it as their owner
    int32_t Reserved0 = 0;
    String ProductWord;
    String WebP_Provider;
    uint8_t Style_Product = 0; // 0..17, App_Style_Product_Name
    uint8_t Style_Window = 0;  // 0 "PopUp", 1 "Embed"
    uint8_t Style_Output = 0;  // 0 "Qvr", 1 "Jpg", 2 "All"
    uint8_t Style_Method = 0;  // 0 "new", 1 "cart", 2 "remake"
    uint8_t Flags[8] = {};
    // Further web parameters of the host page; this program leaves them empty.
    String Web_Texts1[37];
    int32_t Web_Number1 = 0;
    String Web_Texts2[3];
    int32_t Web_Number2 = 0;
    String Web_Texts3[2];
    int32_t Web_Number3 = 0;
    String Web_Texts4[3];
};

struct TSystemEnv
{
    uint8_t Env_Provider = 0; // a provider id; the main window sets 17
    uint8_t Reserved1 = 0;    // 25 by default
    uint8_t Started = 0;      // 1 once the main window's start-up checks have passed
    uint8_t Reserved2 = 0;
    int32_t Reserved3 = 0;
    int32_t Shop_ID = 0;
    uint8_t Reserved4[4] = {};
    TStringList Product_Lines; // the "::" product-setting lines the template reader searches by product code
    TStringList Second_List;
    TWebParam Web;
    uint8_t Reserved5 = 0; // 1 by default
};

extern TSystemEnv System_Env;

// The defaults: all zero, then the byte after Env_Provider 25, both lists empty, product style 8 ("Fancy"),
// window style 1 ("Embed"), output style 0, the second flag byte 1 and the last byte 1.
void System_Env_Reset();

// The Code of the first row with that id; empty when no row has it.
std::u16string App_Provider_Code(uint8_t Provider);
// The style names; empty for values outside their lists.
String App_Style_Product_Name(uint8_t Style);
String App_Style_Window_Name(uint8_t Style);
String App_Style_Output_Name(uint8_t Style);
String App_Style_Method_Name(uint8_t Method);
