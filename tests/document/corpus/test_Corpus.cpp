// Every document reader over damaged files, built with AddressSanitizer and UndefinedBehaviorSanitizer. The
// good files come from our writer in each compression and from hand-built files of the older versions; each
// is cut at many offsets, has bytes flipped, and has absurd counts and lengths written into its header and
// into every section head. Each reader must answer each variant without a fault the sanitizers see and
// without an allocation above the limit set in the environment.
#include "Qvr_Test_Support.h"

#include "MessageBox.h"
#include "VCL_DivIvivad_Base.h"
#include "VCL_DivIvivad_Base_Tpl.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <random>

using namespace qvr_test;

namespace {

struct FreeDoc
{
    void operator()(TPxDoc* d) const { ::operator delete(d); }
};

class DocumentCorpus : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!Doc_Current) {
            ASSERT_TRUE(Doc_Model_Start());
        }
        Msg_Box_Answer = [](const TMsgBoxCall&) { return IDOK; };
    }
    static void TearDownTestSuite() { Msg_Box_Answer = nullptr; }

    // Runs every reader over one file's bytes.
    void run_readers(const std::vector<uint8_t>& bytes)
    {
        write_file(file, bytes);
        uint8_t kind = 0;
        TBitmap thumb;
        Qvr_Load(file, *doc, store, static_cast<uint8_t>(bytes.size() % 3), kind, nullptr, nullptr, &thumb);
        int32_t pages = 0, images = 0;
        TPxVendor vendor;
        TPxProduct product;
        Qvr_Read_Doc_Info(file, pages, images, vendor, product);
        TMemoryStream s(bytes);
        TQvrInfo info;
        TPxDocInfo session{};
        Qvr_Read_Info_V31(s, info, session);
        s.SetPosition(0);
        Qvr_Read_Info_V20(s, info, session);
        // The page import reads single sections from wherever the session leaves the stream.
        s.SetPosition(Qvr_Header_Size);
        Qvr_Read_Session(s, session, 2);
        Qvr_Read_Thumbnail(s, &thumb, 0);
        int32_t skipped = 0;
        TPxPage* page = Page_Alloc();
        const char magic[4] = {'Q', 'V', 'R', 'a'};
        for (int i = 0; i < 3; ++i)
            Qvr_Read_Page(magic, s, *page, skipped, false, static_cast<uint8_t>(i), nullptr, i, nullptr);
        Page_Free(page);
        Qvr_Read_Image(s, 0, store);
        Qvr_Has_Trailer(s);
        ++runs;
    }

    void damage_all(const std::vector<uint8_t>& good, const std::vector<size_t>& heads)
    {
        std::mt19937 rng(static_cast<uint32_t>(good.size()));
        for (size_t cut = 0; cut < good.size(); cut += 1 + good.size() / 16)
            run_readers(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(cut)));
        for (int i = 0; i < 12; ++i) {
            auto f = good;
            for (int k = 0; k < 8; ++k)
                f[rng() % f.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
            run_readers(f);
        }
        const int32_t absurd[] = {-1, 0x7FFFFFFF, 101, 65536};
        for (size_t at : heads)
            for (int32_t v : absurd) {
                if (at + 4 > good.size())
                    continue;
                auto f = good;
                std::memcpy(&f[at], &v, 4);
                run_readers(f);
                const int32_t inv = ~v;
                std::memcpy(&f[at], &inv, 4);
                run_readers(f);
            }
    }

    QTemporaryDir tmp;
    std::string file = tmp.filePath("c.qvr").toStdString();
    std::unique_ptr<TPxDoc, FreeDoc> doc{static_cast<TPxDoc*>(::operator new(sizeof(TPxDoc)))};
    TObjFileDB store;
    int runs = 0;
};

// The offsets of the section heads of a file: every marker found and the Int32s after it.
std::vector<size_t> section_heads(const std::vector<uint8_t>& f)
{
    std::vector<size_t> heads = {4, 209, 213, 217, 161, 165, 169};
    // Section heads sit at the places the writer put them: walk the markers the way the reader does.
    int found = 0;
    for (size_t i = 150; i + 4 <= f.size() && found < 12; ++i) {
        const int32_t m = qvr::rd32(&f[i]);
        if (m == Qvr_Marker_Session || m == Qvr_Marker_Thumbnail || m == Qvr_Marker_Page ||
            m == Qvr_Marker_Image) {
            for (size_t k = 4; k <= 16; k += 4)
                heads.push_back(i + k);
            ++found;
            i += 16;
        }
    }
    return heads;
}

TEST_F(DocumentCorpus, WrittenDocumentsInEveryCompression)
{
    for (uint8_t comp : {0, 1, 2}) {
        make_doc(*doc, store, 2, 40);
        ASSERT_TRUE(Qvr_Save(file, *doc, store, true, nullptr, comp, nullptr, nullptr));
        const auto good = read_file(file);
        damage_all(good, section_heads(good));
    }
    EXPECT_GT(runs, 100);
}

TEST_F(DocumentCorpus, HandBuiltOlderVersions)
{
    const auto photo = jpeg_bytes(24, 24, 9);
    for (TDocVersion v : {dvVer_06, dvVer_08, dvVer_10, dvVer_12, dvVer_14, dvVer_16, dvVer_18, dvVer_20,
                          dvVer_22, dvVer_24, dvVer_26, dvVer_30}) {
        const int32_t size = std::max(qvr::Page_Record_Max(v), 2000);
        std::vector<uint8_t> rec(static_cast<size_t>(size), 0);
        for (size_t i = 0; i < rec.size(); i += 97)
            rec[i] = static_cast<uint8_t>(i * 31);
        const auto good = old_file(v, {rec}, photo);
        damage_all(good, section_heads(good));
    }
    EXPECT_GT(runs, 100);
}

TEST_F(DocumentCorpus, TemplateTextWithAbsurdValues)
{
    std::unique_ptr<TPxPage, void (*)(TPxPage*)> page(Page_Alloc(), [](TPxPage* p) { Page_Free(p); });
    std::mt19937 rng(7);
    const char* const pieces[] = {"[Page]",
                                  "[Object]",
                                  "[Session]",
                                  "Name : ",
                                  "GenPts : Polygon 0,0 1,1 ",
                                  "GenPts : Star 0,0 1,1 ",
                                  "GenPts : RRect 0,0 1,1 0.5 ",
                                  "Layer : ",
                                  "TextInfo : Arial,",
                                  "Pts",
                                  "1,1 2,2 3,3 ",
                                  "Dim : ",
                                  "PTSCW : "};
    for (int round = 0; round < 200; ++round) {
        String text;
        for (int l = 0; l < 60; ++l) {
            text += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
            text += std::to_string(static_cast<int32_t>(rng())) + (rng() % 2 ? ",9e40" : "") + "\n";
        }
        TStringList lines;
        lines.SetText(text);
        Tpl_Parse(lines, 2, *doc, *page);
        Tpl_Parse(lines, 3, *doc, *page);
        TPxFrameWins wins;
        Tpl_Parse_Frame_Wins(lines, wins);
        ASSERT_LE(wins.Count, 71);
        ASSERT_LE(doc->Info.PageCount, 100);
    }
}

} // namespace
