// The top menu's photo tools and preview, the captions of the canvas's pop-up menu, and what the first
// activation prepares of the controls around the canvas; the text memo's scroll-bar skin and the edge lines
// of the category bar and the palette headers.
#include "Unit_Editor.h"

#include <QEvent>
#include <QPainter>

#include <memory>
#include <utility>
#include <vector>

#include "Unit_Editor_PhotoBrowser.h"
#include "Unit_Editor_Tool_Windows.h"
#include "Unit_Preview.h"
#include "VCL_DivIvivad_Base_Param.h"
#include "VCL_Lang.h"

namespace {

constexpr int Preview_Width = 740;

// The pop-up items and the language-table lines of their captions.
struct TCaption_Row
{
    const char* Item;
    int32_t Text;
};
constexpr TCaption_Row Caption_Rows[] = {
    {"PM_Delete", 73},     {"PM_Retouch", 74},   {"PM_FitFrame", 75},    {"PM_FitPage", 76},
    {"PM_BringFront", 77}, {"PM_SendBack", 78},  {"PM_CopyObject", 749}, {"PM_PngEditor", 79},
    {"PM_ActAs", 80},      {"PM_Property", 705},
};

// A tool window for one modal use: shown, freed, and its button put back to its resting face (the press
// left it in its hover or pressed face while the window had the mouse).
void tool_run(std::unique_ptr<TForm> Dlg, TBtn* Button)
{
    if (Dlg)
        Dlg->ShowModal();
    Dlg.reset();
    Button->SetAB_BtnInx(0);
}

// Draws the edge lines of a bar over its background: each entry an edge (0 left, 1 right, 2 top) and the
// colour (TColor) of the one-pixel line along it.
class TEdge_Lines : public QObject
{
public:
    TEdge_Lines(QWidget* Panel, std::vector<std::pair<int, TColor>> Lines)
        : QObject(Panel), m_panel(Panel), m_lines(std::move(Lines))
    {
        Panel->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o == m_panel && e->type() == QEvent::Paint) {
            QPainter p(m_panel);
            const int w = m_panel->width(), h = m_panel->height();
            for (const auto& [edge, colour] : m_lines) {
                p.setPen(QColor(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF)));
                if (edge == 0)
                    p.drawLine(0, 0, 0, h - 1);
                else if (edge == 1)
                    p.drawLine(w - 1, 0, w - 1, h - 1);
                else
                    p.drawLine(0, 0, w - 1, 0);
            }
        }
        return false;
    }

private:
    QWidget* m_panel;
    std::vector<std::pair<int, TColor>> m_lines;
};

} // namespace

void TForm_Editor::Tools2_Connect()
{
    Btn_Menu_LongLeg->OnBtnClick = [this](QObject*, TBtnType, bool&) { Btn_Menu_LongLegClick(); };
    Btn_Menu_Retouch->OnBtnClick = [this](QObject*, TBtnType, bool&) { Btn_Menu_RetouchClick(); };
    Btn_Menu_Thumbnail->OnBtnClick = [this](QObject*, TBtnType, bool&) { Btn_Menu_ThumbnailClick(); };
    Btn_Menu_BGRemove->OnBtnClick = [this](QObject*, TBtnType, bool&) { Btn_Menu_BGRemoveClick(); };
    Btn_Menu_Preview->OnBtnClick = [this](QObject*, TBtnType, bool&) { Btn_Menu_PreviewClick(); };
    new TEdge_Lines(Op_Menu_00_Base, {{0, clBlack}, {1, 0xB3ACA8}});
    for (TPickerList* picker : PL_Res)
        new TEdge_Lines(picker->parentWidget(), {{2, clBlack}});
}

void TForm_Editor::Btn_Menu_LongLegClick()
{
    tool_run(Tool_Window_Make(twLongLeg, this, String(), String()), Btn_Menu_LongLeg);
}

void TForm_Editor::Btn_Menu_RetouchClick()
{
    tool_run(Tool_Window_Make(twRetouch, this, String(), String()), Btn_Menu_Retouch);
}

void TForm_Editor::Btn_Menu_ThumbnailClick()
{
    tool_run(Tool_Window_Make(twThumbnail, this, String(), String()), Btn_Menu_Thumbnail);
}

void TForm_Editor::Btn_Menu_BGRemoveClick()
{
    const String url = OnRemover_URL ? OnRemover_URL() : String();
    tool_run(Tool_Window_Make(twRemoveBG, this, Remover_Folder, url), Btn_Menu_BGRemove);
}

void TForm_Editor::Btn_Menu_PreviewClick()
{
    auto bmp = std::make_unique<TBitmap>();
    Pages_Render_Preview(bmp.get(), Host.Progress, Preview_Width);
    auto preview = std::make_unique<TForm_Preview>(this);
    preview->Picture_Set(*bmp);
    // The host is the main window's panel the form fills; a form on its own is its own host. The window's
    // left comes from the host's place on the screen so that it stands at the host's right edge wherever
    // the main window is; its top is the host's top plus the top menu's screen y, as the menu sits below
    // whatever lies above the host.
    QWidget* host = parentWidget() ? parentWidget() : this;
    QRect place(host->pos(), host->size());
    if (!host->isWindow())
        place.moveLeft(host->mapToGlobal(QPoint(0, 0)).x());
    preview->Place(width(), place, OP_Body_Menu_Top->mapToGlobal(QPoint(0, 0)).y());
    preview->ShowModal();
    preview.reset();
    bmp.reset();
    Btn_Menu_Preview->SetAB_BtnInx(0);
}

void TForm_Editor::Captions_Apply(int Language)
{
    m_language = Language;
    for (const TCaption_Row& row : Caption_Rows)
        if (auto* item = OV->findChild<QAction*>(QString::fromLatin1(row.Item)))
            item->setText(QString::fromStdU16String(Lang_Get_Text(row.Text)));
    if (BrowserAll)
        Editor_Browser_Lang_Update(BrowserAll);
    OV->Redraw(0);
}

void TForm_Editor::Memo_Skin_Build()
{
    Skin_Memo = new TScrollBar_Skin(this);
    Skin_Memo->setObjectName("Skin_Memo");
    Skin_Memo->SetScrollNormal(0xCDCDCD);
    Skin_Memo->SetScrollPress(clGray);
    Skin_Memo->SetSkinThick(13);
    const QColor back = Memo_Prop_Txt_Text->palette().color(QPalette::Base);
    Skin_Memo->SetBackGround(TColor(back.red() | back.green() << 8 | back.blue() << 16));
    Skin_Memo->Attach(Memo_Prop_Txt_Text);
}

void TForm_Editor::Activate_Controls()
{
    Previews->SetOptions(Previews->Options() & ~Pv(poUI_CoverText));
    Previews->ScrollBar()->SetUIStyle(sbuRect);
    Skin_Memo->SetUIStyle(sbuRect);
    IL_02_Frame->SetUIScrollBar(sbuRect);
    for (TImgList* il : IL_Res)
        il->SetUIScrollBar(sbuRect);
    Layer_Panel_Show(0);
    // The object page starts with no colour chosen for the fill or the outline.
    CP_Prop_Obj_Color->SetColorSelected(ColorRect_Empty);
    CP_Prop_Obj_OutLine_Color->SetColorSelected(ColorRect_Empty);
    // A design job started as a pop-up has the editor as its window.
    if (System_Env.Web.Style_Window == 0)
        setWindowState(windowState() | Qt::WindowMaximized);
    raise();
    activateWindow();
}
