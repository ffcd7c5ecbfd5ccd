// The decoded-frame cache all open videos share: one budget, least recently used first, whoever
// the frame belongs to.
#include "components/vxavi/framecache.h"
#include "components/vxavi/videoreader.h"
#include "tests/components/vxavi/videos.h"

#include <QTransform>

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

        // Pictures count too, and a smaller budget takes effect at once.
        a.insertPicture(FrameCache::Client::Kind::Frame, 0, QImage(64, 36, QImage::Format_RGB32), 3);
        EXPECT_EQ(a.pictureBytes(), 2 * kFrame);
        EXPECT_LE(cache.bytes(), 10 * kFrame);
        cache.setBudget(4 * kFrame);
        EXPECT_LE(cache.bytes(), 4 * kFrame);
        b.trim(0);
        EXPECT_EQ(b.bytes(), 0);
    }
    EXPECT_EQ(cache.bytes(), 0); // clients give everything back
}

// Converted pictures are kept like frames: counted, least recently used first, a few of each kind
// per client.
TEST(FrameCache, PicturesAreCountedAndGiveWayLikeFrames) {
    using Kind = FrameCache::Client::Kind;
    const qint64 pic = 64 * 48 * 4;
    FrameCache cache(4 * pic);
    FrameCache::Client a(cache), b(cache);
    auto picture = [] { return QImage(64, 48, QImage::Format_RGB32); };
    for (int k = 0; k < 3; ++k)
        a.insertPicture(Kind::Frame, k, picture(), 2);
    EXPECT_FALSE(a.containsPicture(Kind::Frame, 0)); // two of the kind at most
    EXPECT_TRUE(a.containsPicture(Kind::Frame, 2));
    EXPECT_EQ(a.bytes(), 2 * pic); // picture 0 went
    // A picture somebody still holds goes all the same: the holder keeps its copy.
    const QImage held = a.picture(Kind::Frame, 1);
    a.insertPicture(Kind::Frame, 3, picture(), 2);
    EXPECT_FALSE(a.containsPicture(Kind::Frame, 1));
    EXPECT_EQ(held.size(), QSize(64, 48));
    EXPECT_EQ(a.bytes(), 2 * pic);
    a.insertPicture(Kind::ModePicture, 7, picture(), 1);
    EXPECT_EQ(a.picture(Kind::ModePicture, 7).size(), QSize(64, 48));
    EXPECT_TRUE(a.picture(Kind::Frame, 7).isNull());
    // Another client's pictures take the room of a's least recently used ones.
    for (int k = 0; k < 2; ++k) {
        b.insertPicture(Kind::Frame, k, picture(), 3);
        EXPECT_LE(cache.bytes(), 4 * pic);
    }
    EXPECT_EQ(b.bytes(), 2 * pic);
    EXPECT_FALSE(a.containsPicture(Kind::Frame, 2));
    EXPECT_TRUE(a.containsPicture(Kind::ModePicture, 7));
    // What cannot fit the budget at all is not kept.
    b.insertPicture(Kind::Frame, 9, QImage(130, 96, QImage::Format_RGB32), 3);
    EXPECT_FALSE(b.containsPicture(Kind::Frame, 9));
    EXPECT_LE(cache.bytes(), 4 * pic);
    a.clear();
    b.clear();
    EXPECT_EQ(cache.bytes(), 0);
}

// A frame taken to be converted keeps its place in the order of use: under a reader's own cap its
// frames go in the order they were decoded, so the read-ahead's frames still to be converted stay
// (converting the frames before them once made those the last to go, and a long group of pictures
// was decoded again and again).
TEST(FrameCache, FramesTakenToBeConvertedKeepTheirPlace) {
    FrameCache cache(kNoCap);
    FrameCache::Client c(cache);
    const ff::FramePtr f = smallFrame();
    const qint64 cap = 4 * kFrame;
    for (int k = 0; k < 4; ++k)
        c.insert(k, f.get(), cap);
    for (int k : {0, 1})
        ASSERT_TRUE(c.find(k, false)); // converted
    c.insert(4, f.get(), cap);
    c.insert(5, f.get(), cap);
    for (int k : {2, 3, 4, 5})
        EXPECT_TRUE(c.contains(k)) << k;
    EXPECT_FALSE(c.contains(0));
    EXPECT_FALSE(c.contains(1));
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

// Nine views of one video under a budget smaller than three pictures each: everything the readers
// keep (frames, read-ahead, converted pictures, pictures of a mode) is counted, and the count never
// passes the budget, while every picture stays exact.
TEST(FrameCache, NineReadersStayWithinASmallBudget) {
    const QString path = vxavitest::video(
        "h264_bframes_gop12.mp4", vxavitest::spec(36, {"-c:v", "libx264", "-preset", "veryfast", "-bf", "3",
                                                       "-g", "12", "-pix_fmt", "yuv420p"}));
    ASSERT_FALSE(path.isEmpty());
    struct Restore {
        qint64 budget = VideoReader::sharedCacheBudget();
        ~Restore() { VideoReader::setSharedCacheBudget(budget); }
    } restore;
    const qint64 picture = 64 * 48 * 4;
    const qint64 budget = 16 * kFrame + 4 * picture; // room for one view's read-ahead, not 9 x 3 pictures
    VideoReader::setSharedCacheBudget(budget);
    VideoReader::resetSharedCachePeak();
    {
        VideoReader views[9];
        for (int i = 0; i < 9; ++i)
            ASSERT_EQ(views[i].open(path, i % 3 == 2 ? VXAVIMODE_ROTATE_90 : VXAVIMODE_NORMAL), 0);
        auto number = [&](int i, int n) {
            const QImage img = views[i].frame(n);
            return readFrameNumber(i % 3 == 2 ? img.transformed(QTransform().rotate(270)) : img);
        };
        for (int n = 0; n < 36; ++n)
            for (int i = 0; i < 9; ++i)
                ASSERT_EQ(number(i, n), n);
        for (int n = 35; n >= 0; n -= 4)
            for (int i = 0; i < 9; ++i)
                ASSERT_EQ(number(i, n), n);
        // One view played on its own reads ahead within the same budget.
        for (int n = 0; n < 36; ++n)
            ASSERT_EQ(number(0, n), n);
        qint64 sum = 0;
        for (const VideoReader& v : views)
            sum += v.cacheBytes();
        EXPECT_EQ(sum, VideoReader::sharedCacheBytes());
        // The peak of every insertion, the read-ahead threads' too: the budget was used, never passed.
        EXPECT_LE(VideoReader::sharedCachePeakBytes(), budget);
        EXPECT_GT(VideoReader::sharedCachePeakBytes(), budget / 2);
    }
    EXPECT_EQ(VideoReader::sharedCacheBytes(), 0);
}
