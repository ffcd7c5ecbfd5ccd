// The memory of pictures and decoded frames: used again only once the last copy of what held it has
// gone, and a write past either end of a block stops the process when the block comes back (the C
// library's heap check never sees these blocks: they are kept, not freed).
#include "components/vxavi/frameconverter.h"
#include "components/vxavi/pixelmemory.h"

#include <QImage>
#include <gtest/gtest.h>

using namespace vxavi;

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
                img.bits()[pixelmemory::usable(img.constBits())] = 0;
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
        img.bits()[pixelmemory::usable(img.constBits()) - 1] = 0;
    }
    // A decoded frame's block, as the decoder's buffers are.
    EXPECT_DEATH(
        {
            uint8_t* block = pixelmemory::take(3 << 20);
            block[pixelmemory::usable(block) + 63] = 0;
            pixelmemory::give(block);
        },
        "written past");
}
