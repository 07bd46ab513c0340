// Small text helpers shared by the browser's units.
#pragma once

#include "FileInfo.h"
#include "Types.h"
#include "VCL_Lang.h"

#include <QString>

// The file-name part of a path.
inline String Brw_File_Part(const String& Path)
{
    const size_t slash = Path.find_last_of('/');
    return slash == String::npos ? Path : Path.substr(slash + 1);
}

// Whether anything is at the path, looked up by its bytes: a name that is not UTF-8 has no exact QString.
inline bool Brw_Path_Exists(const String& Path)
{
    FileStat st;
    return GetFileStat(Path, st);
}

// A language text without the blank the tables append.
inline String Brw_Lang(int Id)
{
    std::u16string t = Lang_Get_Text(Id);
    while (!t.empty() && t.back() == u' ')
        t.pop_back();
    return QString::fromStdU16String(t).toStdString();
}
