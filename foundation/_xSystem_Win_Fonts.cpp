/*
 * Unpacks the fonts embedded as resources, registers them with Qt for this process and fills the
 * list of face names offered to the user. Font_Install_Embedded drives the main path: each table
 * row goes through Font_Install_7z, which has the archive written into the folder and unpacked
 * there if its font file is missing, then hands that file to QFontDatabase. Font_Install_Zip takes
 * a shorter way, from memory and without touching the disk. Registration and family lookups need a
 * QGuiApplication to exist. Font_Install_Embedded clears the list, so additions by the other
 * functions must come after it.
 */
#include "_xSystem_Win_Fonts.h"

#include <QByteArray>
#include <QFont>
#include <QFontDatabase>
#include <QString>
#include <QStringList>

#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <unistd.h>

#include "Codepage.h"
#include "Resources.h"

void Font_Archives_Init(); // resources/fonts/Font_Archives.cpp

namespace fs = std::filesystem;

// Each row holds a resource name, the face name put in the list and a font file name. The file
// name must equal the entry name inside the archive, because that is the name unpacking writes and
// the later checks look for.
const TFontRow Font_Embed_Table[Font_Embed_Count] = {
    {"Font_Embed_Quillon_01", "NanumGothic", "NanumGothic.ttf"},
    {"Font_Embed_Quillon_02", "NanumMyeongjo", "NanumMyeongjo.ttf"},
    {"Font_Embed_Quillon_03", "NanumBarunGothic", "NanumBarunGothic.ttf"},
    {"Font_Embed_Quillon_04", "NanumSquare", "NanumSquareR.ttf"},
    {"Font_Embed_Quillon_05", "NanumSquareRound", "NanumSquareRoundR.ttf"},
    {"Font_Embed_Quillon_06", "NanumGothicCoding", "NanumGothicCoding.ttf"},
    {"Font_Embed_Quillon_07", "UnBatang", "UnBatang.ttf"},
    {"Font_Embed_Quillon_08", "UnDotum", "UnDotum.ttf"},
    {"Font_Embed_Quillon_09", "UnGraphic", "UnGraphic.ttf"},
    {"Font_Embed_Quillon_10", "UnGungseo", "UnGungseo.ttf"},
    {"Font_Embed_Quillon_11", "UnPilgi", "UnPilgi.ttf"},
};

// These names are listed in every edition, whether or not such a font is installed;
// Font_Standard_Map supplies what is drawn in their place.
const char* const Font_Standard_Faces[Font_Standard_Count] = {
    "굴림",         "궁서",          "돋움",        "바탕",     "Arial",           "Tahoma",
    "Verdana",      "Comic Sans MS", "Courier New", "Georgia",  "Times New Roman", "MS Gothic",
    "MS UI Gothic", "Impact",        "Symbol",      "Webdings", "Wingdings"};

// Substitutes are in order of preference. They are split at the comma without trimming, so a space
// beside a comma would become part of a family name.
const TFontMapping Font_Standard_Map[Font_Standard_Count] = {
    {"굴림", "NanumGothic,Noto Sans CJK KR,DejaVu Sans"},
    {"궁서", "UnGungseo,NanumMyeongjo,Noto Serif CJK KR"},
    {"돋움", "UnDotum,NanumBarunGothic,Noto Sans CJK KR"},
    {"바탕", "UnBatang,NanumMyeongjo,Noto Serif CJK KR"},
    {"Arial", "DejaVu Sans"},
    {"Tahoma", "DejaVu Sans"},
    {"Verdana", "DejaVu Sans"},
    {"Comic Sans MS", "NanumSquareRound,DejaVu Sans"},
    {"Courier New", "DejaVu Sans Mono,NanumGothicCoding"},
    {"Georgia", "DejaVu Serif"},
    {"Times New Roman", "DejaVu Serif"},
    {"MS Gothic", "Noto Sans CJK JP,DejaVu Sans"},
    {"MS UI Gothic", "Noto Sans CJK JP,DejaVu Sans"},
    {"Impact", "DejaVu Sans"},
    {"Symbol", "DejaVu Sans"},
    {"Webdings", "DejaVu Sans"},
    {"Wingdings", "DejaVu Sans"},
};

namespace {

void log_line(TStringList* Log, const String& Line)
{
    if (Log)
        Log->Add(Line);
}

void map_standard_faces()
{
    // insertSubstitutions appends to what is already there, so the static initialiser runs it once
    // per process, however often the list is rebuilt.
    static const bool done = [] {
        for (const TFontMapping& m : Font_Standard_Map)
            QFont::insertSubstitutions(QString::fromUtf8(m.Face),
                                       QString::fromUtf8(m.Substitutes).split(','));
        return true;
    }();
    (void)done;
}

struct ArchiveCloser
{
    void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

// Accepts 7z and zip containers only. Null means the file could not be opened as one; the handle
// is then freed by its owner on return.
ArchivePtr open_archive(const String& Path)
{
    ArchivePtr a(archive_read_new());
    archive_read_support_format_7zip(a.get());
    archive_read_support_format_zip(a.get());
    archive_read_support_filter_all(a.get());
    if (archive_read_open_filename(a.get(), Path.c_str(), 64 * 1024) != ARCHIVE_OK)
        return nullptr;
    return a;
}

// A plain file name: no folder part, no "..", not absolute, not empty.
bool plain_name(const String& Name)
{
    // The name is later joined to the folder with fs::path, where an absolute name would replace
    // the folder and ".." would leave it. "NanumGothic.ttf" passes; "a/b.ttf" and "a\b.ttf" do
    // not.
    return !Name.empty() && Name != "." && Name != ".." && Name.find('/') == String::npos &&
           Name.find('\\') == String::npos;
}

bool write_file_atomic(const fs::path& Target, const QByteArray& Data)
{
    // The part file lies in the target's own folder, so the rename stays within one file system
    // and replaces an older target in one step.
    const fs::path part = Target.string() + ".part";
    {
        // The inner scope closes the stream, flushing its buffer, before the rename gives the file
        // its final name.
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out.write(Data.constData(), Data.size());
        if (!out.good())
            return false;
    }
    std::error_code ec;
    fs::rename(part, Target, ec);
    if (ec) {
        fs::remove(part, ec);
        return false;
    }
    return true;
}

} // namespace

// Folder must already exist. Error is set only on failure. A bad entry found in the first pass
// leaves the folder untouched, while a failure in the second keeps the files already written. The
// archive is opened twice because a handle reads forward only.
bool Font_Unpack_Archive(const String& ArchivePath, const String& Folder, String& Error)
{
    // First pass: every entry is checked before anything is written.
    {
        ArchivePtr a = open_archive(ArchivePath);
        if (!a) {
            Error = "not an archive: " + ArchivePath;
            return false;
        }
        archive_entry* e = nullptr;
        int entries = 0;
        int r;
        while ((r = archive_read_next_header(a.get(), &e)) == ARCHIVE_OK) {
            const char* p = archive_entry_pathname(e);
            const String name = p ? p : "";
            // Counted before the comparison: exactly Font_Max_Entries entries are accepted, and
            // the next one ends the check.
            if (++entries > Font_Max_Entries) {
                Error = "too many entries";
                return false;
            }
            // A hard link can carry the regular file type, so the link fields are tested as well
            // as the type.
            if (archive_entry_filetype(e) != AE_IFREG || archive_entry_hardlink(e) ||
                archive_entry_symlink(e)) {
                Error = "not a plain file: " + name;
                return false;
            }
            if (!plain_name(name)) {
                Error = "unsafe name: " + name;
                return false;
            }
            // The second pass allocates this many bytes in one piece, so an entry that does not
            // state its size is refused too. Zero is allowed.
            if (!archive_entry_size_is_set(e) || archive_entry_size(e) < 0 ||
                archive_entry_size(e) > Font_Max_File_Bytes) {
                Error = "entry too large: " + name;
                return false;
            }
            if (archive_read_data_skip(a.get()) != ARCHIVE_OK) {
                Error = "damaged archive";
                return false;
            }
        }
        // Only a clean end of archive counts as success. A header returned with a mere warning
        // also ends the loop and is refused, as is an archive without entries.
        if (r != ARCHIVE_EOF || entries == 0) {
            Error = "damaged archive";
            return false;
        }
    }
    // Second pass: each file is read whole into memory, then written beside its target and renamed.
    ArchivePtr a = open_archive(ArchivePath);
    if (!a) {
        Error = "not an archive: " + ArchivePath;
        return false;
    }
    archive_entry* e = nullptr;
    while (archive_read_next_header(a.get(), &e) == ARCHIVE_OK) {
        const String name = archive_entry_pathname(e);
        const int64_t size = archive_entry_size(e);
        // The file was opened anew by path, so name and size are tested again before they choose a
        // path and a buffer size.
        if (!plain_name(name) || size < 0 || size > Font_Max_File_Bytes) {
            Error = "archive changed while reading";
            return false;
        }
        QByteArray data(static_cast<qsizetype>(size), Qt::Uninitialized);
        int64_t got = 0;
        // One read may deliver less than asked. Zero or a negative result stops the loop: with
        // size 100 and reads of 60 and then 0, got stays 60 and the entry is reported as damaged.
        while (got < size) {
            const la_ssize_t n =
                archive_read_data(a.get(), data.data() + got, static_cast<size_t>(size - got));
            if (n <= 0)
                break;
            got += n;
        }
        if (got != size) {
            Error = "damaged entry: " + name;
            return false;
        }
        if (!write_file_atomic(fs::path(Folder) / name, data)) {
            Error = "cannot write " + name;
            return false;
        }
    }
    return true;
}

// A file below Font_Min_File_Bytes counts as not unpacked, so callers unpack it again.
bool Font_Unpacked(const String& Folder, const String& FontFile)
{
    std::error_code ec;
    const fs::path font = fs::path(Folder) / FontFile;
    return fs::is_regular_file(font, ec) && fs::file_size(font, ec) >= Font_Min_File_Bytes;
}

// Folder must end with a slash, since the archive path is plain concatenation: "/x/" and
// "Font_Embed_Quillon_01" give "/x/Font_Embed_Quillon_01.7z". Nothing is returned; callers learn
// the outcome by looking for the font file.
void Font_Unpack_Resource(const String& Folder, const String& ResName, TStringList* Log)
{
    std::error_code ec;
    Font_Archives_Init();
    QByteArray data;
    const String archive_path = Folder + ResName + ".7z";
    if (!Res_Load("Res_Font", ResName, data)) {
        // Missing resources are a fault of the build; the face is left out.
        std::fprintf(stderr, "font resource %s is missing\n", ResName.c_str());
        return;
    }
    if (!write_file_atomic(archive_path, data))
        return;
    log_line(Log, "폰트:" + archive_path);
    if (!fs::exists(archive_path, ec))
        return;
    log_line(Log, "No File Exists " + archive_path);
    String error;
    if (!Font_Unpack_Archive(archive_path, Folder, error))
        log_line(Log, "Font Unpack Failed:" + error);
}

// Only puts the files on disk, for edition 3; it registers nothing with Qt. Fonts already unpacked
// are skipped.
void Font_Unpack_Embedded(uint8_t Edition, const String& Folder)
{
    if (Edition != 3)
        return;
    std::error_code ec;
    fs::create_directories(Folder, ec);
    // The folder's presence decides, not the result of creating it, so an existing folder is fine.
    if (!fs::is_directory(Folder, ec))
        return;
    for (const TFontRow& row : Font_Embed_Table)
        if (!Font_Unpacked(Folder, row.FontFile))
            Font_Unpack_Resource(Folder, row.ResName, nullptr);
}

void Font_Install_7z(const String& Folder, const String& ResName, TStringList* Log, TStringList& Faces,
                     const String& FaceName, const String& FontFile)
{
    log_line(Log, "ResFontInstallFromC7z----------------");
    std::error_code ec;
    if (!fs::is_directory(Folder, ec)) {
        fs::create_directories(Folder, ec);
        if (!fs::is_directory(Folder, ec))
            return;
    }
    log_line(Log, "DirectoryExists");
    const fs::path font = fs::path(Folder) / FontFile;
    if (!Font_Unpacked(Folder, FontFile)) {
        log_line(Log, "폰트 원본 유무");
        Font_Unpack_Resource(Folder, ResName, Log);
    }
    // Unpacking reports no result, so the file itself is the test. Only its presence counts here,
    // not its size; Qt judges the content next.
    if (!fs::is_regular_file(font, ec)) {
        log_line(Log, "Font File Not Found:" + font.string());
        return;
    }
    log_line(Log, "Add Font Resource " + font.string());
    // Qt returns -1 for a file it cannot use. FaceName is listed only after a registration that
    // yields at least one family, and is not compared with the family names Qt found.
    const int id = QFontDatabase::addApplicationFont(QString::fromStdString(font.string()));
    if (id < 0 || QFontDatabase::applicationFontFamilies(id).isEmpty())
        return;
    Faces.Add(FaceName);
}

// Leaves Faces alone when the face is already installed. Otherwise only the archive's first entry
// is read, and it must be a regular file of known, non-zero size within the limit.
void Font_Install_Zip(const String& ResName, const String& FaceName, TStringList& Faces)
{
    if (Font_Installed(FaceName))
        return;
    Font_Archives_Init();
    QByteArray data;
    if (Res_Load("Res_Font", ResName, data)) {
        // The archive reads straight from data's buffer without copying it. Being declared after
        // data, it is destroyed first.
        ArchivePtr a(archive_read_new());
        archive_read_support_format_zip(a.get());
        archive_entry* e = nullptr;
        if (archive_read_open_memory(a.get(), data.constData(), static_cast<size_t>(data.size())) ==
                ARCHIVE_OK &&
            archive_read_next_header(a.get(), &e) == ARCHIVE_OK && archive_entry_filetype(e) == AE_IFREG &&
            archive_entry_size_is_set(e) && archive_entry_size(e) > 0 &&
            archive_entry_size(e) <= Font_Max_File_Bytes) {
            QByteArray font(static_cast<qsizetype>(archive_entry_size(e)), Qt::Uninitialized);
            // A short read means an incomplete font, which is not registered.
            if (archive_read_data(a.get(), font.data(), static_cast<size_t>(font.size())) == font.size())
                QFontDatabase::addApplicationFontFromData(font); // a private font of this process
        }
    }
    Faces.Add(FaceName); // also when nothing was registered
}

// Embedded faces come first in the list, in table order, then the standard ones; editions other
// than 3 get the standard names alone.
void Font_Install_Embedded(uint8_t Edition, const String& Folder, TStringList& Faces, TStringList* Log)
{
    Faces.Clear();
    map_standard_faces();
    if (Edition == 3) {
        log_line(Log, "FPath:" + Folder);
        for (const TFontRow& row : Font_Embed_Table)
            Font_Install_7z(Folder, row.ResName, Log, Faces, row.FaceName, row.FontFile);
    }
    for (const char* face : Font_Standard_Faces)
        Faces.Add(face);
}

bool Str_Has_DBCS(const String& Text)
{
    // Bytes are taken as unsigned, otherwise values above 0x7F would be negative and never match.
    // "굴림" becomes B1 BC B8 B2 and matches at B1; "Arial" stays below 0x80 and does not.
    for (unsigned char c : Utf8_To_Cp949(Text))
        if (c >= 0x81 && c <= 0xFE)
            return true;
    return false;
}

// Ignores letter case and surrounding blanks on both sides: " arial " matches "Arial".
bool Str_List_Has(const TStringList& List, const String& Text)
{
    const QString want = QString::fromStdString(Text).trimmed();
    for (const String& s : List.Strings)
        if (QString::fromStdString(s).trimmed().compare(want, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Asks for real families, including those registered by this process. A substitution alone does
// not make a face installed.
bool Font_Installed(const String& FaceName)
{
    TStringList installed;
    for (const QString& f : QFontDatabase::families())
        installed.Add(f.toStdString());
    return Str_List_Has(installed, FaceName);
}

void Font_Add_Installed_DBCS(TStringList& Faces)
{
    for (const QString& family : QFontDatabase::families()) {
        const String name = family.trimmed().toStdString();
        // The empty test must precede name[0]. Since added names land in Faces, the last test also
        // drops families that repeat within Qt's own list.
        if (name.empty() || name[0] == '@' || !Str_Has_DBCS(name) || Str_List_Has(Faces, name))
            continue;
        Faces.Add(name);
    }
}
