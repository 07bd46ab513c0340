// The hint label: where the plain text starts, clipping at the label's edge, and setters that repaint
// only on a change.
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include "VCL_HintLbl.h"
#include "Widget_Test_Support.h"

namespace {

struct PaintCounter : QObject
{
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

QRect ink(const QImage& img, QRgb back)
{
    QRect r;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != back)
                r |= QRect(x, y, 1, 1);
    return r;
}

TEST(HintLbl, PlainTextStartsAfterTheTitleAndThreeBlanksAndIsClipped)
{
    QWidget parent;
    parent.setStyleSheet("background: white");
    THintLbl* l = new THintLbl(&parent);
    l->setAutoFillBackground(true);
    l->SetFontName("DejaVu Sans");
    l->SetTitle("[Preview] with a long title of many words");
    l->resize(120, 20);
    EXPECT_GT(l->Cont_X(), 200); // whatever the label's width
    l->SetTitle("T");
    l->SetCont("content");
    l->resize(400, 20);
    const int cx = l->Cont_X();
    QImage img = shot(*l);
    const QRgb back = img.pixel(399, 19);
    const QRect title_ink = ink(img.copy(0, 0, cx, 20), back);
    const QRect cont_ink = ink(img.copy(cx, 0, 400 - cx, 20), back);
    EXPECT_FALSE(title_ink.isEmpty());
    EXPECT_FALSE(cont_ink.isEmpty());
    EXPECT_LT(title_ink.right(), cx - 5); // the blanks stay blank
    l->resize(cx + 3, 20);
    img = shot(*l);
    EXPECT_EQ(img.width(), cx + 3); // the rest is cut at the label's edge
}

TEST(HintLbl, SameTextDoesNotRepaint)
{
    THintLbl l;
    l.show();
    PaintCounter counter;
    l.installEventFilter(&counter);
    l.SetTitle("Size");
    QApplication::processEvents();
    const int after_first = counter.paints;
    EXPECT_GE(after_first, 1);
    l.SetTitle("Size");
    l.SetCont("");
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, after_first);
}

} // namespace
