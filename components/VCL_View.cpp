/*
 * Shows an image scaled into a widget and edits it by mouse: a band of it is stretched, or a crop
 * frame is moved and sized, and the result goes to a PNG or JPEG file. Setters and mouse handlers
 * change state and mark the back buffer dirty; the next paint renders it by mode and copies it
 * out. Rendering also sets m_rect, the image's place on screen, on which hit tests, drags and the
 * trimmed save rely. Band and crop are fractions of the image, so they outlive a change of scale.
 */
#include "VCL_View.h"

#include "Resources.h"
#include "VCL_JpegTurbo.h"
#include "XCL_Types.h"
#include "_xGraphics.h"
#include "_xGraphics_Effects.h"
#include "_xGraphics_Image.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>

// Stands outside any namespace because Q_INIT_RESOURCE may not be used inside one.
static void View_Resources_Init()
{
    Q_INIT_RESOURCE(VCL_View);
}

namespace {
// Pure red, 0x0000FF as a TColor, becomes 0xFFFF0000; the alpha is always full.
uint32_t Pixel_Of(TColor c)
{
    // TColor keeps red in the low byte; a 32-bit pixel is B, G, R, A in memory.
    return 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// Sizes are raised to at least 1 by 1, so a widget without area still gets a bitmap to draw into.
// The filled rectangle includes its right and bottom edges, hence the minus one.
void Fill(TBitmap& b, int w, int h, TColor c)
{
    b.SetPixelFormat(pf32bit);
    b.SetSize(std::max(w, 1), std::max(h, 1));
    Bmp_Fill_Rect(&b, Rect(0, 0, b.Width() - 1, b.Height() - 1), Pixel_Of(c));
}

void Hline(TBitmap& b, int x1, int x2, int y, TColor c)
{
    Bmp_Fill_Rect(&b, Rect(std::min(x1, x2), y, std::max(x1, x2), y), Pixel_Of(c));
}

void Frame(TBitmap& b, const TRect& r, TColor c)
{
    const uint32_t p = Pixel_Of(c);
    Bmp_Fill_Rect(&b, Rect(r.Left, r.Top, r.Right, r.Top), p);
    Bmp_Fill_Rect(&b, Rect(r.Left, r.Bottom, r.Right, r.Bottom), p);
    Bmp_Fill_Rect(&b, Rect(r.Left, r.Top, r.Left, r.Bottom), p);
    Bmp_Fill_Rect(&b, Rect(r.Right, r.Top, r.Right, r.Bottom), p);
}

bool Inside(const TViewFrac& f, double l, double t, double r, double b)
{
    return f.Left >= l && f.Top >= t && f.Right <= r && f.Bottom <= b;
}
} // namespace

// Works in rows of the scaled source: f and h bound the band, m is where its stretched copy ends.
// With 200 scaled rows, U 0.5, L 0.75 and L2 1.0, f is 100, h 150, m 200 and the target 250 rows
// high: 100 rows kept, 50 stretched to 100, 50 moved down. U2 has no effect. A missing or empty
// source, or a width below 1, leaves the target as it was.
void Leg_Stretch(TBitmap* Source, int32_t W, double U, double L, TBitmap* Target, double U2, double L2)
{
    (void)U2;
    if (!Source || !Target || Source->Empty() || W <= 0)
        return;
    TBitmap src;
    const int hs = std::max(1, int(std::trunc(double(Source->Height()) / Source->Width() * W)));
    Bmp_Resample(Source, &src, W, hs, 0);
    const int f = std::clamp(int(std::trunc(hs * U)), 0, hs);
    const int h = std::clamp(int(std::trunc(hs * L)), f, hs);
    const int m = std::max(f, int(std::trunc(hs * L2)));
    const int ht = std::max(1, int(std::trunc(L2 * hs + hs - h)));
    Fill(*Target, W, ht, clWhite);
    // Rows outside either bitmap are skipped, so a scaled height that differs by rounding cannot
    // run past a buffer.
    auto copy_rows = [&](TBitmap& from, int from_y, int to_y, int rows) {
        for (int y = 0; y < rows; ++y)
            if (from_y + y < from.Height() && to_y + y >= 0 && to_y + y < Target->Height())
                std::copy_n(from.ScanLine(from_y + y), size_t(W) * 4, Target->ScanLine(to_y + y));
    };
    copy_rows(src, 0, 0, f);
    if (h > f && m > f) {
        TBitmap band, band_scaled;
        Bmp_Crop(&src, Rect(0, f, W, h), &band);
        Bmp_Resample(&band, &band_scaled, W, m - f, 0);
        copy_rows(band_scaled, 0, f, m - f);
    }
    copy_rows(src, h, m, hs - h);
}

TView::TView(QWidget* Owner) : QWidget(Owner)
{
    // Holds because paintEvent covers the whole widget with a back buffer of the same size.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt reports moves only while a button is down, and the cursor could not
    // change over a line or the frame.
    setMouseTracking(true);
    for (TBitmap* b : {&m_back, &Image, &Image_Orig, &Image_Auto, &m_display}) {
        b->SetPixelFormat(pf32bit);
        b->SetSize(100, 100);
    }
    View_Resources_Init();
    const char* names[4] = {"Spot_leg_Red.png", "Spot_leg_Green.png", "Spot_leg_Blue.png",
                            "Spot_leg_Orange.png"};
    for (int i = 0; i < 4; ++i) {
        QByteArray data;
        if (Res_Load("PNG", names[i], data)) {
            QImage img;
            img.loadFromData(data, "PNG");
            m_spot[i].SetImage(img.convertToFormat(QImage::Format_ARGB32));
        }
        // A picture that could not be loaded becomes a white square, so Leg_Hit still has a size
        // to work with.
        if (m_spot[i].Empty())
            Fill(m_spot[i], 16, 16, clWhite);
    }
    Refresh(0);
}

TView::~TView() = default;

void TView::SetColor(TColor C)
{
    m_color = C;
    Refresh(0);
}

void TView::SetMode(TView_Mode M)
{
    m_mode = M;
    Refresh(0);
}

void TView::SetMargin(int32_t M)
{
    m_margin = std::max(0, M);
    Refresh(0);
}

// Marks the back buffer stale. With 1 the paint happens before the call returns; otherwise Qt
// merges the request with others and paints later.
void TView::Refresh(int How)
{
    m_dirty = true;
    if (How == 1)
        repaint();
    else
        update();
}

// For a caller that changed Image itself: m_changed forces a new scaled copy even though the size
// on screen may be the same.
void TView::Redraw()
{
    m_has_image = true;
    m_changed = true;
    m_keep_width = false;
    Refresh(0);
}

// Takes a copy and makes it opaque. Image_Orig and Image_Auto are filled only in vmTrim, so the
// mode has to be set first for Get_Image_Size to describe this image. The band returns to its
// defaults, while the crop stays. The result is 0 for an empty bitmap too.
int TView::Show_Bitmap(TBitmap* Bitmap)
{
    if (!Bitmap || Bitmap->Empty())
        return 0;
    Image.Assign(*Bitmap);
    Bmp_Force32(&Image);
    Bmp_Set_Alpha(&Image, 255);
    if (m_mode == vmTrim) {
        Image_Orig.Assign(Image);
        Image_Auto.Assign(Image);
        Fx_Preset_Apply(&Image_Auto, rtPerfect);
    }
    m_has_image = true;
    m_changed = true;
    m_keep_width = false;
    m_band_u = 0.5;
    m_band_l = 0.9;
    Refresh(1);
    return 0;
}

bool TView::Load_File(const String& Path)
{
    // With an error code the check reports a bad path as false instead of throwing; the image
    // shown before stays.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(Path, ec))
        return false;
    TBitmap b;
    if (!Img_Load_File(Path, &b, 0) || b.Empty())
        return false;
    Show_Bitmap(&b);
    return true;
}

bool TView::Save_File(const String& Path)
{
    // The extension is compared in upper case, so .png and .PNG both give a PNG; other extensions,
    // or none, give a JPEG.
    String ext = std::filesystem::path(Path).extension().string();
    for (char& c : ext)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    // The photo tools hand a temporary name they made beforehand, so the file existing afterwards says
    // nothing: the writer's own result and a file with something in it do.
    const bool ok =
        ext.find("PNG") != String::npos ? Img_Save_Png_Beside(&Image, Path) : Jpg_Save(&Image, Path, 99);
    return ok && Img_File_Written(Path);
}

// Fractions to widget pixels, not rounded: with m_rect starting at 10 and 200 wide, 0.25 becomes
// 60.
TViewFrac TView::To_Screen(const TViewFrac& F) const
{
    const TPoint s = Geo_Rect_Size(m_rect);
    return {s.X * F.Left + m_rect.Left, s.Y * F.Top + m_rect.Top, s.X * F.Right + m_rect.Left,
            s.Y * F.Bottom + m_rect.Top};
}

// The reverse of To_Screen; the floor of 1 prevents a division by zero while m_rect has no size.
TViewFrac TView::From_Screen(const TViewFrac& S) const
{
    const TPoint s = Geo_Rect_Size(m_rect);
    const double w = std::max(1, s.X), h = std::max(1, s.Y);
    return {(S.Left - m_rect.Left) / w, (S.Top - m_rect.Top) / h, (S.Right - m_rect.Left) / w,
            (S.Bottom - m_rect.Top) / h};
}

// Needs m_rect from an earlier render. The cut is scaled to exactly Size, so a Size of another
// ratio than the crop distorts the picture.
bool TView::Save_Trim(const String& Path, TPoint Size)
{
    if (!m_has_image || Image.Empty() || Size.X <= 0 || Size.Y <= 0)
        return false;
    const TViewFrac s = To_Screen(m_crop);
    const TPoint rs = Geo_Rect_Size(m_rect);
    // Image pixels per screen pixel, used for both axes: an image 1000 wide shown 250 wide gives
    // 4, so a crop edge 50 pixels into the view lies at 200.
    const double k = double(Image.Width()) / std::max(1, rs.X);
    auto edge = [&](double v, int hi) { return std::clamp(int(std::nearbyint(v * k)), 0, hi); };
    const int l = edge(s.Left - m_rect.Left, Image.Width() - 1),
              r = edge(s.Right - m_rect.Left, Image.Width() - 1);
    const int t = edge(s.Top - m_rect.Top, Image.Height() - 1),
              b = edge(s.Bottom - m_rect.Top, Image.Height() - 1);
    TBitmap cut, out;
    Bmp_Crop(&Image, Rect(l, t, r, b), &cut);
    if (cut.Empty())
        return false;
    Bmp_Resample(&cut, &out, Size.X, Size.Y, 0);
    return Jpg_Save(&out, Path, 99) && Img_File_Written(Path);
}

// Fits a frame of the ratio into the displayed image and stores it centred, as fractions. A frame
// of 100 by 150 in a view of 200 by 200 gives half sizes 0.25 and 0.375, so the crop is 0.25,
// 0.125, 0.75, 0.875. Without an image a square is assumed; since loading leaves the crop alone,
// call this after the image is shown.
void TView::Set_Trim_Ratio(int32_t Width, int32_t Height)
{
    m_crop_set = true;
    m_ratio_w = float(Width);
    m_ratio_h = float(Height);
    const bool img = m_has_image && !Image.Empty();
    const int W = img ? Image.Width() : 200, H = img ? Image.Height() : 200;
    const TRect R = Bmp_Fit_Rect(Point(width(), height()), Point(W, H), m_margin);
    const double w = std::max(1, Geo_Rect_Size(R).X);
    const double h = std::max(1.0, std::nearbyint(double(H) / W * w));
    const TRect B = Bmp_Fit_Rect_In(R, Point(std::max(1, Width), std::max(1, Height)), m_margin);
    const TPoint bs = Geo_Rect_Size(B);
    const double e = bs.X / w / 2, d = bs.Y / h / 2;
    m_crop = {0.5 - e, 0.5 - d, 0.5 + e, 0.5 + d};
    Refresh(0);
}

void TView::Set_Trim_Edit(bool Flag)
{
    m_crop_edit = Flag;
    Refresh(0);
}

void TView::Resample_Display()
{
    const TPoint s = Geo_Rect_Size(m_rect);
    if (s.X <= 0 || s.Y <= 0 || Image.Empty())
        return;
    // Scaling is repeated only for a new size or new pixels, so moving a line or the crop frame
    // reuses the copy.
    if (m_display.Width() != s.X || m_display.Height() != s.Y || m_changed) {
        Bmp_Resample(&Image, &m_display, s.X, s.Y, 0);
        m_changed = false;
    }
}

void TView::Render_View()
{
    // m_rect comes first, as Resample_Display takes its size from it.
    m_rect = Bmp_Fit_Rect(Point(width(), height()), Point(Image.Width(), Image.Height()), m_margin);
    Resample_Display();
    Fill(m_back, width(), height(), m_color);
    // White lies beneath the image for pixels that are not opaque, which Image may hold when a
    // caller filled it directly.
    Bmp_Fill_Rect(&m_back, m_rect, 0xFFFFFFFF);
    Bmp_Blend_At(&m_back, m_rect.Left, m_rect.Top, &m_display, 255);
}

// Draws the photo, both lines and the handle. While the handle is dragged m_rect stays fixed and a
// stretched preview may reach below it; at other times m_rect is worked out anew.
void TView::Render_Leg()
{
    Fill(m_back, width(), height(), m_color);
    if (!m_has_image || Image.Empty())
        return;
    double u = m_band_u, l = m_band_l;
    if (!(m_leg_drag && m_leg_part == 3)) {
        // After a stretch, width and top stay and only the bottom moves, so the photo does not
        // shrink the moment the button is released.
        if (m_keep_width) {
            const int w = Geo_Rect_Size(m_rect).X;
            m_rect.Bottom = m_rect.Top + int(std::trunc(double(Image.Height()) / Image.Width() * w));
        } else {
            m_rect = Bmp_Fit_Rect(Point(width(), height()), Point(Image.Width(), Image.Height()), 40);
        }
        Resample_Display();
        Bmp_Set_Alpha(&m_display, 255);
    } else {
        // The preview is made from Image at screen width on each render; Image itself changes only
        // on release. The lines then follow m_prev_u and m_prev_l.
        Leg_Stretch(&Image, Geo_Rect_Size(m_rect).X, m_band_u, m_band_l, &m_display, m_prev_u, m_prev_l);
        Bmp_Set_Alpha(&m_display, 255);
        u = m_prev_u;
        l = m_prev_l;
    }
    Bmp_Blend_At(&m_back, m_rect.Left, m_rect.Top, &m_display, 255);
    const int rh = Geo_Rect_Size(m_rect).Y;
    const int y1 = m_rect.Top + int(std::trunc(rh * u)), y2 = m_rect.Top + int(std::trunc(rh * l));
    // White above black keeps a line visible on light and dark photos alike.
    for (int y : {y1, y2}) {
        Hline(m_back, m_rect.Left, m_rect.Right, y, clWhite);
        Hline(m_back, m_rect.Left, m_rect.Right, y + 1, clBlack);
    }
    // The handle is centred on the right edge of the lower line. Leg_Hit measures with m_spot[0],
    // so the spot pictures need equal sizes.
    TBitmap& spot = m_spot[3];
    Bmp_Blend_At(&m_back, m_rect.Right - spot.Width() / 2, y2 - spot.Height() / 2, &spot, 255);
}

void TView::Render_Trim()
{
    Fill(m_back, width(), height(), m_color);
    // Done before the early return, so that m_rect is current even when only the background is
    // drawn.
    m_rect = Bmp_Fit_Rect(Point(width(), height()), Point(Image.Width(), Image.Height()), m_margin);
    Resample_Display();
    if (!m_has_image || !m_crop_set)
        return;
    Bmp_Blend_At(&m_back, m_rect.Left, m_rect.Top, &m_display, 255);
    if (m_crop_edit) {
        const TViewFrac s = To_Screen(m_crop);
        const TRect r = Rect(int(s.Left), int(s.Top), int(s.Right), int(s.Bottom));
        Frame(m_back, r, clWhite);
        Frame(m_back, Rect(r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1), clBlack);
    }
}

void TView::Render()
{
    switch (m_mode) {
    case vmLeg:
        Render_Leg();
        break;
    case vmTrim:
        Render_Trim();
        break;
    default:
        Render_View();
        break;
    }
}

void TView::Render_Now()
{
    // Callers may use this without a paint to get a current Back_Buffer; a clean buffer costs
    // nothing.
    if (m_dirty) {
        Render();
        m_dirty = false;
    }
}

void TView::paintEvent(QPaintEvent*)
{
    Render_Now();
    QPainter p(this);
    p.drawImage(0, 0, m_back.Image());
}

void TView::resizeEvent(QResizeEvent*)
{
    // A width kept after a stretch belongs to the old widget size, so the photo is fitted again.
    m_keep_width = false;
    Refresh(0);
}

void TView::focusInEvent(QFocusEvent*)
{
    // m_dirty is left alone: the finished buffer is just copied again.
    update();
}

void TView::focusOutEvent(QFocusEvent*)
{
    update();
}

void TView::wheelEvent(QWheelEvent* e)
{
    // Both axes grow or shrink about the centre by one factor, which keeps the ratio: edges 0.25
    // and 0.75 become 0.2375 and 0.7625.
    const double k = e->angleDelta().y() > 0 ? 1.05 : 0.95;
    const double cx = (m_crop.Left + m_crop.Right) / 2, cy = (m_crop.Top + m_crop.Bottom) / 2;
    const TViewFrac n = {cx + (m_crop.Left - cx) * k, cy + (m_crop.Top - cy) * k,
                         cx + (m_crop.Right - cx) * k, cy + (m_crop.Bottom - cy) * k};
    // A frame that would leave the image is dropped whole; clipping one side would change its
    // ratio.
    if (Inside(n, 0, 0, 1, 1))
        m_crop = n;
    Refresh(0);
    e->accept();
}

// Returns 1 for the upper line, 2 for the lower, 3 for the handle, 0 for none; the first match
// wins. With spots of 16 pixels and a right edge at 300, the lower line answers up to 276 and the
// handle from 277 to 308.
int TView::Leg_Hit(int X, int Y) const
{
    const int sx = m_spot[0].Width() / 2, sy = m_spot[0].Height() / 2;
    const int rh = Geo_Rect_Size(m_rect).Y;
    const int y1 = m_rect.Top + int(std::trunc(rh * m_band_u)),
              y2 = m_rect.Top + int(std::trunc(rh * m_band_l));
    const TRect& R = m_rect;
    if (R.Left <= X && X <= R.Right + sx && y1 - sy <= Y && Y <= y1 + sy)
        return 1;
    if (R.Left <= X && X <= R.Right - 3 * sx && y2 - sy <= Y && Y <= y2 + sy)
        return 2;
    if (R.Right - 3 * sx <= X && X <= R.Right + sx && y2 - sy <= Y && Y <= y2 + sy)
        return 3;
    return 0;
}

void TView::mousePressEvent(QMouseEvent* e)
{
    setFocus();
    const int x = int(e->position().x()), y = int(e->position().y());
    if (m_mode == vmLeg) {
        const int part = Leg_Hit(x, y);
        if (part) {
            m_leg_part = part;
            m_leg_drag = true;
            m_press_y = m_last_y = y;
            // Starting from the present band, a handle pressed and released without a move leaves
            // the band's height unchanged.
            m_prev_u = m_band_u;
            m_prev_l = m_band_l;
        }
    } else if (m_mode == vmTrim && m_crop_edit) {
        const TViewFrac s = To_Screen(m_crop);
        if (x >= s.Left && x <= s.Right && y >= s.Top && y <= s.Bottom) {
            m_crop_drag = true;
            // Moves are measured from this point and the crop at the press, so rounding does not
            // add up over a drag.
            m_press = Point(x, y);
            m_crop_press = m_crop;
        }
        Refresh(0);
    }
}

void TView::mouseMoveEvent(QMouseEvent* e)
{
    const int x = int(e->position().x()), y = int(e->position().y());
    if (m_mode == vmLeg) {
        // The part grabbed stays active for the whole drag, even when the pointer leaves it.
        const int hit = m_leg_drag ? m_leg_part : Leg_Hit(x, y);
        setCursor(hit == 3 ? Qt::SplitVCursor : hit ? Qt::SizeVerCursor : Qt::ArrowCursor);
        if (!m_leg_drag)
            return;
        const int rh = std::max(1, Geo_Rect_Size(m_rect).Y);
        const double c = double(y - m_rect.Top) / rh;
        bool accepted = false;
        // A position outside the limits is ignored, so the line stays at its last accepted place.
        // The limits keep the lines at least 0.01 apart and away from the image's ends.
        if (m_leg_part == 1 && c >= 0.025 && c <= m_band_l - 0.01 && c <= 0.975) {
            m_band_u = c;
            accepted = true;
        } else if (m_leg_part == 2 && c >= m_band_u + 0.01 && c <= 0.975) {
            m_band_l = c;
            accepted = true;
        } else if (m_leg_part == 3 && c >= m_band_u + 0.01 &&
                   c <= double(height() + rh - m_rect.Bottom) / rh - 0.1) {
            // m_band_l keeps the band's true end; only the target m_prev_l moves, and it may pass
            // 1. With a widget 500 high and m_rect from 50 to 450, the limit is 500 / 400 * 0.9 is
            // not used: it is 450 / 400 - 0.1, or 1.025.
            m_prev_u = m_band_u;
            m_prev_l = c;
            accepted = true;
        }
        m_last_y = y;
        if (accepted)
            Refresh(0);
    } else if (m_mode == vmTrim && m_crop_edit) {
        const TViewFrac s = To_Screen(m_crop);
        const bool in = x >= s.Left && x <= s.Right && y >= s.Top && y <= s.Bottom;
        setCursor(in || m_crop_drag ? Qt::PointingHandCursor : Qt::ArrowCursor);
        if (!m_crop_drag)
            return;
        TViewFrac p = To_Screen(m_crop_press);
        const double dx = x - m_press.X, dy = y - m_press.Y;
        p = {p.Left + dx, p.Top + dy, p.Right + dx, p.Bottom + dy};
        // A move past an edge is refused as a whole, so the frame keeps its size.
        if (Inside(p, m_rect.Left, m_rect.Top, m_rect.Right, m_rect.Bottom)) {
            m_crop = From_Screen(p);
            Refresh(0);
        }
    }
}

void TView::mouseReleaseEvent(QMouseEvent*)
{
    if (m_mode == vmLeg) {
        if (m_leg_drag && m_leg_part == 3 && !Image.Empty()) {
            const int H = Image.Height();
            TBitmap copy, stretched;
            copy.Assign(Image);
            // The stretch is repeated on the image at its own width, so the result has full
            // resolution and not the preview's.
            Leg_Stretch(&copy, copy.Width(), m_band_u, m_band_l, &stretched, m_prev_u, m_prev_l);
            if (!stretched.Empty()) {
                Image.Assign(stretched);
                const int H2 = Image.Height();
                // The fractions are restated for the new height so the lines stay on the same
                // rows. With 200 rows grown to 250, a lower end at 1.0 becomes 0.8 and an upper
                // line at 0.5 becomes 0.4.
                m_band_l = double(H) * m_prev_l / H2;
                m_band_u = double(H) * m_band_u / H2;
                m_keep_width = true;
                m_changed = true;
                Refresh(0);
            }
        }
        // Refresh(0) only schedules a paint, so these are cleared before Render_Leg runs and it
        // takes the branch for a finished stretch.
        m_leg_drag = false;
        m_leg_part = 0;
    } else if (m_mode == vmTrim) {
        m_crop_drag = false;
    }
}
