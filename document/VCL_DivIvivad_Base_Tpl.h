// The template text: the line-oriented keyword text of product templates (the "DOC" resource, read into
// Tpl_Doc) and of the palette objects (the "OBJ" resource, read into Tpl_Palette_Page), and the small text
// formats of the document side: the session table of product kinds with its "[Session::" blocks and "::"
// lines, the category keywords of downloadable resources and the "PTSCW" lines of frame images.
//
// The parser never writes outside the records: counts into fixed slots are capped, and a value that does
// not parse fails its line with a warning (Tpl_Warnings) while the parse goes on.
#pragma once

#include "Classes.h"
#include "Graphics.h"
#include "Types.h"
#include "VCL_DivIvivad_Base.h"

#include <cstdint>
#include <string>
#include <vector>

#pragma pack(push, 1)
struct TrwInfo
{
    uint8_t Code;
    const char* Text;
};
#pragma pack(pop)

constexpr int Tpl_Keyword_Rows = 36;
extern const TrwInfo Tpl_Keywords[Tpl_Keyword_Rows];

// Keyword codes.
enum TTplKeyword : uint8_t
{
    rwNone,
    rwComment,
    rwComma,
    rwBlanks10,
    rwBlanks20,
    rwSession,
    rwPage,
    rwObject,
    rwPiP,
    rwColon,
    rwSemicolon,
    rwName,
    rwHint,
    rwUnit,
    rwDim,
    rwColor,
    rwPrice,
    rwAttr,
    rwSelected,
    rwLayer,
    rwLock,
    rwResize,
    rwPtsCnt,
    rwPts,
    rwAngle,
    rwOutLine,
    rwPiPInfo,
    rwTextInfo,
    rwDimWH,
    rwPrevScale,
    rwPtUnit,
    rwPtOfs,
    rwPtCtrl,
    rwZoomXY,
    rwBmp,
    rwGenPts
};

struct TShapeRec
{
    uint8_t ID;
    const char* Name;
};
constexpr int Tpl_Shape_Rows = 10;
extern const TShapeRec Tpl_Shapes[Tpl_Shape_Rows];

constexpr int Tpl_Session_Rows = 70;

// A line split at "::".
struct TTokens
{
    int32_t Count = 0;
    String Items[10];
};

// The warnings of the latest parse or load, one line each ("line 12: "Layer" value "x" is not a number").
const std::vector<String>& Tpl_Warnings();

// Source 0 file, 1 resource; Mode 2 document templates, 3 palette; Value the palette's unit byte.
bool Tpl_Load(uint8_t Source, uint8_t Mode, uint8_t Value, const String& Name);
// False (List empty) when there is no TEMPLATES resource of that name; letter case is ignored.
bool Tpl_Load_Resource(const String& Name, TStringList& List);
bool Tpl_Parse(const TStringList& List, uint8_t Mode, TPxDoc& Doc, TPxPage& Page);
void Tpl_Find_Keyword(const String& Line, uint8_t& Code, String& Value);
void Tpl_Keyword_Name(uint8_t Code, String& Text);
void Tpl_Unit_Name(uint8_t Unit, String& Text);
void Tpl_Session_Name(uint8_t Code, String& Text);
bool Tpl_Get_Session_Block(const TStringList& Lines, uint8_t Code, TStringList& List);
void Tpl_Split_Tokens(const String& Line, TTokens& Tokens);
void Tpl_Find_Session_Line(const TStringList& Lines, const String& Code, ShortStr<20>& Text20,
                           int32_t& Number, ShortStr<10>& Text10);
// False when a %XX sequence is malformed (Result then empty).
bool Tpl_Url_Decode(const String& Text, String& Result);
void Tpl_Url_File_Name(const String& Text, String& Name);
uint8_t Tpl_Category_Of(const String& Text);
void Tpl_Parse_Frame_Wins(const TStringList& Lines, TPxFrameWins& Wins);
void Page_Clear_Attr_Names(TPxPage& Page);
void Page_List_Attr_Names(const TPxPage& Page, std::vector<std::u16string>& List);
class TImgList;
// One picture item per object of the group from From on (titles before objects 0, 1 and 44 with Headers 1).
void Tpl_Fill_Palette(TImgList& List, const TPxPage& Page, const String& Group, int32_t From, uint8_t Headers,
                      TColor TextColour, TColor FillColour, TColor LineColour, TColor BackColour);
void Tpl_Draw_Icon(TBitmap* Bitmap, const TPxObj& Obj, TColor BackColour, TColor TextColour, bool WithCaption,
                   TColor FillColour, TColor LineColour);

// Value parsers; Ok is False when the text does not hold a number where one is needed.
float Tpl_Str_To_Float(const String& Text, bool* Ok = nullptr);
TFloatPoint Tpl_Parse_Point(const String& Text, bool* Ok = nullptr);
uint8_t Tpl_Unit_Of(const String& Text);
TColor Tpl_Parse_Color(const String& Text);
uint8_t Tpl_Lock_Of(const String& Text);
bool Tpl_Bool_Of(const String& Text);
// False when the shape's arguments do not parse or the shape does not fit the point list.
bool Tpl_GenPts(const String& Value, TPxPts& Pts);
