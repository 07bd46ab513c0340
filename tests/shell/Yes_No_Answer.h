// Test support for the main window's questions.
#pragma once

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

#include "Unit_cDlg_YN_Look.h"

// Answers the question that comes up next by pressing one of its buttons, for as long as the returned timer
// lives. A question that stays open after the press is closed after a while and fails the test, so a fault
// cannot leave the test waiting forever.
inline std::unique_ptr<QTimer> answer_next_question(bool yes)
{
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(50);
    auto ticks = std::make_shared<int>(0);
    QObject::connect(timer.get(), &QTimer::timeout, [yes, ticks] {
        auto* dlg = dynamic_cast<TForm_cDlg_YN*>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        if (++*ticks == 2)
            QTest::mouseClick(yes ? dlg->Btn_Yes : dlg->Btn_No, Qt::LeftButton);
        else if (*ticks > 100) {
            ADD_FAILURE() << "the question stayed open after the press";
            dlg->Close();
        }
    });
    timer->start();
    return timer;
}
