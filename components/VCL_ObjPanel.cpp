/*
 * Composes a panel in an off-screen bitmap and copies it to the screen in one go, which avoids
 * flicker. The picture setters convert each picture once into a 32-bit copy, and paintEvent layers
 * those copies over the panel colour before OnDraw adds its own drawing. In the two scroll modes a
 * mouse press records the starting point and offset, and each move derives a new offset from them
 * that shifts both the background and the children. The remaining mouse, resize and drag events
 * are passed on to the assigned handlers with positions in panel coordinates.
 */
#include "VCL_ObjPanel.h"

#include "_xGraphics_Image.h"

#include <QCursor>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <cmath>
#include <cstring>
#include <mutex>

// Q_INIT_RESOURCE declares an external function, so it has to be used outside any namespace; that
// is why this stands before the anonymous one.
static void init_panel_resources()
{
    Q_INIT_RESOURCE(VCL_ObjPanel);
}

namespace {

constexpr size_t MAX_CHILDREN = 100;

// Shared by the constructor and Pictures_Preload: whichever runs first registers the resources,
// and call_once keeps a concurrent second caller waiting until that is done.
std::once_flag g_resources_once;

// Halves a distance, with ties going to the even number under the default rounding mode: 5 gives
// 2, 7 gives 4 and -5 gives -2. Integer division would give 2, 3 and -2.
int round_half(int v)
{
    return static_cast<int>(std::nearbyint(v / 2.0));
}

} // namespace

std::future<void> TObjPanel::Pictures_Preload(std::vector<String> FileNames)
{
    // Preloading may come before the first panel is built, so the resources must be registered
    // here too, before the names are looked up.
    std::call_once(g_resources_once, init_panel_resources);
    return TPicture::Preload(std::move(FileNames));
}

TObjPanel::TObjPanel(QWidget* parent) : QWidget(parent)
{
    std::call_once(g_resources_once, init_panel_resources);
    // The whole panel comes from the back bitmap, so Qt must not erase it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    // Qt sends drag and drop events only to widgets that ask for them.
    setAcceptDrops(true);
    m_back.SetPixelFormat(pf32bit);
    m_copy_back.SetPixelFormat(pf32bit);
}

TObjPanel::~TObjPanel() = default;

void TObjPanel::SetColor(TColor c)
{
    m_color = c;
    update();
}

void TObjPanel::SetBackAlign(TBackAlign a)
{
    m_back_align = a;
    update();
}

// plain: the picture is drawn onto a white bitmap and comes out opaque; otherwise a PNG keeps its alpha and
// any other graphic is copied as it is.
void TObjPanel::Draw_Picture(TBitmap& into, const TPicture& p, bool plain)
{
    into.SetPixelFormat(pf32bit);
    const QImage& g = p.Graphic();
    if (p.IsPng() && !plain) {
        TPngImage png;
        png.Width = g.width();
        png.Height = g.height();
        // 6 and 2 are PNG's colour types for RGB with and without alpha. The pixel buffer holds
        // four bytes per pixel in both cases.
        png.ColorType = g.hasAlphaChannel() ? 6 : 2;
        const QImage rgba = g.convertToFormat(QImage::Format_RGBA8888);
        png.Pixels.resize(static_cast<size_t>(png.Width) * png.Height * 4);
        // Rows are copied singly because the target is tightly packed, while the source rows are
        // found through QImage's own stride.
        for (int y = 0; y < png.Height; ++y)
            std::memcpy(png.Pixels.data() + static_cast<size_t>(y) * png.Width * 4, rgba.constScanLine(y),
                        static_cast<size_t>(png.Width) * 4);
        Img_Png_To_Bitmap(&into, png);
        return;
    }
    into.SetSize(g.width(), g.height());
    if (into.Empty())
        return;
    if (plain) {
        into.Canvas()->FillRect(Rect(0, 0, into.Width(), into.Height()), clWhite);
        if (QPainter* painter = into.Canvas()->Painter()) {
            painter->drawImage(0, 0, g);
            into.Canvas()->Release();
        }
        // This overwrites what the painter just drew, so the white ground shows through only for a
        // PNG.
        if (!p.IsPng())
            for (int y = 0; y < g.height(); ++y) // a bitmap's bytes stand as they are, alpha included
                std::memcpy(into.ScanLine(y), g.constScanLine(y), static_cast<size_t>(g.width()) * 4);
        return;
    }
    // Each row is taken as width * 4 bytes, so the graphic must already hold 32-bit pixels.
    for (int y = 0; y < g.height(); ++y)
        std::memcpy(into.ScanLine(y), g.constScanLine(y), static_cast<size_t>(g.width()) * 4);
}

void TObjPanel::SetBackPicture(const TPicture& p)
{
    // The picture itself is kept for the getter, while painting uses only the converted copy. An
    // empty picture shrinks that copy to nothing, which makes paintEvent skip the layer.
    m_pic_back = p;
    if (p.Empty()) {
        m_copy_back.SetSize(0, 0);
        return;
    }
    Draw_Picture(m_copy_back, p, false);
    update();
}

void TObjPanel::SetBackPictureRight(const TPicture& p)
{
    m_pic_right = p;
    if (p.Empty()) {
        m_copy_right.SetSize(0, 0);
        return;
    }
    Draw_Picture(m_copy_right, p, true);
    update();
}

void TObjPanel::SetBackPictureBottom(const TPicture& p)
{
    m_pic_bottom = p;
    if (p.Empty()) {
        m_copy_bottom.SetSize(0, 0);
        return;
    }
    Draw_Picture(m_copy_bottom, p, true);
    update();
}

// Later layers cover earlier ones: colour, background picture, right picture, bottom picture, then
// whatever OnDraw adds. The bitmap is filled afresh on every paint, so nothing drawn earlier
// survives.
void TObjPanel::paintEvent(QPaintEvent*)
{
    int w = width(), h = height();
    // Only the bitmap is capped at the screen's size; the placements below still use the panel's
    // full width and height.
    if (const QScreen* s = screen()) {
        w = std::min(w, s->size().width());
        h = std::min(h, s->size().height());
    }
    m_back.SetSize(w, h);
    if (m_back.Empty())
        return;
    TCanvas* c = m_back.Canvas();
    c->FillRect(Rect(0, 0, w, h), m_color);

    if (!m_copy_back.Empty()) {
        const int pw = m_copy_back.Width(), ph = m_copy_back.Height();
        TPoint at;
        switch (m_back_align) {
        case baMiddle:
            // A 300-pixel picture in a 400-pixel panel starts at 50; a 500-pixel one starts at -50
            // and loses the same amount on both sides.
            at = Point(round_half(width() - pw), 0);
            break;
        case baRight:
            at = Point(width() - pw, 0);
            break;
        case baCenter:
            at = Point(round_half(width() - pw), round_half(height() - ph));
            break;
        case baScrollH:
            at = Point(m_scroll.X, 0);
            break;
        case baScrollV:
            at = Point(0, m_scroll.Y);
            break;
        default:
            break;
        }
        c->Draw(at.X, at.Y, m_copy_back);
    }
    if (!m_copy_right.Empty())
        c->Draw(width() - m_copy_right.Width(), 0, m_copy_right);
    if (!m_copy_bottom.Empty())
        c->Draw(0, height() - m_copy_bottom.Height(), m_copy_bottom);

    if (OnDraw)
        OnDraw(this, &m_back);
    c->Release();

    // The bitmap goes to the screen as its bytes stand: whatever alpha a picture brought is not blended.
    QPainter painter(this);
    painter.drawImage(0, 0, m_back.Image().convertToFormat(QImage::Format_RGB32));
}

void TObjPanel::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    if (OnResize)
        OnResize(this);
}

// Shared by single and double clicks, so a drag can also begin with the second press of a double
// click. Saving m_scroll here lets a new drag continue from where the last one stopped.
void TObjPanel::Press(QMouseEvent* e, bool double_click)
{
    const QPoint pt = Ctl_Mouse_Pos(e);
    m_pressed = true;
    m_press_pt = m_cur_pt = Point(pt.x(), pt.y());
    if (m_back_align == baScrollH || m_back_align == baScrollV) {
        m_scroll_at_press = m_scroll;
        // The children's places are recorded once, at the first press in a scroll mode, before any
        // drag has moved them. Recording again after scrolling would add the offset twice. A child
        // added or repositioned by other code later is not picked up.
        if (!m_children_taken) {
            m_children_taken = true;
            for (QObject* o : children()) {
                auto* w = qobject_cast<QWidget*>(o);
                // Child windows such as dialogs are placed in screen coordinates and must not
                // scroll with the panel.
                if (!w || w->isWindow())
                    continue;
                if (m_children.size() >= MAX_CHILDREN)
                    break;
                m_children.push_back({w, Point(w->x(), w->y())});
            }
        }
    }
    if (OnMouseDown)
        OnMouseDown(this, Ctl_Mouse_Button(e), Ctl_Shift_State(e, double_click), pt.x(), pt.y());
}

void TObjPanel::mousePressEvent(QMouseEvent* e)
{
    Press(e, false);
}

void TObjPanel::mouseDoubleClickEvent(QMouseEvent* e)
{
    Press(e, true);
}

void TObjPanel::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint pt = Ctl_Mouse_Pos(e);
    if (m_pressed && (m_back_align == baScrollH || m_back_align == baScrollV)) {
        m_cur_pt = Point(pt.x(), pt.y());
        if (m_back_align == baScrollH) {
            // The offset is computed from the press point, not from the last move, so rounding or
            // skipped events cannot accumulate. Pressing at 200 and moving to 150 from offset 0
            // gives -50. Zero is the upper limit, and the next test stops the picture's right edge
            // from coming inside the panel's: a 1000-pixel picture in a 400-pixel panel stops at
            // -600.
            int x = std::min(0, m_scroll_at_press.X + (m_cur_pt.X - m_press_pt.X));
            if (!m_copy_back.Empty() && x + m_copy_back.Width() < width())
                x = width() - m_copy_back.Width();
            m_scroll = Point(x, 0);
        } else {
            int y = std::min(0, m_scroll_at_press.Y + (m_cur_pt.Y - m_press_pt.Y));
            if (!m_copy_back.Empty() && y + m_copy_back.Height() < height())
                y = height() - m_copy_back.Height();
            m_scroll = Point(0, y);
        }
        // Every position is the recorded one plus the whole offset, so repeated moves do not
        // drift.
        for (const ChildPos& c : m_children)
            if (c.Control)
                c.Control->move(c.Pos.X + m_scroll.X, c.Pos.Y + m_scroll.Y);
        update();
    }
    if (OnMouseMove)
        OnMouseMove(this, Ctl_Shift_State(e), pt.x(), pt.y());
}

void TObjPanel::mouseReleaseEvent(QMouseEvent* e)
{
    const QPoint pt = Ctl_Mouse_Pos(e);
    m_pressed = false;
    m_cur_pt = Point(pt.x(), pt.y());
    if (OnMouseUp)
        OnMouseUp(this, Ctl_Mouse_Button(e), Ctl_Shift_State(e), pt.x(), pt.y());
}

void TObjPanel::dragEnterEvent(QDragEnterEvent* e)
{
    // The flag starts true exactly when a handler is assigned, and the handler receives it before
    // it is read. With no handler the drag is refused.
    bool accept = static_cast<bool>(OnDragOver);
    const QPoint pt = e->position().toPoint();
    if (OnDragOver)
        OnDragOver(this, e->source(), pt.x(), pt.y(), dsDragEnter, accept);
    if (accept)
        e->acceptProposedAction();
    else
        e->ignore();
}

void TObjPanel::dragMoveEvent(QDragMoveEvent* e)
{
    bool accept = static_cast<bool>(OnDragOver);
    const QPoint pt = e->position().toPoint();
    if (OnDragOver)
        OnDragOver(this, e->source(), pt.x(), pt.y(), dsDragMove, accept);
    if (accept)
        e->acceptProposedAction();
    else
        e->ignore();
}

void TObjPanel::dragLeaveEvent(QDragLeaveEvent*)
{
    bool accept = false;
    if (OnDragOver) {
        // A leave event carries no position, so it is taken from the global cursor; the source is
        // passed as null for the same reason.
        const QPoint pt = mapFromGlobal(QCursor::pos());
        OnDragOver(this, nullptr, pt.x(), pt.y(), dsDragLeave, accept);
    }
}

void TObjPanel::dropEvent(QDropEvent* e)
{
    const QPoint pt = e->position().toPoint();
    if (OnDragDrop)
        OnDragDrop(this, e->source(), pt.x(), pt.y());
    e->acceptProposedAction();
}
