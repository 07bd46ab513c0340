// Fixtures of the editor form's tests: the model started in Korean with message boxes answered, the form
// made at 1200 x 900 without its sounds beside the dialogs the main window shares, its working folders under
// the test's temporary folder, and blank pages of 6 x 4 inches to build designs on.
#pragma once

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "MessageBox.h"
#include "Unit_Editor.h"
#include "Unit_cDlg_ColorPicker.h"
#include "Unit_cDlg_Preview.h"
#include "Unit_cDlg_Progress.h"
#include "VCL_Lang.h"

namespace editortest {

// Every message box answered OK.
inline int answer_ok(const TMsgBoxCall&)
{
    return IDOK;
}

// The answers of answer_modal still waiting for their window; the fixture's tear-down fails each one.
struct PendingModal
{
    QPointer<QTimer> Timer;
    const char* Missing;
    std::shared_ptr<bool> Done;
};
inline std::vector<PendingModal>& pending_modals()
{
    static std::vector<PendingModal> pending;
    return pending;
}

// Fails every answer whose window never came, now rather than from the event loop after the test has ended,
// and stops its polling so that it cannot answer a later test's window.
inline void expect_modals_answered()
{
    for (PendingModal& p : pending_modals()) {
        if (*p.Done)
            continue;
        if (p.Timer) {
            p.Timer->stop();
            delete p.Timer.data();
        }
        ADD_FAILURE() << p.Missing;
    }
    pending_modals().clear();
}

// Runs Act on the next modal window of kind T once it is up, from the event loop, or fails with Missing. It
// polls: building the window can outlast any fixed delay on a loaded machine, and a window never answered
// would hang the test. The call that opens the window returns only once it is closed, so an answer still
// waiting at the fixture's tear-down means the window never opened: EditorTest fails it there.
template <class T>
void answer_modal(std::function<void(T*)> Act, const char* Missing = "no modal window of the expected kind")
{
    auto* timer = new QTimer;
    auto ticks = std::make_shared<int>(0);
    auto done = std::make_shared<bool>(false);
    pending_modals().push_back({timer, Missing, done});
    QObject::connect(timer, &QTimer::timeout, [timer, ticks, done, Act, Missing] {
        auto* w = dynamic_cast<T*>(QApplication::activeModalWidget());
        if (!w && ++*ticks < 500)
            return;
        timer->stop();
        timer->deleteLater();
        *done = true;
        if (w)
            Act(w);
        else
            ADD_FAILURE() << Missing;
    });
    timer->start(20);
}

// A fixture's base: start() before anything else, then make_form(); tear-down drops the form and the
// message-box answer. A fixture with more to release does so before or after calling TearDown here.
class EditorTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        expect_modals_answered();
        ed.reset();
        Msg_Box_Answer = nullptr;
        shared_dialogs(false);
    }

    // The dialogs the main window makes once and the editor shares: made (true) or freed (false).
    static void shared_dialogs(bool Make)
    {
        delete Form_cDlg_Progress;
        delete Form_cDlg_Preview;
        delete Form_cDlg_ColorPicker;
        Form_cDlg_Progress = Make ? new TForm_cDlg_Progress : nullptr;
        Form_cDlg_Preview = Make ? new TForm_cDlg_Preview : nullptr;
        Form_cDlg_ColorPicker = Make ? new TForm_cDlg_ColorPicker : nullptr;
    }

    // The document model in Korean with message boxes given to Answer. Call under ASSERT_NO_FATAL_FAILURE.
    void start(std::function<int(const TMsgBoxCall&)> Answer = answer_ok)
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(Doc_Model_Start());
        Lang_Load(langKR);
        Msg_Box_Answer = std::move(Answer);
    }

    // The form at 1200 x 900 beside the shared dialogs, its canvas silent, shown unless told not to.
    void make_form(bool Show = true)
    {
        shared_dialogs(true);
        ed = std::make_unique<TForm_Editor>();
        ed->resize(1200, 900);
        ed->OV->SoundEffect = false;
        if (Show)
            ed->show();
    }

    // The named sub-folders made under the temporary folder, the editor's own path at its root and each
    // sub-folder that is one of its working folders set as that one ("/" ended).
    void folders(std::initializer_list<const char*> Subs)
    {
        static const struct
        {
            const char* Name;
            String TEditor_Paths::*Field;
        } known[] = {
            {"Order", &TEditor_Paths::Order}, {"Temp", &TEditor_Paths::Temp},
            {"Cart", &TEditor_Paths::Cart},   {"Layout", &TEditor_Paths::Layout},
            {"Icon", &TEditor_Paths::Icon},   {"BackGround", &TEditor_Paths::BackGround},
            {"Line", &TEditor_Paths::Line},   {"Photo", &TEditor_Paths::Photo},
        };
        const String root = dir.path().toStdString() + "/";
        ed->Paths.Editor = root;
        for (const char* sub : Subs) {
            QDir(dir.path()).mkpath(sub);
            for (const auto& k : known)
                if (String(k.Name) == sub)
                    ed->Paths.*k.Field = root + sub + "/";
        }
    }

    String path(const char* Name) const { return dir.filePath(Name).toStdString(); }

    QTemporaryDir dir;
    std::unique_ptr<TForm_Editor> ed;
};

// A new document of n blank pages of W x H inches at 100 dpi, the first of kind First and the others of kind
// Rest; page 0 is not shown yet.
inline void blank_pages(int n, TPxPageAttr First = ppaCoverSingle, TPxPageAttr Rest = ppaPageSingle,
                        float W = 6, float H = 4)
{
    Doc_Init(*Doc_Current);
    for (int i = 0; i < n; ++i) {
        TPxPage& p = Doc_Current->Pages[i];
        Page_Init(p, true);
        p.Attr = i == 0 ? First : Rest;
        p.Size = TPxPageSize{unInch, {}, W, H, 100};
    }
    Doc_Current->Info.PageCount = n;
}

} // namespace editortest
