// The program's start-up of the document model: the environment record reset at once, the documents only
// once begun or waited for, gone with the starter.
#include "Shell_Model.h"

#include "Graphics.h"
#include "VCL_DivIvivad_Base.h"
#include "VCL_DivIvivad_Base_Param.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

TEST(ShellModel, TheDocumentsWaitUntilAskedForAndEndWithTheProgram)
{
    Doc_Model_End(); // the program starts without documents; other tests may have left theirs
    ASSERT_EQ(Doc_Current, nullptr);
    System_Env.Shop_ID = 77; // left over from nothing: the model's start resets the record
    {
        TShell_Model model;
        EXPECT_EQ(System_Env.Shop_ID, 0);
        // What the system start writes into the record stays: the documents' start does not reset it.
        System_Env.Shop_ID = 5;
        // Long enough for a start begun unasked to have ended (it takes a tenth of a second here).
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(Doc_Current, nullptr) << "the documents were written out before anything asked for them";
        model.Start();
        model.Start();
        ASSERT_TRUE(model.Wait());
        ASSERT_NE(Doc_Current, nullptr);
        ASSERT_NE(Tpl_Doc, nullptr);
        EXPECT_EQ(System_Env.Shop_ID, 5);
        EXPECT_EQ(Doc_Current->Info.PageCount, 1);
        EXPECT_EQ(Doc_Current->Pages[99].Name.Get(), "NoName") << "every page slot has its defaults";
        EXPECT_TRUE(model.Wait()) << "waiting twice is harmless";
    }
    EXPECT_EQ(Doc_Current, nullptr);
    {
        TShell_Model never_asked; // a program that ends before its log-in page has loaded
    }
    EXPECT_EQ(Doc_Current, nullptr);
}

// The documents are written on a worker while the interface thread goes on: it makes pages of its own with
// the defaults and pictures in the handle table, and a caller that needs the model at once waits for the
// worker's start instead of making a second set of documents beside it.
TEST(ShellModel, TheInterfaceThreadWorksBesideTheDocumentsStart)
{
    Doc_Model_End();
    ASSERT_EQ(Doc_Current, nullptr);
    {
        TShell_Model model;
        model.Start();
        TPxPage* own = Page_Alloc();
        ASSERT_NE(own, nullptr);
        Page_Init(*own, true);
        for (int i = 0; i < 50; ++i) {
            auto* b = new TBitmap;
            TPxBmpHandle h = Bmp_Handle_New(b);
            EXPECT_EQ(Bmp_Handle_Get(h), b);
            Bmp_Handle_Free(h);
        }
        ASSERT_TRUE(Doc_Model_Start());
        const TPxDoc* first = Doc_Current;
        ASSERT_TRUE(model.Wait());
        EXPECT_EQ(Doc_Current, first) << "one set of documents";
        EXPECT_EQ(Doc_Current->Info.PageCount, 1);
        for (int p : {0, 57, 99})
            EXPECT_EQ(std::memcmp(&Doc_Current->Pages[p], own, sizeof(TPxPage)), 0)
                << "page " << p << " is the default page";
        Page_Free(own);
    }
    EXPECT_EQ(Doc_Current, nullptr);
}
