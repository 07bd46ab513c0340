#include "Unit_Preview.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

TForm_Preview::TForm_Preview(QWidget* owner) : TForm(owner, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(QStringLiteral("미리보기 - 창을 닫으셔야 편집기 사용이 가능합니다."));
    setWindowModality(Qt::ApplicationModal);
    FitWorkArea = true;
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    SB_Base = new QScrollArea(this);
    SB_Base->setWidgetResizable(false);
    SB_Base->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    SB_Base->verticalScrollBar()->setTracking(true);
    SB_Base->verticalScrollBar()->setSingleStep(20);
    Img_Preview = new QLabel;
    Img_Preview->resize(0, 0);
    SB_Base->setWidget(Img_Preview);
    lay->addWidget(SB_Base);
    SB_Base->viewport()->installEventFilter(this);
    Img_Preview->installEventFilter(this);
}

void TForm_Preview::Picture_Set(const TBitmap& Picture)
{
    if (Picture.Empty()) {
        Img_Preview->clear();
        Img_Preview->resize(0, 0);
        return;
    }
    Img_Preview->setPixmap(QPixmap::fromImage(Picture.Image()));
    Img_Preview->resize(Picture.Width(), Picture.Height());
}

void TForm_Preview::Place(int EditorClientWidth, const QRect& Host, int TopMenuScreenY)
{
    const int w = EditorClientWidth <= 800 ? static_cast<int>(std::nearbyint(EditorClientWidth / 2.0)) : 800;
    QRect r(Host.left() + Host.width() - w + 8, Host.top() + TopMenuScreenY, w, Host.height());
    // As high as the host it would run below the screen's work area by the top menu's height: it keeps
    // within the work area of the screen it opens on, shorter and, at the screen's edge, shifted in.
    const QScreen* screen = QGuiApplication::screenAt(Host.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        // The frame the window manager adds: the window is placed by its frame's corner, and the frame's
        // bottom must end inside the area too.
        const QMargins frame = Form_Frame(this);
        QRect area = screen->availableGeometry();
        area.setRight(area.right() - frame.left() - frame.right());
        area.setBottom(area.bottom() - frame.top() - frame.bottom());
        r.setWidth(std::min(r.width(), area.width()));
        if (r.right() > area.right())
            r.moveRight(area.right());
        if (r.left() < area.left())
            r.moveLeft(area.left());
        if (r.top() < area.top())
            r.moveTop(area.top());
        if (r.bottom() > area.bottom())
            r.setBottom(std::max(r.top(), area.bottom()));
    }
    resize(r.size());
    move(r.topLeft());
}

void TForm_Preview::keyPressEvent(QKeyEvent* e)
{
    // The window is only looked at: Escape closes it, as it closes a dialog.
    if (e->key() == Qt::Key_Escape) {
        Close();
        return;
    }
    TForm::keyPressEvent(e);
}

bool TForm_Preview::eventFilter(QObject* o, QEvent* e)
{
    // Two lines per wheel message whatever the notch size; the box's own wheel handling would scroll by
    // the desktop's setting instead.
    if (e->type() == QEvent::Wheel) {
        const auto* w = static_cast<QWheelEvent*>(e);
        const int delta = w->angleDelta().y();
        if (delta != 0) {
            QScrollBar* bar = SB_Base->verticalScrollBar();
            const auto step =
                delta < 0 ? QAbstractSlider::SliderSingleStepAdd : QAbstractSlider::SliderSingleStepSub;
            bar->triggerAction(step);
            bar->triggerAction(step);
        }
        return true;
    }
    return TForm::eventFilter(o, e);
}
