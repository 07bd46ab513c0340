// The registry as the program's units use it, kept in INI files: one file per hive under
// $XDG_CONFIG_HOME/Pelworth/ (HKCU.ini, HKLM.ini; ~/.config when the variable is unset). There is no
// machine-wide store on this platform, so HKLM is a per-user file as well.
//
// Key paths are '\'-separated as the units write them; leading, trailing and doubled separators are ignored
// and keys and value names compare without case, as the registry does. A value is text or a 32-bit integer.
// Every change rewrites its hive file through a temporary file and a rename, under a lock file, so a crash
// or a second instance never leaves a half-written store.
#pragma once

#include "Types.h"

#include <cstdint>
#include <optional>
#include <vector>

using HKEY = uint32_t;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;

enum TRegDataType : uint8_t
{
    rdUnknown,
    rdString,
    rdInteger
};

// The folder holding the hive files, with a trailing '/'.
String Reg_Store_Folder();
// The file of one hive (empty for a hive this store does not keep).
String Reg_Store_File(HKEY root);

class TRegistry
{
public:
    explicit TRegistry(HKEY root = HKEY_CURRENT_USER) : RootKey(root) {}

    HKEY RootKey;

    // Makes key current; with can_create a missing key (and its parents) is created.
    bool OpenKey(const String& key, bool can_create);
    bool OpenKeyReadOnly(const String& key);
    void CloseKey() { m_key.reset(); }
    bool KeyExists(const String& key) const;
    const String& CurrentPath() const;

    // The operations below work on the current key and fail (false, empty, nullopt) without one.
    bool ValueExists(const String& name) const;
    TRegDataType GetDataType(const String& name) const;
    std::vector<String> GetValueNames() const;
    // Text of a value; an integer value reads as its decimal text. Empty when missing.
    String ReadString(const String& name) const;
    // An integer value; nullopt when missing or not an integer.
    std::optional<int32_t> ReadInteger(const String& name) const;
    bool WriteString(const String& name, const String& value);
    bool WriteInteger(const String& name, int32_t value);
    bool DeleteValue(const String& name);

private:
    std::optional<String> m_key;
    bool m_read_only = false;
};
