/*
 * Shows a photo scaled to the widget with a crop rectangle of fixed ratio that slides along one
 * axis, and saves the chosen part from the full-size file. The crop is stored only as m_position,
 * a fraction from 0 to 1 of the free space, so it survives a resize. Layout derives the photo and
 * crop rectangles from it, and Draw, a mouse press and Trim_Save call Layout before they use them.
 * Image_Load must succeed before dragging or saving has an effect.
 */
#include "VCL_TrimBox.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "VCL_JpegTurbo.h"

namespace {

constexpr TColor Photo_Placeholder = 16448250; // light grey until a photo is chosen

QColor qcolor(TColor c)
{
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// Halves go to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
int round_px(float v)
{
    return static_cast<int>(std::nearbyint(v));
}

// The picture shown while no photo is loaded: a photo sketch and what to do.
void make_help(TBitmap& bmp)
{
    bmp.SetPixelFormat(pf32bit);
    bmp.SetSize(220, 150);
    QImage& img = bmp.Image();
    img.fill(QColor(0xF7, 0xF7, 0xF7));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xB4, 0xB4, 0xB4), 2));
    p.drawRoundedRect(QRectF(70, 14, 80, 60), 6, 6);
    p.setBrush(QColor(0xB4, 0xB4, 0xB4));
    p.drawEllipse(QPointF(92, 34), 7, 7);
    p.drawPolygon(
        QPolygonF({QPointF(76, 68), QPointF(104, 42), QPointF(122, 58), QPointF(132, 50), QPointF(144, 68)}));
    QFont f(QStringLiteral("Noto Sans CJK KR"));
    f.setPixelSize(13);
    p.setFont(f);
    p.setPen(QColor(0x70, 0x70, 0x70));
    p.drawText(QRect(0, 86, 220, 22), Qt::AlignCenter, QStringLiteral("왼쪽 목록에서 사진을 고르세요"));
    p.drawText(QRect(0, 110, 220, 22), Qt::AlignCenter, QStringLiteral("빨간 사각형을 끌어 영역을 정합니다"));
}

} // namespace

// Finds the largest rectangle of shape w:h inside W x H and centres it. For 400 x 300 in 200 x
// 200, H / W = 1 exceeds 0.75, so the width is the limit: 200 x 150 with Top 25 and Bottom 175. A
// size of zero or less returns the default rectangle and avoids the division.
TTrimRectF TrimBox_Fit(float w, float h, float W, float H)
{
    TTrimRectF r;
    if (w <= 0 || h <= 0 || W <= 0 || H <= 0)
        return r;
    float rw, rh;
    if (H / W <= h / w) {
        rh = H;
        rw = H * w / h;
    } else {
        rw = W;
        rh = W * h / w;
    }
    r.Left = (W - rw) / 2;
    r.Top = (H - rh) / 2;
    r.Right = r.Left + rw;
    r.Bottom = r.Top + rh;
    return r;
}

TTrimBox::TTrimBox(QWidget* Owner) : QWidget(Owner)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Move events are needed without a button held, so the cursor can change over the crop
    // rectangle.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    make_help(m_help);
    Trim_Reset();
}

TTrimBox::~TTrimBox() = default;

void TTrimBox::Changed()
{
    m_dirty = true;
    update();
}

void TTrimBox::SetTrimRatio(float Value)
{
    m_trim_ratio = Value;
    Changed();
}

void TTrimBox::SetUIMargin(int Value)
{
    m_margin = Value;
    Changed();
}

void TTrimBox::SetUILineColor(TColor Value)
{
    m_line_color = Value;
    Changed();
}

void TTrimBox::SetUILineWidth(int Value)
{
    m_line_width = Value;
    Changed();
}

void TTrimBox::SetColor(TColor Value)
{
    m_color = Value;
    Changed();
}

void TTrimBox::Trim_Reset()
{
    m_position = 0.5f;
    // With this flag off, Draw shows the help picture, and dragging and Trim_Save do nothing.
    m_has_photo = false;
    m_full_size = QSize(100, 100);
    m_dragging = false;
    m_photo.SetPixelFormat(pf32bit);
    m_photo.SetSize(100, 100);
    m_photo.Image().fill(qcolor(Photo_Placeholder));
    Changed();
}

bool TTrimBox::Image_Load(const String& FileName)
{
    // Cleared before anything can fail, so a failed load does not leave the previous photo's name
    // behind.
    m_file_name.clear();
    TJpegTInfo info;
    if (FileName.empty() || !Jpg_Read_Info(FileName, info, false) || info.Width <= 0 || info.Height <= 0) {
        Trim_Reset();
        return false;
    }
    const float W = std::max(1, width() - 2 * m_margin), H = std::max(1, height() - 2 * m_margin);
    const TTrimRectF fit = TrimBox_Fit(float(info.Width), float(info.Height), W, H);
    // The photo is decoded only as large as the widget shows it; Trim_Save reads the file again at
    // full size. A successful load keeps m_position, so the next photo starts with the same
    // relative crop.
    const int longest = std::max(1, round_px(std::max(fit.Width(), fit.Height())));
    TBitmap bmp;
    if (!Jpg_Load_Fit(bmp, FileName, longest, jtoAuto) || bmp.Empty()) {
        Trim_Reset();
        return false;
    }
    m_photo.Assign(bmp);
    m_has_photo = true;
    m_full_size = QSize(info.Width, info.Height);
    m_file_name = FileName;
    Changed();
    return true;
}

void TTrimBox::Layout()
{
    const float W = std::max(1, width() - 2 * m_margin), H = std::max(1, height() - 2 * m_margin);
    m_photo_rect = TrimBox_Fit(float(m_photo.Width()), float(m_photo.Height()), W, H);
    m_photo_rect.Left += m_margin;
    m_photo_rect.Right += m_margin;
    m_photo_rect.Top += m_margin;
    m_photo_rect.Bottom += m_margin;

    // The ratio is width over height; zero or a negative value counts as a square.
    const float ratio = m_trim_ratio > 0 ? m_trim_ratio : 1;
    const TTrimRectF crop = TrimBox_Fit(ratio, 1, m_photo_rect.Width(), m_photo_rect.Height());
    const float pw = m_photo_rect.Width(), ph = m_photo_rect.Height();
    // The side with the larger gap becomes the sliding axis: 1 is vertical, 0 horizontal. A 200 x
    // 150 photo with ratio 1 has a 150 x 150 crop and gaps of 50 and 0, so it slides sideways with
    // slack 50, and position 0.5 puts it 25 pixels from the photo's left edge.
    if (pw - crop.Width() <= ph - crop.Height()) {
        m_direction = 1;
        m_slack = ph - crop.Height();
        m_trim_rect.Left = m_photo_rect.Left;
        m_trim_rect.Right = m_photo_rect.Right;
        m_trim_rect.Top = m_photo_rect.Top + m_position * m_slack;
        m_trim_rect.Bottom = m_trim_rect.Top + crop.Height();
    } else {
        m_direction = 0;
        m_slack = pw - crop.Width();
        m_trim_rect.Top = m_photo_rect.Top;
        m_trim_rect.Bottom = m_photo_rect.Bottom;
        m_trim_rect.Left = m_photo_rect.Left + m_position * m_slack;
        m_trim_rect.Right = m_trim_rect.Left + crop.Width();
    }
}

void TTrimBox::Draw()
{
    m_back.SetPixelFormat(pf32bit);
    m_back.SetSize(std::max(1, width()), std::max(1, height()));
    QImage& img = m_back.Image();
    img.fill(qcolor(m_color));
    QPainter p(&img);
    if (!m_has_photo) {
        p.drawImage((img.width() - m_help.Width()) / 2, (img.height() - m_help.Height()) / 2, m_help.Image());
    } else {
        Layout();
        p.drawImage(round_px(m_photo_rect.Left), round_px(m_photo_rect.Top), m_photo.Image());
        QPen pen(qcolor(m_line_color));
        pen.setWidth(std::max(1, m_line_width));
        pen.setJoinStyle(Qt::MiterJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        const int l = round_px(m_trim_rect.Left), t = round_px(m_trim_rect.Top);
        const int r = round_px(m_trim_rect.Right), b = round_px(m_trim_rect.Bottom);
        p.drawRect(QRect(l, t, r - l, b - t));
    }
    // Qt allows one active painter per image, so this one ends before OnTrimDraw, whose handler
    // may then paint on the buffer.
    p.end();
    m_dirty = false;
    if (OnTrimDraw)
        OnTrimDraw(&m_back);
}

void TTrimBox::paintEvent(QPaintEvent*)
{
    // The size test also catches a buffer that no longer matches the widget although nothing
    // marked it dirty.
    if (m_dirty || m_back.Width() != width() || m_back.Height() != height())
        Draw();
    QPainter p(this);
    p.drawImage(0, 0, m_back.Image());
}

void TTrimBox::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    Changed();
}

void TTrimBox::mousePressEvent(QMouseEvent* e)
{
    setFocus(Qt::MouseFocusReason);
    m_dragging = true;
    m_press = m_current = Ctl_Mouse_Pos(e);
    // Moves are measured from this starting value, not added up step by step, so overshooting an
    // end and coming back keeps the rectangle under the pointer.
    m_press_position = m_position;
    if (m_has_photo)
        Layout();
}

void TTrimBox::mouseMoveEvent(QMouseEvent* e)
{
    m_current = Ctl_Mouse_Pos(e);
    const bool over = m_has_photo && m_current.x() >= m_trim_rect.Left && m_current.x() < m_trim_rect.Right &&
                      m_current.y() >= m_trim_rect.Top && m_current.y() < m_trim_rect.Bottom;
    setCursor(over ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (!m_dragging || !m_has_photo)
        return;
    // Without slack the rectangle fills the photo and has nowhere to go.
    if (m_slack < 0.5f)
        return;
    const int moved = m_direction == 0 ? m_current.x() - m_press.x() : m_current.y() - m_press.y();
    // Pixels become a fraction of the slack: with slack 50, a move of 10 takes 0.5 to 0.7. The
    // clamp keeps the crop inside the photo.
    m_position = std::clamp(m_press_position + float(moved) / m_slack, 0.0f, 1.0f);
    Changed();
}

void TTrimBox::mouseReleaseEvent(QMouseEvent*)
{
    m_dragging = false;
}

bool TTrimBox::Trim_Save(const String& FileName)
{
    if (!m_has_photo || m_file_name.empty())
        return false;
    TBitmap src;
    if (!Jpg_Load(src, m_file_name, jtoAuto, 0) || src.Empty())
        return false;
    Layout();
    const float pw = m_photo_rect.Width(), ph = m_photo_rect.Height();
    if (pw <= 0 || ph <= 0)
        return false;
    // The crop is turned into fractions of the displayed photo, then scaled to the full size. In a
    // 200 x 150 view with the crop at 25 and 150 wide, left is 0.125 and right 0.875; a 4000 x
    // 3000 file gives columns 500 to 3500.
    const float left = std::clamp((m_trim_rect.Left - m_photo_rect.Left) / pw, 0.0f, 1.0f);
    const float top = std::clamp((m_trim_rect.Top - m_photo_rect.Top) / ph, 0.0f, 1.0f);
    const float right = std::clamp(m_trim_rect.Width() / pw + left, 0.0f, 1.0f);
    const float bottom = std::clamp(m_trim_rect.Height() / ph + top, 0.0f, 1.0f);
    const int fw = m_full_size.width(), fh = m_full_size.height();
    // The limits come from the bitmap just decoded, so the copy cannot reach outside it even if
    // its size differs from m_full_size.
    const int l = std::clamp(round_px(left * fw), 0, src.Width());
    const int t = std::clamp(round_px(top * fh), 0, src.Height());
    const int r = std::clamp(round_px(right * fw), 0, src.Width());
    const int b = std::clamp(round_px(bottom * fh), 0, src.Height());
    // Rounding can shrink a thin crop to nothing; no file is written then.
    if (r <= l || b <= t)
        return false;
    TBitmap out;
    out.SetPixelFormat(src.PixelFormat());
    out.SetSize(r - l, b - t);
    out.Canvas()->CopyRect(Rect(0, 0, r - l, b - t), src, Rect(l, t, r, b));
    out.Canvas()->Release();
    return Jpg_Save(&out, FileName, 98);
}
