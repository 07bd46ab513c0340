/*
 * Turns a chosen photo into a thumbnail crop or, after Mode_Retouch, into a filtered copy of the
 * whole picture. A preset or a typed size becomes m_ratio and the aspect of the view's crop. The
 * size fields are read again when saving, for both the picture's size and the file name. The
 * constructor fills the controls before it connects them, so the view first gets an aspect when
 * OnShowFirst runs.
 */
#include "Unit_Dlg_Trim.h"

const TTrimPreset Trim_Presets[7] = {
    {"대표이미지(1000x1000)", 1000, 1000}, {"부가1(300x300)", 300, 300},
    {"부가2(200x200)", 200, 200},          {"마켓A리스팅(580x320)", 580, 320},
    {"MALL B(960x1280)", 960, 1280},       {"마켓C리스팅(720x360)", 720, 360},
    {"TV홈쇼핑리스팅(640x320)", 640, 320},
};

// The whole item text is compared, and the size in the caption is not parsed: "MALL B(960x1280)"
// gives 960 x 1280 because its table row says so. Caption and numbers must be changed together.
QSize Trim_Preset_Size(const QString& Item)
{
    for (const TTrimPreset& p : Trim_Presets)
        if (Item == QString::fromUtf8(p.Item))
            return QSize(p.Width, p.Height);
    return QSize(300, 300);
}

// Spaces around the number are dropped, so " 640 " gives 640, while an empty field, "12a", "-5" or
// a number too large for an int gives 300.
int Trim_Size_Field(const QString& Text)
{
    bool ok = false;
    const int v = Text.trimmed().toInt(&ok, 10);
    // A side of 0 or less makes no picture; it counts as no number.
    return ok && v > 0 ? v : 300;
}

TForm_Dlg_Trim::TForm_Dlg_Trim(QWidget* owner)
    : TForm_Dlg_Photo_Tool(owner, QStringLiteral("썸네일 "),
                           QStringLiteral("썸네일 크기를 선택 후, 마우스를 이용하여, 영역 이동 ( 확대,축소 : "
                                          "마우스 휠 ) "),
                           vmTrim, 14737632)
{
    m_help_page = "/help/help13.html";
    Btn_Ok = Tool_Button(QStringLiteral("파일저장"), 0);
    Btn_Help = Tool_Button(QStringLiteral("도움말"), 1);
    Btn_Help->OnClick = [this](QObject*) { Help_Show(); };

    auto* row = new QWidget(OP_Top);
    row->setGeometry(420, 2, 370, 23);
    CB_TrimType = new QComboBox(row);
    CB_TrimType->setGeometry(0, 0, 170, 23);
    for (const TTrimPreset& p : Trim_Presets)
        CB_TrimType->addItem(QString::fromUtf8(p.Item));
    // Index 2 is the 200 x 200 preset, the same size as the two fields below and m_ratio's initial
    // value.
    CB_TrimType->setCurrentIndex(2);
    Ed_Width = new QLineEdit(QStringLiteral("200"), row);
    Ed_Width->setGeometry(176, 0, 50, 23);
    Lbl_X = new QLabel(QStringLiteral("X"), row);
    Lbl_X->setGeometry(230, 0, 12, 23);
    Ed_Height = new QLineEdit(QStringLiteral("200"), row);
    Ed_Height->setGeometry(244, 0, 50, 23);
    // The bar is 27 pixels high: the set button is drawn to the row's height rather than from the
    // taller question-button strip.
    Btn_Set = Trim_Button(row, QStringLiteral("설정"), QRect(300, 0, 64, 23), btButton, 0);
    Btn_Set->OnClick = [this](QObject*) { Btn_SetClick(); };
    QObject::connect(CB_TrimType, &QComboBox::currentIndexChanged, this, [this] { CB_TrimTypeChange(); });
    Btn_Ok->OnClick = [this](QObject*) { Btn_OkBtnClick(); };
    Menu_Build();
    OnShowFirst = [this] {
        Menu_Page_Show(0);
        CB_TrimTypeChange();
    };
}

// The size controls are hidden, not removed, because CB_TrimTypeChange still reads and fills them
// when a photo is picked. Nothing here switches back to the crop.
void TForm_Dlg_Trim::Mode_Retouch()
{
    m_retouch = true;
    setWindowTitle(QStringLiteral("보정작업"));
    Lbl_Title->setText(QStringLiteral("이미지 필터를 사용해서, 보정작업을 수행합니다."));
    Lbl_Title->setToolTip(Lbl_Title->text());
    for (QWidget* w :
         {static_cast<QWidget*>(CB_TrimType), static_cast<QWidget*>(Ed_Width),
          static_cast<QWidget*>(Ed_Height), static_cast<QWidget*>(Lbl_X), static_cast<QWidget*>(Btn_Set)})
        w->hide();
    View->Set_Trim_Edit(false);
    m_help_page = "/help/help12.html";
}

void TForm_Dlg_Trim::CB_TrimTypeChange()
{
    const QSize size = Trim_Preset_Size(CB_TrimType->currentText());
    Ed_Width->setText(QString::number(size.width()));
    Ed_Height->setText(QString::number(size.height()));
    // Remembered because Image_Rotate needs the aspect again after each turn.
    m_ratio = size;
    View->Set_Trim_Ratio(size.width(), size.height());
    View->setFocus();
}

// The fields keep what was typed: with "abc" as the width, the crop takes 300 while the field
// still shows "abc".
void TForm_Dlg_Trim::Btn_SetClick()
{
    m_ratio = QSize(Trim_Size_Field(Ed_Width->text()), Trim_Size_Field(Ed_Height->text()));
    View->Set_Trim_Ratio(m_ratio.width(), m_ratio.height());
}

bool TForm_Dlg_Trim::Photo_Selected(const String& FileName)
{
    if (!TForm_Dlg_Photo_Tool::Photo_Selected(FileName))
        return false;
    const TPoint size = View->Get_Image_Size();
    Memo_Status->appendPlainText(QStringLiteral("이미지 크기: %1,%2").arg(size.X).arg(size.Y));
    View->Set_Trim_Ratio(size.X, size.Y);
    Ed_Width->setText(QString::number(size.X));
    Ed_Height->setText(QString::number(size.Y));
    // The preset wins over the photo's own size.
    CB_TrimTypeChange();
    Menu_Page_Show(1);
    return true;
}

String TForm_Dlg_Trim::Btn_OkBtnClick()
{
    // An empty name tells the caller that nothing was written.
    if (!View->Has_Image() || m_photo.empty())
        return String();
    // Taken from the fields, as Result_Target does for the name, so the saved size and the size in
    // the name agree.
    const TPoint size = Point(Trim_Size_Field(Ed_Width->text()), Trim_Size_Field(Ed_Height->text()));
    if (m_retouch)
        return Result_Save(Result_Target(), [this](const String& temp) { return View_Save_With_Exif(temp); });
    return Result_Save(Result_Target(),
                       [this, size](const String& temp) { return View->Save_Trim(temp, size); });
}

String TForm_Dlg_Trim::Result_Target() const
{
    if (m_photo.empty())
        return String();
    if (m_retouch)
        return Tool_Result_Name(m_photo, "Retouch.jpg");
    return Tool_Result_Name(
        m_photo, Tool_Trim_Ending(Trim_Size_Field(Ed_Width->text()), Trim_Size_Field(Ed_Height->text())));
}
