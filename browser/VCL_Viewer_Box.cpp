/*
 * Shows one photo as laid out on its paper and lets the mouse shift the crop or a caption. Setters
 * store a value and mark the preview stale. The next paint has Render pass photo, captions and
 * options to the engine, which draws m_preview; Compose then places that on m_screen, which is
 * copied to the widget. The rectangles m_crop and m_spare go through the same engine call and
 * afterwards serve hit tests and drag scaling, so the mouse works on the layout of the last
 * render.
 */
#include "VCL_Viewer_Box.h"

#include "Brw_Text.h"

#include "_xGraphics_Image.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

bool is_virtual_name(const String& n)
{
    // The whole name must match in any letter case; a name with a folder in front does not count.
    return QString::fromStdString(n).toUpper() == "VIRTUAL.BMP";
}

bool inside(const TRect& r, QPoint p)
{
    // All four edges count as inside, so even an all-zero rectangle contains one point, its
    // corner.
    return p.x() >= r.Left && p.x() <= r.Right && p.y() >= r.Top && p.y() <= r.Bottom;
}

} // namespace

TViewer_Box::TViewer_Box(QWidget* parent)
    : QWidget(parent), m_engine(std::make_unique<TDSP_Effect>()), m_screen(std::make_unique<TBitmap>()),
      m_photo(std::make_unique<TBitmap>()), m_preview(std::make_unique<TBitmap>()),
      m_meta(std::make_unique<TMeta_Block>())
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_screen->SetPixelFormat(pf24bit);
    // m_screen_max still holds its initial 360 here; Compose resizes this bitmap to the widget
    // before each drawing.
    m_screen->SetSize(m_screen_max, m_screen_max);
    m_photo->SetPixelFormat(pf24bit);
    m_photo->SetSize(10, 10);
    m_preview->SetSize(10, 10);
    Meta_Default(*m_meta);
    m_screen_max = std::min(width(), height());
}

TViewer_Box::~TViewer_Box() = default;

void TViewer_Box::Refresh()
{
    // Only marks and asks for a paint; Qt merges pending updates, so several setters in a row cost
    // one render.
    m_stale = true;
    update();
}

void TViewer_Box::Clear_Drag()
{
    m_pressed = false;
    m_hit = 0;
    m_hit_entry = -1;
}

void TViewer_Box::SetFileName(const String& Name)
{
    m_file = Name;
    // A virtual name has no file to read options or pixels from, so the current photo and settings
    // stay.
    if (is_virtual_name(Name))
        return;
    Clear_Drag();
    TEditOptions o;
    m_engine->Pfn_Read_Options(Name, o);
    m_paper = o.PaperSize;
    m_border = o.BorderStyle;
    m_border_color = TColor(o.BorderColor);
    m_border_width = o.BorderWidth;
    m_fit = o.FullStyle;
    m_dpi = o.DPI;
    m_center = {o.CenterX, o.CenterY};
    m_retouch = o.RetouchType;
    m_date = o.DateType;
    m_cmyd = o.CMYD;
    Load_Photo();
    Refresh();
}

void TViewer_Box::SetPaperSize(TPaper_Size Id)
{
    m_paper = Id;
    // A new paper starts again from 10; Render passes this on and takes back the value the engine
    // leaves.
    m_dpi = 10;
    // A drag begun on the old layout would otherwise be scaled by the rectangles of the new one.
    Clear_Drag();
    Refresh();
}
void TViewer_Box::SetDPI(int32_t V)
{
    m_dpi = V;
    Refresh();
}
void TViewer_Box::SetBorderStyle(TBorderStyle V)
{
    m_border = V;
    Clear_Drag();
    Refresh();
}
void TViewer_Box::SetBorderWidth(int32_t V)
{
    m_border_width = V;
    Clear_Drag();
    Refresh();
}
void TViewer_Box::SetBorderColor(TColor V)
{
    m_border_color = V;
    Refresh();
}
void TViewer_Box::SetRetouchType(TRetouchType V)
{
    m_retouch = V;
    Refresh();
}
void TViewer_Box::SetDateType(TPhoto_Date V)
{
    m_date = V;
    Refresh();
}
void TViewer_Box::SetFullStyle(TFullStyle V)
{
    m_fit = V;
    Refresh();
}
void TViewer_Box::Set_CMYD(TCMYD_Orvo V)
{
    m_cmyd = V;
    Refresh();
}

void TViewer_Box::SetScreenMax(int32_t V)
{
    if (V <= 0)
        return;
    m_screen_max = V;
    // Load_Photo takes m_screen_max from the real size again, so a size limit set on the widget
    // wins over V.
    resize(V, V);
    m_screen->SetSize(V, V);
    Load_Photo();
    Refresh();
}

// Does not mark the preview stale: the cleared values show only after something else calls
// Refresh.
void TViewer_Box::Reset_View()
{
    m_dpi_cur = 1;
    Clear_Drag();
    m_crop = TRect();
    m_spare = TRect();
    m_center = TRatio();
}

void TViewer_Box::Load_With_Options(const String& Name, TPaper_Size Paper, TCMYD_Orvo CMYD,
                                    TCMYD_Orvo Strength, TPhoto_Date Date, TRetouchType Retouch,
                                    TRatio Center, int32_t Dpi, TFullStyle Fit, int32_t BorderW,
                                    TColor BorderC, TBorderStyle Border)
{
    // A missing file leaves the former photo and all its settings untouched.
    if (!Brw_Path_Exists(Name))
        return;
    m_screen_max = std::max(1, std::min(width(), height()));
    Clear_Drag();
    m_file = Name;
    m_paper = Paper;
    m_cmyd = CMYD;
    m_strength = Strength;
    m_date = Date;
    m_retouch = Retouch;
    m_center = Center;
    m_dpi = Dpi;
    m_fit = Fit;
    m_border_width = BorderW;
    m_border_color = BorderC;
    m_border = Border;
    Load_Photo();
    Refresh();
}

void TViewer_Box::Load_Photo()
{
    if (m_file.empty() || !Brw_Path_Exists(m_file))
        return;
    m_screen_max = std::max(1, std::min(width(), height()));
    // The file's own picture size is kept apart from the decoded bitmap, as Render gives the
    // engine both.
    if (!Img_Get_Size(m_file, m_picture_size))
        m_picture_size = {0, 0};
    // Without the defaults, the captions of the previous photo would stay on this one.
    if (!Meta_Read(m_file, *m_meta))
        Meta_Default(*m_meta);
    TBitmap* thumb = m_photo.get();
    TPoint size{0, 0};
    TImgInfo info{};
    if (!m_engine->File_Load_Jpeg_Quick(m_file, thumb, rtNone, 1024, 0, size, info, 0)) {
        // A broken photo keeps a small blank copy, so the preview shows paper without a picture.
        m_photo->SetSize(10, 10);
    }
    // The loader may put another bitmap into the pointer. Resetting to the same pointer would
    // delete the bitmap still in use, hence the comparison.
    if (thumb != m_photo.get())
        m_photo.reset(thumb);
    Refresh();
}

void TViewer_Box::Render()
{
    if (!is_virtual_name(m_file) && !Brw_Path_Exists(m_file))
        return;
    m_dpi_cur = m_dpi;
    QElapsedTimer clock;
    clock.start();
    TInput in;
    in.Kind = 1;
    in.Bitmap = m_photo.get();
    in.FileName = m_file;
    int16_t cursor = 0;
    TImgInfo info{};
    info.Width = m_picture_size.X;
    info.Height = m_picture_size.Y;
    int32_t dpi = m_dpi;
    m_engine->Prn_Render_Preview(in, m_preview.get(), true, m_meta.get(), 0xFFFFFF, m_strength, m_cmyd,
                                 m_crop, m_spare, cursor, info, dpi, m_center.X, m_center.Y, m_fit,
                                 m_border_color, m_border_width, m_border, m_paper, std::max(1, m_screen_max),
                                 m_date, m_retouch);
    if (OnDbgMsg)
        OnDbgMsg(std::to_string(clock.elapsed()) + "[mS]");
    // The engine may change the resolution. With 10 passed in and 1200 returned, the values
    // differ, so 999 is stored and reported; an unchanged value is neither capped nor reported.
    m_dpi = dpi;
    if (m_dpi != m_dpi_cur) {
        if (m_dpi >= 1000)
            m_dpi = 999;
        m_dpi_cur = m_dpi;
        if (OnChangeDPI)
            OnChangeDPI(m_dpi_cur);
    }
}

TPoint TViewer_Box::Preview_Offset() const
{
    // Centres along the longer side only: a 360-wide preview in a 500 x 360 widget starts at x =
    // (500 - 360) / 2 = 70, y = 0. Drawing and hit tests share this offset and must keep doing so.
    if (height() >= width())
        return {0, (height() - m_preview->Height()) / 2};
    return {(width() - m_preview->Width()) / 2, 0};
}

void TViewer_Box::Compose()
{
    m_screen->SetSize(std::max(1, width()), std::max(1, height()));
    QPainter p(&m_screen->Image());
    p.fillRect(0, 0, width(), height(), QColor(Color & 0xFF, Color >> 8 & 0xFF, Color >> 16 & 0xFF));
    TPoint o = Preview_Offset();
    if (!m_preview->Empty())
        p.drawImage(o.X, o.Y, m_preview->Image());
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.setBrush(Qt::NoBrush);
    // An outline drawn by a one-pixel pen reaches one pixel beyond the given size, so the - 1
    // keeps it visible.
    p.drawRect(0, 0, width() - 1, height() - 1);
}

void TViewer_Box::Render_Now()
{
    if (!m_stale)
        return;
    // Compose needs the preview's new size for its offset, so Render goes first.
    Render();
    Compose();
    m_stale = false;
}

void TViewer_Box::paintEvent(QPaintEvent*)
{
    Render_Now();
    QPainter p(this);
    p.drawImage(0, 0, m_screen->Image());
}

void TViewer_Box::resizeEvent(QResizeEvent*)
{
    if (width() + height() != 0) {
        m_screen_max = std::max(1, std::min(width(), height()));
        Refresh();
    }
}

int TViewer_Box::Hit_Test(QPoint At, int& Entry) const
{
    TPoint o = Preview_Offset();
    Entry = -1;
    // The stored rectangles are relative to the preview, the mouse point to the widget. The first
    // match wins, the crop before the captions.
    TRect crop{m_crop.Left + o.X, m_crop.Top + o.Y, m_crop.Right + o.X, m_crop.Bottom + o.Y};
    if (inside(crop, At))
        return 1;
    // Keeps a count read from a file within the caption array.
    int n = std::clamp<int>(m_meta->Count, 0, Meta_Caption_Count);
    for (int i = 0; i < n; ++i) {
        const TRect& u = m_meta->Captions[i].Used;
        if (inside(TRect{u.Left + o.X, u.Top + o.Y, u.Right + o.X, u.Bottom + o.Y}, At)) {
            Entry = i;
            return 2;
        }
    }
    return 0;
}

void TViewer_Box::mousePressEvent(QMouseEvent* e)
{
    setFocus();
    m_pressed = true;
    m_press = m_current = e->position().toPoint();
    // Moves are computed from these start values, not added up step by step, so rounding cannot
    // accumulate.
    m_press_center = m_center;
    m_hit = Hit_Test(m_press, m_hit_entry);
    if (m_hit == 2) {
        m_entry_x = m_meta->Captions[m_hit_entry].X;
        m_entry_y = m_meta->Captions[m_hit_entry].Y;
    }
}

void TViewer_Box::mouseMoveEvent(QMouseEvent* e)
{
    QPoint at = e->position().toPoint();
    int entry = -1;
    int kind = Hit_Test(at, entry);
    setCursor(kind == 1 ? Qt::SizeAllCursor : kind == 2 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (!m_pressed)
        return;
    m_current = at;
    QPoint d = m_current - m_press;
    if (m_hit == 1) {
        int sw = m_spare.Right - m_spare.Left, sh = m_spare.Bottom - m_spare.Top;
        // A drag across the whole spare width changes the centre by 1: with 200 spare pixels, 50
        // to the right turns 0.5 into 0.75. No spare room gives 0 and avoids dividing by zero.
        m_center.X = sw == 0 ? 0.0 : std::clamp(m_press_center.X + double(d.x()) / sw, 0.0, 1.0);
        m_center.Y = sh == 0 ? 0.0 : std::clamp(m_press_center.Y + double(d.y()) / sh, 0.0, 1.0);
    } else if (m_hit == 2) {
        int cw = std::max(1, m_crop.Right - m_crop.Left), ch = std::max(1, m_crop.Bottom - m_crop.Top);
        // Caption positions are thousandths of the crop size: 20 pixels in a crop 400 wide add 50.
        m_meta->Captions[m_hit_entry].X = m_entry_x + int32_t(std::nearbyint(double(d.x()) / cw * 1000));
        m_meta->Captions[m_hit_entry].Y = m_entry_y + int32_t(std::nearbyint(double(d.y()) / ch * 1000));
    }
    Refresh();
}

void TViewer_Box::mouseReleaseEvent(QMouseEvent*)
{
    m_pressed = false;
    m_press = m_current;
    // Called on every release, also after a plain click or a caption drag.
    if (OnMoved)
        OnMoved(m_center);
}
