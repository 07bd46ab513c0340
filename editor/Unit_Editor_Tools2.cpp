// The top menu's photo tools and preview, the property column's splitter, the captions of the canvas's
// pop-up menu, and what the first activation prepares of the controls around the canvas.
#include "Unit_Editor.h"

#include <QCursor>
#include <QMouseEvent>

#include <memory>

#include "Unit_Editor_Tool_Windows.h"
#include "Unit_Preview.h"
#include "VCL_Lang.h"

namespace {

constexpr int Preview_Width = 740;
constexpr int Column_Min = 220, Column_Max = 380;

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

// Dragging the splitter resizes the column left of it, as far as the form accepts the width.
class TSplitter_Drag : public QObject
{
public:
    TSplitter_Drag(TForm_Editor* Form, QWidget* Splitter, QWidget* Column)
        : QObject(Splitter), m_form(Form), m_column(Column)
    {
        Splitter->setCursor(Qt::SplitHCursor);
        Splitter->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::MouseButtonPress: {
            auto* m = static_cast<QMouseEvent*>(e);
            if (m->button() != Qt::LeftButton)
                return false;
            m_dragging = true;
            m_start_x = m->globalPosition().toPoint().x();
            m_start_width = m_column->width();
            return true;
        }
        case QEvent::MouseMove: {
            if (!m_dragging)
                return false;
            const int w =
                m_start_width + static_cast<QMouseEvent*>(e)->globalPosition().toPoint().x() - m_start_x;
            if (w != m_column->width() && m_form->Split_Body_VertCanResize(w))
                m_column->resize(w, m_column->height());
            return true;
        }
        case QEvent::MouseButtonRelease:
            m_dragging = false;
            return true;
        default:
            return false;
        }
    }

private:
    TForm_Editor* m_form;
    QWidget* m_column;
    bool m_dragging = false;
    int m_start_x = 0, m_start_width = 0;
};

} // namespace

void TForm_Editor::Tools2_Connect()
{
    Btn_Menu_LongLeg->OnBtnClick = [this](QObject*, TBtnType, bool&) { Btn_Menu_LongLegClick(); };
    Btn_Menu_Retouch->OnBtnClick = [this](QObject*, TBtnType, bool&) { Btn_Menu_RetouchClick(); };
    Btn_Menu_Thumbnail->OnBtnClick = [this](QObject*, TBtnType, bool&) { Btn_Menu_ThumbnailClick(); };
    Btn_Menu_BGRemove->OnBtnClick = [this](QObject*, TBtnType, bool&) { Btn_Menu_BGRemoveClick(); };
    Btn_Menu_Preview->OnBtnClick = [this](QObject*, TBtnType, bool&) { Btn_Menu_PreviewClick(); };
    new TSplitter_Drag(this, Split_Body_Vert, NB_Property);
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
    OV->Redraw(0);
}

bool TForm_Editor::Split_Body_VertCanResize(int NewSize) const
{
    return NewSize >= Column_Min && NewSize <= Column_Max;
}

void TForm_Editor::Activate_Controls()
{
    // The strip names its cover and end pages itself; the cover-text option would draw a second label.
    Previews->SetOptions(Previews->Options() & ~Pv(poUI_CoverText));
    Previews->ScrollBar()->SetUIStyle(sbuRect);
    IL_02_Frame->SetUIScrollBar(sbuRect);
    for (TImgList* il : IL_Res)
        il->SetUIScrollBar(sbuRect);
    Layer_Panel_Show(0);
}
