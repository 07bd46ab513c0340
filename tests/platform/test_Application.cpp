// The message pump: what runs when a control pumps, and the hold a control takes while it paints.
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include "Application.h"

namespace {

// Pumps from inside its own paint, as controls do whose change events render thumbnails; records whether
// an event queued before the pump ran during the paint.
class TPumpingWidget : public QWidget
{
public:
    bool Hold = false;
    int Paints = 0;
    bool Ran_Inside = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        ++Paints;
        std::unique_ptr<TPumpHold> hold;
        if (Hold)
            hold = std::make_unique<TPumpHold>();
        bool ran = false;
        QTimer::singleShot(0, this, [&ran] { ran = true; });
        Application_ProcessMessages();
        Ran_Inside = ran;
        // The queued call must not outlive the paint's stack frame.
        QCoreApplication::removePostedEvents(this);
    }
};

TEST(MessagePump, APaintThatHoldsThePumpRunsNothingQueuedUntilItEnds)
{
    for (bool hold : {false, true}) {
        TPumpingWidget w;
        w.Hold = hold;
        w.resize(50, 50);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        w.repaint();
        ASSERT_GT(w.Paints, 0);
        EXPECT_EQ(w.Ran_Inside, !hold) << (hold ? "held" : "free");
    }
    // Outside any hold the pump runs what is queued.
    bool ran = false;
    QTimer::singleShot(0, [&ran] { ran = true; });
    Application_ProcessMessages();
    EXPECT_TRUE(ran);
}

TEST(MessagePump, HoldsNestAndEndWithTheirScope)
{
    bool ran = false;
    {
        TPumpHold outer;
        {
            TPumpHold inner;
        }
        QTimer::singleShot(0, [&ran] { ran = true; });
        Application_ProcessMessages();
        EXPECT_FALSE(ran) << "the outer hold still stands";
    }
    Application_ProcessMessages();
    EXPECT_TRUE(ran);
}

} // namespace
