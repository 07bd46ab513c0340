/*
 * Holds the start-up record of a design job and turns the small numeric codes kept in it into
 * text. Provider codes are found by searching the table for a matching id, while style names are
 * read by position from short lists. Either way an unknown value gives an empty string, so callers
 * need no range check of their own.
 */
#include "VCL_DivIvivad_Base_Param.h"

#include "Codepage.h"

const TProviderInfo Provider_Table[Provider_Count] = {
    {0, "AL", "Alderbank"},  {1, "BR", "Brookfield"}, {2, "CV", "Covehill"},  {3, "DM", "Dunmore"},
    {5, "FN", "Fenwick"},    {4, "EG", "Eastgate"},   {6, "GL", "Glenrock"},  {7, "HW", "Hawthorn"},
    {8, "IR", "Ironvale"},   {9, "JP", "Juniper"},    {10, "KS", "Kestrel"},  {11, "LM", "Lindmoor"},
    {12, "MR", "Marbury"},   {13, "NT", "Northcott"}, {14, "OK", "Oakridge"}, {15, "PW", "Pinewood"},
    {16, "RV", "Riverside"}, {17, "QN", "Quillon"},
};

TSystemEnv System_Env;

namespace {

// The value is the index, so the order of a list fixes its codes: with "PopUp", "Embed" the value
// 1 gives "Embed" and 2 gives an empty string.
String name_of(uint8_t v, std::initializer_list<const char*> names)
{
    return v < names.size() ? String(names.begin()[v]) : String();
}

} // namespace

void System_Env_Reset()
{
    System_Env = TSystemEnv{};
    System_Env.Reserved1 = 25;
    System_Env.Web.Style_Product = 8;
    System_Env.Web.Style_Window = 1;
    System_Env.Web.Style_Output = 0;
    System_Env.Web.Flags[1] = 1;
    System_Env.Reserved5 = 1;
}

std::u16string App_Provider_Code(uint8_t Provider)
{
    // Searched by id because a row's index is not its id: index 4 holds id 5.
    for (const TProviderInfo& row : Provider_Table)
        if (row.Provider == Provider)
            return Utf8_To_Utf16(row.Code);
    return std::u16string();
}

String App_Style_Product_Name(uint8_t Style)
{
    return name_of(Style, {"Photo", "PhotoL", "PhotoP", "PhotoS", "Photo3D", "Canvas", "IDPhoto", "Shuffle",
                           "Fancy", "Sticker", "Album", "Album_Auto", "Album_Design", "Album_Agency",
                           "Album_OneClick", "Frame", "Calendar", "Skip"});
}
String App_Style_Window_Name(uint8_t Style)
{
    return name_of(Style, {"PopUp", "Embed"});
}
String App_Style_Output_Name(uint8_t Style)
{
    return name_of(Style, {"Qvr", "Jpg", "All"});
}
String App_Style_Method_Name(uint8_t Method)
{
    return name_of(Method, {"new", "cart", "remake"});
}
