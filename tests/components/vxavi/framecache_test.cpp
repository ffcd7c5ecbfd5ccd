// The decoded-frame cache all open videos share: one budget, least recently used first, whoever
// the frame belongs to.
#include "components/vxavi/framecache.h"
#include "components/vxavi/videoreader.h"
#include "tests/components/vxavi/videos.h"

using namespace vxavi;
using testsupport::readFrameNumber;

namespace {

ff::FramePtr smallFrame() {
    ff::FramePtr f = ff::makeFrame();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = 64;
    f->height = 48;
    EXPECT_EQ(av_frame_get_buffer(f.get(), 0), 0);
    return f;
}

constexpr qint64 kFrame = 64 * 48 * 3 / 2;
constexpr qint64 kNoCap = std::numeric_limits<qint64>::max();

} // namespace

TEST(FrameCache, OneBudgetLeastRecentlyUsedFirstWhoeverOwnsTheFrame) {
    FrameCache cache(10 * kFrame);
    const ff::FramePtr f = smallFrame();
    {
        FrameCache::Client a(cache), b(cache);
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(a.insert(k, f.get(), kNoCap), kFrame);
        ASSERT_TRUE(a.find(0)); // now the most recently used of a's frames
        for (int k = 0; k < 6; ++k)
            b.insert(k, f.get(), kNoCap);
        EXPECT_EQ(cache.bytes(), 10 * kFrame);
        EXPECT_EQ(a.bytes() + b.bytes(), cache.bytes());
        // a's oldest went first: 1 and 2, not 0.
        EXPECT_TRUE(a.contains(0));
        EXPECT_FALSE(a.contains(1));
        EXPECT_FALSE(a.contains(2));
        EXPECT_TRUE(a.contains(3));
        EXPECT_EQ(b.bytes(), 6 * kFrame);

        // A client's own cap makes room among its own frames only.
        b.insert(6, f.get(), 6 * kFrame);
        EXPECT_FALSE(b.contains(0));
        EXPECT_EQ(a.bytes(), 4 * kFrame);

        // Pictures held outside count too, and a smaller budget takes effect at once.
        a.setPinned(2 * kFrame);
        EXPECT_LE(cache.bytes(), 10 * kFrame);
        cache.setBudget(4 * kFrame);
        EXPECT_LE(cache.bytes(), 4 * kFrame);
        b.trim(0);
        EXPECT_EQ(b.bytes(), 0);
    }
    EXPECT_EQ(cache.bytes(), 0); // clients give everything back
}

TEST(FrameCache, DefaultBudgetIsAShareOfTheMachinesMemory) {
    constexpr qint64 MiB = qint64(1) << 20;
    EXPECT_EQ(FrameCache::budgetFor(512 * MiB), 128 * MiB);
    EXPECT_EQ(FrameCache::budgetFor(4096 * MiB), 512 * MiB);
    EXPECT_EQ(FrameCache::budgetFor(16384 * MiB), 2048 * MiB);
    EXPECT_EQ(FrameCache::budgetFor(256 * 1024 * MiB), 4096 * MiB);
    const qint64 machine = FrameCache::defaultBudget();
    EXPECT_GE(machine, 128 * MiB);
    EXPECT_LE(machine, 4096 * MiB);
    const QByteArray saved = qgetenv("VELMORA_FRAME_CACHE_MB");
    qputenv("VELMORA_FRAME_CACHE_MB", "300");
    EXPECT_EQ(FrameCache::defaultBudget(), 300 * MiB);
    if (saved.isNull())
        qunsetenv("VELMORA_FRAME_CACHE_MB");
    else
        qputenv("VELMORA_FRAME_CACHE_MB", saved);
}

// Four videos played and stepped back at once stay within the one budget, and stay exact.
TEST(FrameCache, SeveralReadersShareOneBudget) {
    const QString path = vxavitest::video(
        "h264_bframes_longgop.mp4", vxavitest::spec(60, {"-c:v", "libx264", "-preset", "veryfast", "-bf", "3",
                                                         "-g", "250", "-pix_fmt", "yuv420p"}));
    ASSERT_FALSE(path.isEmpty());
    struct Restore {
        qint64 budget = VideoReader::sharedCacheBudget();
        ~Restore() { VideoReader::setSharedCacheBudget(budget); }
    } restore;
    const qint64 budget = 60 * kFrame + 12 * 64 * 48 * 4; // a quarter of the frames, and the pictures
    VideoReader::setSharedCacheBudget(budget);
    {
        VideoReader views[4];
        for (VideoReader& v : views) {
            ASSERT_EQ(v.open(path), 0);
            EXPECT_EQ(v.cacheBudget(), budget);
        }
        for (int n = 0; n < 60; ++n)
            for (VideoReader& v : views) {
                ASSERT_EQ(readFrameNumber(v.frame(n)), n);
                EXPECT_LE(VideoReader::sharedCacheBytes(), budget) << n;
            }
        for (int n = 59; n >= 0; n -= 3)
            for (VideoReader& v : views) {
                ASSERT_EQ(readFrameNumber(v.frame(n)), n);
                EXPECT_LE(VideoReader::sharedCacheBytes(), budget) << n;
            }
        qint64 sum = 0;
        for (const VideoReader& v : views)
            sum += v.cacheBytes();
        EXPECT_EQ(sum, VideoReader::sharedCacheBytes());
        // Stepping back in one view takes the room the idle ones leave.
        for (int n = 40; n >= 0; --n)
            ASSERT_EQ(readFrameNumber(views[0].frame(n)), n);
        EXPECT_GT(views[0].cacheBytes(), budget / 2);
    }
    EXPECT_EQ(VideoReader::sharedCacheBytes(), 0);
}
