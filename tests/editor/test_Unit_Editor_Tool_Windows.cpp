// The windows behind the top menu's photo tools: which window each tool makes and how it is set up.
#include <gtest/gtest.h>

#include "Unit_Dlg_LongLeg.h"
#include "Unit_Dlg_RemoveBG.h"
#include "Unit_Dlg_Trim.h"
#include "Unit_Editor_Tool_Windows.h"

TEST(EditorToolWindows, EachToolMakesItsWindowSetUpForItsUse)
{
    // Declared first so it is destroyed last: each window goes before its parent, and a QWidget
    // still holding a child would delete it a second time.
    QWidget owner;
    auto leg = Tool_Window_Make(twLongLeg, &owner, String(), String());
    EXPECT_NE(dynamic_cast<TForm_Dlg_LongLeg*>(leg.get()), nullptr);
    EXPECT_EQ(leg->parentWidget(), &owner);

    // Thumbnail and retouch share one dialog class, so the cast alone can't tell them apart; the
    // Retouch() flag does.
    auto thumb = Tool_Window_Make(twThumbnail, &owner, String(), String());
    auto* t = dynamic_cast<TForm_Dlg_Trim*>(thumb.get());
    // ASSERT rather than EXPECT, because the next line dereferences the cast result.
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(t->Retouch());
    auto retouch = Tool_Window_Make(twRetouch, &owner, String(), String());
    auto* r = dynamic_cast<TForm_Dlg_Trim*>(retouch.get());
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->Retouch()) << "switched before it is shown";

    // Both strings must come back from the dialog exactly as passed, trailing slash included.
    auto remove = Tool_Window_Make(twRemoveBG, &owner, "/tmp/ws/Rmbg/", "http://shop.test/remover.zip");
    auto* b = dynamic_cast<TForm_Dlg_RemoveBG*>(remove.get());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Folder(), "/tmp/ws/Rmbg/");
    EXPECT_EQ(b->Package_URL(), "http://shop.test/remover.zip");
}
