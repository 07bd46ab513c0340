// The page size question: Yes, No and closing, and which typed sizes reach the caller.
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

#include "Unit_Dlg_Page_Size.h"

namespace {

// Runs the question with the fields pre-filled and acts on it once it is shown.
bool ask(int& w, int& h, std::function<void(TForm_Dlg_Page_Size&)> act)
{
    QTimer::singleShot(50, [act] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* d = dynamic_cast<TForm_Dlg_Page_Size*>(top); d && d->isVisible())
                act(*d);
    });
    return Dlg_Page_Size_Ask(nullptr, w, h);
}

} // namespace

TEST(PageSizeDialog, LooksAsDesignedAndStartsAtNo)
{
    TForm_Dlg_Page_Size d;
    EXPECT_EQ(d.size(), QSize(400, 207));
    EXPECT_EQ(d.Ed_Width->text(), QStringLiteral("1000"));
    EXPECT_EQ(d.Ed_Height->text(), QStringLiteral("2000"));
    EXPECT_EQ(d.Ed_Width->maxLength(), 4);
    EXPECT_EQ(d.Ed_Height->maxLength(), 4);
    EXPECT_FALSE(d.Ed_Width->hasFrame());
    EXPECT_EQ(d.Result_Get(), 1);
    EXPECT_TRUE(d.windowFlags() & Qt::FramelessWindowHint);
}

TEST(PageSizeDialog, OnlyYesWithPositiveNumbersChangesTheSize)
{
    int w = 1200, h = 800;
    // Closing without a button and No leave both sides alone, even with new text typed.
    EXPECT_FALSE(ask(w, h, [](TForm_Dlg_Page_Size& d) {
        d.Ed_Width->setText("500");
        d.Close();
    }));
    EXPECT_FALSE(ask(w, h, [](TForm_Dlg_Page_Size& d) {
        d.Ed_Width->setText("500");
        QTest::mouseClick(d.Btn_No, Qt::LeftButton);
    }));
    EXPECT_EQ(w, 1200);
    EXPECT_EQ(h, 800);

    // The dialog shows the caller's size; Yes takes what was typed, field by field.
    QString shown_w, shown_h;
    EXPECT_TRUE(ask(w, h, [&](TForm_Dlg_Page_Size& d) {
        shown_w = d.Ed_Width->text();
        shown_h = d.Ed_Height->text();
        d.Ed_Width->setText("abc");
        QTest::keyClicks(d.Ed_Height, "12345"); // a fifth digit is refused by the field
        QTest::mouseClick(d.Btn_Yes, Qt::LeftButton);
    }));
    EXPECT_EQ(shown_w, QStringLiteral("1200"));
    EXPECT_EQ(shown_h, QStringLiteral("800"));
    EXPECT_EQ(w, 1200);
    EXPECT_EQ(h, 8001); // "800" and one more digit fill the four places
}

TEST(PageSizeDialog, FieldTextsThatAreNoPositiveSideKeepThePrevious)
{
    const struct
    {
        const char* text;
        int expected;
    } cases[] = {
        {"640", 640},  {" 72 ", 72}, {"0", 300},    {"-5", 300},    {"", 300},
        {"12.5", 300}, {"1e3", 300}, {"0x20", 300}, {"9999", 9999},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Page_Size_Field(QString::fromUtf8(c.text), 300), c.expected) << c.text;
}
