// The packet index alone: presentation order, repeated pictures, where decoding starts, and how
// packets are recognised after a seek.
#include "components/vxavi/packetindex.h"

#include <cmath>
#include <gtest/gtest.h>

using vxavi::PacketIndex;

namespace {

constexpr int64_t kNone = PacketIndex::kNoTime;

struct P {
    int64_t dts, pts;
    bool key = false;
    int size = 100;
    int64_t pos = -1;
};

PacketIndex build(std::initializer_list<P> packets, bool mpeg = false, bool* byTimes = nullptr) {
    PacketIndex index;
    int64_t pos = 0;
    for (const P& p : packets) {
        PacketIndex::Packet q;
        q.dts = p.dts;
        q.pts = p.pts;
        q.key = p.key;
        q.size = p.size;
        q.pos = p.pos >= 0 ? p.pos : (pos += 1000);
        index.append(q);
    }
    const bool ok = index.orderFromTimes(mpeg);
    if (byTimes)
        *byTimes = ok;
    return index;
}

std::vector<int> presentation(const PacketIndex& index) {
    std::vector<int> order;
    for (int p = 0; p < index.frameCount(); ++p)
        order.push_back(index.decodeIndex(p));
    return order;
}

} // namespace

TEST(PacketIndex, PresentationOrderFollowsTheTimes) {
    // I P B B in decode order, shown I B B P.
    PacketIndex index = build({{0, 0, true}, {1, 3}, {2, 1}, {3, 2}});
    ASSERT_TRUE(index.finish());
    EXPECT_EQ(presentation(index), (std::vector<int>{0, 2, 3, 1}));
    EXPECT_EQ(index.presentation(1), 3);
    EXPECT_TRUE(index.identifies());
    EXPECT_EQ(index.find(2000, kNone), 1);
    EXPECT_EQ(index.find(7777, 1), -1);
}

TEST(PacketIndex, EmptyPacketsRepeatThePictureBeforeThem) {
    PacketIndex index = build({{0, 0, true, 0}, {1, 1, true}, {2, 2, false, 0}, {3, 3}});
    ASSERT_TRUE(index.finish());
    ASSERT_EQ(index.frameCount(), 4);
    EXPECT_EQ(index.shows(0), 1); // a leading empty packet shows the first picture
    EXPECT_EQ(index.shows(1), 1);
    EXPECT_EQ(index.shows(2), 1);
    EXPECT_EQ(index.shows(3), 3);
}

TEST(PacketIndex, LeadingPicturesOfAnOpenGroupStartFromTheKeyBefore) {
    // Key packets 0 and 3; the pictures decoded after key 3 but shown before it need the group before.
    PacketIndex index = build({{0, 0, true}, {1, 2}, {2, 1}, {3, 5, true}, {4, 3}, {5, 4}, {6, 6}});
    ASSERT_TRUE(index.finish());
    EXPECT_EQ(index.keyFor(4), 0);
    EXPECT_EQ(index.keyFor(5), 0);
    EXPECT_EQ(index.keyFor(3), 3);
    EXPECT_EQ(index.keyFor(6), 3);
    EXPECT_EQ(index.previousKey(3), 0);
    EXPECT_EQ(index.previousKey(0), -1);
}

TEST(PacketIndex, MpegVideoWithDecodeTimesOnlyIsOrderedByItsReferences) {
    // AVI: I P B B with times only on the B-pictures; each reference shows at the next one's time.
    bool byTimes = false;
    PacketIndex index = build({{0, kNone, true}, {1, kNone}, {2, 2}, {3, 3}}, true, &byTimes);
    EXPECT_TRUE(byTimes);
    ASSERT_TRUE(index.finish());
    EXPECT_EQ(presentation(index), (std::vector<int>{0, 2, 3, 1}));
    // Another codec with the same packets: only decoding tells the order.
    build({{0, kNone, true}, {1, kNone}, {2, 2}, {3, 3}}, false, &byTimes);
    EXPECT_FALSE(byTimes);
}

TEST(PacketIndex, DecodedOrderForStreamsWithoutTimes) {
    bool byTimes = true;
    PacketIndex index =
        build({{kNone, kNone, true, 100, 5}, {kNone, kNone, false, 100, 5}, {kNone, kNone}, {kNone, kNone}},
              false, &byTimes);
    EXPECT_FALSE(byTimes);
    EXPECT_FALSE(index.identifies()); // positions repeat and there are no times: counted from the start
    index.setDecodedOrder({0, 2, kNone, 1}); // packet 2 gave no picture
    ASSERT_TRUE(index.finish());
    EXPECT_EQ(presentation(index), (std::vector<int>{0, 3, 1}));
    EXPECT_EQ(index.presentation(2), -1);
}

// Pictures evenly spaced within rounding keep one frame each; a variable rate is laid on a grid
// where frame k is the picture shown at time k / rate.
TEST(PacketIndex, AVariableRateIsLaidOnAGridEvenSpacingIsKept) {
    auto timed = [](std::vector<int64_t> pts, int64_t lastDuration = 0) {
        PacketIndex index;
        for (size_t i = 0; i < pts.size(); ++i) {
            PacketIndex::Packet q;
            q.dts = q.pts = pts[i];
            q.key = i == 0;
            q.size = 100;
            q.pos = int64_t(i) * 1000;
            q.duration = i + 1 == pts.size() ? lastDuration : 0;
            index.append(q);
        }
        EXPECT_TRUE(index.orderFromTimes(false));
        EXPECT_TRUE(index.finish());
        return index;
    };
    auto shows = [](const PacketIndex& index) {
        std::vector<int> v;
        for (int k = 0; k < index.frameCount(); ++k)
            v.push_back(index.shows(k));
        return v;
    };
    // 29.97 frames/s in a 1/15360 time base (each time rounded), and 25 in 1/90000 from 1 s on.
    std::vector<int64_t> ntsc, pal;
    for (int i = 0; i < 300; ++i) {
        ntsc.push_back(std::llround(i * 15360.0 * 1001 / 30000));
        pal.push_back(90000 + i * 3600);
    }
    struct Even {
        std::vector<int64_t> pts;
        double tick, declared;
    };
    for (const Even& e : {Even{ntsc, 1 / 15360.0, 30000.0 / 1001}, Even{pal, 1 / 90000.0, 25}}) {
        PacketIndex index = timed(e.pts);
        EXPECT_EQ(index.spreadOnGrid(e.tick, e.declared, 30, 240), 0.0);
        EXPECT_EQ(index.frameCount(), 300);
        EXPECT_EQ(index.shows(299), 299);
    }
    // Evenly spaced, but the stream declares twice their rate (an AVI muxed with a doubled rate): one
    // picture a frame at the rate of their spacing.
    std::vector<int64_t> doubled;
    for (int i = 0; i < 100; ++i)
        doubled.push_back(2 * i);
    for (double guess : {25.0, 0.0}) {
        PacketIndex index = timed(doubled);
        EXPECT_DOUBLE_EQ(index.spreadOnGrid(1 / 50.0, 50, guess, 240), 25.0);
        EXPECT_EQ(index.frameCount(), 100);
        EXPECT_EQ(index.shows(99), 99);
    }

    // Two pictures at 25, two at 50, one at 10 frames/s (milliseconds); FFmpeg guesses 25 or 50.
    for (double guess : {25.0, 50.0}) {
        PacketIndex index = timed({0, 40, 80, 100, 120}, 100);
        EXPECT_EQ(index.spreadOnGrid(0.001, 29.0, guess, 240), 50.0);
        EXPECT_EQ(shows(index), (std::vector<int>{0, 0, 1, 1, 2, 3, 4, 4, 4, 4, 4}));
    }
    // No guess, or none whose multiples below the cap keep every picture: the cap.
    PacketIndex index = timed({0, 40, 43, 100});
    EXPECT_EQ(index.spreadOnGrid(0.001, 0, 0, 240), 240.0);
    EXPECT_EQ(index.frameCount(), 24 + 14);
    EXPECT_EQ(index.shows(9), 0);
    EXPECT_EQ(index.shows(10), 1); // 40 and 43 ms fall on one place: the later one takes the next
    EXPECT_EQ(index.shows(11), 2);
    EXPECT_EQ(index.shows(24), 3);
    // Pictures held longer in the middle: the picture repeats until the next one's time.
    PacketIndex gap = timed({0, 40, 80, 240, 280, 320, 360, 400, 440, 480}, 40);
    EXPECT_EQ(gap.spreadOnGrid(0.001, 25, 25, 240), 25.0);
    EXPECT_EQ(shows(gap), (std::vector<int>{0, 1, 2, 2, 2, 2, 3, 4, 5, 6, 7, 8, 9}));
}

// Pictures closer than a place of any sensible grid (an encoder's rounding put them one tick apart,
// or on one time so that only decoding orders them) leave the file on the grid of its guessed rate:
// the later one takes the next place when no picture has it for its own and the grid goes on, else it
// keeps the place and the one before is not shown. Times in milliseconds, decode times evenly spaced
// as a muxer writes them for pictures reordered by decoding.
TEST(PacketIndex, PicturesOnOnePlaceTakeTheNextFreeOne) {
    struct Case {
        const char* what;
        std::vector<int64_t> pts;
        int64_t lastDuration;
        double guess, rate;
        std::vector<int> shows;
    };
    const Case cases[] = {
        {"a tick apart, next place free", {0, 40, 41, 80, 100}, 20, 50, 50, {0, 0, 1, 2, 3, 4}},
        {"a tick apart, next place taken", {0, 40, 41, 60, 100}, 20, 50, 50, {0, 0, 2, 3, 3, 4}},
        {"on one time, next place free", {0, 40, 40, 80, 100}, 20, 50, 50, {0, 0, 1, 2, 3, 4}},
        {"on one time, next place taken", {0, 40, 40, 60, 100}, 20, 50, 50, {0, 0, 2, 3, 3, 4}},
        {"a tick apart at the end", {0, 40, 60, 100, 101}, 19, 50, 50, {0, 0, 1, 2, 2, 4}},
        {"a tick apart at the end, held on", {0, 40, 60, 100, 101}, 40, 50, 50, {0, 0, 1, 2, 2, 3, 4}},
        {"on one time at the end", {0, 40, 60, 100, 100}, 20, 50, 50, {0, 0, 1, 2, 2, 4}},
        // Without a duration the last is held for the last interval between two times.
        {"on one time at the end, no duration", {0, 40, 60, 100, 100}, 0, 50, 50, {0, 0, 1, 2, 2, 3, 4}},
        {"a run on one time", {0, 40, 40, 40, 40, 120}, 20, 50, 50, {0, 0, 1, 2, 3, 4, 5}},
        {"a run on one time, then taken", {0, 40, 40, 40, 40, 80}, 20, 50, 50, {0, 0, 1, 4, 5}},
        {"a run a tick apart", {0, 40, 41, 42, 100}, 20, 50, 50, {0, 0, 1, 2, 3, 4}},
        // The rate is the guess, not the cap nor the pictures' mean rate; pictures truly closer than
        // a place of it still give a multiple of it.
        {"the guess kept", {0, 40, 41, 120, 160}, 40, 25, 25, {0, 1, 2, 3, 4}},
        {"a multiple of the guess", {0, 40, 60, 80, 81, 120}, 20, 25, 50, {0, 0, 1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PacketIndex index;
        const int n = int(c.pts.size());
        for (int i = 0; i < n; ++i) {
            PacketIndex::Packet q;
            q.dts = (i - 1) * 25;
            q.pts = c.pts[size_t(i)];
            q.key = i == 0;
            q.size = 100;
            q.pos = i * 1000;
            q.duration = i + 1 == n ? c.lastDuration : 0;
            index.append(q);
        }
        if (!index.orderFromTimes(false)) { // two on one time: the decoder's order, here the file's
            std::vector<int64_t> rank;
            for (int i = 0; i < n; ++i)
                rank.push_back(i);
            index.setDecodedOrder(rank);
        }
        ASSERT_TRUE(index.finish());
        EXPECT_EQ(index.spreadOnGrid(0.001, 1000.0 * (n - 1) / double(c.pts.back()), c.guess, 240), c.rate);
        std::vector<int> shows;
        for (int k = 0; k < index.frameCount(); ++k)
            shows.push_back(index.shows(k));
        EXPECT_EQ(shows, c.shows);
    }
}

// Pictures on their rate's grid with empty places stay on it: in a stream without an index an empty
// place is a lost picture, and packets an index lists but nobody read are too; the nearest picture
// stands in for each (the earlier at equal distance). Elsewhere an empty place holds the picture
// before. Times at 25 frames/s in 1/90000.
TEST(PacketIndex, LostPicturesLeavePlacesTheNearestFills) {
    struct Case {
        const char* what;
        std::vector<int> places; // of the pictures; `lostAt` among them never read
        std::vector<int> lostAt;
        bool gapsLost;
        std::vector<int> shows; // presentation index each frame shows
        std::vector<int> lost;  // frames standing in for lost pictures
    };
    const Case cases[] = {
        {"a place held", {0, 1, 2, 4, 5}, {}, false, {0, 1, 2, 2, 3, 4}, {}},
        {"a place lost", {0, 1, 2, 4, 5}, {}, true, {0, 1, 2, 2, 3, 4}, {3}},
        {"three places lost", {0, 1, 2, 6, 7, 8}, {}, true, {0, 1, 2, 2, 2, 3, 3, 4, 5}, {3, 4, 5}},
        {"packets lost", {0, 1, 2, 3, 4, 5, 6}, {2, 3, 4}, false, {0, 1, 1, 1, 5, 5, 6}, {2, 3, 4}},
        {"the first packet lost", {0, 1, 2}, {0}, false, {1, 1, 2}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PacketIndex index;
        for (size_t i = 0; i < c.places.size(); ++i) {
            PacketIndex::Packet q;
            q.dts = q.pts = 90000 + c.places[i] * 3600;
            q.key = i == 0;
            q.size = 100;
            q.pos = int64_t(i) * 1000;
            q.lost = std::find(c.lostAt.begin(), c.lostAt.end(), int(i)) != c.lostAt.end();
            index.append(q);
        }
        ASSERT_TRUE(index.orderFromTimes(false));
        ASSERT_TRUE(index.finish());
        EXPECT_EQ(index.spreadOnGrid(1 / 90000.0, 25, 25, 240, c.gapsLost), 0.0);
        std::vector<int> shows, lost;
        for (int k = 0; k < index.frameCount(); ++k) {
            shows.push_back(index.shows(k));
            if (index.lost(k))
                lost.push_back(k);
        }
        EXPECT_EQ(shows, c.shows);
        EXPECT_EQ(lost, c.lost);
        EXPECT_FALSE(index.framesArePackets());
    }
}

// A program stream times B-pictures and some reference pictures, not all: a reference with a time is
// shown then, one without at the next reference's decode time, and the last a frame after the last.
TEST(PacketIndex, ReferencesTimedOrNotOrderAProgramStream) {
    // I B B P B B P B B in decode order; the first P is timed, the I and the last P are not.
    bool byTimes = false;
    PacketIndex index =
        build({{0, kNone, true}, {1, 1}, {2, 2}, {3, 6}, {4, 4}, {5, 5}, {6, kNone}, {7, 7}, {8, 8}}, true,
              &byTimes);
    EXPECT_TRUE(byTimes);
    ASSERT_TRUE(index.finish());
    EXPECT_EQ(presentation(index), (std::vector<int>{1, 2, 0, 4, 5, 3, 7, 8, 6}));
}

// Without presentation times the decoder's order is all there is: a packet the index lists but nobody
// read keeps its place in decode order, so the pictures after it keep their numbers; in a damaged file
// whose index numbers the frames, a packet that gave no picture keeps its place too.
TEST(PacketIndex, LostPacketsKeepTheirPlaceInDecodeOrder) {
    struct Case {
        const char* what;
        std::vector<int64_t> rank; // the decoder's output order, by decode index
        std::vector<int> lostAt;   // decode indices never read
        std::vector<int> empty;    // decode indices of empty packets
        bool keepPlaces;
        std::vector<int> order; // decode index of each picture in presentation order
        std::vector<int> lost;  // frames standing in for lost pictures
        double rate = 0;        // of the frames (0: the declared 25 a second)
    };
    const Case cases[] = {
        {"in order", {0, 1, 2, kNone, 3, 4}, {3}, {}, false, {0, 1, 2, 3, 4, 5}, {3}},
        {"two lost", {0, kNone, kNone, 1, 2}, {1, 2}, {}, false, {0, 1, 2, 3, 4}, {1, 2}},
        {"lost at the end", {0, 1, kNone}, {2}, {}, false, {0, 1, 2}, {2}},
        {"after an empty packet", {0, 1, kNone, kNone, 2}, {3}, {2}, false, {0, 1, 2, 3, 4}, {3}},
        // I P B B P B B I, shown I B B P B B P I; the second P lost.
        {"reordered", {0, 3, 1, 2, kNone, 4, 5, 6}, {4}, {}, false, {0, 2, 3, 1, 4, 5, 6, 7}, {4}},
        {"no picture, undamaged", {0, 1, kNone, 2}, {}, {}, false, {0, 1, 3}, {}, 50 / 3.0},
        {"no picture, damaged", {0, 1, kNone, 2, kNone, 3}, {4}, {}, true, {0, 1, 2, 3, 4, 5}, {2, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PacketIndex index;
        for (size_t i = 0; i < c.rank.size(); ++i) {
            PacketIndex::Packet q;
            q.dts = int64_t(i);
            q.key = i == 0;
            q.size = std::find(c.empty.begin(), c.empty.end(), int(i)) != c.empty.end() ? 0 : 100;
            q.pos = int64_t(i) * 1000;
            q.lost = std::find(c.lostAt.begin(), c.lostAt.end(), int(i)) != c.lostAt.end();
            index.append(q);
        }
        ASSERT_FALSE(index.orderFromTimes(false));
        index.setDecodedOrder(c.rank, c.keepPlaces);
        ASSERT_TRUE(index.finish());
        EXPECT_DOUBLE_EQ(index.spreadOnGrid(1 / 25.0, 25, 25, 240), c.rate);
        std::vector<int> lost;
        for (int k = 0; k < index.frameCount(); ++k)
            if (index.lost(k))
                lost.push_back(k);
        EXPECT_EQ(presentation(index), c.order);
        EXPECT_EQ(lost, c.lost);
        // Lost packets were never read: a packet after a seek is not taken for one.
        for (int d : c.lostAt)
            EXPECT_EQ(index.find(int64_t(d) * 1000, kNone), -1);
    }
}
