// File and folder names that every hand-over of a path must carry by its bytes: plain, accented, emoji,
// bytes that are no UTF-8, a name in code page 949 (as archives made on Korean systems unpack), and a path of
// more than 600 bytes. Each test makes its files under these names and follows them through its unit.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

struct Name_Case
{
    const char* Label;
    std::string Name; // one path element, bytes as the file system holds them
    bool Deep;        // the element sits under folders that make the whole path pass 600 bytes
};

inline const std::vector<Name_Case>& Name_Cases()
{
    static const std::vector<Name_Case> cases = {
        {"plain", "photo 01", false},
        {"accented", "\x43\x61\x66\xC3\xA9 \xC3\xA9t\xC3\xA9", false}, // Café été
        {"emoji", "sun \xF0\x9F\x8C\x9E beach", false},                // sun 🌞 beach
        {"not UTF-8", "bad \xFF\xFE\x80 name", false},                 // bytes no decoder takes
        {"code page 949", "\xBB\xE7\xC1\xF8 \xBF\xA9\xB8\xA7", false}, // 사진 여름 in CP949
        {"600-byte path", "deep photo", true},
    };
    return cases;
}

// The folder under Base that holds the case's name: Base itself, or for a deep case a chain of long folders
// made there so that Folder + "/" + Name + a short suffix passes 600 bytes.
inline std::string Name_Case_Folder(const std::string& Base, const Name_Case& Case)
{
    if (!Case.Deep)
        return Base;
    std::string folder = Base;
    while (folder.size() + 1 + Case.Name.size() < 610)
        folder += "/" + std::string(120, 'd');
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return folder;
}

inline std::string Name_Case_Path(const std::string& Base, const Name_Case& Case,
                                  const std::string& Suffix = "")
{
    return Name_Case_Folder(Base, Case) + "/" + Case.Name + Suffix;
}

// Removes Folder by its bytes when it ends. Declared after a QTemporaryDir that holds these names: Qt's own
// removal reads names as text, leaves the name that is no UTF-8 behind, and with it the folder.
struct Name_Cases_Cleanup
{
    std::string Folder;
    ~Name_Cases_Cleanup()
    {
        std::error_code ec;
        std::filesystem::remove_all(Folder, ec);
    }
};
