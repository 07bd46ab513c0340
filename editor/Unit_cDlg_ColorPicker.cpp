/*
 * Lets the user choose a colour from a saturation and value square beside a hue bar, or by typing
 * hex digits. Everything meets in three shared colour bytes: a pick turns marker positions into a
 * colour, Color_Set turns a colour into marker positions, and both end in Redraw, which refreshes
 * the bitmaps, the hex field and the swatch. The buttons only set Cancelled and close; cancelling
 * does not restore the earlier colour, so a caller checks Cancelled before taking Color_Get.
 */
#include "Unit_cDlg_ColorPicker.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QWindow>

#include <algorithm>

#include "Controls.h"
#include "Ui_Pictures.h"
#include "Unit_cDlg_YN_Look.h"

namespace {

// The picked colour, shared by every picker of the program.
uint8_t g_r = 0, g_g = 0, g_b = 0;

constexpr QPoint Square_Pos(16, 44);
constexpr QPoint Bar_Pos(214, 44);
constexpr int Bar_Width = 20; // the 1-pixel bar stretched

// Draws the form's background once, for the constructor, which also takes the form's fixed size
// from it. The half-pixel offsets centre the one-pixel outline on whole pixels.
QImage make_back()
{
    QImage img(267, 385, QImage::Format_ARGB32);
    img.fill(QColor(0xF4, 0xF4, 0xF4));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0xB4, 0xB4, 0xB4));
    p.drawRoundedRect(QRectF(0.5, 0.5, 266, 384), 7.5, 7.5);
    p.fillRect(QRect(1, 1, 265, 30), QColor(0x36, 0x36, 0x36));
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(13);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(12, 1, 240, 30), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Color picker v 1.3"));
    p.setPen(QColor(0x63, 0x63, 0x63));
    p.drawText(QRect(16, 240, 40, 24), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("#"));
    return img;
}

// Paints a bitmap of the picker, with a marker from the picker's state.
class PickerPart : public QWidget
{
public:
    PickerPart(TForm_cDlg_ColorPicker* owner, int kind) : QWidget(owner), m_owner(owner), m_kind(kind) {}

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() != Qt::LeftButton)
            return;
        // While the button is held the widget keeps receiving moves from outside its area, so
        // positions may be negative or too large; Square_Pick and Bar_Pick clamp them.
        m_drag = true;
        pick(Ctl_Mouse_Pos(e));
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (m_drag)
            pick(Ctl_Mouse_Pos(e));
    }
    void mouseReleaseEvent(QMouseEvent*) override { m_drag = false; }

private:
    void pick(QPoint p)
    {
        if (m_kind == 0)
            m_owner->Square_Pick(p.x(), p.y());
        else if (m_kind == 1)
            m_owner->Bar_Pick(p.y());
    }
    TForm_cDlg_ColorPicker* m_owner;
    int m_kind; // 0 square, 1 bar, 2 swatch
    bool m_drag = false;
};

void PickerPart::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (m_kind == 0) {
        p.drawImage(0, 0, m_owner->Square_Bitmap().Image());
        // The marker is a ring of 15 pixels centred on the point.
        const TPoint pt = m_owner->PickPt();
        p.setRenderHint(QPainter::Antialiasing);
        // A black ring around a white one, so the marker shows on dark and light shades alike.
        p.setPen(QPen(Qt::black, 1));
        p.drawEllipse(QRectF(pt.X - 7 + 0.5, pt.Y - 7 + 0.5, 14, 14));
        p.setPen(QPen(Qt::white, 1));
        p.drawEllipse(QRectF(pt.X - 6 + 0.5, pt.Y - 6 + 0.5, 12, 12));
    } else if (m_kind == 1) {
        p.drawImage(QRect(0, 0, Bar_Width, Clr_Square_Side), m_owner->Bar_Bitmap().Image());
        const int y = m_owner->HuePos();
        p.setPen(Qt::black);
        // The marker spans the row above and below the hue row; at row 0 it is held at the top
        // edge.
        p.drawRect(0, std::max(0, y - 1), Bar_Width - 1, 2);
    } else {
        const TColor c = m_owner->Color_Get();
        p.fillRect(rect(), QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
        // Obj_ColorDraw: a black one-pixel frame.
        p.setPen(Qt::black);
        p.drawRect(0, 0, width() - 1, height() - 1);
    }
}

// Rows of a 24-bit bitmap store blue, green, red. The caller must pass a pf24bit bitmap and a
// position inside it.
void fill_row24(TBitmap* b, int y, int x, uint8_t r, uint8_t g, uint8_t bl)
{
    uint8_t* row = b->ScanLine(y) + 3 * x;
    row[0] = bl;
    row[1] = g;
    row[2] = r;
}

} // namespace

// Integer conversion to H 0..359 and S, V 0..255. For 255, 128, 0: V = 255, S = 255 and H = 128 *
// 60 / 255 = 30.
void Clr_RGB_To_HSV(uint8_t R, uint8_t G, uint8_t B, int& H, int& S, int& V)
{
    const int hi = std::max({R, G, B});
    const int lo = std::min({R, G, B});
    V = hi;
    S = hi == 0 ? 0 : (hi - lo) * 255 / hi;
    // S is 0 exactly when the three bytes are equal, as any difference gives at least 1; returning
    // here keeps d from being a zero divisor below.
    if (S == 0) {
        H = 0;
        return;
    }
    const int d = hi - lo;
    if (R == hi)
        H = (G - B) * 60 / d;
    else if (G == hi)
        H = (B - R) * 60 / d + 120;
    else
        H = (R - G) * 60 / d + 240;
    // Red largest with more blue than green gives a negative angle: 255, 0, 128 yields -30, which
    // becomes 330.
    if (H < 0)
        H += 360;
}

void Clr_HSV_To_RGB(int H, int S, int V, uint8_t& R, uint8_t& G, uint8_t& B)
{
    auto set = [&](int r, int g, int b) {
        R = static_cast<uint8_t>(std::clamp(r, 0, 255));
        G = static_cast<uint8_t>(std::clamp(g, 0, 255));
        B = static_cast<uint8_t>(std::clamp(b, 0, 255));
    };
    if (S == 0) {
        set(V, V, V);
        return;
    }
    // A hue outside 0..359 becomes 0 rather than wrapping: 400 is treated as 0, not 40.
    if (H >= 360)
        H = 0;
    if (H < 0)
        H = 0;
    // f is the place within a 60-degree sector, and 15300 is 255 * 60. For H 30, S 255, V 255: f =
    // 30, p = 0 and t = 255 - 127 = 128, so case 0 gives 255, 128, 0.
    const int f = H % 60;
    const int p = V - S * V / 255;
    const int q = V - S * V * f / 15300;
    const int t = V - S * V * (60 - f) / 15300;
    switch (H / 60) {
    case 0:
        set(V, t, p);
        break;
    case 1:
        set(q, V, p);
        break;
    case 2:
        set(p, V, t);
        break;
    case 3:
        set(p, q, V);
        break;
    case 4:
        set(t, p, V);
        break;
    default:
        set(V, p, q);
        break;
    }
}

// Spreads positions 0..181 over 0..255, rounded to nearest by adding half the divisor: 91 gives
// 46591 / 362 = 128, and 181 gives 255.
int Clr_Ramp(int k)
{
    // MulDiv(255, k, 181) for k >= 0.
    return (2 * 255 * k + 181) / (2 * 181);
}

TColor Clr_Resolve(TColor C)
{
    // A top byte of 0x80 marks a system colour with its index in the low byte. Any other value
    // simply loses its top byte.
    if ((C & 0xFF000000u) == 0x80000000u) {
        // The few system colours the program names, in the platform's default scheme.
        switch (C & 0xFF) {
        case 5:
            return clWindow; // window background
        case 8:
            return clBlack; // window text
        case 13:
            return 0xD77800; // highlight
        case 14:
            return clWhite; // highlight text
        case 15:
            return clBtnFace; // button face
        case 16:
            return 0xA0A0A0; // button shadow
        case 17:
            return 0x6D6D6D; // grey text
        default:
            return clBtnFace;
        }
    }
    return C & 0xFFFFFF;
}

// Always returns six upper-case hex digits, so editColorEnter can parse the result without
// failing: "1g" becomes "10" and then "100000".
QString Clr_Hex_Clean(const QString& Text)
{
    QString s = Text.toUpper().left(6);
    for (QChar& c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            c = '0';
    // A short or empty field reads as if it ended in zeros.
    while (s.size() < 6)
        s += '0';
    return s;
}

TForm_cDlg_ColorPicker* Form_cDlg_ColorPicker = nullptr;

TForm_cDlg_ColorPicker::TForm_cDlg_ColorPicker(QWidget* owner)
    : TForm(owner, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_back(make_back())
{
    setWindowTitle(QStringLiteral("Color picker v 1.3"));
    setFixedSize(m_back.size());

    // The bitmaps, the parts and the hex field must all exist before the Color_Set at the end,
    // whose Redraw uses them.
    m_square = new TBitmap;
    m_square->SetPixelFormat(pf24bit);
    m_square->SetSize(Clr_Square_Side, Clr_Square_Side);
    m_bar = new TBitmap;
    m_bar->SetPixelFormat(pf24bit);
    m_bar->SetSize(1, Clr_Square_Side);

    ImgHue = new PickerPart(this, 0);
    ImgHue->setGeometry(QRect(Square_Pos, QSize(Clr_Square_Side, Clr_Square_Side)));
    ImgBar = new PickerPart(this, 1);
    ImgBar->setGeometry(QRect(Bar_Pos, QSize(Bar_Width, Clr_Square_Side)));
    Obj_Color = new PickerPart(this, 2);
    Obj_Color->setGeometry(150, 240, 100, 24);

    editColor = new QLineEdit(this);
    editColor->setGeometry(32, 240, 100, 24);
    editColor->setMaxLength(6);
    QObject::connect(editColor, &QLineEdit::returnPressed, editColor, [this] { editColorEnter(); });

    auto button = [this](const char* picture, const QString& text, int x) {
        auto* b = new TBtn(this);
        TBitmap strip;
        // Without its picture the button is still made, with its caption and its click handler.
        if (Ui_Picture_Load(picture, strip))
            b->SetAB_Bitmap(strip);
        b->SetAB_BtnType(btButton);
        b->SetAB_Text_Align(taMiddle);
        b->SetAB_Text_PosY((b->height() - QFontMetrics(b->AB_Text_Font().QtFont()).height()) / 2);
        b->SetAB_Text_Str(text);
        b->move(x, 330);
        return b;
    };
    Btn_Ok = button("Btn_YN_Yes", QStringLiteral("확인"), 70);
    Btn_Close = button("Btn_YN_No", QStringLiteral("취소"), 140);
    Btn_Ok->OnClick = [this](QObject*) { Btn_OkBtnClick(); };
    Btn_Close->OnClick = [this](QObject*) { Btn_CloseBtnClick(); };

    // A random start colour, each byte 0..254.
    auto* rng = QRandomGenerator::global();
    // This replaces the shared colour, so a caller wanting a certain start colour sets it after
    // construction.
    Color_Set(TColor(rng->bounded(255)) | TColor(rng->bounded(255)) << 8 | TColor(rng->bounded(255)) << 16);
}

TForm_cDlg_ColorPicker::~TForm_cDlg_ColorPicker()
{
    // The bitmaps have no parent widget to free them, unlike the controls.
    delete m_square;
    delete m_bar;
}

// The bytes keep the exact colour while the markers are rounded to pixels. Full saturation puts X
// at 181 and full value puts Y at 0; a grey has hue 0, so its hue marker goes to the top.
void TForm_cDlg_ColorPicker::Color_Set(TColor C)
{
    C = Clr_Resolve(C);
    g_r = C & 0xFF;
    g_g = (C >> 8) & 0xFF;
    g_b = (C >> 16) & 0xFF;
    int h, s, v;
    Clr_RGB_To_HSV(g_r, g_g, g_b, h, s, v);
    m_hue_pos = Clr_Square_Side * h / 360;
    m_pt.X = 181 * s / 255;
    m_pt.Y = 181 - 181 * v / 255;
    // Forces Redraw to refill the square even if the hue is unchanged.
    m_square_hue = -1;
    Redraw();
}

TColor TForm_cDlg_ColorPicker::Color_Get() const
{
    return TColor(g_r) | TColor(g_g) << 8 | TColor(g_b) << 16;
}

void TForm_cDlg_ColorPicker::Redraw()
{
    const int hue = Hue_Of_Pos();
    // The square depends on the hue alone, so dragging inside it skips this per-pixel fill.
    // Saturation grows to the right and value falls downwards.
    if (hue != m_square_hue) {
        m_square_hue = hue;
        for (int y = 0; y < Clr_Square_Side; ++y)
            for (int x = 0; x < Clr_Square_Side; ++x) {
                uint8_t r, g, b;
                Clr_HSV_To_RGB(hue, Clr_Ramp(x), 255 - Clr_Ramp(y), r, g, b);
                fill_row24(m_square, y, x, r, g, b);
            }
    }
    for (int y = 0; y < Clr_Square_Side; ++y) {
        uint8_t r, g, b;
        // y stays below the side, so the hue stays below 360.
        Clr_HSV_To_RGB(360 * y / Clr_Square_Side, 255, 255, r, g, b);
        fill_row24(m_bar, y, 0, r, g, b);
    }
    editColor->setText(QString::asprintf("%02X%02X%02X", g_r, g_g, g_b));
    ImgHue->update();
    ImgBar->update();
    Obj_Color->update();
}

void TForm_cDlg_ColorPicker::Square_Pick(int X, int Y)
{
    m_pt.X = std::clamp(X, 0, Clr_Square_Side - 1);
    m_pt.Y = std::clamp(Y, 0, Clr_Square_Side - 1);
    // The hue comes from the bar's marker, not from the colour, so picking a grey or black does
    // not lose the chosen hue as Color_Set would.
    Clr_HSV_To_RGB(Hue_Of_Pos(), Clr_Ramp(m_pt.X), 255 - Clr_Ramp(m_pt.Y), g_r, g_g, g_b);
    Redraw();
}

void TForm_cDlg_ColorPicker::Bar_Pick(int Y)
{
    m_hue_pos = std::clamp(Y, 0, Clr_Square_Side - 1);
    // The square's marker stays put: a new hue keeps the saturation and value.
    Clr_HSV_To_RGB(Hue_Of_Pos(), Clr_Ramp(m_pt.X), 255 - Clr_Ramp(m_pt.Y), g_r, g_g, g_b);
    Redraw();
}

void TForm_cDlg_ColorPicker::editColorEnter()
{
    const QString s = Clr_Hex_Clean(editColor->text());
    editColor->setText(s);
    bool ok = false;
    const uint32_t rgb = s.toUInt(&ok, 16);
    // Typed digits run red, green, blue, but TColor has red in its low byte, so the outer bytes
    // swap: FF8000 becomes 0x0080FF.
    Color_Set(((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16));
}

void TForm_cDlg_ColorPicker::Btn_OkBtnClick()
{
    Cancelled = false;
    Close();
}

void TForm_cDlg_ColorPicker::Btn_CloseBtnClick()
{
    Cancelled = true;
    Close();
}

void TForm_cDlg_ColorPicker::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(0, 0, m_back);
}

void TForm_cDlg_ColorPicker::mousePressEvent(QMouseEvent* e)
{
    // The frameless form has no title bar, so pressing its bare background drags it. windowHandle
    // is null until the native window exists.
    if (e->button() == Qt::LeftButton && windowHandle())
        windowHandle()->startSystemMove();
}

void TForm_cDlg_ColorPicker::resizeEvent(QResizeEvent* e)
{
    TForm::resizeEvent(e);
    // The rounded outline is set again for the new size, after the base class has handled the
    // resize.
    YN_Round_Region(this);
}
