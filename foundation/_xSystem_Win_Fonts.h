// The fonts the editor offers: free fonts the program carries as 7z archives among its resources (type
// "Res_Font"), unpacked into the working tree's Font folder when missing and registered for this run, then
// the 17 standard faces, then the installed faces with Korean names.
//
// The standard faces are the names documents use; each is mapped to a face that exists here through the
// font substitution table (Font_Standard_Map), so text set in them draws in a look-alike.
#pragma once

#include <cstdint>

#include "Classes.h"
#include "Types.h"

struct TFontRow
{
    const char* ResName;
    const char* FaceName;
    const char* FontFile;
};

// The table of edition 3: Font_Embed_Quillon_01 .. _11.
constexpr int Font_Embed_Count = 11;
extern const TFontRow Font_Embed_Table[Font_Embed_Count];

constexpr int Font_Standard_Count = 17;
extern const char* const Font_Standard_Faces[Font_Standard_Count];
// For each standard face, the faces that stand in for it here, best first.
struct TFontMapping
{
    const char* Face;
    const char* Substitutes;
};
extern const TFontMapping Font_Standard_Map[Font_Standard_Count];

// Limits on an archive's entry: a font file is a few megabytes.
constexpr int64_t Font_Max_File_Bytes = int64_t(64) << 20;
constexpr int Font_Max_Entries = 16;
// A font file shorter than this is an interrupted unpack and is unpacked again.
constexpr int64_t Font_Min_File_Bytes = 2048;

// Clears Faces, installs the edition's rows, then appends the 17 standard faces; Folder ends in '/'. Only
// edition 3 carries resources; other editions add only the standard faces.
void Font_Install_Embedded(uint8_t Edition, const String& Folder, TStringList& Faces, TStringList* Log);
// The file half of Font_Install_Embedded: unpacks the edition's archives whose font is missing from Folder
// (or shorter than Font_Min_File_Bytes) and registers nothing, so that it can run on a worker thread ahead
// of the install, which then finds the fonts in place. Font_Unpacked tells whether a font is in place;
// Font_Unpack_Resource writes one archive out of the resources and unpacks it.
void Font_Unpack_Embedded(uint8_t Edition, const String& Folder);
bool Font_Unpacked(const String& Folder, const String& FontFile);
void Font_Unpack_Resource(const String& Folder, const String& ResName, TStringList* Log);
void Font_Install_7z(const String& Folder, const String& ResName, TStringList* Log, TStringList& Faces,
                     const String& FaceName, const String& FontFile);
void Font_Install_Zip(const String& ResName, const String& FaceName, TStringList& Faces);
void Font_Add_Installed_DBCS(TStringList& Faces);
bool Font_Installed(const String& FaceName);
// Unpacks every regular file of the archive into Folder. The archive is refused as a whole, before anything
// is written, when it is damaged, holds a link or another non-file entry, a name with "..", an absolute name,
// a name with a folder part, or more than the limits above. Each file is written beside its target and
// renamed over it when complete.
bool Font_Unpack_Archive(const String& ArchivePath, const String& Folder, String& Error);
// Any byte of the text (in code page 949) is a lead byte of a two-byte character.
bool Str_Has_DBCS(const String& Text);
// The list holds Text, both trimmed and compared without case.
bool Str_List_Has(const TStringList& List, const String& Text);
