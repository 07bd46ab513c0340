// The AI package manifest and the installer of an engine's missing packages.
#include "VCL_AI_Digest.h"
#include "VCL_AI_Env.h"
#include "VCL_AI_Env_Form_Install.h"
#include "VCL_AI_Text.h"
#include "VCL_Debug.h"
#include "VCL_Helper_Zip.h"
#include "VCL_Unpack.h"
#include "VCL_WinHttp.h"
#include "_xSysUtils.h"
#include "_xSystem_Win.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace VCL_AI_Env {

// Ensure_Engine points this at the window for the length of an install and sets it back to null
// afterwards.
TForm_AI_Install* Form_AI_Install = nullptr;

namespace {
// Compares the upper-cased forms, so section names and setting keys match in either letter case.
bool Same_Text(const String& a, const String& b)
{
    return AI_Upper(a) == AI_Upper(b);
}

// A manifest names a sub-folder of the AI folder: relative, of plain names, never "." or "..".
bool Safe_Sub(const String& sub)
{
    if (sub.empty() || sub[0] == '/' || sub[0] == '\\')
        return false;
    String part;
    // The loop takes one step past the end with a made-up slash, so the last part is checked like
    // the others: for "a/.." the step at i = 4 finds ".." and refuses it.
    for (size_t i = 0; i <= sub.size(); ++i) {
        char c = i < sub.size() ? sub[i] : '/';
        if (c == '/' || c == '\\') {
            if (part == ".." || part == ".")
                return false;
            part.clear();
        } else {
            part += c;
        }
    }
    return true;
}

// The name is appended to a folder, so a separator or a dot name in it would move the target to
// another place.
bool Safe_File_Name(const String& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == String::npos &&
           name.find('\\') == String::npos;
}

// Backslashes are turned first so that a trailing one is dropped as well. Package_Target adds the
// one slash before the file name itself.
String Sub_Folder(const String& sub)
{
    String s = sub;
    std::replace(s.begin(), s.end(), '\\', '/');
    while (!s.empty() && s.back() == '/')
        s.pop_back();
    return s;
}
} // namespace

// Gives the reply cap for one download. For 1,000,000 announced bytes it is 1,000,000 + 3,906 +
// 65,536 = 1,069,442; the fixed 64 KiB gives small packages some room too. An unknown size, zero
// or negative, falls back to the general maximum.
int64_t AI_Package_Cap(int64_t Announced)
{
    if (Announced <= 0)
        return AI_Package_Max_Bytes;
    // The size query and the download are two requests: a package republished between them may differ a
    // little, and its digest decides then. Far more than announced is no package, and is never written.
    return Announced + Announced / 256 + (int64_t(64) << 10);
}

// An entry has exactly four fields parted by "::", as in kind::folder::label::address, and the
// tokens are counted from 1. Rec is reset first, so a refused line leaves no fields of an earlier
// one behind.
bool TAI_Env::Parse_Entry(const String& Line, TAI_Pkg_Rec& Rec)
{
    Rec = TAI_Pkg_Rec();
    TbpTokens tokens;
    Str_Split_Tokens(Line, tokens, "::");
    if (tokens.Count != 4)
        return false;
    const String kind = AI_Upper(tokens.Nth(1));
    // The kind is searched for inside the field, so blanks around it do no harm. PKG is tested
    // first and wins when both words occur.
    Rec.Kind = kind.find("PKG") != String::npos   ? pkPackage
               : kind.find("CFG") != String::npos ? pkSetting
                                                  : pkOther;
    Rec.Sub = tokens.Nth(2);
    Rec.Label = tokens.Nth(3);
    Rec.Value = tokens.Nth(4);
    return true;
}

// Collects the entries under each header that matches Name, so a section that appears twice adds
// up. Target is emptied even when the section is missing; the result tells whether a header was
// seen, not whether it had entries.
bool TAI_Env::Read_Section(const TStringList& Lines, const String& Name, TStringList& Target)
{
    Target.Clear();
    bool found = false, inside = false;
    for (const String& raw : Lines.Strings) {
        const String line = AI_Trim(Str_Cut_Comment(raw));
        if (line.empty())
            continue;
        // The length test asks for at least one character between the brackets; "[]" is two long
        // and is handled as an ordinary line.
        if (line.size() >= 3 && line.front() == '[' && line.back() == ']') {
            inside = Same_Text(line.substr(1, line.size() - 2), Name);
            found = found || inside;
            continue;
        }
        if (inside)
            Target.Add(line);
    }
    return found;
}

// Copies the setting entries of one engine's list into Info.Engines. The list must have been
// filled by Read_Section before. A key that is not known here is passed over, and of two entries
// with the same key the later one wins.
void TAI_Env::Apply_Settings(int Engine)
{
    TStringList* list = Engine_List(Engine);
    if (!list)
        return;
    for (const String& line : list->Strings) {
        TAI_Pkg_Rec rec;
        if (!Parse_Entry(line, rec) || rec.Kind != pkSetting)
            continue;
        const String key = AI_Trim(rec.Sub);
        TAI_LLM& llm = Info.Engines.LLM;
        TAI_Txt2Img& t2i = Info.Engines.Txt2Img;
        if (Engine == aeLLM) {
            if (Same_Text(key, "URL_Local"))
                llm.URL_Local = rec.Value;
            else if (Same_Text(key, "URL_Server"))
                llm.URL_Remote = rec.Value;
            else if (Same_Text(key, "URL_Prompt"))
                llm.URL_Chat = rec.Value;
            else if (Same_Text(key, "URL_Live"))
                llm.URL_Health = rec.Value;
        } else if (Engine == aeTxt2Img) {
            if (Same_Text(key, "URL_Server")) {
                t2i.URL_Server = rec.Value;
            } else if (Same_Text(key, "URL_Json")) {
                t2i.URL_Json = rec.Value;
                TStringList lines;
                // The built-in or earlier workflow is replaced only by a fetched one of more than
                // 10 lines, so a failed request or a short error page leaves it as it was.
                if (m_http->Get_Strings(rec.Value, lines, "Text2Image Config") && lines.Count() > 10)
                    t2i.Workflow = lines;
            }
        }
    }
}

// Fetches the manifest once and splits it into the engines' lists. A manifest already held is not
// fetched again; a failed or too short one is cleared, so the next call tries anew.
bool TAI_Env::Load_Manifest()
{
    // The working tree's background-removal tool is installed again at its next use.
    if (!Sys_Info.Path_Root.empty()) {
        std::error_code ec;
        // This stands before the early return below and so happens at each call. Errors go into ec
        // and do not stop the load.
        const std::filesystem::path rmbg =
            std::filesystem::path(Sys_Info.Path_Root) / "Provider/Quillon/rmbg";
        if (std::filesystem::exists(rmbg, ec))
            std::filesystem::remove_all(rmbg, ec);
    }
    TAI_Engines& e = Info.Engines;
    if (e.Manifest.Count() > 0)
        return true;
    m_http->Get_Strings(e.Manifest_URL, e.Manifest, "Check Packages");
    if (e.Manifest.Count() < 2) {
        const String why = e.Manifest.Count() > 0 ? String("2줄 미만") : AI_Http_Failure(*m_http);
        e.Manifest.Clear();
        Install_Problem = "AI 패키지 목록을 받지 못했습니다: " + e.Manifest_URL + " (" + why +
                          "). 설정 Network 키의 AIResourceServer 값을 확인하세요.";
        return false;
    }
    // The lists come first because Apply_Settings reads its entries from them.
    Read_Section(e.Manifest, "RemBG", e.RemBG.Pkgs);
    Read_Section(e.Manifest, "LLM", e.LLM.Pkgs);
    Read_Section(e.Manifest, "Txt2Img", e.Txt2Img.Pkgs);
    for (int engine : {aeRemBG, aeLLM, aeTxt2Img})
        Apply_Settings(engine);
    m_http->Status_Set(1, "Packages Loaded");
    return true;
}

// Builds the path a package is installed under: sub-folder "models\llm" and file name "a.gguf"
// give Folder + "models/llm/a.gguf". Folder is joined without a separator and so must end with
// one. An empty result means that the sub-folder or the file name was refused, and callers must
// test for it.
String TAI_Env::Package_Target(const TAI_Pkg_Rec& Rec) const
{
    const String name = Url_File_Name(Rec.Value, true);
    if (!Safe_Sub(Rec.Sub) || !Safe_File_Name(name))
        return String();
    return Info.Engines.Folder + Sub_Folder(Rec.Sub) + "/" + name;
}

// The marker stands beside the target and is written after the package is in place, so its
// presence means a finished install. It is empty when the target is refused.
String TAI_Env::Package_Marker(const TAI_Pkg_Rec& Rec) const
{
    const String target = Package_Target(Rec);
    return target.empty() ? String() : target + ".done";
}

// Looks at the markers alone, not at the installed files: deleting a marker makes the package
// install again. Lines that do not parse are skipped, and a list without packages counts as
// complete. A refused path counts as incomplete, which lets Install_Engine run and name it.
bool TAI_Env::Engine_Complete(int Engine)
{
    TStringList* list = Engine_List(Engine);
    if (!list)
        return false;
    for (const String& line : list->Strings) {
        TAI_Pkg_Rec rec;
        if (!Parse_Entry(line, rec) || rec.Kind != pkPackage)
            continue;
        const String marker = Package_Marker(rec);
        std::error_code ec;
        if (marker.empty() || !std::filesystem::exists(marker, ec))
            return false;
    }
    return true;
}

// Works in two passes. The first finds the packages without a marker and asks for their sizes; the
// second downloads, checks, unpacks and marks them one by one. A failure ends the run at that
// package, while those before it keep their markers and are not fetched again.
bool TAI_Env::Install_Engine(int Engine)
{
    TStringList* list = Engine_List(Engine);
    if (!list)
        return false;
    std::error_code ec;
    std::filesystem::create_directories(Info.Engines.Folder, ec);

    struct Pending
    {
        TAI_Pkg_Rec Rec;
        int64_t Size; // as the size query announced it
    };
    std::vector<Pending> todo;
    int64_t total = 0;
    for (const String& line : list->Strings) {
        TAI_Pkg_Rec rec;
        if (!Parse_Entry(line, rec) || rec.Kind != pkPackage)
            continue;
        const String marker = Package_Marker(rec);
        if (marker.empty()) {
            // A manifest entry that would write outside the AI folder installs nothing at all.
            m_http->Status_Set(3, "Error : Package Path " + rec.Sub + " :: " + rec.Value);
            Install_Problem =
                "AI 패키지 목록의 설치 위치가 AI 폴더를 벗어납니다: " + rec.Sub + " :: " + rec.Value;
            return false;
        }
        // What an install that was killed left half-unpacked goes now, even when this package is not
        // unpacked again.
        Unpack_Sweep(std::filesystem::path(Package_Target(rec)).parent_path().string());
        if (std::filesystem::exists(marker, ec))
            continue;
        int64_t size = 0;
        // A package whose query gives no size, with status 0 or a 2xx status, is left out of this
        // run. It gets no marker, so Engine_Complete still finds it wanting.
        if (m_http->Head_Size(rec.Value, size) && size > 0) {
            todo.push_back({rec, size});
            total += size;
        } else if (const long status = m_http->Last_Status(); status != 0 && (status < 200 || status > 299)) {
            // The server answered, and not with the package: that is a failed download, not a package to
            // leave out until the next run.
            m_http->Status_Set(3, "Error : Package Down Fail");
            Install_Problem =
                "AI 패키지를 받지 못했습니다: " + rec.Value + " (HTTP " + std::to_string(status) + ")";
            return false;
        }
    }
    // Sizes on the list are above 0, so a total of 0 means that the list is empty.
    if (total == 0) {
        m_http->Status_Set(1, "No File to Update");
        return true;
    }
    m_http->Status_Set(1, "New Pkg Found : Total " + std::to_string(todo.size()) + " (" +
                              Str_Size_Text(total) + ")");
    m_http->Info().File_Count = int32_t(todo.size());
    m_http->Info().Bytes_Total = total;
    m_http->Info().File_Index = 0;
    const int64_t free_bytes = Disk_Free ? Disk_Free(Info.Engines.Folder) : -1;
    // The download and its unpacked files lie on the disk together until the download is removed,
    // hence the extra half: 2,000,000,000 bytes to fetch ask for 3,000,000,000 free. A free space
    // that cannot be told is -1 and counts as too little.
    if (free_bytes < 0 || double(free_bytes) < 1.5 * double(total)) {
        Install_Problem = "AI 패키지를 받을 디스크 공간이 모자랍니다: " + Info.Engines.Folder + " (" +
                          Str_Size_Text(int64_t(1.5 * double(total))) + " 필요)";
        return false;
    }

    // The component's cap is the installer's only while it downloads; the manifest and the workflow are
    // held to the memory cap anyway.
    struct CapRestore
    {
        VCL_WinHttp::TWinHttp& Http;
        // Reads the cap through Http, which must therefore be declared before it. The destructor
        // puts this value back on the early returns of the loop as well.
        int64_t Cap = Http.FileReplyCap;
        ~CapRestore() { Http.FileReplyCap = Cap; }
    } cap_restore{*m_http};
    for (const Pending& p : todo) {
        const TAI_Pkg_Rec& rec = p.Rec;
        const String target = Package_Target(rec);
        const std::filesystem::path folder = std::filesystem::path(target).parent_path();
        // Downloaded under a name of its own so that nothing unpacks it before its digest passed; a package
        // that is itself called so is fetched under another, or its install would remove it again.
        String fetched = (folder / ".download.pkg").string();
        if (fetched == target)
            fetched += ".part";
        m_http->FileReplyCap = AI_Package_Cap(p.Size);
        bool ok = m_http->Get_File(rec.Value, fetched, rec.Label);
        if (!ok) {
            Install_Problem =
                "AI 패키지를 받지 못했습니다: " + rec.Value + " (" + AI_Http_Failure(*m_http) + ")";
        } else {
            String cause;
            const TAI_Digest_Check check = AI_Package_Check(*m_http, rec.Value, fetched, cause);
            if (check == TAI_Digest_Check::Unfetched)
                Install_Problem = "AI 패키지의 공개된 SHA-256을 받지 못했습니다: " + rec.Value + " (" +
                                  AI_Digest_URL(rec.Value) + ", " + cause + ")";
            else if (check == TAI_Digest_Check::Mismatch)
                Install_Problem = "AI 패키지가 공개된 SHA-256과 맞지 않습니다: " + rec.Value + " (" +
                                  AI_Digest_URL(rec.Value) + ")";
            // Just a passed check lets the package be unpacked; a digest that could not be fetched
            // stops it as surely as a wrong one.
            ok = check == TAI_Digest_Check::Passed;
        }
        if (ok) {
            // An archive is unpacked into the target's folder and the target name itself serves
            // for the marker and messages. Other files are moved to the target; both names are in
            // one folder, so a plain rename does it.
            if (Zip_Named(target)) {
                ok = Zip_Extract(fetched, folder.string());
                if (!ok) {
                    // The customer knows the package by its own name, not by the one it was fetched under.
                    String cause = Unpack_Last_Error();
                    const String fetched_tail = ": " + fetched;
                    // Cuts the temporary path off the end of the message: "bad entry:
                    // /ai/x/.download.pkg" becomes "bad entry". The comparison is strict so that a
                    // message made of nothing else is not cut to an empty one.
                    if (cause.size() > fetched_tail.size() &&
                        cause.compare(cause.size() - fetched_tail.size(), fetched_tail.size(),
                                      fetched_tail) == 0)
                        cause.resize(cause.size() - fetched_tail.size());
                    Install_Problem = "AI 패키지를 풀지 못했습니다: " + target + " (" + cause + ")";
                }
            } else {
                std::filesystem::rename(fetched, target, ec);
                ok = !ec;
                if (!ok)
                    Install_Problem = "AI 패키지를 풀지 못했습니다: " + target;
            }
        }
        // Runs after success and failure alike. After a rename there is nothing left to remove,
        // which is no error.
        std::filesystem::remove(fetched, ec);
        if (!ok) {
            m_http->Status_Set(3, "Error : Package Down Fail");
            return false;
        }
        const QString when = QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
        // Written last, because from here on the package counts as installed. The date and name in
        // it are for a reader; Engine_Complete tests for the file alone.
        Sys_Write_Line_File(target + ".done",
                            when.toStdString() + " " + std::filesystem::path(target).filename().string());
        m_http->Info().File_Index++;
    }
    m_http->Info().Percent = 0;
    m_http->Status_Set(2, "Completed");
    m_http->Status_Set(5, "Completed");
    return true;
}

// Loads the manifest, looks at the markers and opens the install window only when something is
// missing. Install_Problem is emptied first and holds the reason after a failure; Install_Ran
// tells whether an install was tried at all.
bool TAI_Env::Ensure_Engine(int Engine, QProgressBar* Bar, QPlainTextEdit* Memo)
{
    Install_Problem.clear();
    Install_Ran = false;
    m_http->Output_Set(1, Bar, Memo);
    const bool loaded = Load_Manifest();
    // The bar and the memo belong to the caller, so they are detached before this method can
    // return.
    m_http->Output_Set(0, nullptr, nullptr);
    if (!loaded)
        return false;
    if (Engine_Complete(Engine))
        return true;
    // Engine_Complete is also false for an engine without a list; that case is told apart here,
    // before a window opens.
    if (!Engine_List(Engine)) {
        Install_Problem = "알 수 없는 AI 엔진입니다";
        return false;
    }
    Install_Ran = true;
    Form_AI_Install = new TForm_AI_Install();
    Form_AI_Install->show();
    m_http->Output_Set(1, Form_AI_Install->PB, Form_AI_Install->Memo);
    const bool ok = Install_Engine(Engine);
    // The widgets die with the window, so the output lets go of them before the delete below.
    m_http->Output_Set(0, nullptr, nullptr);
    Form_AI_Install->May_Close = true;
    delete Form_AI_Install;
    Form_AI_Install = nullptr;
    if (!ok && Install_Problem.empty())
        Install_Problem = "AI 패키지를 설치하지 못했습니다";
    if (!ok)
        Log_Write("[AI] Install: " + Install_Problem);
    return ok;
}

} // namespace VCL_AI_Env
