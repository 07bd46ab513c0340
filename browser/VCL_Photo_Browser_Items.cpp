// What the photo browser does to photos and their files: the renames that carry print options, lossless
// rotation, deletion to the trash, opening with the desktop, and the trim and EXIF windows.
#include "VCL_Photo_Browser.h"

#include "Brw_Text.h"
#include "Codepage.h"
#include "MessageBox.h"
#include "Process.h"
#include "VCL_Btn.h"
#include "VCL_BtnXP.h"
#include "VCL_ColorPicker.h"
#include "VCL_HintLbl.h"
#include "VCL_JpegTurbo.h"
#include "VCL_Lang.h"
#include "VCL_Photo_Browser_Exif.h"
#include "VCL_Photo_Browser_Trim.h"
#include "VCL_SpinNumEdit.h"
#include "_xSysUtils.h"
#include "_xSystem_Win_Forms.h"
#include "_xSystem_Win_Services.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

String lang(int id)
{
    return Utf16_To_Utf8(Lang_Get_Text(id));
}

// Reads byte i, 0 to 3 counted from the lowest, as a signed number. The cast through int8_t is
// what brings negative corrections back: a lowest byte of 0xF6 is 246 unsigned and comes out as
// -10.
int cmyd_part(TCMYD_Orvo v, int i)
{
    return int(int8_t(uint8_t(v >> (8 * i))));
}

String replace_all(String s, const String& what, const String& with)
{
    // The search resumes behind the inserted text, so a replacement that itself contains the
    // searched text is not replaced again. The searched text must not be empty: an empty one
    // matches at any position and the loop would not end.
    for (size_t at = s.find(what); at != String::npos; at = s.find(what, at + with.size()))
        s.replace(at, what.size(), with);
    return s;
}

// Photos the trash refused stay in the browser; one box says why for each (the first ten of a long batch),
// so that the user is not left wondering why they are still there.
void report_refusals(const std::vector<String>& Reasons)
{
    if (Reasons.empty())
        return;
    constexpr size_t Shown = 10;
    String text;
    for (size_t i = 0; i < Reasons.size() && i < Shown; ++i)
        text += (i ? "\r\n\r\n" : "") + Reasons[i];
    // With 13 reasons the loop above writes ten and this adds a line for the remaining 3.
    if (Reasons.size() > Shown) {
        const String more = std::to_string(Reasons.size() - Shown);
        text +=
            Msg_Box_Language() == 4 ? "\r\n\r\n... 외 " + more + "개" : "\r\n\r\n... and " + more + " more";
    }
    MessageBoxW(0, Utf8_To_Utf16(text), Lang_Get_Text(304), MB_OK | MB_ICONWARNING);
}

} // namespace

// The dialog is built on the first call and kept in m_trim, so later calls return the same object
// with the state of its last use. Trim_Show therefore has to refill it before showing it.
TForm_Trim* TPhoto_Browser::FormTrim()
{
    if (!m_trim)
        m_trim = new TForm_Trim(this);
    return m_trim;
}

TForm_Exif* TPhoto_Browser::FormExif()
{
    if (!m_exif)
        m_exif = new TForm_Exif(this);
    return m_exif;
}

// Routes the info bar and the context menu into the same handler, so both ways of asking for an
// action behave alike. Call it once only: a second call would connect the lambdas again and one
// click would run its action twice.
void TPhoto_Browser::Item_Ops_Connect()
{
    m_infobar->OnChange = [this](QObject* s, TEventType t, TEventSize z, const String& p, int c,
                                 TCMYD_Orvo m) { OnInfoBarChange(s, t, z, p, c, m); };
    connect(m_items[piView], &QAction::triggered, this,
            [this] { OnInfoBarChange(this, m_mode == bmImage ? etZoom : etTrim, TEventSize(0), "", 0, 0); });
    connect(m_items[piExif], &QAction::triggered, this, [this] {
        int part = 0;
        // m_popup_point is relative to the widget, so m_top is added for the hit test, while
        // Exif_Show later receives the point without it. The test only decides whether the window
        // opens; the photo comes from m_db->Current.
        if (Hit_Test(TPoint{m_popup_point.X, m_popup_point.Y + m_top}, part) >= 1)
            OnInfoBarChange(this, etExif, TEventSize(0), "", 0, 0);
    });
    connect(m_items[piDelete], &QAction::triggered, this, [this] {
        QApplication::processEvents();
        Delete_Selected();
        setFocus();
    });
}

// Papers with an empty title are skipped, so an empty Title cannot match an unused id. A Title
// that matches no paper is tried as a paper code instead.
TPaper_Size TPhoto_Browser::Size_Of_Title(const String& Title) const
{
    // Every entry of the size list is the title of exactly one paper; search the catalogue by title.
    for (int id = 1; id < 256; ++id)
        if (!m_dsp->Paper_Title(TPaper_Size(id)).empty() && m_dsp->Paper_Title(TPaper_Size(id)) == Title)
            return TPaper_Size(id);
    return m_dsp->Paper_Id_By_Code(Title);
}

// The photo acted on is m_db->Current, whoever sent the event. An event uses at most one of the
// values: etEdit the copy count, etSize the paper title and etCMYD the correction; the others
// ignore all three.
void TPhoto_Browser::OnInfoBarChange(QObject*, TEventType EventType, TEventSize, const String& PaperSize,
                                     int CopyCnt, TCMYD_Orvo CMYD)
{
    const int i = m_db->Current;
    debug("OnInfoBarChange::" + std::to_string(i));
    // Slots are numbered from 1, so a Current of 0 means that there is no photo to act on.
    if (i < 1 || i > m_db->Count)
        return;
    // Set when the trim window was opened through OnTrimWindow. The browser then leaves the focus
    // alone at the end instead of pulling it back from that window.
    bool trim_raised = false;
    switch (EventType) {
    case etZoom:
        if (m_mode == bmOrder)
            Shell_Open(i);
        break;
    case etEdit:
        debug("OnInfoBarChange::CopyCnt::" + std::to_string(CopyCnt));
        SetCopyCntInx(i, CopyCnt);
        if (OnPrintsNoChg)
            OnPrintsNoChg(this);
        break;
    case etReto:
        SetRetouch(i);
        break;
    case etTrim:
        if (m_db->Slots[i].Count > 0) {
            // An installed OnTrimWindow replaces the built-in dialog, and m_trim_open is true
            // exactly while that callback runs. Without one, the built-in dialog opens only when
            // the info bar style is osNormal. Photos with a count of 0 reach neither.
            if (OnTrimWindow) {
                m_trim_open = true;
                debug("OnInfoBarChange::Before TrimWindow");
                OnTrimWindow(this, i, *m_db);
                debug("OnInfoBarChange::After TrimWindow");
                m_trim_open = false;
                trim_raised = true;
            } else if (InfoBarStyle() == osNormal)
                Trim_Show(i);
        }
        break;
    case etRota:
        Rotate_Lossless(i);
        break;
    case etEras:
        m_infobar->Bar_Hide();
        SetDelInx(i);
        if (OnPrintsNoChg)
            OnPrintsNoChg(this);
        break;
    case etSize:
        Set_Size(i, Size_Of_Title(PaperSize));
        if (OnPrintsNoChg)
            OnPrintsNoChg(this);
        break;
    case etExif:
        Exif_Show(mapToGlobal(QPoint(m_popup_point.X, m_popup_point.Y)), i);
        break;
    case etCMYD:
        SetCMYDCntInx(i, CMYD);
        Refresh_View();
        break;
    }
    if (!trim_raised)
        setFocus();
}

// ---- single-photo renames ----

static String rename_one(TPhoto_Browser& B, TImgDB& Db, int Index, const char* Op,
                         const std::function<bool(const String&, String&)>& Compute,
                         const std::function<void(TImgInfo&)>& SetField,
                         const std::function<void(const String&)>& Debug)
{
    // The range check comes before Set_Busy, so this early return has no busy state to undo.
    // Beyond it the function runs through to osIdle, whether or not the rename worked.
    if (Index < 1 || Index > Db.Count)
        return {};
    B.Set_Busy(Op, osBusy, 0);
    const String n = Db.Slots[Index].FileName.Get();
    Debug(String(Op) + "::OriName::" + n);
    String m, result;
    // The file is renamed on disk before the slot is touched. If no new name can be computed or
    // the rename fails, the slot keeps its old name and value, and the caller gets an empty
    // string.
    if (Compute(n, m) && Sys_File_Rename(n, m)) {
        Debug(String(Op) + "::" + n + "::ModName::" + m);
        // The thumbnail is loaded under the new name, since the file no longer exists under the
        // old one. The field and the name are written afterwards, so nothing the reload stores in
        // the slot can override them.
        B.Get_Thumbnail(TPoint{Db.Slots[Index].CellX, Db.Slots[Index].CellY}, m, Index, 0);
        SetField(Db.Slots[Index]);
        Db.Slots[Index].FileName.Set(m);
        result = m;
    }
    B.Refresh_View();
    B.Set_Busy(Op, osIdle, 0);
    return result;
}

// Keeps the count in the file name and in the slot together. Returns the new name, or an empty
// string if the index is out of range or the rename failed.
String TPhoto_Browser::SetCopyCntInx(int Index, int CopyCnt)
{
    return rename_one(
        *this, *m_db, Index, "SetCopyCntInx",
        [&](const String& n, String& m) { return m_dsp->Pfn_Set_Count(n, CopyCnt, m); },
        [&](TImgInfo& s) { s.Count = CopyCnt; }, [this](const String& t) { debug(t); });
}

String TPhoto_Browser::SetRetouch(int Index)
{
    if (Index < 1 || Index > m_db->Count)
        return {};
    TEditOptions o;
    const String n = m_db->Slots[Index].FileName.Get();
    // A name that does not parse as one with print options counts as rtNone, so the first step for
    // a plain photo leads to rtPerfect.
    TRetouchType now = m_dsp->Pfn_Parse(m_dsp->Pfn_Normalize(n, 0), o) ? m_dsp->Pfn_Get_Retouch(n) : rtNone;
    // Steps through a ring: none, perfect, curve, sharpen and back to none. Four calls on one
    // photo thus end where they began. A type outside the ring stays as it is.
    TRetouchType next = now == rtSharpen   ? rtNone
                        : now == rtNone    ? rtPerfect
                        : now == rtPerfect ? rtCurve
                        : now == rtCurve   ? rtSharpen
                                           : now;
    return rename_one(
        *this, *m_db, Index, "SetRetouch",
        [&](const String& n2, String& m) { return m_dsp->Pfn_Set_Retouch(n2, next, m); },
        [&](TImgInfo& s) { s.RetouchType = next; }, [this](const String& t) { debug(t); });
}

// CMYD is the complete packed value and replaces the old one. Callers that want to change a single
// part must unpack the slot's value and pack it again, as CMYD_Step does.
String TPhoto_Browser::SetCMYDCntInx(int Index, TCMYD_Orvo CMYD)
{
    return rename_one(
        *this, *m_db, Index, "SetCMYDCntInx",
        [&](const String& n, String& m) { return m_dsp->Pfn_Set_CMYD(n, CMYD, m); },
        [&](TImgInfo& s) { s.CMYD = CMYD; }, [this](const String& t) { debug(t); });
}

String TPhoto_Browser::Set_Size(int Index, TPaper_Size Id)
{
    return rename_one(
        *this, *m_db, Index, "Set_Size",
        [&](const String& n, String& m) { return m_dsp->Pfn_Set_Size(n, Id, m); },
        [&](TImgInfo& s) { s.PaperSize = Id; }, [this](const String& t) { debug(t); });
}

// ---- batch operations on the selected photos ----

// The loop of the batch renames: each selected photo, until a stop, computes its new name (Step may change
// the slot first) and takes it; the view is refreshed after every second renamed photo.
static void batch_rename(TPhoto_Browser& B, TImgDB& Db, int Total, const std::function<bool()>& Stopped,
                         const std::function<bool(TImgInfo&, const String&, String&)>& Step)
{
    B.Progress_Set(1, Total, 0);
    int renamed = 0, done = 0;
    // Count and the stop condition are read anew for each photo, because the processEvents call at
    // the end of the pass lets user input in. Without that call a stop request could not arrive
    // during the batch.
    for (int i = 1; i <= Db.Count && !Stopped(); ++i) {
        TImgInfo& s = Db.Slots[i];
        if (!s.Selected)
            continue;
        const String name = s.FileName.Get();
        String m;
        // Step runs first and supplies the name; the slot takes it only after the disk rename
        // succeeded. Unlike rename_one, the batch does not reload the thumbnail.
        if (Step(s, name, m) && Sys_File_Rename(name, m)) {
            s.FileName.Set(m);
            if (++renamed % 2 == 0)
                B.Refresh_View();
        }
        // Progress counts the selected photos handled, including those whose rename failed, so the
        // bar still reaches Total. The counter for refreshing the view counts successes only.
        B.Progress_Set(1, Total, ++done);
        QApplication::processEvents();
    }
    B.Progress_Set(0, Total, Total);
}

void TPhoto_Browser::Copy_Step(bool Up)
{
    int first = 0;
    const int n = Count_Selected(first);
    if (n == 0)
        return;
    Set_Busy("Copy_Step", osBusy, 0);
    // The slot's count changes even when the file cannot take the new name.
    batch_rename(
        *this, *m_db, n, [this] { return m_op.Stop == 1; },
        [&](TImgInfo& s, const String& name, String& m) {
            // The count stays within 0 and 9999. At either end it keeps its value, yet the photo
            // still goes through the rename and counts as progress.
            if (Up && s.Count < 9999)
                ++s.Count;
            else if (!Up && s.Count > 0)
                --s.Count;
            return m_dsp->Pfn_Set_Count(name, s.Count, m);
        });
    if (OnPrintsNoChg)
        OnPrintsNoChg(this);
    Set_Busy("Copy_Step", osIdle, 0);
}

void TPhoto_Browser::Toggle_Skip()
{
    int first = 0;
    const int n = Count_Selected(first);
    if (n == 0)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Set_Busy("Toggle_Skip", osBusy, 0);
    batch_rename(
        *this, *m_db, n, [this] { return m_op.Stop == 1; },
        [&](TImgInfo&, const String& name, String& m) { return m_dsp->Pfn_Toggle_Skip(name, m); });
    if (OnPrintsNoChg)
        OnPrintsNoChg(this);
    QApplication::restoreOverrideCursor();
    // The batch refreshes after every second rename only, so with three renamed photos the last
    // one would not show yet. This call covers it.
    Refresh_View();
    Set_Busy("Toggle_Skip", osIdle, 0);
}

// Adds Step to the correction of the selected photos, part by part. Each photo goes through
// SetCMYDCntInx, so it gets its own rename, thumbnail reload and view refresh.
void TPhoto_Browser::CMYD_Step(TCMYD_Orvo Step)
{
    for (int i = 1; i <= m_db->Count; ++i) {
        if (!m_db->Slots[i].Selected)
            continue;
        int v[4];
        for (int c = 0; c < 4; ++c) {
            v[c] = cmyd_part(m_db->Slots[i].CMYD, c);
            // A sum outside -99 to 99 is dropped, not cut to the limit: 95 plus 10 gives 105, so
            // that part stays at 95 while the other parts can still move.
            const int sum = v[c] + cmyd_part(Step, c);
            if (sum >= -99 && sum <= 99)
                v[c] = sum;
        }
        SetCMYDCntInx(i, Prn_CMYD_Pack(v[0], v[1], v[2], v[3]));
    }
}

void TPhoto_Browser::CMYD_Clear()
{
    for (int i = 1; i <= m_db->Count; ++i)
        if (m_db->Slots[i].Selected)
            SetCMYDCntInx(i, 0);
}

// Keeps the first three parts and sets the fourth to zero, whereas CMYD_Clear zeroes all four.
// Parts of 5, -3, 0 and 12 become 5, -3, 0 and 0.
void TPhoto_Browser::CMYD_Reset()
{
    for (int i = 1; i <= m_db->Count; ++i) {
        if (!m_db->Slots[i].Selected)
            continue;
        const TCMYD_Orvo v = m_db->Slots[i].CMYD;
        SetCMYDCntInx(i, Prn_CMYD_Pack(cmyd_part(v, 0), cmyd_part(v, 1), cmyd_part(v, 2), 0));
    }
}

// ---- rotation ----

String TPhoto_Browser::Rotate_Lossless(int Index)
{
    if (Index < 1 || Index > m_db->Count)
        return {};
    const String n = m_db->Slots[Index].FileName.Get();
    // The check ignores case and looks at the whole path, not only at its end. It stands before
    // Set_Busy, so the message box appears without a busy state.
    if (QString::fromStdString(n).toUpper().contains(".TWL")) {
        MessageBoxW(0, Lang_Get_Text(311), Lang_Get_Text(304), MB_OK | MB_ICONINFORMATION);
        return {};
    }
    Set_Busy("Rotate_Lossless", osBusy, 0);
    // The folder part keeps its trailing slash, so folder and file joined give the original path
    // again. A name without a slash has an empty folder and is taken relative to the working
    // directory.
    const size_t slash = n.rfind('/');
    const String folder = slash == String::npos ? String() : n.substr(0, slash + 1);
    const String file = slash == String::npos ? n : n.substr(slash + 1);
    const String p = folder + file;
    String result;
    if (Sys_File_Writable(p)) {
        // The turned copy is written beside the photo, /a/b.jpg becoming /a/_b.jpg, because
        // std::rename can replace the photo in one step only within the same file system.
        const String t = folder + "_" + file;
        if (Brw_Path_Exists(t))
            Sys_File_Delete(t, 1);
        if (Jpg_Rotate_File(p, t, 1)) {
            // The turned copy replaces the photo only once it is complete.
            if (std::rename(t.c_str(), p.c_str()) != 0)
                Sys_File_Delete(t, 1);
        } else
            Sys_File_Delete(t, 1);
        // The selection mark is saved and written back around the reload, so that a selected photo
        // is still selected after the turn.
        const uint8_t selected = m_db->Slots[Index].Selected;
        Get_Thumbnail(TPoint{m_db->Slots[Index].CellX, m_db->Slots[Index].CellY}, p, Index, 0);
        m_db->Slots[Index].Selected = selected;
        m_db->Slots[Index].FileName.Set(p);
        result = p;
        Refresh_View();
    } else if (OnHintInfo)
        OnHintInfo(this, lang(312), lang(313));
    Set_Busy("Rotate_Lossless", osIdle, 0);
    return result;
}

// ---- deletion ----

String TPhoto_Browser::SetDelInx(int Index)
{
    if (Index < 1 || Index > m_db->Count)
        return {};
    Set_Busy("SetDelInx", osBusy, 0);
    String result;
    // The text depends on the browser mode, and its ## marks are replaced by the number of photos,
    // here 1.
    const String question = replace_all(lang(m_mode == bmOrder ? 314 : 315), "##", "1");
    if (MessageBoxW(0, Utf8_To_Utf16(question), Lang_Get_Text(304), MB_YESNO | MB_ICONINFORMATION) == IDYES) {
        // The cache is inactive while the file and its slot go away. Both outcomes of the deletion
        // pass the SetActive(true) below, so a return added in between would leave it switched
        // off.
        m_cache->SetActive(false);
        debug("SetDelInx.FCacheDB:False");
        // The name is copied before Remove_Item, after which this index may belong to another
        // photo or to none.
        const String name = m_db->Slots[Index].FileName.Get();
        // Deleting goes to the desktop's trash, so a photo removed by mistake can be brought back.
        String why;
        if (Shell_Move_To_Trash(name, &why)) {
            result = name;
            // The slot goes only after the trash took the file, so a refused photo stays visible
            // and the result stays empty, which triggers the report below.
            Remove_Item(Index);
        }
        m_cache->SetActive(true);
        debug("SetDelInx.FCacheDB:True");
        if (result.empty())
            report_refusals({why});
        Refresh_View();
        if (OnPrintsNoChg)
            OnPrintsNoChg(this);
        QApplication::processEvents();
        // Fewer photos: the scroll bar and the grid are laid out again, as after a resize.
        resizeEvent(nullptr);
    }
    Set_Busy("SetDelInx", osIdle, 0);
    return result;
}

void TPhoto_Browser::Delete_Selected()
{
    int code = 0;
    const int n = Count_Selected_Kinds(code);
    if (n == 0)
        return;
    const String question = replace_all(lang(m_mode == bmOrder ? 314 : 315), "##", std::to_string(n));
    Set_Busy("Delete_Selected", osBusy, 0);
    if (MessageBoxW(0, Utf8_To_Utf16(question), u"정보", MB_YESNO | MB_ICONINFORMATION) == IDYES) {
        m_cache->SetActive(false);
        debug("FCacheDB:False");
        Delete_Selected_Files();
        m_cache->SetActive(true);
        debug("FCacheDB:True");
        Refresh_View();
        if (OnPrintsNoChg)
            OnPrintsNoChg(this);
        QApplication::processEvents();
        resizeEvent(nullptr);
    }
    m_focused = true;
    Set_Busy("Delete_Selected", osIdle, 0);
}

void TPhoto_Browser::Delete_Selected_Files()
{
    int first = 0;
    const int n = Count_Selected(first);
    Progress_Set(1, n, 0);
    int done = 0;
    // Each pass takes the first selected photo not yet tried; a photo that cannot go stays, passed over.
    std::vector<String> tried, refused;
    // The search starts again at 1 because a removal shortens the list and can move photos to
    // other indices; tried photos are therefore remembered by name. With A, B and C selected and B
    // refused, the passes pick A, B and C, and a fourth finds nothing and ends the loop.
    for (;;) {
        int pick = 0;
        for (int i = 1; i <= m_db->Count && !pick; ++i)
            if (m_db->Slots[i].Selected &&
                std::find(tried.begin(), tried.end(), m_db->Slots[i].FileName.Get()) == tried.end())
                pick = i;
        if (!pick)
            break;
        const String name = m_db->Slots[pick].FileName.Get();
        const size_t slash = name.rfind('/');
        // The path is rebuilt from m_directory and the bare file name. No separator is added, so
        // m_directory must end with a slash.
        const String path = m_directory + (slash == String::npos ? name : name.substr(slash + 1));
        tried.push_back(name);
        String why;
        if (Shell_Move_To_Trash(path, &why)) {
            Remove_Item(pick);
            Progress_Set(1, n, ++done);
        } else
            refused.push_back(why);
    }
    // Clears the marks over the whole array, from slot 0 to ImgDB_Capacity inclusive, so refused
    // photos lose their selection as well. The array must hold ImgDB_Capacity + 1 entries.
    for (int i = 0; i <= ImgDB_Capacity; ++i)
        m_db->Slots[i].Selected = 0;
    Progress_Set(0, n, n);
    if (OnPrintsNoChg)
        OnPrintsNoChg(this);
    Refresh_View();
    // The reasons come last, when the progress is closed and the view already shows what is left.
    report_refusals(refused);
}

// ---- shell, EXIF, trim ----

bool TPhoto_Browser::Shell_Open(int Index)
{
    if (Index < 1 || Index > m_db->Count)
        return false;
    return Shell_Open_Default(m_db->Slots[Index].FileName.Get());
}

void TPhoto_Browser::Exif_Show(QPoint ScreenPoint, int Index)
{
    // Only slots marked as JPEG go further. The modal window then opens only if Exif_Fill reports
    // success.
    if (Index < 1 || Index > m_db->Count || m_db->Slots[Index].Format != fmtJpg)
        return;
    if (FormExif()->Exif_Fill(*m_dsp, m_db->Slots[Index], ScreenPoint))
        Sys_Show_Modal_On_Top(FormExif());
}

void TPhoto_Browser::Trim_Show(int Index)
{
    if (Index < 1 || Index > m_db->Count)
        return;
    TForm_Trim* f = FormTrim();
    // This reference is used again after the modal dialog closes, so the slot array must not be
    // reallocated while the dialog is open.
    TImgInfo& slot = m_db->Slots[Index];
    const String n = slot.FileName.Get();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    f->Set_Engine(m_dsp);

    bool korean = Lang_Current() == 4;
    // The dialog is reused, so the old entries go first, or the list would grow with each opening.
    // The order of the new entries must match the index chosen from RetouchType further down, in
    // both languages.
    f->CB_Retouch->clear();
    if (korean)
        f->CB_Retouch->addItems({"무보정", "전체보정", "밝기보정", "선명보정"});
    else
        f->CB_Retouch->addItems({"None", "AutoFix", "BrightFix", "SharpenFix"});
    f->HintLbl->SetTitle("");
    f->HintLbl->SetCont("");
    // Every caption of the dialog follows the language table.
    const auto text = [](int id) { return QString::fromStdString(lang(id)); };
    for (const auto& [id, l] : {std::pair{257, f->Pnl_BrowserHeader}, std::pair{258, f->Lbl_PrintDPI_Help},
                                std::pair{259, f->Pnl_BrowserOption}, std::pair{261, f->Lbl_InfoPrint_Copy}})
        l->setText(text(id));
    for (const auto& [id, g] : {std::pair{260, f->GB_InfoPrint_Copy}, std::pair{262, f->GB_InfoPrint_Size},
                                std::pair{263, f->GB_InfoPrint_Border}, std::pair{268, f->GB_ExifDate},
                                std::pair{270, f->GB_CMYD}, std::pair{271, f->GB_InfoPrint_Retouch}})
        g->setTitle(text(id));
    for (const auto& [id, b] : {std::pair{264, f->BtnXP_Border_Yes}, std::pair{265, f->BtnXP_Border_No},
                                std::pair{266, f->BtnXP_PaperFull}, std::pair{267, f->BtnXP_ImageFull},
                                std::pair{269, f->BtnXP_ExifDate}})
        b->SetCaption(text(id));
    f->Btn_Cancel->SetAB_Text_Str(text(272));
    f->Btn_Apply->SetAB_Text_Str(text(273));
    f->Btn_Apply_Print->SetAB_Text_Str(text(540));

    f->Lbl_Info1->setText(QString::fromStdString(lang(274) + std::to_string(slot.Width) + "x" +
                                                 std::to_string(slot.Height) + lang(275)));
    // nearbyint follows the current rounding mode, by default to the nearest integer with halves
    // going to the even one: 1536 bytes are 1.5 and show as 2kb, 2560 bytes are 2.5 and also show
    // as 2kb.
    f->Lbl_Info2->setText(QString::fromStdString(
        lang(276) + std::to_string(int64_t(std::nearbyint(double(slot.FileSize) / 1024.0))) + "kb"));
    // Both labels are emptied first, so a photo without a readable date or model does not show
    // those of the previous one.
    f->Lbl_Info3->clear();
    f->Lbl_Info4->clear();
    if (Fmt_From_File(n, 1) == fmtJpg) {
        TJpegTInfo j;
        if (Jpg_Read_Info(n, j, false)) {
            if (j.DateValid)
                f->Lbl_Info3->setText(QString::fromStdString(Sys_Date_Text(":", j.Date)));
            f->Lbl_Info4->setText(QString::fromStdString(j.Model));
        }
    }

    TEditOptions o;
    m_dsp->Pfn_Parse(m_dsp->Pfn_Normalize(n, 0), o);
    // The slot takes its count from the file name again, since Copy_Step can change the slot
    // without the file following.
    slot.Count = o.Count;
    f->VB->Load_With_Options(n, o.PaperSize, o.CMYD, m_default_cmyd, o.DateType, o.RetouchType,
                             TRatio{o.CenterX, o.CenterY}, o.DPI, o.FullStyle, o.BorderWidth,
                             TColor(o.BorderColor), o.BorderStyle);
    f->setWindowTitle(QString::fromStdString(lang(277) + m_dsp->Paper_Title(o.PaperSize)));
    f->Se_PrintsNo->Set_Value_Quiet(o.Count);
    // All sizes are unchecked first, so a paper without a button of its own leaves none checked
    // instead of the previous photo's size.
    f->Uncheck_Sizes();
    if (TBtnXP* b = f->Size_Button(m_dsp->Paper_Code(o.PaperSize)))
        b->SetChecked(true);
    // The colour and width controls appear only with a border. The No button is compared
    // separately below, so a style that is neither value checks neither button.
    const bool yes = o.BorderStyle == bsBorderYes;
    f->ColorPicker->setVisible(yes);
    f->SE_BorderWidth->setVisible(yes);
    f->Lbl_mm->setVisible(yes);
    f->BtnXP_Border_Yes->SetChecked(yes);
    f->BtnXP_Border_No->SetChecked(o.BorderStyle == bsBorderNo);
    f->ColorPicker->SetSelectionColor(TColor(o.BorderColor));
    f->SE_BorderWidth->Set_Value_Quiet(o.BorderWidth);
    f->BtnXP_ImageFull->SetChecked(o.FullStyle == fsImage);
    f->BtnXP_PaperFull->SetChecked(o.FullStyle == fsPaper);
    f->BtnXP_NoResize->SetChecked(o.FullStyle == fsNoResize);
    f->BtnXP_ExifDate->SetChecked(o.DateType == dtDateOn);
    // The resolution the view reports after loading takes precedence; the one from the file name
    // is used only when that is zero or negative.
    f->VBChangeDPI(f->VB->DPICur() > 0 ? f->VB->DPICur() : o.DPI);
    // Maps the type to its position in the list filled above, for example rtCurve to 2, the
    // brightness entry. An unknown type gives -1 and leaves the list's selection alone.
    const int item = o.RetouchType == rtSharpen   ? 3
                     : o.RetouchType == rtPerfect ? 1
                     : o.RetouchType == rtNone    ? 0
                     : o.RetouchType == rtCurve   ? 2
                                                  : -1;
    if (item >= 0)
        f->CB_Retouch->setCurrentIndex(item);
    f->VB->SetRetouchType(o.RetouchType);
    TSpinNumEdit* spins[4] = {f->SE_CMYD_C, f->SE_CMYD_M, f->SE_CMYD_Y, f->SE_CMYD_D};
    for (int c = 0; c < 4; ++c) {
        spins[c]->SetValueMin(-99);
        spins[c]->SetValueMax(99);
        spins[c]->Set_Value_Quiet(cmyd_part(o.CMYD, c));
    }
    // The wait cursor ends before the dialog is shown; otherwise it would cover the application
    // for as long as the dialog is open.
    QApplication::restoreOverrideCursor();
    f->setWindowState(Qt::WindowNoState);
    // Comes right before the dialog is shown, so that Cancelled, Applied and NewName, read
    // afterwards, belong to this showing and not to an earlier one.
    f->Reset_Result();
    m_infobar->Bar_Hide();
    Sys_Show_Modal_On_Top(f);
    if (f->Cancelled)
        debug("Canceled");
    else {
        // No file is renamed here: the slot only follows a new name that the dialog reports. An
        // empty or unchanged name needs no reload, but OnPrintsNoChg still fires below unless the
        // dialog was cancelled.
        if (f->Applied && !f->NewName.empty() && f->NewName != n) {
            Get_Thumbnail(TPoint{slot.CellX, slot.CellY}, f->NewName, Index, 0);
            slot.FileName.Set(f->NewName);
            Refresh_View();
        }
        if (OnPrintsNoChg)
            OnPrintsNoChg(this);
    }
}
