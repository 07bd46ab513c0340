// Small text helpers shared by the browser's units.
#pragma once

#include "Types.h"
#include "VCL_Lang.h"

#include <QString>

// The file-name part of a path.
inline String Brw_File_Part(const String& Path)
{
    const size_t slash = Path.find_last_of('/');
    return slash == String::npos ? Path : Path.substr(slash + 1);
}

// A language text without the blank the tables append.
inline String Brw_Lang(int Id)
{
    std::u16string t = Lang_Get_Text(Id);
    while (!t.empty() && t.back() == u' ')
        t.pop_back();
    return QString::fromStdU16String(t).toStdString();
}
