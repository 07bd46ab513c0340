// The resource catalogue: the shop's resource index, the twelve category lists with their items, and the
// thumbnail palettes the editor builds from them.
#pragma once

#include <array>
#include <cstdint>

#include "Unit_Base.h"

class QLabel;
class TImgList;

enum TRes_Category : uint8_t
{
    rcNone,
    rcFont,
    rcFrame,
    rcLine,
    rcSymbol,
    rcShape,
    rcLayout,
    rcProduct,
    rcIcon,
    rcInfoGraph,
    rcVector,
    rcBackGround,
    rcPhoto
};

// One list per category, category n at index n - 1; each line an accepted item line, tokens joined by
// " :: " with the address tokens made absolute.
using TRes_Lists = std::array<TStrings, 12>;
extern TRes_Lists Res_Lists;
void Base_Res_Lists_Create();
void Base_Res_Lists_Free();

uint8_t Base_Res_Category(const String& word);
void Base_Res_Index_Load(const String& index_url, TRes_Lists& lists);
void Base_Res_List_Load(uint8_t category, const String& index_url, const String& list_path, TStrings& list);
// The accepted item line for a category's list line, false for comments and lines of the wrong token count.
bool Base_Res_Line_Accept(uint8_t category, const String& base, const String& line, String& out);
void Base_Res_Thumbs_Build(uint8_t category, TImgList* palette, const String& folder, QLabel* status,
                           TColor border, int32_t height, const TStrings& lines);
// The local thumbnail file of a palette line, empty when the line has no thumbnail for its category or
// its address gives no safe file name.
String Base_Res_Thumb_File(uint8_t category, const String& folder, const TStrings& tokens);
void Base_Res_Themes(const TStrings& lines, int32_t n, int32_t k, TStrings& out);
bool Base_List_Contains(const TStrings& list, const String& text);
void Base_Status_Text(const String& text, QLabel* status);
