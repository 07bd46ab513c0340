/*
 * Pins down the numbers, tables and defaults that the photo settings depend on. Enumerators and
 * provider ids are compared with fixed values, name lookups are tried up to and just past their
 * ends, and the global System_Env is filled with other values before the reset is checked.
 */
#include "VCL_DivIvivad_Base_Param.h"

#include "_xSystem_Win.h"
#include "_xTypes_Photo.h"

#include <gtest/gtest.h>

#include "Codepage.h"

#include <cstring>
#include <set>

TEST(PhotoEnums, OrdinalsAreStoredData)
{
    // The numbers themselves are stored, so an enumerator inserted in the middle would change the
    // meaning of existing data.
    EXPECT_EQ(ps04x06, 14);
    EXPECT_EQ(psUndefine, 2);
    EXPECT_EQ(s08x436, 70);
    EXPECT_EQ(psA5, 208);
    EXPECT_EQ(psCal1, 215);
    EXPECT_EQ(psYA5P, 300);
    // One byte would not do: psYA5P is already 300.
    EXPECT_EQ(sizeof(TPaper_Size), 2u);
    EXPECT_EQ(pCanvas, 3);
    EXPECT_EQ(pDnCare, 8);
    EXPECT_EQ(prsAlbumPage, 5);
    EXPECT_EQ(fsNoResize, 2);
    EXPECT_EQ(bsBorderNo, 2);
    EXPECT_EQ(dtDateOff, 1);
    EXPECT_EQ(pqBad, 2);
    EXPECT_EQ(vdHolly + 1, Vendor_Count);
    EXPECT_EQ(tsRatio, 0);
    EXPECT_EQ(tsSquare, 1);
}

TEST(PhotoEnums, CmydBytesAreSignedInOrder)
{
    static_assert(sizeof(TCMYD_Orvo) == 4);
    // The first part sits in the lowest byte, and each byte is read as signed, so 0xFF is -1 and
    // 0x80 is -128.
    const TCMYD_Orvo v = 0x80FF0105u; // C 5, M 1, Y -1, D -128
    EXPECT_EQ(CMYD_Part(v, 0), 5);
    EXPECT_EQ(CMYD_Part(v, 1), 1);
    EXPECT_EQ(CMYD_Part(v, 2), -1);
    EXPECT_EQ(CMYD_Part(v, 3), -128);
    EXPECT_EQ(CMYD_Part(0x7F000000u, 3), 127);
}

TEST(Providers, TableOrderAndCodes)
{
    // Ids 5 and 4 stand in swapped order, so a lookup must search for the id and can't use it as
    // the row index.
    const int stored[Provider_Count] = {0, 1, 2, 3, 5, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
    std::set<std::string> codes;
    for (int i = 0; i < Provider_Count; ++i) {
        EXPECT_EQ(Provider_Table[i].Provider, stored[i]);
        EXPECT_EQ(std::strlen(Provider_Table[i].Code), 2u);
        codes.insert(Provider_Table[i].Code);
    }
    // The set drops repeats, so 18 entries mean that no two providers share a code.
    EXPECT_EQ(codes.size(), 18u);
    EXPECT_EQ(App_Provider_Code(4), Utf8_To_Utf16(Provider_Table[5].Code)) << "id 4 is the sixth row";
    EXPECT_EQ(App_Provider_Code(17), u"QN");
    // The first id past the end gives an empty text, as the name lists below do.
    EXPECT_EQ(App_Provider_Code(18), u"");
}

TEST(StyleNames, EachListAndItsEnd)
{
    EXPECT_EQ(App_Style_Product_Name(0), "Photo");
    EXPECT_EQ(App_Style_Product_Name(8), "Fancy");
    EXPECT_EQ(App_Style_Product_Name(12), "Album_Design");
    EXPECT_EQ(App_Style_Product_Name(17), "Skip");
    EXPECT_EQ(App_Style_Product_Name(18), "");
    EXPECT_EQ(App_Style_Window_Name(1), "Embed");
    EXPECT_EQ(App_Style_Window_Name(2), "");
    EXPECT_EQ(App_Style_Output_Name(2), "All");
    EXPECT_EQ(App_Style_Output_Name(3), "");
    EXPECT_EQ(App_Style_Method_Name(2), "remake");
    EXPECT_EQ(App_Style_Method_Name(3), "");
}

TEST(SystemEnv, ResetWritesTheDefaults)
{
    // Every value set here differs from its default, so a field the reset skips would show.
    System_Env.Env_Provider = 17;
    System_Env.Shop_ID = 99;
    System_Env.Product_Lines.Add("::x");
    System_Env.Web.ProductWord = "Quillon";
    System_Env.Web.Flags[0] = 5;
    System_Env.Web.Web_Texts1[36] = "left over";
    System_Env_Reset();
    EXPECT_EQ(System_Env.Env_Provider, 0);
    EXPECT_EQ(System_Env.Reserved1, 25);
    EXPECT_EQ(System_Env.Started, 0);
    EXPECT_EQ(System_Env.Shop_ID, 0);
    EXPECT_EQ(System_Env.Product_Lines.Count(), 0);
    EXPECT_EQ(System_Env.Second_List.Count(), 0);
    EXPECT_EQ(System_Env.Web.Style_Product, 8);
    EXPECT_EQ(System_Env.Web.Style_Window, 1);
    EXPECT_EQ(System_Env.Web.Style_Output, 0);
    EXPECT_EQ(System_Env.Web.Style_Method, 0);
    const uint8_t flags[8] = {0, 1, 0, 0, 0, 0, 0, 0};
    // All eight flags are compared at once; only the second one starts as 1.
    EXPECT_EQ(std::memcmp(System_Env.Web.Flags, flags, 8), 0);
    EXPECT_EQ(System_Env.Web.ProductWord, "");
    EXPECT_EQ(System_Env.Web.Web_Texts1[36], "");
    EXPECT_EQ(System_Env.Reserved5, 1);
}
