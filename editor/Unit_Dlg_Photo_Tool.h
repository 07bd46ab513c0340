// What the editor's photo tools (leg stretch, thumbnail and retouch, background removal) share: the window
// with its top bar, the folder tree and JPEG browser on the left, the photo area and the status lines, and
// how a result file is named and put next to its photo.
#pragma once

#include <QLabel>
#include <QPlainTextEdit>
#include <QSplitter>

#include <functional>

#include "Forms.h"
#include "VCL_Btn.h"
#include "VCL_DragDropImg.h"
#include "VCL_Photo_Browser.h"
#include "VCL_ScrollBar_Skin.h"
#include "VCL_ShellTree.h"
#include "VCL_View.h"

class TForm_Dlg_Photo_Tool : public TForm
{
public:
    TForm_Dlg_Photo_Tool(QWidget* owner, const QString& Caption, const QString& Title, TView_Mode ViewMode,
                         TColor ViewColour);

    // The tree's report of a chosen folder: the desktop's display names mean the desktop folder; an
    // existing folder goes to the browser. Returns the folder shown, empty when none.
    String ShellTreeHistory(const String& Path);
    // After a result is written: the status names it and the browser reads its folder again.
    void Result_Written(const String& FileName);
    // Writes a result through Write (given a fresh file beside Target) and puts it next to the photo without
    // replacing anything; then Result_Written. The name used, empty when nothing was written.
    String Result_Save(const String& Target, const std::function<bool(const String& Temp)>& Write);
    // Opens the help window on this tool's page and frees it afterwards.
    void Help_Show();

    const String& Photo() const { return m_photo; }
    const String& Help_Page() const { return m_help_page; }

    QWidget* OP_Top;
    QLabel* Lbl_Title;
    QWidget* OP_Left;
    QSplitter* Splitter;
    TShellTree* ShellTree;
    TScrollBar_Skin* Skin_ShellTree;
    TPhoto_Browser* BrowserAll;
    QWidget* OP_Body;
    TView* View;
    QWidget* OP_Bottom;
    QPlainTextEdit* Memo_Status;
    TDragDropImg* DragDrop;

protected:
    // The n-th tool button of the bottom panel, right of the status lines.
    TBtn* Tool_Button(const QString& Text, int Index);
    // The browser's pick of a photo. A file that is no readable picture says so in the status lines and
    // leaves the photo and the view as they were, so a save never writes the old picture under its name.
    virtual bool Photo_Selected(const String& FileName);
    // The view's whole picture as a JPEG that keeps the photo's camera, date and place (upright, so with
    // orientation 1); a block that cannot be carried over is reported in the status lines, the picture kept.
    bool View_Save_With_Exif(const String& Temp);
    void mousePressEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool m_first_activate = true;

    String m_photo;
    String m_help_page;
};

// The result file of a tool: the photo's path without its extension, a dot and the tool's ending
// ("LongLeg.jpg", "Retouch.jpg", "removeBG.png", ...).
String Tool_Result_Name(const String& Photo, const String& Ending);
// The thumbnail's ending: "Trim" + width and height as four digits each + ".jpg".
String Tool_Trim_Ending(int Width, int Height);
// Moves a finished file to Target without replacing anything there: when Target is taken the first free
// "name (2).ext", "name (3).ext", ... is used. The name used, empty (with Temp removed) when none was free.
String Tool_Result_Place(const String& Temp, const String& Target);

// The help server's page: the host from the setting (QN_HELP_SERVER, else the registry's Servers\Help,
// else the built-in host) and the path.
String Help_Page_URL(const String& Path);
