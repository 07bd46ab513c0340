// Print rendering: a photo named by the print-name convention becomes a print file of its paper's exact
// pixel size; the square preview shows the same layout on screen.
#include "VCL_DSP_Effect.h"

#include "VCL_DSP_Effect_Retouch.h"
#include "_xGraphics.h"
#include "_xGraphics_CMS.h"
#include "_xGraphics_Image.h"
#include "_xSystem_Win_Services.h"

#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace {

// Halves go to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
// Non-finite and very large values give 0, which keeps the cast within 32 bits and lets callers
// treat the size as empty.
int32_t round_i(double v)
{
    return std::isfinite(v) && std::fabs(v) < 2e9 ? static_cast<int32_t>(std::nearbyint(v)) : 0;
}

// A TColor has red in its lowest byte, so 0x0000FF is red.
QColor qcolor(TColor c)
{
    return QColor(c & 0xFF, c >> 8 & 0xFF, c >> 16 & 0xFF);
}

// The bitmap's pixels hold red and blue the other way round, with alpha on top: TColor 0x0000FF
// becomes 0xFFFF0000.
uint32_t pixel_of(TColor c)
{
    return 0xFF000000u | Bmp_Swap_Rb(c & 0xFFFFFF);
}

int32_t width_of(const TRect& r)
{
    return r.Right - r.Left;
}
int32_t height_of(const TRect& r)
{
    return r.Bottom - r.Top;
}

// Right and bottom exclusive.
void fill_rect(TBitmap* b, const TRect& r, TColor c)
{
    // Bmp_Fill_Rect counts its right and bottom edge as part of the area, hence the minus one.
    // Empty or reversed rectangles are skipped, as they would otherwise be passed on with crossed
    // edges.
    if (width_of(r) > 0 && height_of(r) > 0)
        Bmp_Fill_Rect(b, TRect{r.Left, r.Top, r.Right - 1, r.Bottom - 1}, pixel_of(c));
}

// A one-pixel outline inside the rectangle (right and bottom exclusive), with an optional brush.
void frame_rect(TBitmap* b, const TRect& r, TColor pen, const TColor* brush)
{
    if (width_of(r) <= 0 || height_of(r) <= 0)
        return;
    QPainter* p = b->Canvas()->Painter();
    if (!p)
        return;
    p->save();
    p->setPen(QPen(qcolor(pen), 1));
    p->setBrush(brush ? QBrush(qcolor(*brush)) : QBrush(Qt::NoBrush));
    // With a one-pixel pen, drawRect paints one pixel further than the size it is given. A
    // rectangle from 0 to 10 is passed as 9 wide and so covers pixels 0 to 9.
    p->drawRect(QRect(r.Left, r.Top, width_of(r) - 1, height_of(r) - 1));
    p->restore();
    b->Canvas()->Release();
}

// Pushes nearly square sizes clearly to one side: 1000 x 1000 becomes 997 x 1000 and 1001 x 1000
// becomes 1001 x 997. An equal pair loses width, so it ends up portrait. Sides of three pixels or
// fewer stay, so an empty size passes through unchanged.
void near_square_fix(int32_t& w, int32_t& h)
{
    if (std::abs(w - h) > 2)
        return;
    if (w <= h) {
        if (w > 3)
            w -= 3;
    } else if (h > 3)
        h -= 3;
}

TRect whole(const TBitmap* b)
{
    return TRect{0, 0, b->Width(), b->Height()};
}

} // namespace

// Replaces the picture by two smaller copies of itself, turned by 90 degrees, in the halves of its
// long side. The size of the bitmap does not change, which is what lets the print renderer call
// this after the sheet has its final size.
void TDSP_Effect::Prn_Two_Up(TBitmap* Bitmap, double Factor)
{
    if (!Bitmap || Bitmap->Empty())
        return;
    Bmp_Force32(Bitmap);
    const int w = Bitmap->Width(), h = Bitmap->Height();
    // Short side over long side is the scale at which a turned copy just fills half of a 3:2
    // sheet's height, less a margin. For 1800 x 1200 and Factor 0.8 the scale is 0.8 x 0.6367, so
    // the copy is 917 x 611, and 611 x 917 once turned.
    const float d = static_cast<float>(double(std::min(w, h)) / std::max(w, h)) - 0.03f;
    TBitmap copy, turned;
    Bmp_Resample(Bitmap, &copy, std::max(1, round_i(Factor * d * w)), std::max(1, round_i(Factor * d * h)), 0,
                 0);
    Prn_Rotate(&copy, &turned, 90);
    // The white fill must come after the resample, since the copy is taken from this same bitmap.
    Bmp_Fill_Rect(Bitmap, TRect{0, 0, w - 1, h - 1}, 0xFFFFFFFF);
    const int cw = turned.Width(), ch = turned.Height();
    TCanvas* c = Bitmap->Canvas();
    if (w >= h) {
        // Each copy is centred in its half. In the 1800 x 1200 case the left one starts at x 144,
        // the right one at 1044, and both at y 142.
        const int y = round_i((h - ch) / 2.0);
        c->Draw(round_i((w / 2.0 - cw) / 2), y, turned);
        c->Draw(round_i((w / 2.0 - cw) / 2 + w / 2.0), y, turned);
    } else {
        const int x = round_i((w - cw) / 2.0);
        c->Draw(x, round_i((h / 2.0 - ch) / 2), turned);
        c->Draw(x, round_i((h / 2.0 - ch) / 2 + h / 2.0), turned);
    }
    c->Release();
}

void TDSP_Effect::Prn_Render_Print(const String& FileName, const String& OutputBase, int32_t ExtraBorder,
                                   TCMYD_Orvo SecondCorrection, TCMYD_Orvo Strength, uint8_t Filter,
                                   uint8_t TwoStep, uint8_t KeepPresetsPlain, int32_t, int32_t, int32_t,
                                   int32_t Level, const String& ToneCurve, int32_t HueStep,
                                   const String& SatCurve, int32_t Contrast, uint8_t Sharpen, uint8_t Intent,
                                   const String& ProfileFile, uint8_t OutputFormat)
{
    // 0 writes a BMP, 1 a JPEG and 2 a raw file; any other value ends the call before the photo is
    // loaded.
    if (OutputFormat > 2)
        return;
    TBitmap* src = nullptr;
    TImgInfo info;
    load_full(FileName, src, info, true);
    Bmp_Force32(src);
    int32_t w = src->Width(), h = src->Height();
    // A photo that loads empty still goes through the layout. The drawing steps below are skipped
    // when the picture has no width, and the sheet is written without it.
    if (src->Empty())
        w = h = 0;
    near_square_fix(w, h);
    if (w != src->Width() || h != src->Height())
        src->SetSize(w, h); // keeps the top-left part

    TEditOptions o;
    Pfn_Parse(Pfn_Normalize(FileName, 0), o);
    // The extra width applies to bsBorderYes alone, not to bsBorderYesEx, and must be added before
    // the first layout so that both layouts see the same border.
    if (o.BorderStyle == bsBorderYes)
        o.BorderWidth += ExtraBorder;
    o.DPI = std::min(o.DPI, 300);
    const TPaper_Size id = o.PaperSize;
    const int32_t R = Paper_Px_Long(id);

    // The layout is computed twice. This one, for the photo as loaded, gives the scale; the
    // second, for the resized picture, gives the strip sizes the sheet is built from.
    TPrnLayout l1;
    Prn_Layout({w, h}, R, id, o.DPI, o.BorderStyle, o.BorderWidth, o.FullStyle, l1);
    int32_t nw = round_i(w / l1.Scale), nh = round_i(h / l1.Scale);
    // Scaling and rounding can bring the sides within two pixels of each other again, so the
    // correction is repeated on the new size.
    near_square_fix(nw, nh);

    TBitmap* pic = new TBitmap();
    pic->SetPixelFormat(pf32bit);
    if (o.FullStyle == fsNoResize || w <= 0 || h <= 0 || nw <= 0 || nh <= 0)
        pic->Assign(*src);
    else if (w > nw && h > nh) {
        // Going through the halfway size first: 3000 x 2000 for a target of 1200 x 800 passes
        // through 2100 x 1400. This and the chosen Filter apply only when both sides shrink; all
        // other resizing uses filter 1.
        if (TwoStep == 1) {
            TBitmap half;
            Bmp_Resample(src, &half, round_i(w - (w - nw) / 2.0), round_i(h - (h - nh) / 2.0), Filter, 0);
            Bmp_Resample(&half, pic, nw, nh, Filter, 0);
        } else
            Bmp_Resample(src, pic, nw, nh, Filter, 0);
    } else
        Bmp_Resample(src, pic, nw, nh, 1, 0);
    Bmp_Free(src);
    Bmp_Force32(pic);

    if (!pic->Empty()) {
        // The steps build on each other, so their order matters: automatic retouch, level, curves,
        // contrast and sharpening, presets, then the colour balance. rtPerfect runs the automatic
        // retouch, the curves and the sharpening; the level and colour balance apply to all
        // retouch types.
        const TRetouchType rt = o.RetouchType;
        if (rt == rtPerfect)
            Fx_Auto_Retouch(pic, 0);
        Fx_Level_Apply(pic, Level);
        if (rt == rtPerfect || rt == rtCurve) {
            TPoint p[3], s[3];
            for (int i = 0; i < 3; ++i) {
                Fx_Curve_Point_Parse(ToneCurve, i + 1, p[i]);
                Fx_Curve_Point_Parse(SatCurve, i + 1, s[i]);
            }
            Fx_Curve_Apply(pic, Geo_Curve_Points(p[0], p[1], p[2]));
            // The middle saturation point is limited to the 0 to 255 range before a curve is made
            // from it; the other points go in as parsed.
            s[1].Y = std::clamp(s[1].Y, 0, 255);
            Fx_Hue_Saturation(pic, Geo_Curve_Points(s[0], s[1], s[2]), HueStep);
        }
        if (rt == rtSharpen || rt == rtPerfect) {
            if (Contrast != 0)
                Fx_Contrast(pic, Contrast);
            Fx_Sharpen(pic, Sharpen);
        }
        if (rt >= rtSF0 && rt <= rtSF9) {
            // One preset row for each of rtSF1 to rtSF8, so rtSF1 uses row 1 and rtSF8 row 14. The
            // index relies on these enum values being consecutive. rtSF0 and rtSF9 get no preset,
            // only the automatic retouch, and that only while KeepPresetsPlain is 0.
            static constexpr int32_t sf_rows[] = {1, 4, 5, 6, 7, 9, 10, 14};
            if (KeepPresetsPlain == 0)
                Fx_Auto_Retouch(pic, 0);
            if (rt >= rtSF1 && rt <= rtSF8)
                Fx_Color_Preset(pic, sf_rows[rt - rtSF1]);
        }
        Fx_Color_Balance_Rect(pic, whole(pic), static_cast<int32_t>(Strength), o.CMYD, SecondCorrection);
        // The profile conversion comes last, so that the corrections above work on the picture's
        // own colours. Intent 0 leaves it out.
        if (Intent != 0)
            Cms_To_Profile(*pic, Intent, ProfileFile);
    }

    const int32_t pw = pic->Empty() ? 0 : pic->Width(), ph = pic->Empty() ? 0 : pic->Height();
    TPrnLayout l2;
    Prn_Layout({pw, ph}, R, id, o.DPI, o.BorderStyle, o.BorderWidth, o.FullStyle, l2);
    const int32_t* g = l2.G;
    const bool landscape = pw >= ph && !(pw == ph); // squares are laid out as portrait pictures
    TBitmap* sheet = new TBitmap();
    sheet->SetPixelFormat(pf32bit);
    TRect photo;
    // At least one pixel each way keeps the sheet a valid bitmap when the layout gives zero. It is
    // filled with the border colour, so whatever the picture does not cover later becomes the
    // border.
    const auto new_sheet = [&](int32_t sw, int32_t sh) {
        sheet->SetSize(std::max(sw, 1), std::max(sh, 1));
        Bmp_Fill_Rect(sheet, TRect{0, 0, sheet->Width() - 1, sheet->Height() - 1}, pixel_of(o.BorderColor));
    };
    // The photo keeps its own pixels on a sheet of 300 pixels per inch: a 6 inch side gives 1800.
    // A photo larger than the sheet gets a negative start, 2000 on 1800 starts at -100, and loses
    // the same amount on both sides.
    if (o.FullStyle == fsNoResize) {
        const int32_t lp = round_i(Paper_Side_Inch(id, 0) * 300), sp = round_i(Paper_Side_Inch(id, 1) * 300);
        if (landscape)
            new_sheet(lp, sp);
        else
            new_sheet(sp, lp);
        const int32_t x = (sheet->Width() - pw) / 2, y = (sheet->Height() - ph) / 2;
        if (pw > 0)
            sheet->Canvas()->Draw(x, y, *pic);
        photo = TRect{x, y, x + pw, y + ph};
    } else if (o.FullStyle == fsImage) {
        // The strips in g mirror around the picture, so the start of the picture is the sum of the
        // strips before it. Landscape and portrait use different entries of g, and the size and
        // the offset must be taken from the same set.
        int32_t x, y;
        if (landscape) {
            new_sheet(g[0] + g[1] + g[2] + g[1] + g[0], g[5] + g[6] + g[7] + g[6] + g[5]);
            x = g[0] + g[1];
            y = g[5] + g[6];
        } else {
            new_sheet(g[1] + g[2] + g[3] + g[2] + g[1], g[4] + g[5] + g[6] + g[5] + g[4]);
            x = g[1] + g[2];
            y = g[4] + g[5];
        }
        if (pw > 0)
            sheet->Canvas()->Draw(x, y, *pic);
        photo = TRect{x, y, x + pw, y + ph};
    } else {
        // The print area is a window over a larger picture, and the centre chooses where it lies
        // in the spare length: 0 is left or top, 1 right or bottom. With 200 spare pixels a centre
        // of 0.5 starts at 100. The clamp is needed because a name can hold values up to 9.9999.
        const double cx = std::clamp(o.CenterX, 0.0, 1.0), cy = std::clamp(o.CenterY, 0.0, 1.0);
        const int32_t spare_w = landscape ? g[2] : g[3], spare_h = landscape ? g[7] : g[6];
        const int32_t ox = static_cast<int32_t>(spare_w * cx), oy = static_cast<int32_t>(spare_h * cy);
        int32_t bx, by, cw, ch;
        if (landscape) {
            new_sheet(g[0] + g[1] + g[0], g[5] + g[6] + g[5]);
            bx = g[0], by = g[5], cw = g[1], ch = g[6];
        } else {
            new_sheet(g[1] + g[2] + g[1], g[4] + g[5] + g[4]);
            bx = g[1], by = g[4], cw = g[2], ch = g[5];
        }
        photo = TRect{bx, by, bx + cw, by + ch};
        // White goes under the picture, so that parts of the window the picture does not reach are
        // not left in the border colour.
        fill_rect(sheet, photo, clWhite);
        if (pw > 0 && cw > 0 && ch > 0)
            sheet->Canvas()->CopyRect(photo, *pic, TRect{ox, oy, ox + cw, oy + ch});
    }
    sheet->Canvas()->Release();
    // The date and the data block are placed by the photo rectangle, so both must be drawn before
    // the sheet is turned or resized; after that the rectangle no longer fits.
    if (o.DateType == dtDateOn)
        Prn_Date_Stamp_Draw(sheet, photo, o.FullStyle, o.BorderStyle, id, Sys_Jpeg_Date_Text(FileName, 1));
    delete pic;

    TMeta_Block* meta = new TMeta_Block;
    Meta_Read(FileName, *meta);
    Meta_Draw(sheet->Canvas(), photo, *meta);
    sheet->Canvas()->Release();
    delete meta;

    TPaperSizeRow row;
    Paper_Row_Copy(id, row);
    // The layout follows the photo's orientation, the paper table has its own. The sheet is turned
    // first, so that the resize below only evens out small differences and does not squash it.
    if (Prn_Orientation({sheet->Width(), sheet->Height()}) != row.Orientation) {
        TBitmap* turned = new TBitmap();
        Prn_Rotate(sheet, turned, 90);
        delete sheet;
        sheet = turned;
    }
    if (sheet->Width() != row.WidthPx || sheet->Height() != row.HeightPx) {
        TBitmap* sized = new TBitmap();
        Bmp_Resample(sheet, sized, row.WidthPx, row.HeightPx, Filter, 0);
        delete sheet;
        sheet = sized;
    }
    if (id == ps04x06d2)
        Prn_Two_Up(sheet, 0.8);

    if (OutputFormat == 0) {
        // Written beside the target and moved over it only when complete.
        QSaveFile f(QString::fromStdString(OutputBase + ".bmp"));
        if (f.open(QIODevice::WriteOnly)) {
            // The alpha byte is dropped for the file. If the write fails, the temporary file is
            // discarded and an existing target stays as it was.
            const QImage img = sheet->Image().convertToFormat(QImage::Format_RGB888);
            QImageWriter wr(&f, "BMP");
            if (wr.write(img))
                f.commit();
            else
                f.cancelWriting();
        }
    } else if (OutputFormat == 1)
        Jpg_Save(sheet, OutputBase + ".jpg", 100);
    else
        Img_Save_Raw(sheet, OutputBase + ".RAW");
    delete sheet;
}

void TDSP_Effect::Prn_Render_Preview(const TInput& Input, TBitmap* Preview, bool Frame, TMeta_Block* Meta,
                                     TColor Background, TCMYD_Orvo Strength, TCMYD_Orvo CMYD, TRect& CropArea,
                                     TRect& Spare, int16_t& Cursor, TImgInfo& Info, int32_t& DPI,
                                     double CenterX, double CenterY, TFullStyle Fit, TColor BorderColor,
                                     int32_t BorderWidthMM, TBorderStyle Border, TPaper_Size Id, int32_t R,
                                     TPhoto_Date Date, TRetouchType Preset)
{
    // R is the side of the square preview. This return and the one for an empty size leave Cursor,
    // CropArea, Spare and DPI as the caller passed them.
    if (!Preview || R <= 0)
        return;
    if (Id == psNone)
        Id = ps04x06;
    // Kind 0 is a file whose size is read here. For other kinds the caller must already have put
    // the bitmap's size into Info.
    if (Input.Kind == 0) {
        TPoint sz;
        Img_Get_Size(Input.FileName, sz);
        Info.Width = sz.X;
        Info.Height = sz.Y;
    }
    const TPoint size{Info.Width, Info.Height};
    if (size.X <= 0 || size.Y <= 0)
        return;
    TPrnLayout l;
    // l goes into the layout with its Dpi set, and l.Dpi is handed back through DPI at the end.
    // Without a border the width is forced to 0 whatever the caller gave.
    if (Border == bsBorderNo) {
        BorderWidthMM = 0;
        l.Dpi = 1;
    } else
        l.Dpi = DPI;
    Prn_Layout(size, R, Id, DPI, Border, BorderWidthMM, Fit, l);
    Bmp_Resize_Fill(Preview, R, R, pixel_of(Background));

    TBitmap* thumb = nullptr;
    // The loaders get a scratch info, so the caller's Info keeps the size of the full photo and
    // not that of the thumbnail.
    const auto make_thumb = [&](int32_t tw, int32_t th) {
        TPoint want{std::max(tw, 1), std::max(th, 1)};
        TImgInfo scratch;
        if (Input.Kind == 0)
            File_Load_Jpeg_Quick(Input.FileName, thumb, Preset, R, 1, want, scratch, 0);
        else
            File_Load_Bitmap_Quick(Input.Bitmap, thumb, scratch, want, 1, R, Preset);
        Bmp_Force32(thumb);
    };
    const auto correct = [&](TBitmap* b, const TRect& r) {
        Fx_Color_Balance_Rect(b, r, static_cast<int32_t>(CMYD), 0, Strength);
    };
    TRect crop = l.Inner;
    Cursor = 0;
    if (Fit == fsNoResize) {
        TPoint paper, fitted;
        Paper_Px_Oriented(size, Id, paper);
        Prn_Fit_Box({R, R}, paper, fitted);
        const TRect paper_rect{(R - fitted.X) / 2, (R - fitted.Y) / 2, (R - fitted.X) / 2 + fitted.X,
                               (R - fitted.Y) / 2 + fitted.Y};
        // The photo is reduced by the same ratio as the paper, so its size against the paper is
        // true. If a 1200 x 1800 paper is shown as 400 x 600, a photo of 600 x 900 is shown as 200
        // x 300. The height follows from the rounded width to keep the photo's shape.
        const int32_t tw = round_i(double(size.X) * fitted.X / std::max(paper.X, 1));
        const int32_t th = round_i(double(tw) * size.Y / size.X);
        make_thumb(tw, th);
        correct(thumb, whole(thumb));
        const int32_t x = (R - thumb->Width()) / 2, y = (R - thumb->Height()) / 2;
        Preview->Canvas()->Draw(x, y, *thumb);
        Preview->Canvas()->Release();
        frame_rect(Preview, paper_rect, clRed, nullptr);
        // The drawn photo becomes the crop area only when the layout left both rectangles empty;
        // otherwise l.Inner stands.
        if (l.Inner == TRect{} && l.Paper == TRect{})
            crop = TRect{x, y, x + thumb->Width(), y + thumb->Height()};
    } else if (Fit == fsPaper) {
        const double cx = std::clamp(CenterX, 0.0, 1.0), cy = std::clamp(CenterY, 0.0, 1.0);
        // The centre is turned into a shift within the spare area, as in the print, and the paper
        // outline and the crop move by it together.
        const TPoint off{static_cast<int32_t>(width_of(l.Spare) * cx),
                         static_cast<int32_t>(height_of(l.Spare) * cy)};
        TRect paper;
        Prn_Offset_Rect(off, l.Paper, paper);
        Prn_Offset_Rect(off, l.Inner, crop);
        make_thumb(width_of(l.Picture), height_of(l.Picture));
        // A pale, hatched copy of the whole photo is laid down first and the crop is then copied
        // over it at full strength, so the parts that will be cut off stay visible but faded.
        TBitmap light;
        light.Assign(*thumb);
        Fx_Lighten_Rect(&light, TRect{0, 0, light.Width() - 1, light.Height() - 1});
        if (QPainter* p = light.Canvas()->Painter()) {
            p->setPen(QPen(qcolor(clSilver), 1));
            // Each line joins the points where x + y equals k. In a square of side R that sum
            // reaches 2R - 2, so running to 2R covers the far corner.
            for (int k = 0; k <= 2 * R; k += 3)
                p->drawLine(k, 0, 0, k);
            light.Canvas()->Release();
        }
        Preview->Canvas()->Draw(l.Picture.Left, l.Picture.Top, light);
        Preview->Canvas()->Release();
        // The paper is filled with the border colour before the crop is copied in; what remains
        // around the crop shows as the border.
        frame_rect(Preview, paper, clRed, &BorderColor);
        Preview->Canvas()->CopyRect(crop, *thumb,
                                    TRect{off.X, off.Y, off.X + width_of(crop), off.Y + height_of(crop)});
        Preview->Canvas()->Release();
        // The correction follows the copy and touches the crop alone, so the faded surroundings
        // stay as they are. The stamp and the outline come later and keep their own colours.
        correct(Preview, crop);
        if (Date == dtDateOn)
            Prn_Date_Stamp_Draw(Preview, crop, Fit, Border, Id, Sys_Jpeg_Date_Text(Input.FileName, 1));
        if (Border == bsBorderYes)
            Fx_Dotted_Rect(Preview, TRect{crop.Left, crop.Top, crop.Right - 1, crop.Bottom - 1}, clSilver);
        else if (Frame)
            frame_rect(Preview, crop, clRed, nullptr);
        // This is the one layout that sets a cursor other than 0, and the one where the crop can
        // be shifted over the photo.
        Cursor = -22;
    } else {
        // Without a border the paper area is painted in the background colour, outline included,
        // so nothing of it shows beside the photo until the red outline is drawn last.
        if (Border == bsBorderYes)
            fill_rect(Preview, l.Paper, BorderColor);
        else
            frame_rect(Preview, l.Paper, Background, &Background);
        make_thumb(width_of(l.Picture), height_of(l.Picture));
        Preview->Canvas()->Draw(l.Picture.Left, l.Picture.Top, *thumb);
        Preview->Canvas()->Release();
        correct(Preview, l.Picture);
        if (Date == dtDateOn)
            Prn_Date_Stamp_Draw(Preview, l.Picture, Fit, Border, Id, Sys_Jpeg_Date_Text(Input.FileName, 1));
        frame_rect(Preview, l.Paper, clRed, nullptr);
        if (Border == bsBorderYes)
            Fx_Dotted_Rect(Preview, TRect{l.Inner.Left, l.Inner.Top, l.Inner.Right - 1, l.Inner.Bottom - 1},
                           clSilver);
        Cursor = 0;
    }
    Bmp_Free(thumb);
    CropArea = crop;
    Spare = l.Spare;
    DPI = l.Dpi;
    if (Meta) {
        Meta_Draw(Preview->Canvas(), crop, *Meta);
        Preview->Canvas()->Release();
    }
    // Done after all drawing, so that no earlier step can leave a see-through pixel in the
    // preview.
    Bmp_Set_Alpha(Preview, 255);
}
