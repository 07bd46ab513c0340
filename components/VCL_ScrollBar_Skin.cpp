/*
 * Lays two drawn scroll bars over a control's native ones and keeps both in step. Once Attach has
 * hooked the control, messages such as WM_PAINT and WM_SIZE run Refresh, which reads the native
 * bars into m_vinfo and m_hinfo and places the drawn ones through Apply. In the other direction, a
 * drag on a drawn bar reaches VScroll or HScroll, which post a scroll message to the control.
 * Widgets are held in QPointers that turn null when the widget dies, so the code tests them before
 * use.
 */
#include "VCL_ScrollBar_Skin.h"

#include <QFrame>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <algorithm>

#include "Application.h"

namespace {

constexpr int Out_Of_Sight = -10000;
constexpr int Memo_Border = 2;

// A null widget gives false, since qobject_cast passes null through.
bool is_memo_with_border(QWidget* w)
{
    auto* frame = qobject_cast<QFrame*>(w);
    return (qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w)) && frame &&
           frame->frameShape() != QFrame::NoFrame;
}

} // namespace

TScrollBar_Skin::TScrollBar_Skin(QObject* Owner) : QObject(Owner)
{
    // The bars start without a parent; Apply later makes them children of the control's parent.
    m_vert = new TScrollBarEx();
    m_vert->SetKind(sbVertical);
    m_vert->SetUIStyle(sbuRect);
    m_vert->SetPageSize(30);
    m_vert->resize(10, m_vert->height());
    m_vert->OnScroll = [this](QObject* s, TScrollCode c, int& p) { VScroll(s, c, p); };
    m_horz = new TScrollBarEx();
    m_horz->SetKind(sbHorizontal);
    m_horz->SetUIStyle(sbuRect);
    m_horz->SetPageSize(30);
    m_horz->resize(m_horz->width(), 10);
    m_horz->OnScroll = [this](QObject* s, TScrollCode c, int& p) { HScroll(s, c, p); };
}

TScrollBar_Skin::~TScrollBar_Skin()
{
    // A control that died first has turned the pointer null, and its procedure is then left alone.
    if (m_control)
        Ctl_WndProc_Restore(m_control, m_control_hook);
    if (m_parent)
        Ctl_WndProc_Restore(m_parent, m_parent_hook);
    // The parent may already have deleted the bars as its children; the pointers are then null and
    // delete does nothing.
    delete m_vert.data();
    delete m_horz.data();
}

bool TScrollBar_Skin::Attach(QWidget* Control)
{
    if (m_attached || !Control)
        return false;
    m_control = Control;
    m_control_hook = Ctl_WndProc_Replace(
        Control, [this](TMessage& m) { Control_WndProc(m); }, m_control_old);
    m_attached = true;
    Control->update();
    m_parent = Control->parentWidget();
    // A control without a parent gets just its own hook.
    if (m_parent)
        m_parent_hook = Ctl_WndProc_Replace(
            m_parent, [this](TMessage& m) { Parent_WndProc(m); }, m_parent_old);
    return true;
}

void TScrollBar_Skin::SetUIStyle(TsbrUIStyle Value)
{
    if (Value == m_style)
        return;
    m_style = Value;
    // Any style other than these two keeps the thickness set before.
    if (Value == sbuRect)
        m_skin_thick = 10;
    else if (Value == sbuBmpLT)
        m_skin_thick = 13;
    for (TScrollBarEx* bar : {m_vert.data(), m_horz.data()})
        if (bar)
            bar->SetUIStyle(Value);
}

void TScrollBar_Skin::SetBackGround(TColor Value)
{
    m_background = Value;
    for (TScrollBarEx* bar : {m_vert.data(), m_horz.data()})
        if (bar)
            bar->SetBackGround(Value);
}

void TScrollBar_Skin::SetScrollNormal(TColor Value)
{
    m_normal = Value;
    for (TScrollBarEx* bar : {m_vert.data(), m_horz.data()})
        if (bar)
            bar->SetScrollNormal(Value);
}

void TScrollBar_Skin::SetScrollPress(TColor Value)
{
    m_press = Value;
    for (TScrollBarEx* bar : {m_vert.data(), m_horz.data()})
        if (bar)
            bar->SetScrollPress(Value);
}

void TScrollBar_Skin::SetSkinThick(int Value)
{
    m_skin_thick = Value;
    for (TScrollBarEx* bar : {m_vert.data(), m_horz.data()})
        if (bar)
            bar->SetSkinThick(Value);
}

void TScrollBar_Skin::Control_WndProc(TMessage& Message)
{
    switch (Message.Msg) {
    case WM_SIZE:
    case WM_PAINT:
    case WM_SHOWWINDOW: // a hidden control takes its skin bars out of sight
    case WM_SIZING:
    case WM_LBUTTONDOWN:
        // Runs ahead of the control's own handling, so the bars are read as they stand before this
        // message takes effect.
        Refresh();
        break;
    default:
        break;
    }
    // Handled messages go on too; without this the control would no longer paint or take clicks.
    if (m_control_old)
        m_control_old(Message);
}

void TScrollBar_Skin::Parent_WndProc(TMessage& Message)
{
    // While the parent is being sized the bars are parked far to the left, and the next Refresh
    // brings them back through setGeometry.
    if (Message.Msg == WM_SIZING && m_attached)
        for (TScrollBarEx* bar : {m_vert.data(), m_horz.data()})
            if (bar)
                bar->move(Out_Of_Sight, bar->y());
    if (m_parent_old)
        m_parent_old(Message);
}

void TScrollBar_Skin::Read_Bar(bool Vertical, TScrollBar_SkinInfo& Info)
{
    // Cleared first, so each early return below leaves Visible false and Apply hides the bar.
    Info = TScrollBar_SkinInfo{};
    QWidget* c = m_control;
    if (!c || !c->isVisible() || c->width() <= 0 || c->height() <= 0)
        return;
    TNativeScrollBar bar;
    // An invisible bar is skipped unless it is also marked unavailable; that one is still read and
    // covered.
    if (!Ctl_Read_Scroll_Bar(c, Vertical, bar) || (bar.Invisible && !bar.Unavailable))
        return;
    QPoint origin(bar.Screen.Left, bar.Screen.Top);
    if (QWidget* parent = c->parentWidget())
        origin = parent->mapFromGlobal(origin);
    Info.Left = origin.x();
    Info.Top = origin.y();
    Info.Width = bar.Screen.Right - bar.Screen.Left;
    Info.Height = bar.Screen.Bottom - bar.Screen.Top;
    // An empty rectangle gives 0 and a single pixel gives 1, and both count as hidden; 17 by 200
    // gives 3400 and shows.
    Info.Visible = Info.Width * Info.Height > 1;
    Info.Max = bar.Max;
    Info.Position = bar.Position;
    // The page never exceeds the range: Max 50 with Page 80 gives 50.
    Info.PageSize = std::min(bar.Max, bar.Page);
}

// Width comes separately from Info because Refresh may stretch the horizontal bar beyond the
// native one.
void TScrollBar_Skin::Apply(TScrollBarEx* Bar, const TScrollBar_SkinInfo& Info, int Width)
{
    if (!Bar)
        return;
    QWidget* parent = m_control ? m_control->parentWidget() : nullptr;
    // A widget given a new parent is hidden by it, so the parent comes first here.
    if (parent && Bar->parentWidget() != parent)
        Bar->setParent(parent);
    // A bar without a parent would become a window of its own.
    Bar->setVisible(Info.Visible && Bar->parentWidget());
    Bar->setGeometry(Info.Left, Info.Top, Width, Info.Height);
    Bar->SetMax(Info.Max);
    Bar->SetPageSize(Info.PageSize);
    Bar->SetPosition(Info.Position);
    if (Info.Visible)
        Bar->raise();
}

void TScrollBar_Skin::Refresh()
{
    Read_Bar(true, m_vinfo);
    Read_Bar(false, m_hinfo);
    Apply(m_vert, m_vinfo, m_vinfo.Width);
    int width = m_hinfo.Width;
    if (m_vinfo.Visible && m_hinfo.Visible && m_control) {
        // The horizontal bar covers the corner box between the two native bars.
        width = m_control->x() + m_control->width() - m_hinfo.Left;
        // With the control at x 20, 300 wide, and the bar starting at 22, the width is 20 + 300 -
        // 22 = 298, or 296 once the memo's border is taken off.
        if (is_memo_with_border(m_control))
            width -= Memo_Border;
    }
    Apply(m_horz, m_hinfo, width);
}

void TScrollBar_Skin::VScroll(QObject*, TScrollCode, int& ScrollPos)
{
    if (!m_control || !m_control->isVisible())
        return;
    // Posting only queues the message; pumping the queue on the next line lets the control scroll
    // while the thumb is still being dragged.
    Ctl_PostMessage(m_control, WM_VSCROLL, MakeWParam(SB_THUMBPOSITION, static_cast<uint16_t>(ScrollPos)), 0);
    Application_ProcessMessages();
    if (OnDebug)
        OnDebug("ScrollPos:" + std::to_string(ScrollPos));
}

// Works as VScroll does, with WM_HSCROLL and no debug report.
void TScrollBar_Skin::HScroll(QObject*, TScrollCode, int& ScrollPos)
{
    if (!m_control || !m_control->isVisible())
        return;
    Ctl_PostMessage(m_control, WM_HSCROLL, MakeWParam(SB_THUMBPOSITION, static_cast<uint16_t>(ScrollPos)), 0);
    Application_ProcessMessages();
}
