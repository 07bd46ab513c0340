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
    setFixedSize(422, 138);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x66, 0x66, 0x66));
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
    auto* lay = new QVBoxLayout(this);
    // The warning picture, drawn by the font's warning sign.
    auto* sign = new QLabel(QStringLiteral("⚠"), this);
    QFont big = sign->font();
    big.setPixelSize(24);
    sign->setFont(big);
    auto* l1 = new QLabel(QStringLiteral("편집기가 다중 실행 중입니다."), this);
    auto* l2 = new QLabel(QStringLiteral("다른 편집기를 닫으신 후, 재 실행하여 주십시요."), this);
    for (QLabel* l : {sign, l1, l2}) {
        l->setAlignment(Qt::AlignCenter);
        l->setPalette(pal);
        lay->addWidget(l);
    }
    auto* ok = new QPushButton(QStringLiteral("확인"), this);
    QObject::connect(ok, &QPushButton::clicked, this, [this] { Close(); });
    lay->addWidget(ok, 0, Qt::AlignCenter);
    if (QScreen* s = QGuiApplication::primaryScreen())
        move(s->geometry().center() - QPoint(width() / 2, height() / 2));
}

void Dlg_MultiRun_Show()
{
    TForm_cDlg_MultiRun dlg;
    dlg.ShowModal();
}
