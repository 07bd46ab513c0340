// Shows the drawn controls in a few states in one window, then saves a screenshot of the whole X screen
// (the open colour popup included) to the file named by the first argument and exits.
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <QTimer>
#include <algorithm>

#include "Graphics.h"
#include "SysColors.h"
#include "Ui_Control_Pictures.h"
#include "VCL_BtnXP.h"
#include "VCL_ColorPicker.h"
#include "VCL_ColorRectPicker.h"
#include "VCL_FlatComboBox.h"
#include "VCL_HintLbl.h"
#include "VCL_Knob.h"
#include "VCL_MetaTag.h"
#include "VCL_NumEdit.h"
#include "VCL_ODPanel.h"
#include "VCL_PickerColor.h"
#include "VCL_PickerList.h"
#include "VCL_SpinNum.h"
#include "VCL_SpinNumEdit.h"
#include "VCL_TraceBarBase.h"
#include "VCL_TraceBarEx.h"
#include "_xCursors.h"

namespace {

// Delivers the event synchronously: sendEvent returns once the widget has handled it, so the event
// can live on the stack. The position is given in the widget's own coordinates and mapped to the
// screen from there. `held` is the button state after the event, so a press lists its button in
// both arguments, a release only in `b`, and a plain move in neither.
void send(QWidget* w, QEvent::Type t, QPoint at, Qt::MouseButtons held, Qt::MouseButton b)
{
    QMouseEvent e(t, QPointF(at), QPointF(w->mapToGlobal(at)), b, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

QLabel* caption(const char* text, QWidget* parent)
{
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    l->setStyleSheet("color: #555; font-size: 11px");
    return l;
}

} // namespace

// Builds the rows from top to bottom, then leaves the rest to two timers that fire inside
// app.exec(): input at 300 ms, the screenshot at 1200 ms. The timer lambdas capture main's locals
// by reference, which holds because main does not return before the event loop ends. The exit code
// is 0 when the picture was saved, otherwise 1.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("controls.png");

    QWidget window;
    window.setWindowTitle("Quillon controls");
    window.setStyleSheet("QWidget#gallery { background: white; }");
    window.setObjectName("gallery");
    window.setGeometry(0, 0, 1024, 768);
    // Rows placed by hand: the drawn controls size themselves and offer no layout hints.
    int row_y = 10;
    // Places one captioned row and moves row_y on to the next. With row_y at 10 and a widget 23
    // high, the caption goes to 10, the widget to 26 and the next row to 61. Sizes are read here,
    // so a control has to have its size before its row is added.
    auto add = [&](const char* text, QWidget* w) {
        caption(text, &window)->move(10, row_y);
        w->move(10, row_y + 16);
        int h = w->height();
        int x = 0;
        // Only direct children are set side by side, in the order they were created, 12 pixels
        // apart; the tallest decides the row's height.
        for (QWidget* c : w->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            c->move(x, 0);
            x += c->width() + 12;
            h = std::max(h, c->height());
        }
        // x stays 0 for a widget without children, which then keeps its own size.
        if (x > 0)
            w->resize(x, h);
        row_y += 16 + h + 12;
    };

    auto* zoom = new TTraceBarBase(&window);
    TBitmap back;
    back.SetPixelFormat(pf32bit);
    back.SetSize(315, 23);
    back.Canvas()->FillRect(Rect(0, 0, 315, 23), 0xF4F4F4);
    zoom->SetBmpBack(back);
    zoom->SetOptions(tboShowBack | tboShowValue | tboShowFit);
    zoom->SetValue(150);
    add("zoom slider, 150 %", zoom);

    auto* sliders = new QWidget(&window);
    auto* idle = new TTraceBarEx(sliders);
    idle->SetValue(30);
    // The 300 ms timer presses this slider's knob at a place worked out from the value 70, so the
    // two numbers must change together.
    auto* held = new TTraceBarEx(sliders);
    held->SetValue(70);
    held->OnHintText = [](QObject*, int v, String& s) { s = std::to_string(v) + "%"; };
    add("property sliders (idle, dragging with the hint)", sliders);

    auto* options = new QWidget(&window);
    TBitmap radio, check;
    Ui_Control_Picture_Load("BtnXP_Radio", radio);
    Ui_Control_Picture_Load("BtnXP_Check", check);
    const char* names[] = {"Borderless", "Border", "Paper full", "Date", "Disabled"};
    // Indexes 0 to 2 are radio buttons, 3 and 4 check boxes. Checking 1 and 3 shows both kinds on
    // and off, and the last one is disabled too.
    for (int i = 0; i < 5; ++i) {
        auto* b = new TBtnXP(options);
        b->SetBtnStyle(i < 3 ? bsRadio : bsCheck);
        b->SetBtnImgCnt(7);
        b->SetBtnBitmap(i < 3 ? radio : check);
        b->SetCaption(names[i]);
        b->SetBtnGroup(1);
        b->SetChecked(i == 1 || i == 3);
        if (i == 4)
            b->SetBtnEnable(false);
    }
    add("option buttons", options);

    auto* numbers = new QWidget(&window);
    auto* ne = new TNumEdit(numbers);
    ne->SetValue(-42);
    auto* sne = new TSpinNumEdit(numbers);
    sne->resize(60, 16);
    sne->SetUnitStr("mm");
    sne->SetShowUnit(true);
    sne->SetValue(12);
    auto* sn = new TSpinNum(numbers);
    sn->SetDelta(0.1);
    sn->SetValue(2.5);
    auto* knob = new TKnob(numbers);
    knob->SetAngle(45);
    add("number edit, spin edit, spin field, knob", numbers);

    auto* pickers = new QWidget(&window);
    auto* list = new TPickerList(pickers);
    list->SetItems({"Lines", "Symbols :: NanumGothic", "Shapes"});
    list->SetItemIndex(1);
    auto* colour = new TPickerColor(pickers);
    colour->SetSelIndex(0);
    auto* solid = new TPickerColor(pickers);
    solid->SetStyle(pcsSolidLarge);
    solid->SetSelIndex(50);
    auto* grid_picker = new TColorRectPicker(pickers);
    grid_picker->SetColorSelected(0x3F64CA);
    auto* cp = new TColorPicker(pickers);
    cp->resize(80, 24);
    cp->SetCaption("Border");
    cp->SetDefaultText("Automatic");
    cp->SetCustomText("More colours...");
    cp->SetShowSystemColors(true);
    cp->SetSelectionColor(0x2E31F2);
    add("list picker, colour pickers, swatch grid, colour button", pickers);
    // The colour button at the right, so that its popup opens beside the other controls, not over them.
    pickers->resize(940, pickers->height());
    // Has to follow add(), which would put the button next in line and set the row's width from
    // its children. At 700 and 80 wide it ends at 780, inside the 940 set above.
    cp->move(700, 0);

    auto* misc = new QWidget(&window);
    auto* hint = new THintLbl(misc);
    hint->resize(220, 16);
    // The minimum holds the size even if the label resizes itself.
    hint->setMinimumSize(220, 16);
    hint->SetTitle("[미리보기]");
    hint->SetCont("Photo size 4 x 6, borderless");
    auto* combo = new TFlatComboBox(misc);
    combo->resize(140, 22);
    combo->addItems({"NanumGothic", "UnBatang"});
    combo->SetBorderColor(0x808080);
    combo->SetButtonColor(0xF0F0F0);
    auto* closed = new TColorPicker(misc); // the button as it looks with its popup closed
    closed->resize(70, 24);
    closed->SetCaption("&Fill");
    closed->SetIndicatorBorder(ibSunken);
    closed->SetSelectionColor(0x3A7E00);
    auto* none = new TColorPicker(misc);
    none->resize(45, 24);
    none->SetIndicatorBorder(ibSunken);
    none->SetSelectionColor(clNone);
    auto* panel = new TODPanel(misc);
    panel->setMinimumSize(145, 20);
    TBitmap strip;
    strip.SetPixelFormat(pf32bit);
    strip.SetSize(20, 20);
    strip.Canvas()->FillRect(Rect(0, 0, 20, 20), 0xE8D8C8);
    // Painted over the first fill, so that a narrow band of another colour is left at the strip's
    // left edge.
    strip.Canvas()->FillRect(Rect(0, 0, 2, 20), 0xCA643F);
    panel->SetBackBmpClip(strip);
    panel->SetBackBmpUse(true);
    add("hint label, flat combo box, closed colour buttons, owner-draw panel", misc);

    auto* cursors = new QWidget(&window);
    for (int n : {100, 104, 105, 107, 112, 113, 116, 118, 119, 127, 129, 130, 132, 141, 169}) {
        auto* l = new QLabel(cursors);
        l->setPixmap(Cur_Get(n).pixmap());
        l->setStyleSheet("background: #9AB");
        // Without a size of its own a label would still have Qt's default of 100 x 30 when add()
        // reads it. Fifteen labels at 32 plus 12 make a row 660 wide.
        l->resize(32, 32);
    }
    add("cursors", cursors);

    TBitmap photo;
    photo.SetPixelFormat(pf32bit);
    photo.SetSize(240, 90);
    photo.Canvas()->FillRect(Rect(0, 0, 240, 90), 0x806040);
    TMeta_Block meta;
    Meta_Default(meta);
    meta.Captions[0].Lines[0].Set("Jeju 2026");
    meta.Captions[0].Lines[1].Set("family trip");
    meta.Captions[0].X = 60;
    meta.Captions[0].Y = 100;
    meta.Captions[0].Size = 150;
    Meta_Draw(photo.Canvas(), Rect(0, 0, 240, 90), meta);
    auto* meta_label = new QLabel(&window);
    meta_label->setPixmap(QPixmap::fromImage(photo.Image()));
    add("meta-tag captions on a photo", meta_label);
    // add() counted the label's earlier height, which does no harm because no row follows this
    // one.
    meta_label->resize(photo.Width(), photo.Height());

    window.show();
    // Runs only once the event loop does, after the window has been shown.
    QTimer::singleShot(300, [&] {
        // States that need input: a held knob of the second slider, a hovered picker face, the open popup.
        const int cx = TraceBar_Ctl_X(70, 0, 100, 30, 165);
        // No release follows, so the slider is still held when the screenshot is taken.
        send(held, QEvent::MouseButtonPress, {cx, 10}, Qt::LeftButton, Qt::LeftButton);
        send(list, QEvent::MouseMove, {5, 5}, Qt::NoButton, Qt::NoButton);
        cp->Set_Dropped_Down(true);
        // A full click on the popup's custom area, press and then release, which needs the popup
        // opened by the line before.
        send(cp->Popup(), QEvent::MouseButtonPress, cp->Popup()->Custom_Rect().center(), Qt::LeftButton,
             Qt::LeftButton);
        send(cp->Popup(), QEvent::MouseButtonRelease, cp->Popup()->Custom_Rect().center(), Qt::NoButton,
             Qt::LeftButton);
        cp->Popup()->Set_Hovered(42);
        // update() only queues a repaint; the 900 ms until the screenshot leave the event loop
        // time to paint it.
        cp->Popup()->update();
    });
    QTimer::singleShot(1200, [&] {
        // Window 0 stands for the whole screen; grabbing the gallery widget would render only its
        // own children.
        const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
        // The file's suffix selects the image format; an unknown suffix or a path that cannot be
        // written gives false, and so exit code 1.
        const bool ok = screen.save(out);
        QApplication::exit(ok ? 0 : 1);
    });
    return app.exec();
}
