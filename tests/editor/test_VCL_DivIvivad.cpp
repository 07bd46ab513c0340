// The editor canvas as a real control under the offscreen platform: its state after construction and the
// editor form's streamed values, the zoom selector, sounds, resizing, the pop-up menu's rows and commands,
// and the view drawing probed at known pixels.
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "Canvas_Test_Support.h"
#include "Pixel_Fixtures.h"
#include "Unit_Editor.h"
#include "VCL_DivIvivad.h"
#include "VCL_Lang.h"
#include "_xGraphics_Effects.h"

namespace {

class Canvas : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Doc_Model_Start());
        Lang_Load(langKR);
        cv = std::make_unique<TDivIvivad>();
        cv->resize(800, 600);
        cv->Self_Resize(); // a hidden control gets its resize event only when shown
    }
    void TearDown() override { cv.reset(); }

    // A single page of 6 x 4 inches with white colour and no objects, made current.
    TPxPage& page(TPxPageAttr kind = ppaPageSingle) { return canvastest::current_page(kind, 6, 4); }
    // A four-point shape from (x0, y0) to (x1, y1) in inches.
    TPxObj& rect_obj(TPxPage& p, float x0, float y0, float x1, float y1, TColor colour)
    {
        TPxObj& o = canvastest::add(p, paPoly1);
        o.Color = colour;
        canvastest::box(o.Pts, x0, y0, x1, y1);
        return o;
    }
    const TBitmap& redraw()
    {
        cv->Paint_View(cv->View());
        return cv->View_Bitmaps().View;
    }
    // The canvas pixel of a page point in inches.
    QPoint at(float x, float y) { return canvastest::at(cv->View(), x, y); }
    static void select(int32_t o, int32_t w, TSelRgn r)
    {
        Doc_Mouse.Hit.ObjIndex = o;
        Doc_Mouse.Hit.PiPIndex = w;
        Doc_Mouse.Hit.Region = r;
    }
    static uint32_t rgb(const TBitmap& b, QPoint p) { return px(b, p.x(), p.y()) & 0xFFFFFF; }
    // Within two steps per channel: the anti-aliased fill covers a pixel to 254 of 255.
    static bool near(uint32_t a, uint32_t b)
    {
        for (int c = 0; c < 3; ++c)
            if (std::abs(ch(a, c) - ch(b, c)) > 2)
                return false;
        return true;
    }

    std::unique_ptr<TDivIvivad> cv;
};

} // namespace

TEST_F(Canvas, ConstructionDefaultsAndTheEditorsStreamedValues)
{
    EXPECT_EQ(cv->EditOptions, eoSet(eoCopy) | eoSet(eoPaste) | eoSet(eoUndo) | eoSet(eoRedo));
    EXPECT_EQ(cv->DPIWarning, 50);
    EXPECT_EQ(cv->FontHeightMax, -1.0f);
    EXPECT_EQ(cv->ZoomUI(), zuNone);
    EXPECT_EQ(cv->ZoomStyle(), zsZoomInFix);
    EXPECT_TRUE(cv->ShowRuler());
    EXPECT_EQ(cv->RulerUnit(), unInch);
    EXPECT_EQ(cv->FileName, "pelworth01.qvr");
    EXPECT_EQ(cv->InxObj, -1);
    EXPECT_EQ(cv->ColorDocTxtHlp, 0x00D2FFu);
    EXPECT_EQ(cv->PopupMenu()->actions().size(), 11);
    EXPECT_FALSE(cv->PopupMenu()->actions().contains(cv->PM_PngEditor));
    EXPECT_FALSE(cv->PM_Edit->isVisible());
    // The constructor takes the large handle with the small knob.
    ASSERT_NE(Doc_Spots.Handle, nullptr);
    EXPECT_EQ(Doc_Spots.Handle->Width(), 18);
    EXPECT_EQ(Doc_Handle_Size, 9);
    EXPECT_EQ(Doc_Rota_Distance, 15 + 3);
    EXPECT_EQ(Doc_Edge_Distance, 30);
    EXPECT_EQ(Doc_Current->Pages[99].Size.Dpi, Doc_Default_Size.Dpi);

    // What the editor form streams.
    cv->SetUIDevice(udMouse);
    cv->SetZoomUI(zuCombo);
    cv->SetShowRuler(false);
    cv->FontHeightMax = 500;
    EXPECT_EQ(Doc_Spots.Handle->Width(), 9);
    EXPECT_EQ(Doc_Handle_Size, 4); // 4.5 rounds to even
    EXPECT_EQ(cv->ZoomCombo()->parent(), cv.get());
    EXPECT_EQ(cv->View().RulerShown, 0);
    cv->SetZoomUI(zuNone);
    EXPECT_EQ(cv->ZoomCombo()->parent(), nullptr);

    cv->SetJpegOrient(jtoNormal);
    EXPECT_EQ(Jpg_Orient_Request, jtoNormal);
    cv->SetRetouchVirtual(true);
    EXPECT_TRUE(Fx_Retouch_Preview);
    cv->SetRetouchVirtual(false);
    cv->SetJpegOrient(jtoAuto);
}

namespace {

// One published property of the canvas: how to read it, its value after construction (empty: set from a
// global of the process, not fixed) and the value the editor form streams. Enumerations and colours read as
// numbers, so a wrong enumerator shows as a different number.
struct CanvasValueRow
{
    const char* Name;
    std::function<std::string(TDivIvivad&)> Get;
    std::string Created;
    std::string Editor;
};
std::string txt(bool v)
{
    return v ? "True" : "False";
}
std::string txt(int64_t v)
{
    return std::to_string(v);
}
std::string txt(float v)
{
    return std::to_string(v);
}
std::string txt(const String& v)
{
    return "\"" + v + "\"";
}
#define CANVAS_ROW(NAME, READ, CREATED, EDITOR)                                                              \
    CanvasValueRow                                                                                           \
    {                                                                                                        \
        NAME, []([[maybe_unused]] TDivIvivad& c) { return txt(READ); }, CREATED, EDITOR                      \
    }
using I = int64_t;
const TEditOptions Editor_Options = eoSet(eoCopy) | eoSet(eoPaste) | eoSet(eoUndo) | eoSet(eoRedo);

// The whole table of the canvas's published properties, with the places their setters write to.
const CanvasValueRow Canvas_Values[] = {
    CANVAS_ROW("DPIWarning", I(c.DPIWarning), txt(I(50)), txt(I(50))),
    CANVAS_ROW("DocModified", c.DocModified, txt(false), txt(false)),
    CANVAS_ROW("DocVerSave", I(c.DocVerSave), "", txt(I(dvVer_31))),
    CANVAS_ROW("EditOptions", I(c.EditOptions), txt(I(Editor_Options)), txt(I(Editor_Options))),
    CANVAS_ROW("ExportPSD", c.ExportPSD, txt(false), txt(false)),
    CANVAS_ROW("FloatingBmp", c.FloatingBmp, txt(true), txt(true)),
    CANVAS_ROW("FloatingPiP", c.FloatingPiP, txt(true), txt(true)),
    CANVAS_ROW("FontHeightMax", c.FontHeightMax, txt(-1.0f), txt(500.0f)),
    CANVAS_ROW("FrameEdit", c.FrameEdit, txt(true), txt(true)),
    CANVAS_ROW("PiPResize", c.PiPResize, txt(false), txt(false)),
    CANVAS_ROW("PreviewDim", I(c.PreviewDim), txt(I(300)), txt(I(150))),
    CANVAS_ROW("ProtectBKGnd", c.ProtectBKGnd, txt(false), txt(true)),
    CANVAS_ROW("RetouchVirtual", c.RetouchVirtual(), "", txt(false)),
    CANVAS_ROW("RetouchVirtual (the global switch)", Fx_Retouch_Preview, "", txt(false)),
    CANVAS_ROW("SnapAngle", I(c.SnapAngle), txt(I(15)), txt(I(15))),
    CANVAS_ROW("SnapMove", I(c.SnapMove), txt(I(1)), txt(I(1))),
    CANVAS_ROW("RotateCenter", c.RotateCenter, txt(false), txt(false)),
    CANVAS_ROW("RulerUnit", I(c.RulerUnit()), txt(I(unInch)), txt(I(unPix))),
    CANVAS_ROW("RulerUnit (the view record)", I(c.View().RulerUnit), txt(I(unInch)), txt(I(unPix))),
    CANVAS_ROW("ShowCtrlPt", c.ShowCtrlPt, txt(true), txt(true)),
    CANVAS_ROW("ShowCtrlMenu", c.ShowCtrlMenu, txt(true), txt(true)),
    CANVAS_ROW("ShowPreviewMode", c.ShowPreviewMode, txt(false), txt(false)),
    CANVAS_ROW("ShowDocInfo", c.ShowDocInfo(), txt(true), txt(false)),
    CANVAS_ROW("ShowGuide", c.ShowGuide, txt(true), txt(false)),
    CANVAS_ROW("ShowHintSize", I(c.ShowHintSize), txt(I(hsLarge)), txt(I(hsLarge))),
    CANVAS_ROW("ShowImageErr", c.ShowImageErr(), txt(true), txt(true)),
    CANVAS_ROW("ShowImageErr (the image store)", c.FileDB()->ShowImgErr, txt(true), txt(true)),
    CANVAS_ROW("ShowImgMCover", c.ShowImgMCover, txt(true), txt(true)),
    CANVAS_ROW("ShowImgMPiP", c.ShowImgMPiP, txt(true), txt(true)),
    CANVAS_ROW("ShowImgMProp", c.ShowImgMProp(), txt(true), txt(false)),
    CANVAS_ROW("ShowPopUpMenu", c.ShowPopUpMenu, txt(true), txt(true)),
    CANVAS_ROW("ShowPropBtn", c.ShowPropBtn, txt(true), txt(false)),
    CANVAS_ROW("ShowPropBtnText", c.ShowPropBtnText, txt(false), txt(false)),
    CANVAS_ROW("ShowProtected", c.ShowProtected, txt(true), txt(true)),
    CANVAS_ROW("ShowBackPattern", c.ShowBackPattern, txt(false), txt(true)),
    CANVAS_ROW("ShowBarCode", c.ShowBarCode, txt(false), txt(false)),
    CANVAS_ROW("ShowPageShadow", c.ShowPageShadow, txt(true), txt(true)),
    CANVAS_ROW("ShowRuler", c.ShowRuler(), txt(true), txt(false)),
    CANVAS_ROW("ShowRuler (the view record)", I(c.View().RulerShown), txt(I(1)), txt(I(0))),
    CANVAS_ROW("ShowShadow", c.ShowShadow, txt(true), txt(true)),
    CANVAS_ROW("SmartHelp", c.SmartHelp, txt(false), txt(false)),
    CANVAS_ROW("SmartRender", c.SmartRender, txt(true), txt(false)),
    CANVAS_ROW("SoundEffect", c.SoundEffect, txt(true), txt(true)),
    CANVAS_ROW("SyncAct", c.SyncAct, txt(false), txt(false)),
    CANVAS_ROW("UIScrollBar", I(c.UIScrollBar()), txt(I(sbuRect)), txt(I(sbuRect))),
    CANVAS_ROW("UIScrollBar (the vertical bar)", I(c.VScroll()->UIStyle()), txt(I(sbuRect)), txt(I(sbuRect))),
    CANVAS_ROW("UIScrollBar (the horizontal bar)", I(c.HScroll()->UIStyle()), txt(I(sbuRect)),
               txt(I(sbuRect))),
    CANVAS_ROW("UIDevice", I(c.UIDevice()), txt(I(udMouse)), txt(I(udMouse))),
    CANVAS_ROW("JpegOrient", I(c.JpegOrient()), txt(I(jtoAuto)), txt(I(jtoAuto))),
    CANVAS_ROW("JpegOrient (the decoders' request)", I(Jpg_Orient_Request), "", txt(I(jtoAuto))),
    CANVAS_ROW("XferImg", I(c.XferImg), txt(I(xiSwap)), txt(I(xiSwap))),
    CANVAS_ROW("ZoomUI", I(c.ZoomUI()), txt(I(zuNone)), txt(I(zuTrace))),
    CANVAS_ROW("ZoomStyle", I(c.ZoomStyle()), txt(I(zsZoomInFix)), txt(I(zsZoomInFix))),
    CANVAS_ROW("ZoomStyle (the view record)", I(c.View().ZoomStyle), txt(I(zsZoomInFix)),
               txt(I(zsZoomInFix))),
    CANVAS_ROW("ColorDocTxt", I(c.ColorDocTxt), txt(I(clBlack)), txt(I(clBlack))),
    CANVAS_ROW("ColorDocTxtHlp", I(c.ColorDocTxtHlp), txt(I(0x00D2FF)), txt(I(clGray))),
    CANVAS_ROW("InxObj", I(c.InxObj), txt(I(-1)), txt(I(0))),
    CANVAS_ROW("InxPiP", I(c.InxPiP), txt(I(-1)), txt(I(0))),
    CANVAS_ROW("OptBackGroundPopUp", c.OptBackGroundPopUp, txt(true), txt(true)),
    CANVAS_ROW("FileName", c.FileName, txt(String("pelworth01.qvr")), txt(String("pelworth01.qvr"))),
    CANVAS_ROW("Color", I(c.Color), txt(I(clBtnFace)), txt(I(clGray))),
};
#undef CANVAS_ROW

} // namespace

// Every published value as the canvas makes it and as the editor form streams it, read back as one table.
TEST_F(Canvas, EveryPublishedValueAsMadeAndAsTheEditorStreamsIt)
{
    // The decoders' orientation request is a global: start it away from both columns' value.
    Jpg_Orient_Request = jtoNormal;
    cv = std::make_unique<TDivIvivad>();
    for (const CanvasValueRow& row : Canvas_Values) {
        if (!row.Created.empty()) {
            EXPECT_EQ(row.Get(*cv), row.Created) << row.Name << " as made";
        }
    }
    Fx_Retouch_Preview = true;
    Canvas_Editor_Values(*cv);
    for (const CanvasValueRow& row : Canvas_Values)
        EXPECT_EQ(row.Get(*cv), row.Editor) << row.Name << " as the editor streams it";
}

// The setters that pass their value on: the image store's error picture, both scroll bars' style; and the
// document emptied with the canvas that edits it.
TEST_F(Canvas, SettersReachTheStoreAndTheScrollBarsAndTheDocumentGoesWithTheCanvas)
{
    cv->SetShowImageErr(false);
    EXPECT_FALSE(cv->FileDB()->ShowImgErr);
    cv->SetShowImageErr(true);
    EXPECT_TRUE(cv->FileDB()->ShowImgErr);
    for (const TsbrUIStyle style : {sbuBmpLT, sbuRect}) {
        cv->SetUIScrollBar(style);
        EXPECT_EQ(cv->VScroll()->UIStyle(), style);
        EXPECT_EQ(cv->HScroll()->UIStyle(), style);
    }

    TPxPage& p = page();
    rect_obj(p, 1, 1, 2, 2, clRed);
    int reports = 0;
    cv->OnUndoRedo = [&](QObject*, int32_t, int32_t) { ++reports; };
    cv.reset();
    EXPECT_EQ(Doc_Current->Info.PageCount, 1);
    EXPECT_EQ(Doc_Current->Pages[0].ObjCount, 0);
    EXPECT_EQ(reports, 0) << "no event during teardown";
}

TEST_F(Canvas, ZoomComboFitAndPercent)
{
    page();
    cv->SetZoomUI(zuCombo);
    cv->Zoom_Combo_Fill();
    EXPECT_EQ(cv->ZoomCombo()->count(), 14);
    EXPECT_EQ(cv->ZoomCombo()->itemText(13), QStringLiteral("맞춤"));
    std::vector<TZoomInfo> seen;
    cv->OnZoomChange = [&](const TZoomInfo& z) { seen.push_back(z); };

    cv->ZoomCombo()->setEditText(QStringLiteral("150%"));
    cv->Zoom_Combo_Change();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].ZoomStyle, zsZoomPercent);
    EXPECT_EQ(seen[0].Zoom, 150.0f);
    EXPECT_EQ(cv->Zoom_Get(), 150.0f);

    // Fit: the page of 6 x 4 inches fits the 800 x 600 canvas, so the zoom is what Doc_Update_Zoom gives.
    cv->ZoomCombo()->setEditText(QStringLiteral("맞춤"));
    cv->Zoom_Combo_Change();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].ZoomStyle, zsZoomInFix);
    TPxView fitted = cv->View();
    Doc_Update_Zoom(fitted, 1, 100);
    EXPECT_FLOAT_EQ(seen[1].Zoom, fitted.Zoom);
    EXPECT_GT(seen[1].Zoom, 100.0f);

    // A text without digits selects fit as well; the slider's values go through the combo.
    cv->Zoom_Trace_Change(75);
    EXPECT_EQ(seen.back().ZoomStyle, zsZoomPercent);
    EXPECT_EQ(seen.back().Zoom, 75.0f);
    EXPECT_EQ(Zoom_Text_Value(QStringLiteral("abc")), 0.0f);
    EXPECT_EQ(Zoom_Text_Value(QStringLiteral("x12.5 %")), 12.5f);
}

TEST_F(Canvas, SoundsByKindAndTheLaterSound)
{
    std::vector<int> clips;
    cv->OnSoundClip = [&](uint8_t c) { clips.push_back(c); };
    const int kinds[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    for (int k : kinds)
        cv->Sound_Play(uint8_t(k));
    EXPECT_EQ(clips, (std::vector<int>{0, 3, 1, 4, 5, 2, 6}));

    clips.clear();
    cv->SoundEffect = false;
    cv->Sound_Play(1);
    EXPECT_TRUE(clips.empty());
    cv->SoundEffect = true;

    // A second request within 50 ms replaces the first.
    cv->Sound_Later(4);
    cv->Sound_Later(9);
    EXPECT_TRUE(clips.empty());
    QTest::qWait(150);
    EXPECT_EQ(clips, (std::vector<int>{6}));
}

TEST_F(Canvas, ShrinkingBelowOneHundredSnapsBack)
{
    cv->resize(40, 300);
    cv->Self_Resize();
    EXPECT_EQ(cv->width(), 100);
    EXPECT_EQ(cv->height(), 300);
    EXPECT_EQ(cv->View().CanvasWidth, 100.0f);
}

TEST_F(Canvas, PopupRowsByWhatIsUnderThePointer)
{
    struct Row
    {
        TSelRgn rgn;
        TPxAttr attr;
        TPopupShow show;
    };
    const Row rows[] = {
        {srNone, paNone, {false, false, false, false, false, false, false, false}},
        {srOutSide, paNone, {false, false, false, false, false, false, false, false}},
        {srObj, paImgS, {true, true, false, true, true, true, false, true}},
        {srObj, paImgC, {true, true, false, true, true, true, false, true}},
        {srObj, paImgM, {true, false, false, true, true, true, false, false}},
        {srObj, paPoly3, {true, false, false, false, true, true, true, false}},
        {srObj, paText, {true, false, false, false, true, true, true, false}},
        {srPiP, paImgM, {true, true, true, false, false, false, false, false}},
    };
    for (const Row& r : rows) {
        const TPopupShow s = Popup_Items_For(r.rgn, r.attr);
        EXPECT_EQ(std::memcmp(&s, &r.show, sizeof s), 0) << int(r.rgn) << " " << int(r.attr);
    }

    TPxPage& p = page();
    TPxObj& img = rect_obj(p, 1, 1, 2, 2, 0);
    img.Attr = paImgS;
    select(0, 0, srObj);
    cv->Popup_Prepare(0, 0, 0);
    EXPECT_EQ(cv->PM_Retouch->text(), QStringLiteral("자동 색보정"));
    img.PiPs[0].Efts.AutoCorrect = 1;
    cv->Popup_Prepare(0, 0, 0);
    EXPECT_EQ(cv->PM_Retouch->text(), QStringLiteral("보정 없음"));
    cv->Popup_Items(Popup_Items_For(srPiP, paImgS));
    EXPECT_TRUE(cv->PM_FitFrame->isVisible());
    EXPECT_FALSE(cv->PM_ActAs->isVisible());
    EXPECT_FALSE(cv->PM_Separator->isVisible());
    EXPECT_TRUE(cv->PM_Property->isVisible());
    cv->Popup_Items(Popup_Items_For(srObj, paImgS));
    EXPECT_TRUE(cv->PM_ActAs->isVisible());
    EXPECT_TRUE(cv->PM_Separator->isVisible());
    EXPECT_EQ(cv->PM_ActAs->text(), QStringLiteral("클립아트로 속성변경"));

    bool popped = false;
    cv->OnPopUp = [&](QObject* s) { popped = s == cv.get(); };
    cv->Popup_Show(QPoint(10, 10));
    EXPECT_TRUE(popped);
    cv->PopupMenu()->hide();
}

TEST_F(Canvas, ActAsTogglesAndFitInPageCoversThePage)
{
    TPxPage& p = page();
    TPxObj& img = rect_obj(p, 1, 1, 2, 2, 0);
    img.Attr = paImgS;
    img.Angle = 30;
    select(0, 0, srObj);
    cv->PM_Act_As_Click();
    EXPECT_EQ(img.Attr, paImgC);
    cv->PM_Act_As_Click();
    EXPECT_EQ(img.Attr, paImgS);

    std::vector<int> clips;
    cv->OnSoundClip = [&](uint8_t c) { clips.push_back(c); };
    cv->PM_Fit_Page_Click();
    const TPxQuad& q = img.PiPs[0].ImgQuad;
    EXPECT_FLOAT_EQ(q[0].X, -0.02f);
    EXPECT_FLOAT_EQ(q[0].Y, -0.02f);
    EXPECT_FLOAT_EQ(q[2].X - q[0].X, 6.04f);
    EXPECT_FLOAT_EQ(q[2].Y - q[0].Y, 4.04f);
    EXPECT_EQ(img.Angle, 0.0f);
    EXPECT_EQ(clips, std::vector<int>{0});

    // Other kinds stay as they are and make no sound.
    img.Attr = paPoly1;
    cv->PM_Act_As_Click();
    cv->PM_Fit_Page_Click();
    EXPECT_EQ(img.Attr, paPoly1);
    EXPECT_EQ(clips.size(), 1u);
    select(150, 0, srObj);
    cv->PM_Act_As_Click();
}

TEST_F(Canvas, PageColourByModeAndKind)
{
    TPxPage& p = page(ppaNone);
    cv->Color = 0x404040;
    Page_Set_Colors(0, 0x0000FF, 0x00FF00, 0xFF0000, p.Colors);
    // ppaNone with mode 0 shows no page colour: the canvas is cleared with Color and the page stays so.
    const TBitmap& none = redraw();
    const QPoint mid = at(3, 2);
    EXPECT_EQ(rgb(none, mid), 0x404040u);
    p.Colors.Flag = 1;
    EXPECT_EQ(rgb(redraw(), mid), 0xFF0000u); // first colour, red, as 0xRRGGBB

    // A double page: first colour left of the fold, third right of it.
    p.Attr = ppaPageDouble;
    p.Colors.Flag = 0;
    cv->ShowPageShadow = false;
    cv->ShowGuide = false;
    const TBitmap& b = redraw();
    EXPECT_EQ(rgb(b, at(1.5, 2)), 0xFF0000u);
    EXPECT_EQ(rgb(b, at(4.5, 2)), 0x0000FFu);
    // A double cover: three bands split at the spine.
    p.Attr = ppaCoverDouble;
    const TBitmap& c = redraw();
    EXPECT_EQ(rgb(c, at(1, 2)), 0xFF0000u);
    EXPECT_EQ(rgb(c, at(3, 2)), 0x00FF00u);
    EXPECT_EQ(rgb(c, at(5, 2)), 0x0000FFu);
}

TEST_F(Canvas, ShapesGuidesAndFoldShadowAtKnownPixels)
{
    TPxPage& p = page(ppaPageDouble);
    Page_Set_Colors(1, clWhite, clWhite, clWhite, p.Colors);
    TPxObj& red = rect_obj(p, 0.5, 0.5, 2, 2, clRed);
    rect_obj(p, 4, 0.5, 5.5, 2, 0xFF000000u | clBlue); // transparency 255: no fill
    TPxObj& hidden = rect_obj(p, 4, 2.5, 5.5, 3.5, clLime);
    hidden.Visible = 0;
    red.OutLine.Shown = 1;
    red.OutLine.Color = clBlue;
    red.OutLine.Width = 6;
    cv->ShowPageShadow = false;

    const TBitmap& b = redraw();
    EXPECT_TRUE(near(rgb(b, at(1.25, 1.25)), 0xFF0000u)) << std::hex << rgb(b, at(1.25, 1.25));
    // The outline runs along the frame's edge.
    const uint32_t edge = rgb(b, at(1.25, 0.5));
    EXPECT_GT(ch(edge, 0), 0xE0) << std::hex << edge;
    EXPECT_LT(ch(edge, 2), 0x40) << std::hex << edge;
    // The empty frame shows the grey checker on screen.
    int grey = 0;
    const QPoint e = at(4.75, 1.25);
    for (int k = 0; k < 16; ++k)
        grey += rgb(b, e + QPoint(k, 0)) == 0xCFCFCFu;
    EXPECT_GT(grey, 0);
    EXPECT_EQ(rgb(b, at(4.75, 3)), 0xFFFFFFu);

    // The left cutting line is red; the strip outside it is tinted; the fold line is dotted blue.
    const int32_t* g = cv->View().Guides;
    const int y = (g[10] + g[11]) / 2;
    EXPECT_EQ(rgb(b, QPoint(g[1], y)), 0xFF0000u);
    const uint32_t strip = rgb(b, QPoint((g[0] + g[1]) / 2, y));
    EXPECT_LT(ch(strip, 0), 255);
    EXPECT_EQ(ch(strip, 0), ch(strip, 1));
    const uint32_t f0 = rgb(b, QPoint(g[4], g[9] + 10)), f1 = rgb(b, QPoint(g[4], g[9] + 11));
    EXPECT_TRUE((f0 == 0x0000FFu) != (f1 == 0x0000FFu)) << std::hex << f0 << " " << f1;

    // The selection crossing the left margin makes the cutting line a four-pixel band.
    cv->Set_Guide_Flags(1);
    cv->Guides_Draw(cv->View());
    for (int dx = -2; dx <= 1; ++dx)
        EXPECT_EQ(rgb(cv->View_Bitmaps().View, QPoint(g[1] + dx, y)), 0xFF0000u) << dx;

    // The fold shadow darkens the middle of a double page and leaves the edges.
    cv->ShowPageShadow = true;
    cv->ShowGuide = false;
    const TBitmap& s = redraw();
    EXPECT_LT(ch(rgb(s, at(3, 3)), 0), 230);
    EXPECT_EQ(rgb(s, at(3.7, 3)), 0xFFFFFFu);
}

TEST_F(Canvas, PaintCopiesTheViewAndReportsThePage)
{
    TPxPage& p = page();
    Page_Set_Colors(1, clRed, clRed, clRed, p.Colors);
    std::vector<int> changes;
    cv->OnChange = [&](int32_t pg) { changes.push_back(pg); };
    cv->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(cv.get()));
    cv->Redraw(1);
    EXPECT_FALSE(cv->Dirty());
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back(), 0);
    const QImage shot = cv->grab().toImage();
    const QPoint mid = at(3, 2);
    EXPECT_EQ(shot.pixel(mid) & 0xFFFFFF, 0xFF0000u);
    // Without the dirty flag a paint only copies: no further page report.
    const size_t n = changes.size();
    cv->repaint();
    EXPECT_EQ(changes.size(), n);
}

TEST_F(Canvas, DeleteRespectsFixedAndProtectedObjects)
{
    TPxPage& p = page();
    TPxObj& fixed = rect_obj(p, 1, 1, 2, 2, clRed);
    fixed.Lock = plLockFix;
    rect_obj(p, 3, 1, 4, 2, clBlue);
    std::vector<int> clips;
    cv->OnSoundClip = [&](uint8_t c) { clips.push_back(c); };
    std::vector<int> deleted;
    cv->OnDelete = [&](int32_t o, int32_t w, TPxAttr a) { deleted.insert(deleted.end(), {o, w, int(a)}); };

    select(0, -1, srObj);
    cv->PM_Delete_Click();
    EXPECT_EQ(p.ObjCount, 2);
    EXPECT_TRUE(deleted.empty());

    select(1, -1, srObj);
    cv->PM_Delete_Click();
    EXPECT_EQ(p.ObjCount, 1);
    EXPECT_EQ(deleted, (std::vector<int>{1, 0, int(paPoly1)}));
    EXPECT_EQ(clips, std::vector<int>{6}); // the trash sound
    EXPECT_EQ(Doc_Mouse.Hit.ObjIndex, -1);

    // An empty window has nothing to delete; an index outside the page does nothing.
    select(0, 0, srPiP);
    cv->PM_Delete_Click();
    select(150, 0, srObj);
    cv->PM_Delete_Click();
    EXPECT_EQ(p.ObjCount, 1);
    EXPECT_EQ(deleted.size(), 3u);

    // A photo that covers the page stays while the background is protected, and goes once it is not.
    TPxObj& back = canvastest::add(p, paImgS);
    back.PiPs[0].ImgID = 1;
    back.PiPs[0].ImgQuad = canvastest::quad(0, 0, 6, 4);
    auto* pixels = new TBitmap;
    pixels->SetSize(8, 8);
    back.PiPs[0].Bitmap = Bmp_Handle_New(pixels);
    cv->ProtectBKGnd = true;
    select(1, -1, srObj);
    cv->PM_Delete_Click();
    EXPECT_EQ(p.ObjCount, 2);
    cv->ProtectBKGnd = false;
    select(1, -1, srObj);
    cv->PM_Delete_Click();
    EXPECT_EQ(p.ObjCount, 1);
    EXPECT_EQ(deleted.size(), 6u);
}

// Delete, then Ctrl+Z brings the object back; a photo deleted from a window of a multi-window frame with
// synchronised editing empties the windows of the same size, and that comes back too.
TEST_F(Canvas, DeleteCanBeUndoneAndEmptiesTheSameSizeWindows)
{
    TPxPage& p = page();
    rect_obj(p, 1, 1, 2, 2, clRed);
    rect_obj(p, 3, 1, 4, 2, clBlue);
    cv->Undo_Reset();
    cv->Undo_Push();
    select(1, -1, srObj);
    QTest::keyClick(cv.get(), Qt::Key_Delete);
    ASSERT_EQ(p.ObjCount, 1);
    QTest::keyClick(cv.get(), Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(p.ObjCount, 2);
    EXPECT_EQ(p.Objs[1].Color, TColor(clBlue));

    TPxObj& m = canvastest::add(p, paImgM);
    m.LastPiP = 3;
    const TPxQuad cells[] = {canvastest::quad(0, 0, 4, 3), canvastest::quad(0.5f, 0.5f, 1.5f, 1.5f),
                             canvastest::quad(2, 0.5f, 3, 1.5f), canvastest::quad(0.5f, 2, 3, 2.5f)};
    for (int k = 0; k <= 3; ++k) {
        m.PiPs[k].Unit = unInch;
        m.PiPs[k].FrameQuad = m.PiPs[k].ImgQuad = cells[k];
        m.PiPs[k].ImgID = 10 + k;
    }
    cv->Undo_Push();
    cv->SyncAct = true;
    select(2, 1, srPiP);
    cv->PM_Delete_Click();
    EXPECT_EQ(p.Objs[2].PiPs[1].ImgID, -1);
    EXPECT_EQ(p.Objs[2].PiPs[2].ImgID, -1) << "the window of the same size";
    EXPECT_EQ(p.Objs[2].PiPs[3].ImgID, 13) << "a window of another size keeps its photo";
    EXPECT_EQ(p.Objs[2].PiPs[0].ImgID, 10);
    EXPECT_TRUE(cv->Undo());
    EXPECT_EQ(p.Objs[2].PiPs[1].ImgID, 11);
    EXPECT_EQ(p.Objs[2].PiPs[2].ImgID, 12);

    // Without synchronised editing only the selected window is emptied.
    cv->SyncAct = false;
    select(2, 1, srPiP);
    cv->PM_Delete_Click();
    EXPECT_EQ(p.Objs[2].PiPs[1].ImgID, -1);
    EXPECT_EQ(p.Objs[2].PiPs[2].ImgID, 12);
}

// The menu's Bring to Front, Send to Back, Copy Object and Property reach the object they were opened on.
TEST_F(Canvas, PopupOrderCopyAndPropertyCommandsActOnTheSelection)
{
    TPxPage& p = page();
    rect_obj(p, 1, 1, 2, 2, clRed);
    rect_obj(p, 2, 1, 3, 2, clLime);
    rect_obj(p, 3, 1, 4, 2, clBlue);
    select(0, -1, srObj);
    cv->PM_BringFront->trigger();
    EXPECT_EQ(p.Objs[2].Color, TColor(clRed));
    EXPECT_EQ(p.Objs[0].Color, TColor(clLime));
    select(1, -1, srObj);
    cv->PM_SendBack->trigger();
    EXPECT_EQ(p.Objs[0].Color, TColor(clBlue));

    select(0, -1, srObj);
    cv->PM_CopyObject->trigger();
    ASSERT_EQ(p.ObjCount, 4);
    EXPECT_EQ(p.Objs[3].Color, TColor(clBlue));

    std::vector<int32_t> reported;
    cv->OnSelect = [&](QObject*, const TSelectInfo& i) { reported.insert(reported.end(), {i.iObj, i.iPiP}); };
    select(2, 0, srPiP);
    cv->PM_Property->trigger();
    EXPECT_EQ(reported, (std::vector<int32_t>{2, 0}));
}

TEST_F(Canvas, RulersShadowAndProtectedEndPages)
{
    TPxPage& p = page(ppaEndPageDouble);
    Page_Set_Colors(1, clWhite, clWhite, clWhite, p.Colors);
    cv->Color = 0xFFFFFF;
    cv->ShowGuide = false;
    cv->ShowPageShadow = false;
    const TBitmap& b = redraw();
    const TFloatRect r = cv->View().Rendered;
    // The ruler strip above the page is the ruler grey; the shadow darkens the column right of the page.
    int grey = 0;
    for (int x = int(r.Left) + 20; x < int(r.Left) + 120; ++x)
        grey += (px(b, x, int(r.Top) - 15) & 0xFFFFFF) == 0xE2E2E2;
    EXPECT_GT(grey, 50);
    EXPECT_LT(ch(px(b, int(std::nearbyint(r.Right)), int(r.Top) + 50), 0), 0xFF);
    // The first end page greys its left half, not its right one.
    EXPECT_LT(ch(rgb(b, at(1, 3.5)), 0), 0xFF);
    EXPECT_EQ(rgb(b, at(5, 3.5)), 0xFFFFFFu);
    // A double end page after another end page greys its right half.
    Doc_Current->Info.PageCount = 2;
    Doc_Current->Pages[1] = p;
    Doc_Current->Info.ActivePage = 1;
    const TBitmap& c = redraw();
    EXPECT_EQ(rgb(c, at(1, 3.5)), 0xFFFFFFu);
    EXPECT_LT(ch(rgb(c, at(5, 3.5)), 0), 0xFF);
}

TEST_F(Canvas, SelectionFrameByLock)
{
    TPxPage& p = page();
    Page_Set_Colors(1, clWhite, clWhite, clWhite, p.Colors);
    TPxObj& o = rect_obj(p, 2, 1, 4, 3, clLime);
    cv->ShowGuide = false;
    auto corner_changes = [&](const TBitmap& with, const TBitmap& without) {
        const QPoint c = at(2, 1);
        int n = 0;
        for (int y = c.y() - 6; y <= c.y() + 6; ++y)
            for (int x = c.x() - 6; x <= c.x() + 6; ++x)
                n += px(with, x, y) != px(without, x, y);
        return n;
    };
    select(-1, -1, srNone);
    TBitmap plain;
    plain.Assign(redraw());
    select(0, -1, srObj);
    Doc_Mouse.Hit.SubKind = plLockNone;
    EXPECT_GT(corner_changes(redraw(), plain), 10) << "frame and handle at the corner";
    o.Lock = plLockRZ;
    Doc_Mouse.Hit.SubKind = plLockRZ;
    EXPECT_GT(corner_changes(redraw(), plain), 0) << "the frame without the near-edge mark";
    o.Lock = plLockFix;
    Doc_Mouse.Hit.SubKind = plLockFix;
    EXPECT_EQ(corner_changes(redraw(), plain), 0) << "a fixed object shows no frame";
    select(-1, -1, srNone);
}

TEST_F(Canvas, InformationBarNamesMissingPhotosOnlyWhenSomeAreMissing)
{
    // Language texts end with one blank each.
    EXPECT_EQ(Doc_Info_Pieces(2, 5),
              (QStringList{QStringLiteral("템플릿 이미지 정보 :  "), QStringLiteral("삽입 사진  2 장  / "),
                           QStringLiteral(" 필요 사진  5 장 "), QStringLiteral("  ( 3 장 부족 )")}));
    EXPECT_EQ(Doc_Info_Pieces(5, 5).size(), 3);
    EXPECT_EQ(Doc_Info_Pieces(6, 5).size(), 3);

    TPxPage& p = page();
    TPxObj& a = rect_obj(p, 1, 1, 2, 2, clRed);
    rect_obj(p, 3, 1, 4, 2, clRed);
    a.PiPs[0].ImgID = 7;
    int32_t filled = -1, frames = -1;
    cv->OnImageStatus = [&](QObject*, int32_t f, int32_t n) {
        filled = f;
        frames = n;
    };
    redraw(); // ShowDocInfo on: the bar, no event
    EXPECT_EQ(frames, -1);
    cv->SetShowDocInfo(false);
    redraw();
    EXPECT_EQ(filled, 1);
    EXPECT_EQ(frames, 2);
}
