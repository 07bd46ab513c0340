// Print layout: where a photo goes on its paper and how it is scaled or cropped, paper suggestions and
// quality grades by pixel count, quarter turns and the date stamp.
#include "VCL_DSP_Effect.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Values that are not finite or don't fit 32 bits give 0, because casting them would be undefined.
// Under the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int32_t round_i(double v)
{
    if (!std::isfinite(v) || v > 2147483647.0 || v < -2147483648.0)
        return 0;
    return static_cast<int32_t>(std::nearbyint(v));
}

// Rectangles are built from single-precision values, as the layout's lengths are kept.
TRect rect_f(float l, float t, float r, float b)
{
    return TRect{round_i(l), round_i(t), round_i(r), round_i(b)};
}

// Mirrors a rectangle across the diagonal. Prn_Layout uses it to turn a layout computed for a
// lying picture into an upright one.
TRect transposed(const TRect& r)
{
    return TRect{r.Top, r.Left, r.Bottom, r.Right};
}

} // namespace

bool TDSP_Effect::Prn_Enough_Pixels(TPaper_Size Id, TPoint Size, int32_t DPI) const
{
    // Just the long sides are compared, so the picture's orientation does not matter. A 6-inch
    // long side at 200 DPI needs 1200 pixels.
    return DPI * Paper_Side_Inch(Id, 0) <= std::max(Size.X, Size.Y);
}

// Lays the sheet out in a square of side R, centred across its shorter direction. L.G receives the
// eight lengths A to H in source pixels, the first four horizontal and the last four vertical,
// while the rectangles are in units of R.
void TDSP_Effect::Prn_Layout(TPoint Size, int32_t R, TPaper_Size Id, int32_t DPI, TBorderStyle Border,
                             int32_t BorderWidthMM, TFullStyle Fit, TPrnLayout& L) const
{
    const double long_in = Paper_Side_Inch(Id, 0), short_in = Paper_Side_Inch(Id, 1);
    // Share of the paper's long side taken by both borders together. A 5 mm border on a 10-inch
    // side gives 2 * 0.5 / 25.4, about 0.039.
    const double s = Border == bsBorderYes ? 2 * (BorderWidthMM * 0.1) / (long_in * 2.54) : 0.0;
    double X = Size.X, Y = Size.Y;
    // The paper is turned the way the picture lies: p is the paper side along X, q the one along
    // Y.
    double p = X > Y ? long_in : short_in, q = X > Y ? short_in : long_in;
    L.Scale = 1.0;
    std::fill(std::begin(L.G), std::end(L.G), 0);
    L.Spare = TRect{};
    // True places the entire picture inside the borders, false fills the paper and crops. A Fit
    // other than fsPaper and fsImage is settled by the pixel count; when that is sufficient, the
    // method returns with Scale 1, zeroed G and an empty Spare, and the remaining fields of L stay
    // as the caller passed them.
    bool whole;
    if (Fit == fsPaper)
        whole = false;
    else if (Fit == fsImage)
        whole = true;
    else if (!Prn_Enough_Pixels(Id, Size, DPI))
        whole = true;
    else
        return;
    // A picture without pixels has nothing to place.
    if (Size.X <= 0 || Size.Y <= 0 || R <= 0)
        return;
    // From here on X is the longer side and p the long paper side, so both branches handle one
    // orientation. A square picture takes this path too.
    bool turned = false;
    if (X <= Y) {
        std::swap(X, Y);
        std::swap(p, q);
        turned = true;
    }
    float A, B, C, D, E, F, G, H;
    if (whole) {
        const double Rd = R;
        A = static_cast<float>(s / 2 * Rd);
        F = A;
        // Centres the paper's height in the square: with R = 600 on 6 x 4 inch paper the height is
        // 400, so E is 100.
        E = static_cast<float>((Rd - Rd * q / p) / 2);
        D = 0;
        double h, c;
        // A wide border can bring the divisor to zero or below; the test for > 0 keeps the
        // quotient from being used then.
        const double divisor = Rd * (1 - s) * q / p - Rd * s;
        const bool q_branch = divisor > 0 && Rd * (1 - s) / divisor > X / Y;
        if (q_branch) {
            // Height of the picture when printed at DPI, in units of R: 600 pixels at 200 DPI are
            // 3 inches, or 300 units if R = 600 spans 6 inches. The two checks below then shrink
            // it to the space inside the borders, keeping its proportions.
            h = Y / DPI * Rd / p;
            c = X / Y * h;
            if (Rd - 2.0 * E - 2.0 * F < h) {
                h = Rd - 2.0 * E - 2.0 * F;
                c = X / Y * h;
            }
            if (Rd * (1 - s) < c) {
                c = Rd * (1 - s);
                h = Y / X * c;
            }
        } else if (!Prn_Enough_Pixels(Id, Size, DPI)) {
            c = X / DPI * Rd / p;
            h = Y / X * c;
            if (Rd * (1 - s) < c) {
                c = Rd * (1 - s);
                h = Y / X * c;
            }
        } else {
            c = Rd * (1 - s);
            h = Y / X * c;
        }
        C = static_cast<float>(c);
        H = static_cast<float>(h);
        // B and G share out evenly what the picture leaves free inside the borders.
        B = static_cast<float>((Rd - (2.0 * A + C)) / 2);
        G = static_cast<float>((Rd - (2.0 * E + H + 2.0 * F)) / 2);
        if (!(C > 0))
            return;
        // Source pixels per layout unit. It converts the lengths to pixels for G, while the
        // rectangles below use the unconverted ones.
        const double k = X / C;
        const float v[8] = {A, B, C, D, E, F, G, H};
        for (int i = 0; i < 8; ++i)
            L.G[i] = round_i(v[i] * k);
        L.Scale = k;
        // Pixels of the long side divided by its printed inches, long_in * C / R. With X = 1200, C
        // = R and 6-inch paper this is 200.
        L.Dpi = round_i(X * Rd / (long_in * C));
        L.Paper = rect_f(0, E, 2 * A + 2 * B + C, E + 2 * F + 2 * G + H);
        L.Inner = rect_f(A, E + F, A + 2 * B + C, E + F + 2 * G + H);
        L.Picture = rect_f(A + B, E + F + G, A + B + C, E + F + G + H);
    } else {
        TPoint box, offset;
        // The box is the largest part of the picture with the paper's proportions. C and H are the
        // pixels left over beside and below it.
        Prn_Fill_Box(Id, TPoint{static_cast<int32_t>(X), static_cast<int32_t>(Y)}, box, offset);
        const double W = box.X, Hb = box.Y;
        A = static_cast<float>(W * s / 2);
        B = static_cast<float>(W);
        C = static_cast<float>(X - W);
        F = A;
        G = static_cast<float>(Hb);
        H = static_cast<float>(Y - Hb);
        D = 0;
        E = static_cast<float>(((2.0 * A + B + C) - (Y + 2.0 * F)) / 2);
        const float v[8] = {A, B, C, D, E, F, G, H};
        for (int i = 0; i < 8; ++i)
            L.G[i] = round_i(v[i]);
        L.Scale = (2.0 * A + B) / R;
        L.Dpi = round_i((2.0 * A + B) / long_in);
        // K makes the borders plus the uncropped picture span R, so the overhanging part also fits
        // the square. G must be filled before this loop, as it needs the lengths in pixels.
        const double K = R / (W * s + X);
        for (float* x : {&A, &B, &C, &E, &F, &G, &H})
            *x = static_cast<float>(*x * K);
        L.Paper = rect_f(0, E, 2 * A + B, E + 2 * F + G);
        L.Inner = rect_f(A, E + F, A + B, E + F + G);
        // Picture starts at Inner's corner and exceeds it by C to the right and H below; Spare
        // carries that surplus.
        L.Picture = rect_f(A, E + F, A + B + C, E + F + G + H);
        L.Spare = rect_f(0, 0, C, H);
    }
    if (turned) {
        // Swapping the halves of G exchanges its horizontal and vertical lengths, matching the
        // transposed rectangles.
        for (int i = 0; i < 4; ++i)
            std::swap(L.G[i], L.G[i + 4]);
        L.Paper = transposed(L.Paper);
        L.Inner = transposed(L.Inner);
        L.Picture = transposed(L.Picture);
        L.Spare = transposed(L.Spare);
    }
}

// Finds the largest box of the paper's proportions inside Size, and the offset that centres it. At
// an aspect of 1.4, 3000 x 2000 gives a 2800 x 2000 box at offset 100, 0. An empty Size returns
// false and leaves both outputs untouched.
bool TDSP_Effect::Prn_Fill_Box(TPaper_Size Id, TPoint Size, TPoint& Box, TPoint& Offset) const
{
    if (Size.X <= 0 || Size.Y <= 0)
        return false;
    const double a = Paper_Aspect(Id), X = Size.X, Y = Size.Y, g = X / Y;
    if (Size.X >= Size.Y)
        Box = g > a ? TPoint{std::min(round_i(Y * a), Size.X), Size.Y}
                    : TPoint{Size.X, std::max(round_i(X / a), 0)};
    else
        Box = g > 1 / a ? TPoint{std::min(round_i(Y / a), Size.X), Size.Y}
                        : TPoint{Size.X, std::max(round_i(X * a), 0)};
    Offset = TPoint{round_i((X - Box.X) / 2.0), round_i((Y - Box.Y) / 2.0)};
    return true;
}

// Scales Source to touch Box on one side and truncates the other. A 4000 x 2000 source in a 300 x
// 200 box becomes 300 x 150; a source of zero height becomes zero wide.
void TDSP_Effect::Prn_Fit_Box(TPoint Box, TPoint Source, TPoint& Fitted)
{
    const double rb = Box.Y == 0 ? 0 : double(Box.X) / Box.Y,
                 rs = Source.Y == 0 ? 0 : double(Source.X) / Source.Y;
    if (rs > rb)
        Fitted = TPoint{Box.X, static_cast<int32_t>(std::trunc(Box.X / rs))};
    else
        Fitted = TPoint{static_cast<int32_t>(std::trunc(Box.Y * rs)), Box.Y};
}

TPaper_Size TDSP_Effect::Paper_By_Pixels(TPoint Size)
{
    // The limits below are exclusive: a long side of 1199 gives ps04x06, 1200 gives ps05x07.
    const int32_t l = std::max(Size.X, Size.Y);
    if (l < 1000)
        return ps03x05;
    if (l < 1200)
        return ps04x06;
    if (l < 1400)
        return ps05x07;
    if (l < 2000)
        return ps08x10;
    if (l < 2400)
        return ps10x15;
    if (l < 2800)
        return ps11x14;
    if (l < 3400)
        return ps12x17;
    return ps04x06;
}

// Id merely selects the list and its resolution. A later match replaces an earlier one, so the
// order of the lists decides the result; psNone remains if no paper needs fewer pixels than the
// picture has.
TPaper_Size TDSP_Effect::Paper_Largest_For_Image(TPaper_Size Id, TPoint Size) const
{
    static constexpr TPaper_Size large[] = {ps16x20, ps20x24, ps20x30, ps24x32, ps30x40, ps40x50};
    static constexpr TPaper_Size normal[] = {psD03,   ps03x05, psD04,   ps04x06,
                                             ps05x07, ps08x10, ps11x14, ps12x17};
    // Areas are compared in 64 bits, since 60000 x 40000 already overflows 32.
    const int64_t need = int64_t(std::max(Size.X, Size.Y)) * std::min(Size.X, Size.Y);
    const bool big = Paper_Side_Inch(Id, 1) >= 15;
    TPaper_Size result = psNone;
    const auto test = [&](const auto& list, int32_t dpi) {
        for (TPaper_Size c : list) {
            TPoint px;
            Paper_Px_At_Dpi(c, dpi, px);
            if (int64_t(px.X) * px.Y < need)
                result = c;
        }
    };
    if (big)
        test(large, 72);
    else
        test(normal, 200);
    return result;
}

TPrnQuality TDSP_Effect::Prn_Quality(TPaper_Size Id, TPoint Size) const
{
    const int32_t l = std::max(Size.X, Size.Y), s = std::min(Size.X, Size.Y);
    TPoint need;
    Paper_Px_At_Dpi(Id, Paper_Side_Inch(Id, 1) >= 15 ? 72 : 200, need);
    if (l >= need.X && s >= need.Y)
        return pqBest;
    // Bad begins below two thirds of the need on either side. For a need of 1200 x 800 that is a
    // long side under 800 or a short side under 534.
    if (2.0 * need.X / 3 > l || 2.0 * need.Y / 3 > s)
        return pqBad;
    return pqNormal;
}

void TDSP_Effect::Prn_Center_Offset(TPoint Outer, TPoint Inner, TPoint& Offset)
{
    // The division truncates towards zero, so an inner length of 105 in an outer one of 100 gives
    // -2.
    Offset = TPoint{(Outer.X - Inner.X) / 2, (Outer.Y - Inner.Y) / 2};
}

void TDSP_Effect::Prn_Offset_Rect(TPoint Offset, const TRect& Source, TRect& Moved)
{
    Moved = TRect{Source.Left + Offset.X, Source.Top + Offset.Y, Source.Right + Offset.X,
                  Source.Bottom + Offset.Y};
}

// Angle counts counterclockwise and is cut down to whole quarter turns: 100 acts as 90 and 450 as
// one turn.
void TDSP_Effect::Prn_Rotate(TBitmap* Source, TBitmap* Dest, int32_t Angle)
{
    if (!Source || !Dest || Angle < 0)
        return;
    const int n = (Angle / 90) % 4;
    // Without a turn Dest is left as it was; nothing is copied into it.
    if (n == 0)
        return;
    // One uint32_t per pixel is what the copy loop relies on. The caller's Source keeps this
    // format afterwards.
    Source->SetPixelFormat(pf32bit);
    const int w = Source->Width(), h = Source->Height();
    // A source of the destination itself is read from a copy.
    TBitmap copy;
    const TBitmap* src = Source;
    if (Source == Dest) {
        copy.Assign(*Source);
        src = &copy;
    }
    Dest->SetPixelFormat(pf32bit);
    if (n == 2)
        Dest->SetSize(w, h);
    else
        Dest->SetSize(h, w);
    if (w <= 0 || h <= 0)
        return;
    for (int y = 0; y < h; ++y) {
        const uint32_t* s = reinterpret_cast<const uint32_t*>(src->ScanLine(y));
        for (int x = 0; x < w; ++x) {
            int dx, dy;
            if (n == 1) {
                dx = y;
                dy = w - 1 - x;
            } else if (n == 2) {
                dx = w - 1 - x;
                dy = h - 1 - y;
            } else {
                dx = h - 1 - y;
                dy = x;
            }
            reinterpret_cast<uint32_t*>(Dest->ScanLine(dy))[dx] = s[x];
        }
    }
}

void TDSP_Effect::Prn_Date_Stamp_Draw(TBitmap* Bitmap, const TRect& Photo, TFullStyle, TBorderStyle,
                                      TPaper_Size, const String& Text) const
{
    if (!Bitmap || Bitmap->Empty())
        return;
    // The absolute value accepts rectangles whose edges are given in reverse order.
    const int32_t w96 = std::abs(round_i((Photo.Right - Photo.Left) * 0.96));
    const int32_t h96 = std::abs(round_i((Photo.Top - Photo.Bottom) * 0.96));
    // The letters are 4% of the shorter reduced side: a 1000 x 1500 photo gives 960 x 1440 and 38
    // pixels. Very small photos round to 0 and get no stamp.
    const int32_t px = round_i(std::min(w96, h96) * 0.04);
    if (px <= 0)
        return;
    QFont font(QStringLiteral("Arial"));
    font.setBold(true);
    font.setPixelSize(px);
    const QString text = QString::fromStdString(Text + " ");
    const QFontMetrics fm(font);
    const int tw = fm.horizontalAdvance(text), th = fm.height();
    // The text box ends at 96% of the photo's width and height; the blank appended to the text
    // adds a little more distance at the right.
    const int x = Photo.Left + w96 - tw, y = Photo.Top + h96 - th;
    QPainter* p = Bitmap->Canvas()->Painter();
    if (!p)
        return;
    p->save();
    p->setFont(font);
    p->setBrush(Qt::NoBrush);
    // Black goes first and white over it, two pixels up and to the left, so the black remains as a
    // shadow that keeps the date readable on bright photos.
    p->setPen(QColor(0, 0, 0));
    p->drawText(QRect(x, y, tw, th), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
    p->setPen(QColor(255, 255, 255));
    p->drawText(QRect(x - 2, y - 2, tw, th), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
    p->restore();
    Bitmap->Canvas()->Release();
}
