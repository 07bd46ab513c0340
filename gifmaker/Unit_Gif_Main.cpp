/*
 * Builds the GIF window and connects its list and spin boxes to Gif_Make. The list widget is the
 * only store of the photos: its row order is the frame order, and each item carries its full path.
 * Photos and Job read the controls afresh on each call, and Make runs the job and hands the
 * outcome to OnResult. The file dialogs and message boxes sit behind replaceable callbacks. Code
 * that changes the number of rows calls Update_Buttons itself, while selection changes reach it
 * through a signal.
 */
#include "Unit_Gif_Main.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

const char* const Photo_Filter = "사진 (*.jpg *.jpeg *.png *.bmp *.gif *.tif *.tiff *.webp *.heic *.heif)";

} // namespace

TForm_Gif::TForm_Gif(QWidget* Parent) : QWidget(Parent)
{
    setWindowTitle(QStringLiteral("움직이는 GIF 만들기"));
    resize(420, 480);
    m_list = new QListWidget(this);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* add = new QPushButton(QStringLiteral("사진 추가..."), this);
    m_remove = new QPushButton(QStringLiteral("빼기"), this);
    m_up = new QPushButton(QStringLiteral("위로"), this);
    m_down = new QPushButton(QStringLiteral("아래로"), this);
    m_delay = new QSpinBox(this);
    // The lowest value, 10 ms, is one hundredth of a second, the shortest delay Gif_Make writes.
    m_delay->setRange(10, 10000);
    m_delay->setSingleStep(50);
    m_delay->setValue(500);
    m_delay->setSuffix(QStringLiteral(" ms"));
    m_side = new QSpinBox(this);
    // The same limits Gif_Make clamps to, so the size shown here is the one it works with.
    m_side->setRange(Gif_Min_Side, Gif_Max_Side);
    m_side->setSingleStep(40);
    m_side->setValue(640);
    m_side->setSuffix(QStringLiteral(" px"));
    m_make = new QPushButton(QStringLiteral("GIF 만들기..."), this);
    auto* close = new QPushButton(QStringLiteral("닫기"), this);

    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {add, m_remove, m_up, m_down})
        buttons->addWidget(b);
    buttons->addStretch();
    auto* top = new QHBoxLayout;
    top->addWidget(m_list, 1);
    top->addLayout(buttons);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("프레임 간격"), m_delay);
    form->addRow(QStringLiteral("긴 변 크기"), m_side);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(m_make);
    bottom->addWidget(close);
    // Given the window as parent, this layout becomes the window's own and takes over the nested
    // layouts added to it.
    auto* all = new QVBoxLayout(this);
    all->addLayout(top, 1);
    all->addLayout(form);
    all->addLayout(bottom);

    // The button handlers below look these callbacks up at click time, so one replaced after
    // construction takes effect at once.
    OnPickPhotos = [this] {
        std::vector<String> files;
        for (const QString& f : QFileDialog::getOpenFileNames(this, QStringLiteral("사진 추가"), QString(),
                                                              QString::fromUtf8(Photo_Filter)))
            files.push_back(f.toStdString());
        return files;
    };
    OnPickTarget = [this] {
        return QFileDialog::getSaveFileName(this, QStringLiteral("GIF 저장"), QStringLiteral("animation.gif"),
                                            QStringLiteral("GIF (*.gif)"))
            .toStdString();
    };
    OnResult = [this](bool ok, const String& text) {
        if (ok)
            QMessageBox::information(this, QStringLiteral("정보"), QString::fromStdString(text));
        else
            QMessageBox::warning(this, QStringLiteral("오류"), QString::fromStdString(text));
    };

    connect(add, &QPushButton::clicked, this, [this] { Photos_Add(OnPickPhotos()); });
    connect(m_remove, &QPushButton::clicked, this, [this] { Remove_Selected(); });
    connect(m_up, &QPushButton::clicked, this, [this] { Move_Selected(-1); });
    connect(m_down, &QPushButton::clicked, this, [this] { Move_Selected(1); });
    connect(m_make, &QPushButton::clicked, this, [this] {
        String target = OnPickTarget();
        // A cancelled dialog gives an empty name, and nothing is written.
        if (target.empty())
            return;
        // "trip" becomes "trip.gif", while "trip.GIF" stays as it is because case is ignored.
        if (!QString::fromStdString(target).endsWith(QLatin1String(".gif"), Qt::CaseInsensitive))
            target += ".gif";
        Make(target);
    });
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] { Update_Buttons(); });
    Update_Buttons();
}

void TForm_Gif::Photos_Add(const std::vector<String>& Files)
{
    for (const String& f : Files) {
        // Stops at the limit Gif_Make accepts: with 498 photos listed and five more given, the
        // first two are added and the other three dropped. A path given twice is listed twice and
        // makes two frames.
        if (m_list->count() >= Gif_Max_Frames)
            break;
        // Passing the list to the constructor appends the item and makes the list its owner. The
        // row shows only the file name; the path kept under UserRole is what Photos returns.
        auto* item = new QListWidgetItem(QFileInfo(QString::fromStdString(f)).fileName(), m_list);
        item->setData(Qt::UserRole, QString::fromStdString(f));
        item->setToolTip(QString::fromStdString(f));
    }
    Update_Buttons();
}

std::vector<String> TForm_Gif::Photos() const
{
    std::vector<String> files;
    for (int i = 0; i < m_list->count(); ++i)
        files.push_back(m_list->item(i)->data(Qt::UserRole).toString().toStdString());
    return files;
}

TGifJob TForm_Gif::Job(const String& OutFile) const
{
    TGifJob job;
    job.Files = Photos();
    job.DelayMs = m_delay->value();
    job.MaxSide = m_side->value();
    job.OutFile = OutFile;
    return job;
}

// Runs on the calling thread, so the window does not respond until Gif_Make returns. The cursor is
// restored before OnResult, which may open a message box.
bool TForm_Gif::Make(const String& OutFile)
{
    setCursor(Qt::WaitCursor);
    String error;
    const bool ok = Gif_Make(Job(OutFile), error);
    unsetCursor();
    if (OnResult)
        OnResult(ok, ok ? "GIF 파일을 만들었습니다.\n" + OutFile : error);
    return ok;
}

void TForm_Gif::Remove_Selected()
{
    // selectedItems returns a separate list of pointers, so deleting is possible during the loop;
    // a deleted item takes itself out of the widget.
    for (QListWidgetItem* item : m_list->selectedItems())
        delete item;
    Update_Buttons();
}

// Moves the current row alone, even when several are selected. A step past either end does
// nothing: row 0 with By -1 gives -1 and returns.
void TForm_Gif::Move_Selected(int By)
{
    const int row = m_list->currentRow();
    const int to = row + By;
    if (row < 0 || to < 0 || to >= m_list->count())
        return;
    // takeItem hands the item to the caller and insertItem gives it back to the list, so nothing
    // may return between the two.
    QListWidgetItem* item = m_list->takeItem(row);
    m_list->insertItem(to, item);
    // Selects the photo again at its new place, so repeated clicks keep moving the same one.
    m_list->setCurrentRow(to);
}

// The move buttons stay enabled at both ends of the list, where Move_Selected's range check stops
// the step.
void TForm_Gif::Update_Buttons()
{
    const bool sel = !m_list->selectedItems().isEmpty();
    m_remove->setEnabled(sel);
    m_up->setEnabled(sel);
    m_down->setEnabled(sel);
    m_make->setEnabled(m_list->count() > 0);
}
