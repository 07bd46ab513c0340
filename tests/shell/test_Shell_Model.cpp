// The program's start-up of the document model: up (with the environment record reset) once waited for,
// gone with the starter.
#include "Shell_Model.h"

#include "VCL_DivIvivad_Base.h"
#include "VCL_DivIvivad_Base_Param.h"

#include <gtest/gtest.h>

TEST(ShellModel, TheModelIsUpBeforeTheFirstFormAndEndsWithTheProgram)
{
    ASSERT_EQ(Doc_Current, nullptr);
    System_Env.Shop_ID = 77; // left over from nothing: the model's start resets the record
    {
        TShell_Model model;
        ASSERT_TRUE(model.Wait());
        ASSERT_NE(Doc_Current, nullptr);
        ASSERT_NE(Tpl_Doc, nullptr);
        EXPECT_EQ(System_Env.Shop_ID, 0);
        EXPECT_EQ(Doc_Current->Info.PageCount, 1);
        EXPECT_EQ(Doc_Current->Pages[99].Name.Get(), "NoName") << "every page slot has its defaults";
        EXPECT_TRUE(model.Wait()) << "waiting twice is harmless";
    }
    EXPECT_EQ(Doc_Current, nullptr);
}
