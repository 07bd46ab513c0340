#include "Unit_cDlg_MultiRun.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

// On top: the refused copy has no window of its own, and the warning must not open behind the running copy.
TForm_cDlg_MultiRun::TForm_cDlg_MultiRun() : TForm(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(QStringLiteral("다중 실행 경고"));
    resize(422, 138);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x66, 0x66, 0x66));
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
    // The content keeps its size and stays centred when the window grows (a maximise request is granted).
    OP_Center = new QWidget(this);
    OP_Center->setFixedSize(422, 138);
    auto* lay = new QVBoxLayout(OP_Center);
    // The warning picture, drawn by the font's warning sign.
    auto* sign = new QLabel(QStringLiteral("⚠"), OP_Center);
    QFont big = sign->font();
    big.setPixelSize(24);
    sign->setFont(big);
    auto* l1 = new QLabel(QStringLiteral("편집기가 다중 실행 중입니다."), OP_Center);
    auto* l2 = new QLabel(QStringLiteral("다른 편집기를 닫으신 후, 재 실행하여 주십시요."), OP_Center);
    for (QLabel* l : {sign, l1, l2}) {
        l->setAlignment(Qt::AlignCenter);
        l->setPalette(pal);
        lay->addWidget(l);
    }
    auto* ok = new QPushButton(QStringLiteral("확인"), OP_Center);
    QObject::connect(ok, &QPushButton::clicked, this, [this] { Close(); });
    lay->addWidget(ok, 0, Qt::AlignCenter);
    if (QScreen* s = QGuiApplication::primaryScreen())
        move(s->geometry().center() - QPoint(width() / 2, height() / 2));
}

void TForm_cDlg_MultiRun::resizeEvent(QResizeEvent* e)
{
    TForm::resizeEvent(e);
    OP_Center->move((width() - OP_Center->width()) / 2, (height() - OP_Center->height()) / 2);
}

void Dlg_MultiRun_Show()
{
    TForm_cDlg_MultiRun dlg;
    dlg.ShowModal();
}
