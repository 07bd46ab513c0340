#include "Classes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

// Offsets and lengths taken from damaged files reach the memory stream unchecked; the stream answers with
// its failure results instead of overflowing or throwing.
TEST(MemoryStream, OffsetsBeyondTheRangeAreFailures)
{
    TMemoryStream m(std::vector<uint8_t>{1, 2, 3, 4});
    const int64_t big = std::numeric_limits<int64_t>::max();
    EXPECT_EQ(m.Seek(2, soBeginning), 2);
    EXPECT_EQ(m.Seek(big, soCurrent), -1);
    EXPECT_EQ(m.Seek(big, soEnd), -1);
    EXPECT_EQ(m.Seek(-5, soEnd), -1);
    EXPECT_EQ(m.Position(), 2) << "a refused seek leaves the position";

    uint8_t b = 9;
    ASSERT_EQ(m.Seek(big, soBeginning), big);
    EXPECT_EQ(m.Write(&b, 1), 0);
    ASSERT_EQ(m.Seek(big / 2, soBeginning), big / 2);
    EXPECT_EQ(m.Write(&b, 1), 0) << "no memory for a block that large";
    EXPECT_FALSE(m.SetSize(big / 2));
    EXPECT_EQ(m.Size(), 4);
    EXPECT_EQ(m.Bytes()[3], 4);
}
