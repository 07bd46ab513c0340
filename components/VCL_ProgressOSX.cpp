/*
 * Draws a progress bar by copying the left part of a full picture over an empty one. The setters
 * store a value and mark the picture stale; the next paint event rebuilds it in m_back, in the
 * order fill, stretch, caption, and then shows it. The static helpers drive a bar from a long
 * operation: start sets the maximum and caption, each step sets the value, and end hides the bar.
 */
#include "VCL_ProgressOSX.h"

#include <QPainter>

#include <cmath>

#include "Application.h"

namespace {

constexpr int Created_Width = 200;
constexpr int Created_Height = 10;

int round_even(double v)
{
    // In the default rounding mode nearbyint takes halves to the even neighbour: 2.5 gives 2 and
    // 3.5 gives 4.
    return static_cast<int>(std::nearbyint(v));
}

QFont caption_font()
{
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(11);
    f.setBold(true);
    return f;
}

} // namespace

TProgressOSX::TProgressOSX(QWidget* Owner) : QWidget(Owner)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    resize(Created_Width, Created_Height);
    // Pictures on the screen have no transparency: the bars are kept without alpha.
    for (TBitmap* b : {&m_back_src, &m_bar, &m_back}) {
        b->SetPixelFormat(pf24bit);
        b->SetSize(Created_Width, Created_Height);
    }
}

TProgressOSX::~TProgressOSX() = default;

void TProgressOSX::Dirty()
{
    m_dirty = true;
    update();
}

void TProgressOSX::SetColor(TColor Value)
{
    m_color = Value;
    Dirty();
}

void TProgressOSX::SetProgBack(const TBitmap& Value)
{
    m_back_src.Assign(Value);
    Dirty();
}

void TProgressOSX::SetProgBar(const TBitmap& Value)
{
    m_bar.Assign(Value);
    Dirty();
}

void TProgressOSX::SetProgress(int Value)
{
    m_progress = Value;
    Dirty();
}

void TProgressOSX::SetMaxValue(int Value)
{
    m_max = Value;
    Dirty();
}

void TProgressOSX::SetCaption(const QString& Value)
{
    m_caption = Value.trimmed();
    Dirty();
}

void TProgressOSX::SetDrawOutLine(bool Value)
{
    m_outline = Value;
    // The outline is no part of m_back, so a repaint is enough and nothing is rebuilt.
    update();
}

void TProgressOSX::SetStretchPictures(bool Value)
{
    m_stretch = Value;
    Dirty();
}

void TProgressOSX::resizeEvent(QResizeEvent*)
{
    // The control's width enters the built picture only while stretching is on.
    if (m_stretch)
        Dirty();
}

void TProgressOSX::Build_Back()
{
    // Without a usable maximum the bar keeps the picture it had.
    if (m_max >= 1) {
        // The lowered value is stored, so Progress() returns the maximum from here on.
        if (m_progress > m_max)
            m_progress = m_max;
        m_back_src.SetPixelFormat(pf24bit);
        m_back.Assign(m_back_src);
        // The product is formed in double, so it cannot overflow an int. A bar 200 pixels wide at
        // 30 of 120 gives 50 columns; a negative progress gives nothing to copy.
        const int filled = round_even(static_cast<double>(m_bar.Width()) * m_progress / m_max);
        if (filled > 0 && !m_back.Empty())
            m_back.Canvas()->CopyRect(Rect(0, 0, filled, m_back.Height()), m_bar,
                                      Rect(0, 0, filled, m_back.Height()));
    }
    // Stretching follows the fill, so both parts scale alike, and precedes the caption, so the
    // letters keep their shape. The height is left as it is.
    if (m_stretch && !m_back.Empty() && width() > 0 && width() != m_back.Width())
        m_back.SetImage(
            m_back.Image().scaled(width(), m_back.Height(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    if (!m_caption.isEmpty() && !m_back.Empty()) {
        m_back.SetPixelFormat(pf32bit);
        if (QPainter* p = m_back.Canvas()->Painter()) {
            const QFont font = caption_font();
            const QFontMetrics fm(font);
            const int x = round_even((m_back.Width() - fm.horizontalAdvance(m_caption)) / 2.0);
            const int y = round_even((m_back.Height() - fm.height()) / 2.0) + 1;
            const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
            p->setFont(font);
            p->setPen(Qt::white);
            // White goes down first and black one pixel up and to the left, which leaves a light
            // edge at the lower right of the letters. The oversized rectangle keeps a long caption
            // from being cut by its own box.
            p->drawText(QRect(x, y, 4000, 200), flags, m_caption);
            p->setPen(Qt::black);
            p->drawText(QRect(x - 1, y - 1, 4000, 200), flags, m_caption);
        }
        m_back.Canvas()->Release();
    }
    m_dirty = false;
}

void TProgressOSX::paintEvent(QPaintEvent*)
{
    if (m_dirty)
        Build_Back();
    QPainter p(this);
    p.drawImage(0, 0, m_back.Image());
    // The outline goes on the screen only, so switching it off takes it away again.
    if (m_outline && m_back.Width() > 0 && m_back.Height() > 0) {
        // drawRect with a one-pixel pen reaches one pixel past the given size, so these values put
        // the far lines on the last column and row: column 199 for a picture 200 wide.
        const int r = m_back.Width() - 1, b = m_back.Height() - 1;
        p.setPen(Qt::black);
        p.drawRect(QRect(0, 0, r, b));
        // m_color keeps red in its lowest byte, then green, then blue.
        p.setPen(QColor(m_color & 0xFF, (m_color >> 8) & 0xFF, (m_color >> 16) & 0xFF));
        p.drawPoint(0, 0);
        p.drawPoint(r, 0);
        p.drawPoint(0, b);
        p.drawPoint(r, b);
    }
}

void TProgressOSX::Progress_Start(TProgressOSX* Bar, int Maximum, const QString& Caption)
{
    if (!Bar)
        return;
    Bar->SetMaxValue(Maximum);
    Bar->SetCaption(Caption);
    Bar->show();
    Bar->repaint();
    Application_ProcessMessages();
}

void TProgressOSX::Progress_Step(TProgressOSX* Bar, int Value, const QString& Caption)
{
    if (!Bar)
        return;
    Bar->SetProgress(Value);
    // An empty caption leaves the present text standing.
    if (!Caption.isEmpty())
        Bar->SetCaption(Caption);
    Bar->show();
    Bar->repaint();
    // Other event handlers run inside this call, so it comes last and Bar is not used after it.
    Application_ProcessMessages();
}

void TProgressOSX::Progress_End(TProgressOSX* Bar)
{
    if (!Bar)
        return;
    Bar->SetCaption(QStringLiteral("..."));
    Bar->hide();
}
