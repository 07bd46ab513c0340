// The progress dialog's stop button, the thumbnail pop-up and the order confirmation.
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "MessageBox.h"
#include "Unit_cDlg_ColorPicker.h"
#include "Unit_cDlg_Order.h"
#include "Unit_cDlg_Preview.h"
#include "Unit_cDlg_Progress.h"
#include "VCL_JpegTurbo.h"

TEST(ProgressDialog, StopAsksOnlyWithATransferAttached)
{
    TForm_cDlg_Progress dlg;
    EXPECT_EQ(dlg.size(), QSize(450, 144));
    // The dialog is never shown here, so isVisible would be false for every child; isVisibleTo
    // tells whether the button would appear once its dialog does.
    EXPECT_FALSE(dlg.Btn_Stop->isVisibleTo(&dlg));
    EXPECT_EQ(dlg.ProgOSX->MaxValue(), 100);
    dlg.Progress_Text(QStringLiteral("디자인 로딩 중"), QStringLiteral("10%"));
    EXPECT_EQ(dlg.Lbl_Progress->text(), QStringLiteral("디자인 로딩 중"));

    std::vector<TMsgBoxCall> asked;
    // The hook is a global and this lambda holds a reference to the local list, so it has to be
    // reset before the test ends.
    Msg_Box_Answer = [&](const TMsgBoxCall& c) {
        asked.push_back(c);
        return IDNO;
    };
    dlg.Btn_StopBtnClick();
    EXPECT_TRUE(asked.empty());
    // Any non-null transfer: the answer No must leave it untouched, so it is never dereferenced.
    dlg.Http = reinterpret_cast<THTTP*>(&dlg);
    dlg.Btn_StopBtnClick();
    dlg.Http = nullptr;
    Msg_Box_Answer = nullptr;
    // An ASSERT, because the checks below index asked[0] and must not run on an empty list.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Caption, u"정보");
    EXPECT_EQ(asked[0].Text, u"상품 불러오기를 취소하시겠습니까?");
    // The low four bits of the flags hold the button set; icon and default-button bits lie above
    // them and are masked off.
    EXPECT_EQ(asked[0].Flags & 0x0F, MB_YESNO);
}

TEST(ThumbnailPopup, LoadsFramesAndKeepsAboveTheTaskbar)
{
    QTemporaryDir dir;
    const String jpg = dir.filePath("photo.jpg").toStdString();
    TBitmap src;
    src.SetPixelFormat(pf32bit);
    src.SetSize(600, 400);
    src.Image().fill(QColor(40, 160, 220));
    ASSERT_TRUE(Jpg_Save(&src, jpg, 95));

    TForm_cDlg_Preview pop;
    EXPECT_FALSE(pop.Thumb_Load(dir.filePath("missing.jpg").toStdString()));
    ASSERT_TRUE(pop.Thumb_Load(jpg));
    // The source of 600 x 400 is halved, which keeps its 3:2 shape.
    EXPECT_EQ(pop.Thumb().Width(), 300);
    EXPECT_EQ(pop.Thumb().Height(), 200);
    // The middle of the left edge and the bottom-right corner are opaque black, while the centre
    // is not: a dark border around the picture.
    EXPECT_EQ(pop.Thumb().Image().pixel(0, 100), 0xFF000000u);
    EXPECT_EQ(pop.Thumb().Image().pixel(299, 199), 0xFF000000u);
    EXPECT_NE(pop.Thumb().Image().pixel(150, 100), 0xFF000000u);

    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // QRect::bottom() is top + height - 1, so adding 1 gives the first row below the usable area.
    const int bottom = screen->availableGeometry().bottom() + 1;
    pop.Show_At(QPoint(30, 100), jpg);
    EXPECT_TRUE(pop.isVisible());
    // The pop-up opens 20 pixels above the given point and is two pixels larger each way than the
    // 300 x 200 thumbnail.
    EXPECT_EQ(pop.geometry(), QRect(30, 80, 302, 202));
    // Placed 20 above this point, a height of 202 would end 172 pixels below the usable area, so
    // the pop-up is moved up until it ends exactly there.
    pop.Show_At(QPoint(30, bottom - 10), jpg);
    EXPECT_EQ(pop.geometry().bottom() + 1, bottom);

    // A missing file leaves the pop-up as it was; a click on the picture hides it.
    pop.Show_At(QPoint(200, 200), dir.filePath("missing.jpg").toStdString());
    EXPECT_EQ(pop.geometry().bottom() + 1, bottom);
    QTest::mouseClick(pop.Img_Thumb, Qt::LeftButton);
    EXPECT_FALSE(pop.isVisible());
}

TEST(OrderConfirmation, YesIsZeroAndEveryOtherCloseIsNo)
{
    auto ask = [](auto act) {
        // Dlg_Order_Ask returns only after the dialog closes, so the action is queued beforehand
        // and runs from the dialog's own event loop.
        QTimer::singleShot(50, [act] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = dynamic_cast<TForm_cDlg_Order*>(w); d && d->isVisible())
                    act(*d);
        });
        return Dlg_Order_Ask(QStringLiteral("주문"), QStringLiteral("확인"),
                             QStringLiteral("주문하시겠습니까?"));
    };
    EXPECT_EQ(ask([](TForm_cDlg_Order& d) { QTest::mouseClick(d.Btn_Yes, Qt::LeftButton); }), 0);
    EXPECT_EQ(ask([](TForm_cDlg_Order& d) { QTest::mouseClick(d.Btn_No, Qt::LeftButton); }), 1);
    // Closing without either button must give the same answer as No.
    EXPECT_EQ(ask([](TForm_cDlg_Order& d) { d.Close(); }), 1);

    TForm_cDlg_Order d(QStringLiteral("첫 줄"), QStringLiteral("둘째 줄"), QStringLiteral("내용"));
    EXPECT_EQ(d.size(), QSize(400, 280));
    EXPECT_EQ(d.Memo_Title->toPlainText(), QStringLiteral("첫 줄\n둘째 줄"));
    // The dark title band carries the caption in light letters, not an empty bar.
    const QImage shot = d.grab().toImage();
    // Counts light pixels in the top-left part of the band, inside a two-pixel margin that keeps
    // the border out of the count.
    int light = 0;
    for (int y = 2; y < 28; ++y)
        for (int x = 2; x < 200; ++x)
            light += qGray(shot.pixel(x, y)) > 160;
    EXPECT_GT(light, 30) << "the title band shows no caption";
    EXPECT_FALSE(d.windowTitle().isEmpty());
}

// The ink of every line of the title and of the message sits in the middle of its memo.
TEST(OrderConfirmation, TitleAndMessageAreCentred)
{
    TForm_cDlg_Order d(QStringLiteral("주문"), QStringLiteral("확인하시겠습니까"), QStringLiteral("내용"));
    d.show();
    for (QWidget* memo : {static_cast<QWidget*>(d.Memo_Title), static_cast<QWidget*>(d.Memo_Msg)}) {
        const QImage shot = memo->grab().toImage();
        // Both start outside the picture, so a memo without dark pixels ends with right < left and
        // fails the ASSERT below.
        int left = shot.width(), right = -1;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (qGray(shot.pixel(x, y)) < 160) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        ASSERT_GE(right, left) << memo->objectName().toStdString() << " shows its text";
        // Ink in columns 100 to 299 of a 400-pixel memo has its middle at 199.5 against 200, well
        // within the tolerance.
        EXPECT_NEAR((left + right) / 2.0, shot.width() / 2.0, 4.0) << left << ".." << right;
    }
}

// The rows a button's caption inks: its picture with the caption against the same picture without it.
std::pair<int, int> caption_rows(TBtn* b)
{
    const QString text = b->AB_Text_Str();
    const QImage with = b->grab().toImage();
    // Only the caption differs between the two grabs, so the button's border and shading drop out
    // of the comparison. The text is put back afterwards.
    b->SetAB_Text_Str(QString());
    const QImage without = b->grab().toImage();
    b->SetAB_Text_Str(text);
    int top = with.height(), bottom = -1;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x)
            if (with.pixel(x, y) != without.pixel(x, y)) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    // Without any differing pixel this is {height, -1}, which callers recognise by bottom < top.
    return {top, bottom};
}

TEST(DialogButtons, CaptionsSitInTheMiddleOfTheirButtons)
{
    TForm_cDlg_ColorPicker picker;
    TForm_cDlg_Progress progress;
    for (TBtn* b : {picker.Btn_Ok, picker.Btn_Close, progress.Btn_Stop}) {
        const auto [top, bottom] = caption_rows(b);
        ASSERT_GE(bottom, top) << b->AB_Text_Str().toStdString() << " shows its caption";
        // Rows count from zero, so the middle of a 30-pixel button is 14.5; a caption on rows 9 to
        // 20 matches it exactly.
        EXPECT_NEAR((top + bottom) / 2.0, (b->height() - 1) / 2.0, 3.0)
            << b->AB_Text_Str().toStdString() << ": rows " << top << ".." << bottom << " of " << b->height();
    }
}
