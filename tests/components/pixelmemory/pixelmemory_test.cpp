// The memory of pictures and decoded frames: used again only once the last copy of what held it has
// gone, and a write past either end of a block stops the process when the block comes back (the C
// library's heap check never sees these blocks: they are kept, not freed).
#include "components/pixelmemory/pixelmemory.h"
#include "components/pixelmemory/scalerpicture.h"

#include <QImage>
#include <gtest/gtest.h>

using namespace pixelmemory;

namespace {

// A small picture (a block of the allocator) and a large one (a mapping of its own, kept when it goes).
const QSize kSizes[] = {{64, 48}, {1920, 1080}};

} // namespace

TEST(PixelMemory, APictureIsPaintedIntoAgainOnlyAfterItsLastCopyWent) {
    const QSize size = kSizes[1];
    QImage first = scalerPicture(size);
    ASSERT_FALSE(first.isNull());
    const uchar* memory = first.constBits();
    QImage copy = first;
    first = QImage();
    // Still held: a new picture gets other memory.
    const QImage second = scalerPicture(size);
    EXPECT_NE(second.constBits(), memory);
    copy = QImage();
    const QImage third = scalerPicture(size);
    EXPECT_EQ(third.constBits(), memory);
}

TEST(PixelMemory, AWritePastEitherEndIsCaughtWhenTheBlockComesBack) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const QSize size : kSizes) {
        EXPECT_DEATH(
            {
                QImage img = scalerPicture(size);
                img.bits()[usable(img.constBits())] = 0;
            },
            "written past")
            << size.width();
        EXPECT_DEATH(
            {
                QImage img = scalerPicture(size);
                img.bits()[-1] = 0;
            },
            "written before")
            << size.width();
        // What stays within the picture and the room after its last line is fine.
        QImage img = scalerPicture(size);
        img.bits()[usable(img.constBits()) - 1] = 0;
    }
    // A decoded frame's block, as the decoder's buffers are.
    EXPECT_DEATH(
        {
            uint8_t* block = take(3 << 20);
            block[usable(block) + 63] = 0;
            give(block);
        },
        "written past");
}

// A stray write over a block's head (its size among it) is caught as a write before the block, never
// taken for the size that finds the tail guard (a larger size once read past the block, a smaller
// one reported the picture's own pixels as a write past it).
TEST(PixelMemory, AWriteOverTheHeadIsCaughtBeforeItsSizeIsUsed) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const size_t bytes : {size_t(3000), size_t(3) << 20})
        for (const int at : {-64, -57, -56, -52, -49, -48, -41, -40, -8, -1}) {
            EXPECT_DEATH(
                {
                    uint8_t* block = take(bytes);
                    block[at] ^= 0x5a;
                    give(block);
                },
                "written before")
                << bytes << " at " << at;
        }
}

// Blocks from a megabyte on, head and tail guards included, are mappings of their own and given out
// again for the next of their size: also those whose bytes reach it only rounded up to the alignment.
TEST(PixelMemory, EveryMappedBlockIsGivenOutAgain) {
    const size_t mib = size_t(1) << 20;
    for (const size_t bytes : {mib - 191, mib - 150, mib - 128, mib, size_t(3) << 20}) {
        uint8_t* first = take(bytes);
        ASSERT_NE(first, nullptr);
        give(first);
        uint8_t* again = take(bytes);
        EXPECT_EQ(again, first) << bytes;
        give(again);
    }
}
