// The background-image dialog "사진 목록": a folder tree and a photo browser on the left, the crop box on
// the right; the caller saves the crop as the page background.
#pragma once

#include <QImage>

#include "Forms.h"
#include "VCL_Btn.h"
#include "VCL_DragDropImg.h"
#include "VCL_Photo_Browser.h"
#include "VCL_ScrollBar_Skin.h"
#include "VCL_ShellTree.h"
#include "VCL_TrimBox.h"

class TForm_Dlg_TrimBox : public TForm
{
public:
    explicit TForm_Dlg_TrimBox(QWidget* owner = nullptr);

    // Before each modal show: the crop aspect, the folder to start in; the result is Cancelled until OK.
    void Setup(const String& Folder, float Ratio);
    int Result() const { return m_result; } // 0 accepted, 1 cancelled
    const String& Start_Folder() const { return m_folder; }

    // The tree's report of a chosen folder: the desktop's display names mean the desktop folder; an
    // existing folder goes to the photo browser. Returns the folder shown, empty when none.
    String ShellTreeHistory(const String& Path);
    // The browser's pick: the crop box starts over with the photo.
    void BrowserAllFileSelected(const String& FileName);
    void Btn_OkBtnClick();
    void Btn_CloseBtnClick();

    // The left panel: the folder tree (177 pixels high) above the photo browser.
    QWidget* OP_Left;
    TShellTree* ShellTree;
    TPhoto_Browser* BrowserAll;
    TScrollBar_Skin* Skin_ShellTree;
    TTrimBox* TrimBox;
    TBtn* Btn_Ok;
    TBtn* Btn_Close;
    TDragDropImg* DragDrop;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    bool m_first_activate = true;
    QImage m_back; // Img_Back: the look, drawn at the client size (700 x 568 as designed)
    int m_result = 1;
    String m_folder;
};

// The folder a tree path names: "바탕 화면" and "Desktop" (any case) are the desktop folder.
String TrimBox_Tree_Folder(const String& Path);
