/*
 * Keeps the two texts and the plain font's settings, and derives everything else from them at each
 * paint. The setters only store and call update(), so several changes in a row can share one
 * repaint, and paintEvent builds the font anew, adds bold for the title and removes it for the
 * text at Cont_X.
 */
#include "VCL_HintLbl.h"

#include <QFontMetrics>
#include <QPainter>

#include <cmath>

THintLbl::THintLbl(QWidget* Owner) : QWidget(Owner)
{
    resize(30, 30);
}

THintLbl::~THintLbl() = default;

TFont THintLbl::Plain_Font() const
{
    TFont f;
    f.Name = m_font_name;
    // The default 9 points give 9 * 96 / 72 = 12, stored as -12; a negative height means the
    // character height without the internal leading.
    f.Height = -static_cast<int>(std::lround(m_font_size * 96 / 72.0)); // points on a 96-dpi screen
    f.Color = m_font_color;
    return f;
}

void THintLbl::SetTitle(const String& T)
{
    if (T == m_title)
        return;
    m_title = T;
    update();
}

void THintLbl::SetCont(const String& T)
{
    if (T == m_cont)
        return;
    m_cont = T;
    update();
}

void THintLbl::SetFontName(const String& N)
{
    m_font_name = N;
    update();
}

void THintLbl::SetFontSize(int Points)
{
    m_font_size = Points;
    update();
}

void THintLbl::SetFontColor(TColor C)
{
    m_font_color = C;
    update();
}

int THintLbl::Cont_X() const
{
    return QFontMetrics(Plain_Font().QtFont())
        .horizontalAdvance(QString::fromStdString(m_title) + QStringLiteral("   "));
}

void THintLbl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setClipRect(rect());
    TFont f = Plain_Font();
    f.Style |= fsBold;
    p.setPen(f.QtColor());
    p.setFont(f.QtFont());
    p.drawText(0, QFontMetrics(f.QtFont()).ascent(), QString::fromStdString(m_title) + QLatin1Char(' '));
    f.Style &= ~fsBold;
    p.setFont(f.QtFont());
    p.drawText(Cont_X(), QFontMetrics(f.QtFont()).ascent(), QString::fromStdString(m_cont));
}
