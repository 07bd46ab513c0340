#include "Unit_cDlg_WebBrowser.h"

#include <QTimer>
#include <QVBoxLayout>

TForm_Web::TForm_Web(QWidget* owner) : TForm(owner, Qt::Dialog)
{
    setWindowTitle(QStringLiteral("도움말"));
    resize(852, 586);
    FitWorkArea = true;
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    Web = new TWebView(this);
    lay->addWidget(Web);
    // The browser exists only after its first paint and ignores an address given before it; the address
    // goes out from the event loop once the window has been shown and painted.
    OnShowFirst = [this] {
        QTimer::singleShot(0, this, [this] {
            m_opened = true;
            Web->Navigate(Address);
        });
    };
    if (owner) {
        QWidget* top = owner->window();
        move(top->geometry().center() - QPoint(width() / 2, height() / 2));
    }
}
