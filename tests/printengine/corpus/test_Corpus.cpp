// The print engine over hostile files, built with AddressSanitizer and UndefinedBehaviorSanitizer: the paper
// catalogue that is built when the program starts, and minimized inputs that once made a reader overflow its
// arithmetic. Each must be answered without a fault the sanitizers see.
#include "VCL_DSP_Effect.h"
#include "_xGraphics.h"

#include <gtest/gtest.h>

#include <filesystem>

// The catalogue is built before main; reading it back also keeps its unit linked in.
TEST(PrintEngineCorpus, PaperCatalogueIsBuiltAtStartUp)
{
    for (int i = 0; i < Paper_Row_Count; ++i) {
        const TPaperSizeRow& r = PaperSizeTable.Rows[i];
        for (int k = 0; k < 4; ++k) {
            const int32_t margin = r.Margins[k]; // copied out: the packed field cannot be bound by reference
            EXPECT_EQ(margin, 10) << i;
        }
    }
}

TEST(PrintEngineCorpus, FilesThatOnceOverflowedAReader)
{
    TDSP_Effect engine;
    int seen = 0;
    for (const auto& e : std::filesystem::directory_iterator(QN_PRINT_CORPUS_REPRO_DIR)) {
        const std::string path = e.path().string();
        SCOPED_TRACE(path);
        ++seen;
        TBitmap preview;
        preview.SetSize(20, 10);
        EXPECT_FALSE(TDSP_Effect::Doc_Load_Preview(&preview, path));
        TBitmap* picture = nullptr;
        TImgInfo info;
        engine.File_Load(path, picture, info);
        Bmp_Free(picture);
    }
    EXPECT_GE(seen, 1);
}
