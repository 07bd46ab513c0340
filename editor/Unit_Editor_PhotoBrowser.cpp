#include "Unit_Editor_PhotoBrowser.h"

#include "Unit_Dlg_Browser.h"
#include "VCL_Photo_Browser.h"

TPhoto_Browser* Editor_Browser_Create(QWidget* Parent)
{
    auto* b = new TPhoto_Browser(Parent);
    b->setObjectName("BrowserAll");
    Dlg_Browser_Setup(b);
    b->FormatFilter = TFormats{fmtJpg, fmtBmp, fmtPNG, fmtGIF};
    b->ColorFocusOut = clSilver;
    b->ColorFocusIn = clBlack;
    b->ShowUsedIcon = true;
    b->ShowFocusRect = false;
    return b;
}

QWidget* Editor_Browser_Widget(TPhoto_Browser* Browser)
{
    return Browser;
}

void Editor_Browser_Set_Directory(TPhoto_Browser* Browser, const String& Folder)
{
    Browser->SetDirectory(Folder);
}

String Editor_Browser_Directory(const TPhoto_Browser* Browser)
{
    return Browser->Directory();
}

int Editor_Browser_Count(const TPhoto_Browser* Browser)
{
    return Browser->Get_Count();
}

void Editor_Browser_Selected_Files(const TPhoto_Browser* Browser, TStringList& Files)
{
    Browser->Get_Selected_Files(&Files);
}

void Editor_Browser_All_Files(const TPhoto_Browser* Browser, TStringList& Files)
{
    Browser->Get_All_Files(&Files);
}

void Editor_Browser_Drag_Files(TPhoto_Browser* Browser, TStringList& Files, TBitmap*& Picture,
                               TColor Background)
{
    Browser->Get_Drag_Files(&Files, Picture, Background);
}

void Editor_Browser_Sort(TPhoto_Browser* Browser, TEditor_Sort Sort)
{
    const bool date = Sort == esDate_Asc || Sort == esDate_Des;
    const bool down = Sort == esName_Des || Sort == esDate_Des;
    Browser->Set_Sort(date ? siExifDate : siNameNormal, down ? ss_Des : ss_Asc);
}

void Editor_Browser_Used(TPhoto_Browser* Browser, const TStringList& Used)
{
    Browser->Set_Used_List(&Used);
}

const TStringList& Editor_Browser_Used_List(const TPhoto_Browser* Browser)
{
    return Browser->Used_List();
}

void Editor_Browser_Scroll_Style(TPhoto_Browser* Browser, TsbrUIStyle Style)
{
    Browser->SetUIScrollBar(Style);
}

void Editor_Browser_Lang_Update(TPhoto_Browser* Browser)
{
    Browser->Lang_Update();
}

void Editor_Browser_On_Hint(TPhoto_Browser* Browser,
                            std::function<void(TPoint XY, bool Show, const String&)> Hint)
{
    Browser->OnHintPreview = [Hint = std::move(Hint)](QObject*, TPoint XY, bool Show,
                                                      const String& FileName) {
        if (Hint)
            Hint(XY, Show, FileName);
    };
}

void Editor_Browser_On_Start_Drag(TPhoto_Browser* Browser, std::function<void()> Start)
{
    Browser->OnStartDrag = [Start = std::move(Start)](QObject*) {
        if (Start)
            Start();
    };
}
