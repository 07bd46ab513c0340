/*
 * Asks for a page size in a Yes/No dialog with two number fields. Dlg_Page_Size_Ask fills the
 * fields, waits for the modal dialog to close and, on Yes, passes each text through
 * Page_Size_Field, so a bad entry leaves that side unchanged.
 */
#include "Unit_Dlg_Page_Size.h"

#include <QFont>

namespace {

QLineEdit* size_field(QWidget* parent, const QRect& r, const QString& text)
{
    auto* e = new QLineEdit(parent);
    e->setGeometry(r);
    e->setFrame(false);
    e->setMaxLength(4);
    e->setAlignment(Qt::AlignCenter);
    QFont f(QStringLiteral("Noto Sans CJK KR"));
    f.setPixelSize(15);
    f.setBold(true);
    e->setFont(f);
    QPalette pal = e->palette();
    pal.setColor(QPalette::Base, QColor(0xF2, 0xF2, 0xF2));
    pal.setColor(QPalette::Text, QColor(0x36, 0x36, 0x36));
    e->setPalette(pal);
    e->setText(text);
    return e;
}

} // namespace

TForm_Dlg_Page_Size::TForm_Dlg_Page_Size(QWidget* owner) : TForm_cDlg_YN(owner, QString())
{
    setWindowTitle(QStringLiteral("페이지 크기"));
    // Placeholder sizes; Dlg_Page_Size_Ask overwrites both before the dialog is shown.
    Ed_Width = size_field(this, QRect(110, 80, 70, 26), QStringLiteral("1000"));
    Ed_Height = size_field(this, QRect(220, 80, 70, 26), QStringLiteral("2000"));
    Result_Reset();
}

int Page_Size_Field(const QString& Text, int Previous)
{
    bool ok = false;
    const int v = Text.trimmed().toInt(&ok, 10);
    // " 850 " gives 850, while "", "0", "-5", "12a" and a number too big for int give Previous.
    return ok && v > 0 ? v : Previous;
}

bool Dlg_Page_Size_Ask(QWidget* owner, int& Width, int& Height)
{
    TForm_Dlg_Page_Size dlg(owner);
    dlg.Ed_Width->setText(QString::number(Width));
    dlg.Ed_Height->setText(QString::number(Height));
    dlg.ShowModal();
    // A result of 0 means Yes; with anything else the caller's Width and Height stay untouched.
    if (dlg.Result_Get() != 0)
        return false;
    Height = Page_Size_Field(dlg.Ed_Height->text(), Height);
    Width = Page_Size_Field(dlg.Ed_Width->text(), Width);
    return true;
}
