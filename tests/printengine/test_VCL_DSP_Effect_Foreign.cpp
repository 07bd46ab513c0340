// Other labs' names turned into print names, and the order-folder pass over a folder made in the test.
#include "VCL_DSP_Effect.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

namespace fs = std::filesystem;

namespace {

const String Tail = "D010X05000Y05000C00M00Y00D00";

class ForeignNames : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    String root() const { return m_dir.path().toStdString() + "/"; }
    // Creates the folders of a path below the temporary root and an empty file there.
    String touch(const String& relative)
    {
        const String p = root() + relative;
        fs::create_directories(fs::path(p).parent_path());
        std::ofstream(p) << "x";
        return p;
    }
    static String name_of(const String& path) { return fs::path(path).filename().string(); }
    String convert(int seq, const String& relative)
    {
        const String p = root() + relative;
        return m_e.Pfn_Convert_Foreign(seq, name_of(p), p);
    }
    std::set<String> files(const String& folder) const
    {
        std::set<String> s;
        for (const auto& d : fs::directory_iterator(root() + folder))
            s.insert(d.path().filename().string());
        return s;
    }

    QTemporaryDir m_dir;
    TDSP_Effect m_e;
};

TEST_F(ForeignNames, SecondSchemeByShape)
{
    EXPECT_EQ(convert(0, "o/20240101-123456789_4x6_IMY_002_7.jpg"),
              "0007_Photo04x06___IGlo_SN_BYBCFFFFFFBW003FI" + Tail +
                  "CNT0002-OrderID20240101-123456789_4x6_IMY_002_7.jpg");
    m_e.BorderWidth = 12;
    EXPECT_EQ(convert(0, "o/20240101-123456789_8x10_PUN_010_x.JPG"),
              "0001_Photo08x10___IMat_SN_BNBCFFFFFFBW012FP" + Tail +
                  "CNT0010-OrderID20240101-123456789_8x10_PUN_010_x.JPG");
    const String s13 = convert(0, "o/20240101-123456789_13x18_IMY_002_7.jpg");
    EXPECT_EQ(s13.substr(10, 8), "04x06___");
    // Not the shape, wrong option letters, or a sequence beyond four digits: the name stays.
    for (const char* n :
         {"20240101-123456789_3.5x5_IMY_002_7.jpg", "20240101-123456789_4x6_XMY_002_7.jpg",
          "20240101-123456789_4x6_IMY_002_12345.jpg", "20240101-12345678_4x6_IMY_002_7.jpg"}) {
        EXPECT_EQ(convert(0, String("o/") + n), n);
    }
    std::vector<String> t;
    ASSERT_TRUE(Pfn_Wild_Match("AB12_x.y", "cc*_c.c", t));
    EXPECT_EQ(t, (std::vector<String>{"AB12", "x", "y"}));
}

TEST_F(ForeignNames, FolderSchemeBranches)
{
    const String standard = "KOPA_order/유광/유테_4x6_이미지풀_보정안함/a_123456789012345_b_c_d_3.jpg";
    touch(standard);
    EXPECT_EQ(convert(0, "x/" + standard),
              "0000_Photo04x06___IGlo_NN_BNBCFFFFFFBW003FP" + Tail + "CNT0001-OrderIDQL123456-012345_f.jpg");
    String zero = standard;
    zero.replace(zero.size() - 5, 1, "0");
    EXPECT_EQ(convert(0, zero), name_of(zero));
    // Level 1 with a size not in the table, or no known partner above: not this scheme.
    EXPECT_EQ(convert(0, "KOPA_order/유광/유테_9x9_이미지풀_보정_x/a_123456789012345_b_c_d_3.jpg"),
              "a_123456789012345_b_c_d_3.jpg");
    EXPECT_EQ(convert(0, "other/유광/유테_4x6_이미지풀_보정안함/a_123456789012345_b_c_d_3.jpg"),
              "a_123456789012345_b_c_d_3.jpg");

    // Art images: the finish chooses the 12x18 variant.
    const std::pair<const char*, const char*> art[] = {
        {"CANVAS", "12x18c__"}, {"flex", "12x18f__"}, {"Matte", "12x18___"}};
    for (const auto& [kind, code] : art) {
        const String r =
            convert(3, String("x/KOPA_1/아트이미지_") + kind + "/12x18/a_b_c_123456789012345_2.jpg");
        ASSERT_EQ(r.size(), 107u) << kind;
        EXPECT_EQ(r.substr(10, 8), code);
        EXPECT_EQ(r.substr(0, 5), "0003_");
    }

    // ID prints take the order text from token 5, else from token 2.
    EXPECT_EQ(convert(1, "x/y/증명인화/a_123456789012345_c_d_e1234567890123_f.jpg"),
              "0001_Photo05x07___IGlo_SN_BNBCFFFFFFBW003FI" + Tail + "CNT0001-OrderIDQL123456-012345_f.jpg");
    EXPECT_EQ(convert(1, "x/y/증명인화/a_12345678901234_c_d_e1234567890123_f.jpg"),
              "a_12345678901234_c_d_e1234567890123_f.jpg");

    // Mini prints read border, size, fit and retouch from the level-1 name.
    EXPECT_EQ(convert(2, "미니인화/유광/유테_3x4_페이퍼풀_보정안함/12345_123456789012345_c_d_e_f.jpg"),
              "0002_Photo03x04___IGlo_NN_BYBCFFFFFFBW003FP" + Tail + "CNT0001-OrderIDQL012345-123456_f.jpg");
}

TEST_F(ForeignNames, CodeWordFolderAndFinishRepair)
{
    // Partner code word with its first "_" at position 18.
    const String folder = "KOPA0123456789ABC_x/";
    ASSERT_EQ(folder.find('_'), 17u);
    const String n = "a_IND_4x6_b_123456789012345_c.jpg";
    touch(folder + n);
    EXPECT_EQ(convert(4, folder + n),
              "0004_Photo04x06___IGlo_NN_BNBCFFFFFFBW003FP" + Tail + "CNT0001-OrderIDQL123456-012345_f.jpg");
    touch(folder + "0001_Photo_something.jpg");
    EXPECT_EQ(convert(4, folder + n), n);

    // The older finish word with its sequence prefix; the matte word keeps its finish.
    const String head = "0001_Photo04x06___iReflex_BNBCFFFFFFBW003FPD010X05000Y05000C00M00Y00D00CNT0001-";
    const String reflex = head + "ab.jpg", recept = "0001_Photo04x06___iRecept_" + head.substr(26) + "ab.jpg";
    ASSERT_EQ(reflex.size(), 85u);
    EXPECT_EQ(convert(0, "z/" + reflex).substr(19, 7), "Glo_SN_");
    EXPECT_EQ(convert(0, "z/" + recept).substr(19, 7), "Mat_SN_");
    const String short80 = recept.substr(0, 80);
    EXPECT_EQ(convert(0, "z/" + short80), short80);
    TEditOptions o;
    ASSERT_TRUE(m_e.Pfn_Parse(m_e.Pfn_Normalize("z/" + recept, 0), o));
    EXPECT_EQ(o.PaperMaterial, pMatt);
}

// A print name in any letter case is one already: converting it again would replace its options.
TEST_F(ForeignNames, PrintNamesInAnyCaseAreNotConvertedAgain)
{
    const String tail = "04x06___iGlo_SN_BNBCFFFFFFBW003FI" + Tail + "CNT0003-x.jpg";
    for (const char* word : {"Photo", "photo", "PHOTO", "photp", "PhOtS", "print", "OTHER"}) {
        SCOPED_TRACE(word);
        const String name = String("0003_") + word + tail;
        const String relative = "셔플포토_4x6/" + name;
        touch(relative);
        EXPECT_EQ(convert(3, relative), name);
    }
}

TEST_F(ForeignNames, FolderPassRenamesEveryPhotoOnce)
{
    // A code-word folder of six photos: every one is converted in the one pass, although the first rename
    // leaves a "0001_Photo" name in the folder.
    const String folder = "KOPA0123456789ABC_2/";
    std::vector<String> names;
    for (int i = 0; i < 6; ++i) {
        names.push_back("a_IND_4x6_b_12345678901234" + std::to_string(i) + "_c.jpg");
        touch(folder + names.back());
    }
    touch(folder + "keep.gif");
    touch(folder + "keep.bmp");
    TOrderID id;
    String date;
    std::vector<String> collisions;
    m_e.Pfn_Convert_Folder(root() + folder, id, date, &collisions);
    EXPECT_TRUE(collisions.empty());
    const std::set<String> after = files(folder);
    EXPECT_TRUE(after.count("keep.gif") && after.count("keep.bmp"));
    std::set<String> prefixes;
    for (const String& f : after)
        if (f.size() > 10 && f.substr(4, 6) == "_Photo")
            prefixes.insert(f.substr(0, 4));
    EXPECT_EQ(prefixes, (std::set<String>{"0001", "0002", "0003", "0004", "0005", "0006"}));
    // Opened again, nothing changes.
    m_e.Pfn_Convert_Folder(root() + folder, id, date, &collisions);
    EXPECT_EQ(files(folder), after);
}

TEST_F(ForeignNames, FolderPassNeverReplacesAFile)
{
    // Two photos that convert to one name: the second keeps its own name and is reported.
    const String folder = "orders/";
    const String a = "20240101-123456789_4x6_IMY_002_7.jpg";
    touch(folder + a);
    const String target = m_e.Pfn_Convert_Foreign(0, a, root() + folder + a);
    std::ofstream(root() + folder + target) << "already here";
    TOrderID id;
    String date;
    std::vector<String> collisions;
    m_e.Pfn_Convert_Folder(root() + folder, id, date, &collisions);
    EXPECT_EQ(collisions, std::vector<String>{a});
    EXPECT_TRUE(fs::exists(root() + folder + a));
    std::ifstream in(root() + folder + target);
    String content;
    std::getline(in, content);
    EXPECT_EQ(content, "already here");
}

// The pass reads the order's data from the new names, also where a rename was refused.
TEST_F(ForeignNames, RefusedRenameStillGivesTheOrderData)
{
    const String folder = "KOPA0123456789ABC_r/";
    touch(folder + "a_IND_4x6_b_123456789012345_c.jpg");
    touch(folder + "a_IND_4x6_b_123456789012346_c.jpg");
    const auto listed = [&] {
        std::vector<String> l;
        for (const auto& d : fs::directory_iterator(root() + folder))
            if (d.is_regular_file())
                l.push_back(d.path().filename().string());
        return l;
    };
    const std::vector<String> order = listed();
    ASSERT_EQ(order.size(), 2u);
    // The second photo's new name is taken by a folder: its rename is refused.
    const String second_new = m_e.Pfn_Convert_Foreign(2, order[1], root() + folder + order[1]);
    ASSERT_NE(second_new, order[1]);
    fs::create_directory(root() + folder + second_new);
    ASSERT_EQ(listed(), order);

    TOrderID id;
    String date;
    std::vector<String> refused;
    m_e.Pfn_Convert_Folder(root() + folder, id, date, &refused);
    EXPECT_EQ(refused, std::vector<String>{order[1]});
    EXPECT_TRUE(fs::exists(root() + folder + order[1]));
    // The data is what that new name carries.
    touch("alone/" + second_new);
    TOrderID want_id;
    String want_date;
    m_e.Pfn_Convert_Folder(root() + "alone/", want_id, want_date);
    ASSERT_FALSE(want_id.empty());
    EXPECT_EQ(id, want_id);
    EXPECT_EQ(date, want_date);
}

TEST_F(ForeignNames, OrderIdAndDateKeepTheirLetterCase)
{
    const String head = "0001_Photo04x06___IGlo_SN_BNBCFFFFFFBW003FP" + Tail + "CNT0001-";
    const struct
    {
        const char* folder;
        String photo;
        const char* id;
        const char* date;
    } cases[] = {
        {"e1/", head + "orderidQAab12cdxxx2025Jan2_f.jpg", "ab12cd", "2025Jan2"},
        {"generic/", head + "OrderID2024ab01kx9yz_f.jpg", "gkx9yz", "2024ab01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        touch(c.folder + c.photo);
        TOrderID id;
        String date;
        m_e.Pfn_Convert_Folder(root() + c.folder, id, date);
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(date, c.date);
    }
}

TEST_F(ForeignNames, OrderIdAndDate)
{
    TOrderID id;
    String date;
    // The folder's own name gives id and date; ordinary photos keep their names.
    const String order = "20240101123456_A123456_12345_1234567_B_rest/";
    touch(order + "IMG_0001.jpg");
    m_e.Pfn_Convert_Folder(root() + order, id, date);
    EXPECT_EQ(id, "123456");
    EXPECT_EQ(date, "20240101");
    EXPECT_EQ(files(order), std::set<String>{"IMG_0001.jpg"});

    // A photo of the generic form: "g" and five characters, the date from positions 82-89.
    const String generic = "plain/";
    touch(generic + "20231224-987654321_5x7_PUY_001_1.jpg");
    m_e.Pfn_Convert_Folder(root() + generic, id, date);
    EXPECT_EQ(id, "g-9876");
    EXPECT_EQ(date, "20231224");

    // An E1 photo: fixed places, and the folder name is not consulted.
    const String head = "0001_Photo04x06___IGlo_SN_BNBCFFFFFFBW003FP" + Tail + "CNT0001-OrderID";
    const String e1 = "20240101123456_A654321_12345_1234567_B_rest/";
    touch(e1 + head + "QA123456xxx20250102_f.jpg");
    m_e.Pfn_Convert_Folder(root() + e1, id, date);
    EXPECT_EQ(id, "123456");
    EXPECT_EQ(date, "20250102");
    // The E2 and E3 forms read their own places.
    const String e2 = "e2/";
    touch(e2 + head + "QBxx123456-20250103_f.jpg");
    m_e.Pfn_Convert_Folder(root() + e2, id, date);
    EXPECT_EQ(id, "123456");
    EXPECT_EQ(date, "20250103");
    const String e3 = "e3/";
    touch(e3 + head + "QC123456-20250104_f.jpg");
    m_e.Pfn_Convert_Folder(root() + e3, id, date);
    EXPECT_EQ(id, "123456");
    EXPECT_EQ(date, "20250104");
    // Empty folder without an order-folder name: nothing.
    fs::create_directories(root() + "empty");
    m_e.Pfn_Convert_Folder(root() + "empty/", id, date);
    EXPECT_EQ(id, "");
    EXPECT_EQ(date, "");
}

} // namespace
