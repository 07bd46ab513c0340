/*
 * Paints a panel in one of three ways, tested in this order: a background strip tiled across the
 * width, a picture drawn by the OnOwnDraw handler, or a plain face with an edge and a centred
 * caption. SetBackBmpClip takes the strip and Rebuild tiles it into m_back, so paintEvent only has
 * to copy the finished background to the screen. While the strip is in use, a resize also pulls
 * the panel's height to the strip's.
 */
#include "VCL_ODPanel.h"

#include <QPainter>

#include "Controls.h"
#include "SysColors.h"
#include "Ui_Control_Pictures.h"

TODPanel::TODPanel(QWidget* Owner) : QWidget(Owner)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(185, 41);
}

TODPanel::~TODPanel() = default;

void TODPanel::SetBackBmpClip(const TBitmap& Bmp)
{
    m_strip.Assign(Bmp);
    if (m_use)
        Rebuild();
    update();
}

void TODPanel::SetBackBmpUse(bool B)
{
    m_use = B;
    if (B)
        Rebuild();
}

void TODPanel::SetCaption(const QString& T)
{
    m_caption = T;
    update();
}

void TODPanel::Rebuild()
{
    // A strip of zero width would never advance x in the tiling loop, so it must not get that far.
    if (m_strip.Width() <= 0 || m_strip.Height() <= 0)
        return;
    m_back.SetPixelFormat(pf32bit);
    m_back.SetSize(width(), m_strip.Height());
    m_tiles = 0;
    // The last tile may run past the right edge: a width of 185 with a strip 50 wide puts tiles at
    // 0, 50, 100 and 150, which makes m_tiles 4.
    for (int x = 0; x <= m_back.Width(); x += m_strip.Width()) {
        m_back.Canvas()->Draw(x, 0, m_strip);
        ++m_tiles;
    }
}

void TODPanel::resizeEvent(QResizeEvent*)
{
    if (!m_use)
        return;
    // The comparison keeps the resize from repeating once the heights agree.
    if (m_strip.Height() > 0 && height() != m_strip.Height())
        resize(width(), m_strip.Height());
    Rebuild();
}

void TODPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (m_use) {
        p.fillRect(rect(), Qt::white); // an empty strip leaves an empty background
        if (!m_back.Empty())
            p.drawImage(0, 0, m_back.Image());
        return;
    }
    if (m_owner_draw) {
        if (!OnOwnDraw)
            return;
        m_surface.SetPixelFormat(pf32bit);
        m_surface.SetSize(width(), height());
        m_surface.Canvas()->FillRect(Rect(0, 0, width(), height()), clBtnFace);
        OnOwnDraw(m_surface.Canvas(), width(), height());
        m_surface.Canvas()->Release();
        p.drawImage(0, 0, m_surface.Image());
        return;
    }
    p.fillRect(rect(), Ui_QColor(clSysBtnFace));
    Ui_Draw_Edge(p, rect().adjusted(0, 0, -1, -1), false);
    p.setPen(Qt::black);
    p.drawText(rect(), Qt::AlignCenter, m_caption);
}
