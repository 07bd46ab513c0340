// The thumbnail dialog's left notebook and its filter page: the picture is always rebuilt from one of the
// view's two untouched copies, so filters never pile up on each other.
#include "Unit_Dlg_Trim.h"

#include <QLabel>
#include <QPainter>

#include "Controls.h"
#include "Ui_Control_Pictures.h"
#include "VCL_DivIvivad_Adjust.h"
#include "_xGraphics.h"

namespace {

constexpr TColor Page_Active_Colour = 5197647;
constexpr TColor Page_Inactive_Colour = 0xB4B4B4;
constexpr int Filter_Group = 26;  // sepia, grey and no effect: one of them is down
constexpr int AutoFix_Group = 27; // a toggle of its own, which the filter group never releases
constexpr int Page_Width = 222;

// The three rows of a button strip (normal, hover, down) drawn here: a flat white face with a grey frame,
// a light grey face, and a pale blue face with a blue frame for a button that is down.
void filter_strip(int w, int h, bool flat, TBitmap& strip)
{
    // One image holds all three rows, each h high, so row r starts at r * h.
    QImage img(w, h * 3, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    const QColor faces[3] = {Qt::white, QColor(0xF0, 0xF0, 0xF0), QColor(0xDD, 0xEA, 0xF8)};
    const QColor frames[3] = {QColor(0xC8, 0xC8, 0xC8), QColor(0xA8, 0xA8, 0xA8), QColor(0x4A, 0x86, 0xD0)};
    for (int row = 0; row < 3; ++row) {
        const QRect r(0, row * h, w, h);
        // A flat button keeps a white face in the normal and the down row; only the hover row
        // turns grey.
        p.fillRect(r, flat && row != 1 ? Qt::white : faces[row]);
        p.setPen(flat ? QColor(0xE2, 0xE2, 0xE2) : frames[row]);
        // drawRect outlines one pixel beyond the width and height it is given, so the rectangle is
        // made one smaller; otherwise the frame would run into the next row and past the right
        // edge.
        if (flat)
            p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
        else
            p.drawRect(r.adjusted(0, 0, -1, -1));
    }
    // The painter has to let go of the image before the image is handed on.
    p.end();
    strip.SetImage(img);
}

} // namespace

// The strip is drawn at exactly the size of r, and afterwards the button is only moved to r's
// corner. A new size therefore needs a new strip.
TBtn* Trim_Button(QWidget* parent, const QString& text, QRect r, TBtnType type, int group, TColor colour,
                  bool flat)
{
    auto* b = new TBtn(parent);
    TBitmap strip;
    filter_strip(r.width(), r.height(), flat, strip);
    b->SetAB_Bitmap(strip);
    b->SetAB_BtnType(type);
    b->SetAB_BtnGroup(group);
    b->SetAB_Tracking(true);
    b->SetFocusRect(false);
    TFont font;
    font.Name = "Noto Sans CJK KR";
    font.Height = -12;
    font.Style = fsBold;
    font.Color = colour;
    b->SetAB_Text_Font(font);
    b->SetAB_Text_Align(taMiddle);
    // Centres the text by its line height: a 16 pixel line in a 28 pixel button starts at 6.
    b->SetAB_Text_PosY((r.height() - QFontMetrics(font.QtFont()).height()) / 2);
    b->SetAB_Text_Str(text);
    b->move(r.topLeft());
    return b;
}

namespace {

QLabel* caption(QWidget* parent, const QString& text, int y)
{
    auto* l = new QLabel(text, parent);
    l->setGeometry(12, y, Page_Width - 24, 18);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, Ui_QColor(Page_Active_Colour));
    l->setPalette(pal);
    return l;
}

// The start value is set before the caller connects valueChanged, so building the page does not
// run the filters.
QSlider* slider(QWidget* parent, int y, int lo, int hi, int start, int step)
{
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setGeometry(12, y, Page_Width - 24, 22);
    s->setRange(lo, hi);
    s->setSingleStep(step);
    s->setPageStep(step);
    s->setValue(start);
    return s;
}

// Button index 3 means down and 1 means up, the same values Btn_Prop_Img_ftr_NoEffectClick sets.
bool down(const TBtn* b)
{
    return b->AB_BtnInx() == 3;
}

} // namespace

void TForm_Dlg_Trim::Menu_Build()
{
    auto* tabs = new QWidget(OP_Left);
    tabs->setFixedHeight(28);
    Ctl_Set_Align(tabs, alTop);
    Btn_Browse = Trim_Button(tabs, QStringLiteral("파일 탐색"), QRect(0, 0, Page_Width / 2, 28), btButton, 0,
                             Page_Active_Colour, true);
    Btn_Image = Trim_Button(tabs, QStringLiteral("이미지 필터"), QRect(Page_Width / 2, 0, Page_Width / 2, 28),
                            btButton, 0, Page_Inactive_Colour, true);
    Btn_Browse->OnClick = [this](QObject*) { Menu_Page_Show(0); };
    Btn_Image->OnClick = [this](QObject*) { Menu_Page_Show(1); };

    NB_Menu = new QStackedWidget(OP_Left);
    Ctl_Set_Align(NB_Menu, alClient);
    // The pages are created without a parent because addWidget hands them to the notebook. The
    // order of adding fixes their index, 0 for Browse and 1 for Image, which Menu_Page_Show relies
    // on.
    Page_Browse = new QWidget;
    Page_Browse->setObjectName(QStringLiteral("Browse"));
    NB_Menu->addWidget(Page_Browse);
    // The splitter moves from its old place onto the Browse page. Qt hides a widget whose parent
    // changes, so it has to be shown again.
    Splitter->setParent(Page_Browse);
    Splitter->show();
    Page_Image = new QWidget;
    Page_Image->setObjectName(QStringLiteral("Image"));
    Page_Image->setAutoFillBackground(true);
    QPalette pal = Page_Image->palette();
    pal.setColor(QPalette::Window, Qt::white);
    Page_Image->setPalette(pal);
    NB_Menu->addWidget(Page_Image);
    Filter_Page_Build();
}

void TForm_Dlg_Trim::Filter_Page_Build()
{
    QWidget* pg = Page_Image;
    // With margins of 12 and gaps of 4, a page of 222 gives thirds of 190 / 3 = 63 and halves of
    // 194 / 2 = 97. The second half therefore starts at 16 + 97 = 113 and ends at 210, level with
    // the full-width button.
    constexpr int third = (Page_Width - 24 - 8) / 3, half = (Page_Width - 24 - 4) / 2;
    caption(pg, QStringLiteral("효과"), 12);
    Btn_Prop_Img_ftr_NoEffect =
        Trim_Button(pg, QStringLiteral("원본"), QRect(12, 32, third, 28), btGroup, Filter_Group);
    Btn_Prop_Img_ftr_Sepia = Trim_Button(pg, QStringLiteral("세피아"), QRect(12 + third + 4, 32, third, 28),
                                         btGroup, Filter_Group);
    Btn_Prop_Img_ftr_Gray = Trim_Button(pg, QStringLiteral("흑백"),
                                        QRect(12 + 2 * (third + 4), 32, third, 28), btGroup, Filter_Group);
    // Pressed before its handler is assigned further down, so this does not start the filters.
    Btn_Prop_Img_ftr_NoEffect->SetAB_BtnInx(3);
    Btn_Prop_Img_ftr_AutoFix = Trim_Button(pg, QStringLiteral("자동 보정"),
                                           QRect(12, 66, Page_Width - 24, 28), btToggle, AutoFix_Group);

    caption(pg, QStringLiteral("밝기"), 108);
    TB_Prop_Img_Gray = slider(pg, 128, 77, 177, 128, 2);
    caption(pg, QStringLiteral("선명도"), 160);
    TB_Prop_Img_Sharpen = slider(pg, 180, 0, 2, 0, 1);

    caption(pg, QStringLiteral("회전 / 반전"), 216);
    Btn_RotateL = Trim_Button(pg, QStringLiteral("왼쪽 회전"), QRect(12, 236, half, 28), btButton, 0);
    Btn_RotateR =
        Trim_Button(pg, QStringLiteral("오른쪽 회전"), QRect(16 + half, 236, half, 28), btButton, 0);
    Btn_Prop_Img_ftr_FlipH =
        Trim_Button(pg, QStringLiteral("좌우 반전"), QRect(12, 270, half, 28), btButton, 0);
    Btn_Prop_Img_ftr_flipV =
        Trim_Button(pg, QStringLiteral("상하 반전"), QRect(16 + half, 270, half, 28), btButton, 0);

    // Group buttons report through OnBtnClick, toggles and push buttons through OnClick.
    Btn_Prop_Img_ftr_NoEffect->OnBtnClick = [this](QObject*, TBtnType, bool&) {
        Btn_Prop_Img_ftr_NoEffectClick();
    };
    for (TBtn* b : {Btn_Prop_Img_ftr_Sepia, Btn_Prop_Img_ftr_Gray})
        b->OnBtnClick = [this](QObject*, TBtnType, bool&) { Filter_Apply(); };
    Btn_Prop_Img_ftr_AutoFix->OnClick = [this](QObject*) { Filter_Apply(); };
    for (QSlider* s : {TB_Prop_Img_Gray, TB_Prop_Img_Sharpen})
        QObject::connect(s, &QSlider::valueChanged, this, [this] { Filter_Apply(); });
    Btn_RotateL->OnClick = [this](QObject*) { Image_Rotate(3); };
    Btn_RotateR->OnClick = [this](QObject*) { Image_Rotate(1); };
    Btn_Prop_Img_ftr_FlipH->OnClick = [this](QObject*) { Image_Flip(1); };
    Btn_Prop_Img_ftr_flipV->OnClick = [this](QObject*) { Image_Flip(2); };
}

void TForm_Dlg_Trim::Menu_Page_Show(int Page)
{
    // Any number other than 1 shows the Browse page. The index is read back below, so the colours
    // follow the page really shown.
    NB_Menu->setCurrentIndex(Page == 1 ? 1 : 0);
    const bool image = NB_Menu->currentIndex() == 1;
    for (auto [btn, active] : {std::pair{Btn_Browse, !image}, std::pair{Btn_Image, image}}) {
        // The font is taken from the button and only its colour replaced, so name, size and weight
        // stay as Trim_Button set them.
        TFont font = btn->AB_Text_Font();
        font.Color = active ? Page_Active_Colour : Page_Inactive_Colour;
        btn->SetAB_Text_Font(font);
    }
}

// Works from the state of the buttons and sliders, not from which of them was touched, so every
// caller can use it alike. Each run repeats all steps in the same order: source copy, sepia or
// grey, brightness, sharpening.
void TForm_Dlg_Trim::Filter_Apply()
{
    if (!View->Has_Image())
        return;
    // Assign throws away the earlier filtered picture. Without it a second run would apply sepia
    // or brightness on top of the first.
    View->Image.Assign(down(Btn_Prop_Img_ftr_AutoFix) ? View->Image_Auto : View->Image_Orig);
    if (down(Btn_Prop_Img_ftr_Sepia))
        Rnd_Sepia(&View->Image);
    if (down(Btn_Prop_Img_ftr_Gray))
        Rnd_Grayscale(&View->Image);
    // The slider bends the curve at one middle point. At the start value 128 the point is (127,
    // 128), almost a straight line; 177 gives (78, 177) and brightens, 77 gives (178, 77) and
    // darkens.
    const int g = TB_Prop_Img_Gray->value();
    Rnd_Tone_Curve(&View->Image, Point(0, 0), Point(255 - g, g), Point(255, 255));
    Rnd_Convolve(&View->Image, uint8_t(TB_Prop_Img_Sharpen->value()));
    View->Redraw();
}

// Auto-fix sits in a group of its own, so pressing this button does not release it; it is put up
// here by hand. The sliders keep their values, and Filter_Apply applies them again.
void TForm_Dlg_Trim::Btn_Prop_Img_ftr_NoEffectClick()
{
    Btn_Prop_Img_ftr_AutoFix->SetAB_BtnInx(1);
    Btn_Prop_Img_ftr_Sepia->SetAB_BtnInx(1);
    Btn_Prop_Img_ftr_Gray->SetAB_BtnInx(1);
    Btn_Prop_Img_ftr_NoEffect->SetAB_BtnInx(3);
    Filter_Apply();
}

void TForm_Dlg_Trim::Image_Rotate(uint8_t Kind)
{
    if (!View->Has_Image())
        return;
    // The two source copies must turn along with the working picture, or the next Filter_Apply
    // would bring back the old orientation. Turning the filtered picture directly also saves
    // running the filters again.
    for (TBitmap* b : {&View->Image, &View->Image_Orig, &View->Image_Auto})
        Bmp_Rotate(b, Kind);
    // The crop is kept as fractions of the picture; after a quarter turn they would no longer give the
    // thumbnail's aspect, so the crop is set to it again.
    View->Set_Trim_Ratio(m_ratio.width(), m_ratio.height());
    View->Redraw();
}

// As in Image_Rotate, the copies are mirrored too, so that later filtering keeps the flip. Width
// and height do not change, so the crop's aspect needs no new setting.
void TForm_Dlg_Trim::Image_Flip(uint8_t Kind)
{
    if (!View->Has_Image())
        return;
    for (TBitmap* b : {&View->Image, &View->Image_Orig, &View->Image_Auto})
        Rnd_Flip(b, Kind);
    View->Redraw();
}
