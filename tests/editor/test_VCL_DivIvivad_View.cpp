// The canvas's full redraw against recorded pixels: a page holding every object kind, shown the way the
// editor shows it and under the view settings that change what a redraw draws (selection, guides, rulers,
// information bar, zoom, preview mode, page kinds). Each row's FNV-1a hash of the view bitmap (width,
// height, then every row's B, G, R, A bytes) was recorded from a build whose drawing is known to be right;
// a redraw that moves any pixel of any row fails, and with QN_CANVAS_REDRAW_OUT set to a folder the bitmap it
// drew is written there for a look.
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>

#include "Canvas_Test_Support.h"
#include "Unit_Editor.h"
#include "VCL_DivIvivad.h"
#include "VCL_Lang.h"
#include "_xGraphics.h"

namespace {

uint64_t fnv1a(const TBitmap& b)
{
    uint64_t h = 0xcbf29ce484222325ull;
    auto eat = [&h](const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i)
            h = (h ^ p[i]) * 0x100000001b3ull;
    };
    const int32_t wh[2] = {b.Width(), b.Height()};
    eat(reinterpret_cast<const uint8_t*>(wh), sizeof wh);
    for (int y = 0; y < b.Height(); ++y)
        eat(b.ScanLine(y), size_t(b.Width()) * 4);
    return h;
}

void select(int32_t Obj, int32_t PiP)
{
    Doc_Mouse.Hit.ObjIndex = Obj;
    Doc_Mouse.Hit.PiPIndex = PiP;
    Doc_Mouse.Hit.Region = PiP >= 0 ? srPiP : srObj;
    Doc_Mouse.Hit.SubKind = plLockNone;
    Doc_Mouse.Hit.HandlePt = TFloatPoint{420, 160};
}

struct Scene
{
    const char* Name;
    void (*Set)(TDivIvivad& cv, TPxPage& p);
    uint64_t Hash;
};

void PrintTo(const Scene& s, std::ostream* os)
{
    *os << s.Name;
}

const Scene kScenes[] = {
    {"editor_look_triangle_selected", [](TDivIvivad&, TPxPage&) { select(2, -1); }, 0x81a6dac5df743b2aull},
    {"guides_rulers_info_photo_pressed",
     [](TDivIvivad& cv, TPxPage&) {
         cv.ShowGuide = true;
         cv.SetShowRuler(true);
         cv.SetShowDocInfo(true);
         cv.PiPResize = true;
         cv.ShowPropBtn = true;
         select(4, 0);
         Doc_Mouse.ButtonDown = 1;
     },
     0x8a9089d08cf75e77ull},
    {"zoom_250",
     [](TDivIvivad& cv, TPxPage&) {
         cv.SetZoomStyle(zsZoomPercent);
         cv.Zoom_Set(250);
         select(1, -1);
     },
     0xbc45585e58a3d03full},
    {"zoom_35_guides",
     [](TDivIvivad& cv, TPxPage&) {
         cv.ShowGuide = true;
         cv.SetZoomStyle(zsZoomPercent);
         cv.Zoom_Set(35);
     },
     0x5aba07a89825c687ull},
    {"preview_plain_back_half_transparent_turned_photo",
     [](TDivIvivad& cv, TPxPage& p) {
         cv.ShowBackPattern = false;
         cv.ShowPreviewMode = true;
         cv.ShowGuide = true;
         TPxObj& photo = p.Objs[4];
         photo.Color = 128u << 24;
         Geo_Quad_Rotate(photo.PiPs[0].ImgQuad, TFloatPoint{5.6f, 4.2f}, -20);
     },
     0xc7206e5b2f55087aull},
    {"single_end_page_protected",
     [](TDivIvivad& cv, TPxPage& p) {
         cv.ShowGuide = true;
         p.Attr = ppaEndPageSingle;
         Page_Set_Colors(1, 0xE0F0FF, clWhite, clWhite, p.Colors);
     },
     0x831752cbf31f89bfull},
    {"photo_in_rectangle_frame_cell_selected",
     [](TDivIvivad&, TPxPage& p) {
         TPxObj& frame = p.Objs[3];
         frame.Color = 0x808080;
         frame.PiPs[0].ImgID = p.Objs[4].PiPs[0].ImgID;
         frame.PiPs[0].Unit = unInch;
         frame.PiPs[0].DimWH = {600, 400};
         frame.PiPs[0].FrameQuad = canvastest::quad(0.6f, 3.0f, 3.4f, 5.2f);
         frame.PiPs[0].ImgQuad = canvastest::quad(0.4f, 2.9f, 3.7f, 5.3f);
         frame.PiPs[0].Selected = 1;
         select(3, 0);
         Doc_Mouse.ButtonDown = 1;
     },
     0x7678746bf3c7b619ull},
    {"double_cover_spine_barcode",
     [](TDivIvivad& cv, TPxPage& p) {
         cv.ShowGuide = true;
         cv.ShowBarCode = true;
         Doc_Current->Info.Product.ProductKind = 2;
         p.Attr = ppaCoverDouble;
         select(7, -1);
     },
     0x8a98d498f4f2aa25ull},
};

class CanvasRedraw : public ::testing::TestWithParam<Scene>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Doc_Model_Start());
        Lang_Load(langKR);
        Doc_Init(*Doc_Current);
        Doc_Mouse = TPxMouse{};
        cv = std::make_unique<TDivIvivad>();
        cv->resize(1003, 617);
        Canvas_Editor_Values(*cv);
        cv->ShowPropBtn = false;
        cv->DPIWarning = 0;
        cv->Self_Resize();
        canvastest::every_kind_page(*cv, dir);
    }
    void TearDown() override
    {
        Doc_Mouse = TPxMouse{};
        cv.reset();
    }

    QTemporaryDir dir;
    std::unique_ptr<TDivIvivad> cv;
};

TEST_P(CanvasRedraw, DrawsTheRecordedPixels)
{
    const Scene& s = GetParam();
    s.Set(*cv, Doc_Current->Pages[0]);
    cv->Paint_View(cv->View()); // decodes the photos at the size they are shown
    TBitmap first;
    first.Assign(cv->View_Bitmaps().View);
    cv->Paint_View(cv->View());
    const TBitmap& v = cv->View_Bitmaps().View;
    const uint64_t h = fnv1a(v);
    EXPECT_EQ(h, fnv1a(first)) << "a repeated redraw draws what the first one drew";
    const QString out = qEnvironmentVariable("QN_CANVAS_REDRAW_OUT");
    if (!out.isEmpty())
        v.Image().save(QDir(out).filePath(QString("%1.png").arg(s.Name)));
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%016" PRIx64, h);
    EXPECT_EQ(h, s.Hash) << s.Name << " drew " << hex;
}

// The back pattern, copied in tiles when it is opaque, against the texture brush that paints it otherwise:
// an odd-sized pattern (so a tile phase off by one shows) over rectangles inside, across and outside the
// bitmap, and a pattern with one translucent pixel, which must still be blended over what lies below.
TEST(CanvasBackPattern, FillsAsTheTextureBrushPaints)
{
    ASSERT_TRUE(Doc_Model_Start());
    TDivIvivad cv;
    cv.ShowBackPattern = true;
    TBitmap* const kept = Doc_Spots.BackPattern;
    for (const bool translucent : {false, true}) {
        SCOPED_TRACE(translucent ? "translucent" : "opaque");
        TBitmap pattern;
        pattern.SetPixelFormat(pf32bit);
        pattern.SetSize(7, 5);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x)
                reinterpret_cast<uint32_t*>(pattern.ScanLine(y))[x] =
                    0xFF000000u | uint32_t(x * 36) << 16 | uint32_t(y * 60) << 8 | uint32_t(x * y);
        if (translucent)
            reinterpret_cast<uint32_t*>(pattern.ScanLine(2))[3] = 0x80FF0000u;
        Doc_Spots.BackPattern = &pattern;
        const TRect rects[] = {Rect(0, 0, 61, 43),   Rect(13, 7, 50, 40),  Rect(-9, -4, 20, 11),
                               Rect(40, 30, 90, 70), Rect(30, 20, 31, 21), Rect(70, 50, 80, 60)};
        for (const TRect& r : rects) {
            TBitmap got;
            got.SetPixelFormat(pf32bit);
            got.SetSize(61, 43);
            got.Image().fill(0xFF204060u);
            TBitmap want;
            want.Assign(got);
            cv.Back_Fill_Rect(&got, r);
            {
                QPainter p(&want.Image());
                p.fillRect(QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top), QBrush(pattern.Image()));
            }
            EXPECT_TRUE(got.Image() == want.Image())
                << r.Left << "," << r.Top << " " << r.Right << "," << r.Bottom;
        }
    }
    Doc_Spots.BackPattern = kept;
}

INSTANTIATE_TEST_SUITE_P(Scenes, CanvasRedraw, ::testing::ValuesIn(kScenes),
                         [](const auto& i) { return std::string(i.param.Name); });

} // namespace
