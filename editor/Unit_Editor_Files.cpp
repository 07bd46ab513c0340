// The editor's design files: opening a design into the canvas, rendering every page for the shop's save
// command, the tall preview, saving and uploading for the upload command, emptying the editor and the
// cart file that keeps a design with the shop command that made it.
#include "Unit_Editor.h"

#include "Ui_Pictures.h"
#include "VCL_Debug.h"
#include "_xGraphics.h"

#include <QCursor>
#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>

#include <cmath>
#include <filesystem>

#include "Application.h"
#include "Qvr_File.h"
#include "Unit_cDlg_Progress.h"
#include "VCL_DivIvivad_Base_Comp.h"
#include "VCL_DivIvivad_Base_Geo.h"
#include "VCL_DivIvivad_Base_Tpl.h"
#include "VCL_ObjFileDB.h"
#include "_xGraphics.h"
#include "_xSysUtils.h"
#include "_xSystem_Win_Services.h"

namespace {

const char* const Msg_Cart_Command = "장바구니 파일에 디자인 다운로드가 아닌 명령이 들어 있어 열지 않습니다.";

const char* const Msg_Cart_Save = "장바구니 파일을 저장하지 못했습니다.";

// The error_code overload does not throw on an unreadable path; such a file simply counts as
// absent.
bool file_exists(const String& f)
{
    std::error_code ec;
    return !f.empty() && std::filesystem::is_regular_file(f, ec);
}

// Gives -1 when the size cannot be read, so a caller's test for <= 0 catches a missing file and an
// empty one alike.
int64_t file_size(const String& f)
{
    std::error_code ec;
    const auto n = std::filesystem::file_size(f, ec);
    return ec ? -1 : int64_t(n);
}

// The file name without folder and extension.
String stem_of(const String& path)
{
    return std::filesystem::path(path).stem().string();
}

// Keeps the trailing slash so that a file name can be appended directly: "/a/b.jpg" gives "/a/",
// and a bare name gives an empty folder.
String folder_of(const String& path)
{
    const size_t slash = path.rfind('/');
    return slash == String::npos ? String() : path.substr(0, slash + 1);
}

// Goes through QString so that letters beyond ASCII are handled as whole characters. The results
// serve comparisons only; names are stored as they were typed.
String upper(const String& s)
{
    return QString::fromStdString(s).toUpper().toStdString();
}

// Leaves v untouched when the text is not a whole number that fits an int. Spaces around the
// number are accepted.
bool to_int(const String& s, int32_t& v)
{
    bool ok = false;
    const int r = QString::fromStdString(s).trimmed().toInt(&ok);
    if (ok)
        v = r;
    return ok;
}

constexpr uint8_t Lanczos3 = 2;

String date_time_text()
{
    // One clock reading serves both halves, so the date and the time cannot fall on different
    // sides of midnight.
    const TDateTime now = Sys_Now();
    return Sys_Date_Text_Short("", now) + "_" + Sys_Time_Text("", now);
}

// Order-folder names take only the file-name part of the shop's text, so no field of a command can point
// the copy elsewhere.
String order_base(const String& opt2)
{
    String base = stem_of(Url_File_Name(opt2, true));
    // The stem of ".." is ".." itself, so dot names need their own test besides the empty one.
    if (base.empty() || base == "." || base == "..")
        base = "design";
    return base;
}

} // namespace

// Reads the shop's answer as "WxH" or "W", in either letter case and possibly spread over several
// lines. "800x600" gives 800 and 600, "800" gives 800 and 0, and an empty answer gives 1000 and 0.
// A Height of 0 tells Pages_Render_Files to scale each page to Width in its own proportions.
void Editor_Size_Parse(const TEditor_Strings& Answer, int32_t& Width, int32_t& Height)
{
    String joined;
    for (const String& l : Answer)
        joined += l;
    joined = upper(Editor_Trim(joined));
    Width = 1000;
    Height = 0;
    if (joined.find('X') != String::npos) {
        const TEditor_Strings parts = Editor_Split(joined, "X");
        // With more than two parts, as in "1x2x3", the defaults set above stand.
        if (parts.size() == 2) {
            if (!to_int(parts[0], Width))
                Width = 1000;
            if (!to_int(parts[1], Height))
                Height = 0;
        }
    } else if (!joined.empty() && !to_int(joined, Width))
        Width = 1000;
}

// Puts the one-based page number, padded to two digits, before the extension: "/a/b.jpg" gives
// "/a/b_03.jpg" for page 3.
String Editor_Page_Target(const String& Target_File, int Page)
{
    char number[8];
    std::snprintf(number, sizeof number, "_%02d", Page);
    const String ext = std::filesystem::path(Target_File).extension().string();
    return Path_Drop_Ext(Target_File) + number + ext;
}

// The name depends only on the command and the target, so saving again under the same picture name
// uses the same design file.
String TForm_Editor::Save_Design_Name(const String& Target_File) const
{
    const TEditor_Command c = Host.Command ? Host.Command() : TEditor_Command();
    return Paths.Order + order_base(c.Opt2) + "_" + stem_of(Target_File) + ".qvr";
}

String TForm_Editor::Upload_Design_Name() const
{
    const TEditor_Command c = Host.Command ? Host.Command() : TEditor_Command();
    return Paths.Order + order_base(c.Opt2) + "_" + date_time_text() + ".qvr";
}

// Showing and hiding both test m_shade, so a second call of either does nothing. The pair does not
// count: one hide ends the shade however many shows came before.
void TForm_Editor::Cover_Shade_Show()
{
    if (!m_shade)
        Sys_Shade_Show(m_shade, this);
}

void TForm_Editor::Cover_Shade_Hide()
{
    if (m_shade)
        Sys_Shade_Hide(m_shade);
}

// Opens FileName as it is when URL is empty, otherwise downloads URL into FileName first, which
// needs a positive Max_Bytes. The freeze cover and the shared dialog are set up before and taken
// down after, on success and failure alike, because nothing returns early once the cover is up.
bool TForm_Editor::Design_Load(const String& FileName, const String& URL, int64_t Max_Bytes)
{
    if (URL.empty() && !file_exists(FileName))
        return false;
    OP_Bottom_MenuResize();
    Sys_Freeze_Show(m_freeze, this);
    // The main window's shared progress dialog; an editor on its own loads without one. Its stop button
    // ends the download while the dialog shows.
    TForm_cDlg_Progress* dlg = Form_cDlg_Progress;
    if (dlg) {
        Sys_Embed_Progress(m_freeze.Cover, dlg, 1, false);
        dlg->Progress_Text(QStringLiteral("디자인 로딩 중"), QString());
        // The stop button needs the transfer component to act on. HTTP() creates it here if this
        // is the first use.
        dlg->Http = HTTP();
        dlg->Stopped = false;
        dlg->Btn_Stop->show();
    }
    TProgressOSX* bar = dlg ? dlg->ProgOSX : nullptr;
    // The loading of an earlier design hid the bar when it ended; every download shows it again from 0.
    if (bar && !URL.empty()) {
        bar->SetProgress(0);
        bar->show();
    }
    m_design_stopped = false;
    // A failed download skips Doc_Open, which is what empties the canvas, so the design shown
    // before stays there.
    bool ok = URL.empty() || (Max_Bytes > 0 && Http_Get(URL, FileName, bar, Max_Bytes));
    if (ok)
        ok = Doc_Open(FileName, String(), 2, bar);
    if (dlg) {
        // The shared dialog serves other work afterwards, with nothing for its stop button to end.
        m_design_stopped = !ok && dlg->Stopped;
        dlg->Http = nullptr;
        dlg->Stopped = false;
        dlg->Btn_Stop->hide();
        // The dialog is released while the cover it was embedded in is still up, so this must come
        // before Sys_Freeze_Hide.
        Sys_Embed_Progress(m_freeze.Cover, dlg, 0, true);
        dlg->hide();
    }
    Sys_Freeze_Hide(m_freeze);
    OP_Bottom_MenuResize();
    // The name is kept only for a design that is really on the canvas; the cart's save dialog
    // offers it as its first choice.
    m_design_name = ok && m_design_held ? Url_File_Name(FileName, false) : String();
    return ok && m_design_held;
}

// Empties the canvas before loading, so nothing of the former design remains even when the load
// fails. The steps after Doc_Load run in both cases, and m_design_held records the outcome for
// Design_Load.
bool TForm_Editor::Doc_Open(const String& FileName, const String&, uint8_t Mode, TProgressOSX* Progress)
{
    Application_ProcessMessages();
    OV->Doc_New(true);
    if (Progress)
        Progress->show();
    Previews->Clear();
    uint8_t status = 0;
    const bool ok = OV->Doc_Load(FileName, &Doc_Thumb, Mode, status, 0, Progress, Previews);
    // The header is fetched and stored as a whole, so it must be read first for its other fields
    // to survive the change of OptionCode.
    TPxVendor vendor;
    OV->Doc_Header_Get(vendor);
    vendor.OptionCode.Set(Editor_Trim(vendor.OptionCode.Get()));
    OV->Doc_Header_Set(vendor);
    // Empty frames are counted and pictures the design does not carry are repaired before anything is shown.
    TDocCheck check;
    OV->Doc_Check(check, 6);
    Pages_Thumbs_Fill_Blank();
    // Filling the blank previews moves the canvas from page to page, so the first page is shown
    // only after that.
    OV->Page_Show(0, false, 1, Progress, nullptr);
    Previews->Select_Page(0);
    m_design_held = ok;
    return ok;
}

namespace {

// A picture of one colour throughout: the blank preview a file carries for a page that was never drawn
// into a strip (or a page that shows nothing, which costs nothing to draw again).
bool uniform_picture(const TBitmap* Bmp)
{
    // A missing preview counts as blank, which makes the caller draw the page.
    if (!Bmp || Bmp->Empty())
        return true;
    const QImage& img = Bmp->Image();
    // The conversion gives every picture the same 32-bit layout, so the rows can be read as QRgb
    // whatever format the preview came in. It also leaves transparency out of the comparison.
    const QImage rgb = img.convertToFormat(QImage::Format_RGB32);
    const QRgb first = rgb.pixel(0, 0);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            if (row[x] != first)
                return false;
    }
    return true;
}

} // namespace

void TForm_Editor::Pages_Thumbs_Fill_Blank()
{
    // Designs made without a page strip carry blank previews; the strip shows each page as it is instead
    // of waiting for the pages to be shown one by one.
    const int32_t count = std::min<int32_t>(Doc_Current->Info.PageCount, Doc_Max_Pages);
    for (int32_t i = 0; i < count; ++i) {
        if (!uniform_picture(Previews->Get_Thumb_Bitmap(i)))
            continue;
        // The page must be on the canvas before its thumbnail is updated. This changes the current
        // page and does not restore it; that is left to the caller.
        OV->Page_Show(i, false, 1, nullptr, nullptr);
        Page_Thumb_Update(i);
    }
}

// Takes the file name from the URL and loads it into Folder, which must end with a slash. Local
// receives the full path, or stays empty when the URL gives no usable name.
bool TForm_Editor::Http_Download_File(const String& URL, TProgressOSX* Progress, const String& Folder,
                                      String& Local, int64_t Max_Bytes)
{
    String name;
    Tpl_Url_File_Name(URL, name);
    Local.clear();
    // Folder and name are joined as plain text, so a slash or a dot name would lead out of Folder.
    if (name.empty() || name == "." || name == ".." || name.find('/') != String::npos)
        return false;
    Local = Folder + name;
    if (Progress) {
        Progress->SetProgress(0);
        Progress->show();
    }
    Application_ProcessMessages();
    // Qt keeps override cursors on a stack, so each set needs its restore. Exceptions of the
    // transfer are caught in Editor_Http_Get_File, so the restore below is reached.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    Http_Get(URL, Local, Progress, Max_Bytes);
    QGuiApplication::restoreOverrideCursor();
    if (Progress) {
        Progress->SetProgress(0);
        Progress->hide();
    }
    return file_exists(Local);
}

// Creates the component on first use and reuses it for later transfers. Its callback holds this
// form's pointer, so the component must not outlive the form; m_http owns it.
VCL_XferHttp::THTTP* TForm_Editor::HTTP()
{
    if (!m_http)
        m_http.reset(Editor_Http_New([this](int32_t bytes, int32_t total) { HTTPXferStatus(bytes, total); }));
    return m_http.get();
}

bool TForm_Editor::Http_Get(const String& URL, const String& FileName, TProgressOSX* Progress,
                            int64_t Max_Bytes)
{
    if (Max_Bytes <= 0)
        return false;
    // HTTPXferStatus finds its bar through this pointer. It is set only for the length of the
    // transfer, so a later report cannot touch a bar that may be gone.
    Xfer_Progress = Progress;
    const bool ok = Editor_Http_Get_File(*HTTP(), URL, FileName, Max_Bytes);
    Xfer_Progress = nullptr;
    return ok && file_exists(FileName);
}

void TForm_Editor::Http_Cancel()
{
    // Passes the pointer itself rather than HTTP(), so that cancelling before any transfer does
    // not create a component.
    Editor_Http_Cancel(m_http.get());
}

// Rounds to whole percent: 512 of 2048 with an empty text gives "25%", the trim taking off the
// leading space. A maximum of 0 gives no caption, which also avoids dividing by zero.
QString TForm_Editor::Progress_Caption(const QString& Text, int64_t Position, int64_t Max)
{
    if (Max == 0)
        return QString();
    const int64_t pct = std::llround(double(std::llabs(Position)) / double(std::llabs(Max)) * 100.0);
    return (Text + " " + QString::number(pct) + "%").trimmed();
}

void TForm_Editor::HTTPXferStatus(int32_t Bytes, int32_t Total)
{
    TProgressOSX* bar = Xfer_Progress;
    if (!bar)
        return;
    // The bar is touched only when a value has changed, so repeated reports of the same state cost
    // no redrawing.
    if (Total != bar->MaxValue())
        bar->SetMaxValue(Total);
    if (Bytes != bar->Progress()) {
        bar->SetProgress(Bytes);
        bar->SetCaption(Progress_Caption(QString(), Bytes, bar->MaxValue()));
    }
}

void TForm_Editor::Web_FileSave(TRender& Render)
{
    // Cleared before the dialog opens, so a cancelled dialog leaves no result of an earlier save
    // in Render.
    Render = TRender();
    SaveDlg_Img.Filter = "JPEG Image File (*.jpg)|*.jpg|Portable Network Graphics (*.png)|*.png|Bitmaps "
                         "(*.bmp)|*.bmp";
    SaveDlg_Img.FileName = "tz" + date_time_text();
    SaveDlg_Img.FilterIndex = 1;
    if (!SaveDlg_Img.Execute(this))
        return;
    // The chosen filter, counted from 1, decides the format and replaces any typed extension:
    // "photo.jpg" under the second filter becomes "photo.png".
    const char* ext = SaveDlg_Img.FilterIndex == 1   ? ".jpg"
                      : SaveDlg_Img.FilterIndex == 2 ? ".png"
                      : SaveDlg_Img.FilterIndex == 3 ? ".bmp"
                                                     : ".png";
    const String chosen = SaveDlg_Img.FileName;
    Render.Target_File = folder_of(chosen) + stem_of(chosen) + ext;
    Render.Design_File = Save_Design_Name(Render.Target_File);

    TEditor_Strings answer;
    const String size_url = Host.Size_Query_URL ? Host.Size_Query_URL() : String();
    // Without a size address the answer stays empty, and Editor_Size_Parse then falls back to a
    // width of 1000 in each page's own proportions.
    if (Host.Http_Get_Lines && !size_url.empty())
        Host.Http_Get_Lines(size_url, answer);
    int32_t width, height;
    Editor_Size_Parse(answer, width, height);
    Pages_Render_Files(Render, width, height, Host.Progress);
}

// Saves the design, then renders each page into a numbered temp file. Render.Files receives one
// "temp::target" line per page; the targets themselves are not written here. Rendered becomes true
// only when every page produced a file, and after a failure Files gains nothing.
void TForm_Editor::Pages_Render_Files(TRender& Render, int32_t Width, int32_t Height, TProgressOSX* Progress)
{
    Render.Rendered = false;
    Cover_Shade_Show();
    TProgressOSX::Progress_Start(Progress, 100, QStringLiteral("랜더링 준비중..."));
    TProgressOSX::Progress_Step(Progress, 0, QStringLiteral("랜더링 준비중..."));
    OV->Doc_Save(Render.Design_File, Previews, true, Progress, 2);
    Log_Write("[App] Render:Save:QVR:" + Render.Design_File);
    const int32_t former = OV->Page_Current();
    // Pages are rendered with full decoding and without virtual retouch. Both are switched back
    // near the end, so the loop must leave by break and not by return.
    Rnd_Set_Full_Decode();
    OV->SetRetouchVirtual(false);
    const String kind_text = upper(Render.Target_File);
    const TFormat kind = kind_text.find(".PNG") != String::npos   ? fmtPNG
                         : kind_text.find(".BMP") != String::npos ? fmtBmp
                                                                  : fmtJpg;
    const int32_t count = Doc_Current->Info.PageCount;
    TProgressOSX::Progress_Start(Progress, count, QStringLiteral("렌더링..."));
    Log_Write("[App] Render:Save:Img:" + Render.Target_File);
    TEditor_Strings work;
    // A document without pages never counts as rendered.
    bool complete = count > 0;
    for (int32_t i = 0; i < count; ++i) {
        const String step = std::to_string(i + 1) + "/" + std::to_string(count);
        TProgressOSX::Progress_Step(Progress, i + 1, QString::fromStdString("렌더링 페이지#" + step));
        Log_Write("[App] Render:Save:Page #" + step);
        // The page is shown first and rendered after, in the same order as for the preview.
        OV->Page_Show(i, false, 1, nullptr, nullptr);
        TBitmap* page = new TBitmap();
        page->SetPixelFormat(pf32bit);
        OV->Page_Render(i, nullptr, String(), page, 216);
        TBitmap* out = new TBitmap();
        out->SetPixelFormat(pf32bit);
        // Any Height other than 0 only selects the page's own size in pixels; its value is not
        // used as a measure. The lower bound of 1 keeps a tiny page from getting an empty bitmap.
        if (Height != 0) {
            int32_t w = 0, h = 0;
            Doc_Size_To_Px(Doc_Current->Pages[i].Size, w, h);
            Bmp_Resample(page, out, std::max(1, w), std::max(1, h), Lanczos3, 0);
        } else if (page->Width() > 0) {
            // The shrink works on the page itself, so the proportions are read afterwards. A page
            // of 1500 by 1000 with Width 1000 gives 1000 / 1500 * 1000 = 666.67, rounded to a
            // height of 667.
            Rnd_Shrink_Smooth(page, Width);
            const int32_t h =
                std::max(1, int32_t(std::nearbyint(double(page->Height()) / page->Width() * Width)));
            Bmp_Resample(page, out, Width, h, Lanczos3, 0);
        }
        delete page;
        Bmp_Set_Alpha(out, 255);
        char temp[16];
        std::snprintf(temp, sizeof temp, "%03d.bin", int(i));
        const String temp_file = Paths.Temp + temp;
        std::error_code ec;
        // Temp names repeat with every render. A leftover file would pass the size test below even
        // if this page's save failed.
        std::filesystem::remove(temp_file, ec);
        if (out->Width() > 0)
            Rnd_Save_Bitmap(out, kind, temp_file, 0, 100);
        delete out;
        // The temp file counts from 0 and the target from 1, so the first page pairs "000.bin"
        // with "_01".
        work.push_back(temp_file + "::" + Editor_Page_Target(Render.Target_File, i + 1));
        // This one test catches a page that rendered to nothing, for which no file was saved, as
        // well as a failed or empty save.
        if (file_size(temp_file) <= 0) {
            // Dropping the pages already done keeps a partial set out of Render.Files.
            work.clear();
            Log_Write("[App] Render:Save:Error");
            complete = false;
            break;
        }
    }
    if (complete) {
        Render.Rendered = true;
        Render.Files.clear();
        Log_Write("[App] Render:Save:Img:Done");
    }
    for (const String& line : work) {
        const TEditor_Strings parts = Editor_Split(line, "::");
        if (parts.size() != 2)
            continue;
        Render.Files.push_back(line);
        TProgressOSX::Progress_Step(Progress, count,
                                    QString::fromStdString("Saved " + Url_File_Name(parts[1], false)));
    }
    Log_Write("[App] Render:Save:Done");
    TProgressOSX::Progress_End(Progress);
    Cover_Shade_Hide();
    Rnd_Set_Quick_Decode();
    OV->SetRetouchVirtual(true);
    // Only a failed render returns to the page shown before; after a complete one the canvas stays
    // on the last page.
    if (!Render.Rendered && former >= 0)
        OV->Page_Show(former, false, 1, nullptr, nullptr);
}

// Draws all pages below one another into Bmp, which the caller owns. The page bitmaps are
// collected first because the total height is known only after the last one. The canvas returns to
// the former page at the end.
void TForm_Editor::Pages_Render_Preview(TBitmap* Bmp, TProgressOSX* Progress, int32_t Width)
{
    if (!Bmp || Width <= 0)
        return;
    Cover_Shade_Show();
    const int32_t former = OV->Page_Current();
    Rnd_Set_Full_Decode();
    OV->SetRetouchVirtual(false);
    const int32_t count = Doc_Current->Info.PageCount;
    TProgressOSX::Progress_Start(Progress, count - 1, QStringLiteral("미리보기 렌더링..."));
    std::vector<std::unique_ptr<TBitmap>> pages;
    for (int32_t i = 0; i < count; ++i) {
        const String step = std::to_string(i + 1) + "/" + std::to_string(count);
        TProgressOSX::Progress_Step(Progress, i, QString::fromStdString("렌더링 페이지#" + step));
        Log_Write("[App] Render:Save:Page #" + step);
        OV->Page_Show(i, false, 1, nullptr, nullptr);
        auto page = std::make_unique<TBitmap>();
        page->SetPixelFormat(pf32bit);
        OV->Page_Render(i, nullptr, String(), page.get(), 216);
        // A page that rendered to nothing is left out and takes up no gap in the strip.
        if (page->Width() <= 0)
            continue;
        Rnd_Shrink_Smooth(page.get(), Width);
        Bmp_Set_Alpha(page.get(), 255);
        pages.push_back(std::move(page));
    }
    // Ten pixels go above each page and below the last. Pages 300 and 200 high give 10 + 310 + 210
    // = 530, and they are placed at y 10 and y 320.
    int32_t total = 10;
    for (const auto& p : pages)
        total += p->Height() + 10;
    Bmp->SetPixelFormat(pf32bit);
    Bmp->SetSize(Width + 20, total);
    Bmp_Fill_Rect(Bmp, Rect(0, 0, Width + 19, total - 1), 0xFFFFFFFFu);
    int32_t y = 10;
    for (const auto& p : pages) {
        Bmp_Blend_At(Bmp, 10, y, p.get(), 255);
        y += p->Height() + 10;
    }
    TProgressOSX::Progress_End(Progress);
    Cover_Shade_Hide();
    Rnd_Set_Quick_Decode();
    OV->SetRetouchVirtual(true);
    if (former >= 0)
        OV->Page_Show(former, false, 1, nullptr, nullptr);
}

// Saves an order copy and hands it to the host for upload. A failed save skips the upload, and a
// host without Upload_File counts as failure; the progress and the shade are ended in every case.
bool TForm_Editor::Web_FileUpload(const String& URL)
{
    Cover_Shade_Show();
    TProgressOSX* progress = Host.Progress;
    TProgressOSX::Progress_Start(progress, 100, QStringLiteral("파일 저장..."));
    TProgressOSX::Progress_Step(progress, 0, QStringLiteral("파일 저장..."));
    const String design = Upload_Design_Name();
    // Order copies are named by the time, so no later save meets the leftovers of a killed one by name.
    Qvr_Remove_Stale_Saves(Paths.Order);
    bool ok = OV->Doc_Save(design, Previews, true, progress, 2);
    Log_Write("[App] Render:Save:QVR:" + design);
    TProgressOSX::Progress_Step(progress, 0, QStringLiteral("파일 업로드..."));
    // The copy stays in the order folder after the shop has received it: it is the customer's record of
    // what was ordered, and no later upload removes it.
    ok = ok && Host.Upload_File && Host.Upload_File(URL, design);
    TProgressOSX::Progress_End(progress);
    Cover_Shade_Hide();
    return ok;
}

void TForm_Editor::Editor_Reset()
{
    // The name goes together with the design, so the cart's save dialog cannot offer the name of a
    // design that is no longer there.
    m_design_held = false;
    m_design_name.clear();
    OV->Doc_New(true);
    OV->Redraw(1);
    Previews->Clear();
    Previews->Redraw(1);
    ObjLayer->Rows_Clear();
    ObjLayer->Redraw(1);
    for (QLabel* l : {Lbl_AlbumTitle, Lbl_Price_Sum, Lbl_Price_Info})
        l->setText("...");
    NB_Property->setCurrentIndex(0);
    NB_Property->setProperty("Tag", 0);
    Category_Select(1);
}

// Stores the shop command in the document header beside the tag Web_Param, the pair that
// Cart_Open_File looks for. The header is changed on the open document itself, so the mark stays
// there after the save.
bool TForm_Editor::Cart_Save_File(const String& FileName)
{
    TPxVendor vendor;
    OV->Doc_Header_Get(vendor);
    vendor.WebTag.Set("Web_Param");
    const TEditor_Command c = Host.Command ? Host.Command() : TEditor_Command();
    vendor.WebValue.Set(c.URL.substr(0, 160));
    OV->Doc_Header_Set(vendor);
    if (OV->Doc_Save(FileName, Previews, true, Host.Progress, 2))
        return true;
    Log_Write("[App] Cart:Save:Error " + FileName);
    return false;
}

void TForm_Editor::Btn_Menu_Cart_SaveClick()
{
    const TEditor_Command c = Host.Command ? Host.Command() : TEditor_Command();
    SaveDlg.Filter = "PelWorth Document|*.qvr";
    SaveDlg.DefaultExt = "qvr";
    // The design's own file name comes first: a cart keeps its command's address cut to 160 characters,
    // so after a cart was opened the command's file name may be cut short.
    String name = m_design_name;
    if (name.empty()) {
        name = Url_File_Name(c.FileName, false);
        // Cuts off a query, so "a.qvr?x=1" becomes "a.qvr". Without a question mark find gives
        // npos and the whole name is kept.
        name = name.substr(0, name.find('?'));
    }
    SaveDlg.FileName = Paths.Cart + name;
    if (!SaveDlg.Execute(this))
        return;
    name = SaveDlg.FileName;
    // The test ignores letter case, so "Album.QVR" gets no second extension.
    if (upper(name).find(".QVR") == String::npos)
        name += ".qvr";
    if (!Cart_Save_File(name))
        Msg_Box("정보", Msg_Cart_Save + ("\r\n" + name));
}

// True means that a file was chosen, false that the dialog was cancelled. Whether the cart opened
// is not reported here.
bool TForm_Editor::Cart_Load()
{
    OpenDlg.Filter = "PelWorth Document|*.qvr";
    OpenDlg.DefaultExt = "qvr";
    OpenDlg.FileName = Paths.Cart + "sample.qvr";
    if (!OpenDlg.Execute(this))
        return false;
    Cart_Open_File(OpenDlg.FileName);
    return true;
}

// Checks the file, its tag and its command from the header alone, before the canvas is touched.
// Every refusal up to the command check therefore leaves the editor as it was.
bool TForm_Editor::Cart_Open_File(const String& FileName)
{
    if (!file_exists(FileName))
        return false;
    int32_t pages = 0, images = 0;
    TPxVendor vendor;
    TPxProduct product;
    if (!Qvr_Read_Doc_Info(FileName, pages, images, vendor, product))
        return false;
    // Cart_Save_File writes the tag as "Web_Param"; comparing in upper case accepts it in any
    // letter case.
    if (upper(Editor_Trim(vendor.WebTag.Get())) != "WEB_PARAM")
        return false;
    const String url = Editor_Trim(vendor.WebValue.Get());
    if (url.empty())
        return false;
    // The address came from a file, not from the shop's pages: only the Download command it was saved with
    // is taken back, and the design on the canvas stays when it is anything else.
    if (!Host.Web_Cmd_Parse || !Host.Web_Cmd_Parse(url)) {
        Log_Write("[App] Cart:Open:Refused");
        Msg_Box("정보", Msg_Cart_Command);
        return false;
    }
    // The cart's command becomes the current one before the design loads, since later saves and
    // uploads build their file names from Host.Command.
    if (Host.Set_Command_URL)
        Host.Set_Command_URL(url);
    Editor_Reset();
    Rnd_Set_Full_Decode();
    raise();
    // By now the command is taken over and the editor is empty; without a login it stays so, and
    // the design is not loaded.
    if (!Host.Logged_In || !Host.Logged_In())
        return false;
    OP_Body_Menu_TopResize();
    // Without a URL the cart file itself is opened and nothing is downloaded.
    Design_Load(FileName);
    return true;
}
