// The recording queue on a clock the test moves by hand: what is dropped when the writer falls behind or
// the device skips pictures, the order pictures reach the writer, and how a recording ends.
#include "components/vxxcap/recordingqueue_p.h"

#include <QImage>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using vxxcap::detail::RecordingQueue;

namespace {

constexpr int64_t kPeriod = 400'000; // 25 pictures a second, in 100 ns ticks
constexpr int64_t kSecond = 10'000'000;

// A picture that carries its number.
QImage numbered(int n) {
    QImage p(1, 1, QImage::Format_RGB32);
    p.setPixel(0, 0, qRgb(n, 0, 0));
    return p;
}

int numberOf(const QImage& p) {
    return qRed(p.pixel(0, 0));
}

// Pops what is waiting (the queue is stopped or holds `count` pictures, so pop never waits).
std::vector<int> popNumbers(RecordingQueue& q, int count) {
    std::vector<int> out;
    QImage p;
    for (int i = 0; i < count && q.pop(&p); ++i)
        out.push_back(numberOf(p));
    return out;
}

TEST(RecordingQueue, AWriterBehindDropsNewPicturesAndKeepsTheOrder) {
    RecordingQueue q(3);
    int64_t now = 5 * kSecond; // the device opened five seconds ago
    q.start(now, kPeriod);
    int64_t time = 0;
    // Five pictures at the device's pace while the writer takes none: the last two find the queue full.
    const bool expected[] = {true, true, true, false, false};
    for (int n = 0; n < 5; ++n, time += kPeriod)
        EXPECT_EQ(q.push(numbered(n), time), expected[n]) << n;
    RecordingQueue::Progress p = q.progress(now += kSecond / 5);
    EXPECT_EQ(p.captured, 3);
    EXPECT_EQ(p.dropped, 2);
    EXPECT_EQ(p.waiting, 3);
    EXPECT_EQ(p.written, 0);

    // The writer catches up on two; the next pictures are taken again.
    EXPECT_EQ(popNumbers(q, 2), (std::vector<int>{0, 1}));
    q.markWritten();
    q.markWritten();
    for (int n = 5; n < 7; ++n, time += kPeriod)
        EXPECT_TRUE(q.push(numbered(n), time)) << n;
    q.stop(now += kSecond / 5);
    EXPECT_EQ(popNumbers(q, 10), (std::vector<int>{2, 5, 6}));

    p = q.progress(now);
    EXPECT_EQ(p.captured, 5);
    EXPECT_EQ(p.dropped, 2); // a full queue is not a gap in the device's times
    EXPECT_EQ(p.written, 2);
    EXPECT_EQ(p.waiting, 0);
    const RecordingQueue::Intervals i = q.intervals();
    EXPECT_EQ(i.count, 6); // dropped pictures have times too
    EXPECT_EQ(i.minimum, kPeriod);
    EXPECT_EQ(i.maximum, kPeriod);
    EXPECT_EQ(i.average, kPeriod);
}

TEST(RecordingQueue, GapsInTheDeviceTimesCountTheSkippedPictures) {
    // The second picture's time after the first, in tenths of a period, and the pictures it says the
    // device skipped: up to one and a half periods is jitter, beyond it rounds to whole pictures.
    const struct {
        int64_t tenths;
        int32_t skipped;
    } cases[] = {{10, 0}, {6, 0}, {15, 0}, {16, 1}, {20, 1}, {24, 1}, {25, 2}, {30, 2}, {100, 9}};
    for (const auto& c : cases) {
        RecordingQueue q(16);
        q.start(0, kPeriod);
        q.push(numbered(0), 7 * kPeriod);
        q.push(numbered(1), 7 * kPeriod + c.tenths * kPeriod / 10);
        EXPECT_EQ(q.progress(0).dropped, c.skipped) << c.tenths;
        EXPECT_EQ(q.progress(0).captured, 2) << c.tenths;
    }

    RecordingQueue q(16);
    q.start(0, kPeriod);
    const int64_t times[] = {0, kPeriod, 2 * kPeriod + kPeriod / 4, 4 * kPeriod, 5 * kPeriod};
    for (int n = 0; n < 5; ++n)
        q.push(numbered(n), times[n]);
    const RecordingQueue::Intervals i = q.intervals();
    EXPECT_EQ(i.count, 4);
    EXPECT_EQ(i.minimum, kPeriod);
    EXPECT_EQ(i.maximum, kPeriod * 7 / 4);
    EXPECT_EQ(i.average, kPeriod * 5 / 4);
    EXPECT_EQ(q.progress(0).dropped, 1); // the gap of 1.75 periods
}

TEST(RecordingQueue, StoppingHandsTheRestToTheWriterAndFreezesTheFigures) {
    RecordingQueue q(16);
    // Before any recording: nothing runs, and the writer is not kept waiting.
    QImage p;
    EXPECT_FALSE(q.pop(&p));
    EXPECT_FALSE(q.isRecording());
    EXPECT_EQ(q.startTime(), 0);
    EXPECT_EQ(q.progress(3 * kSecond).elapsedSeconds, 0.0f);

    int64_t now = 2 * kSecond;
    q.start(now, kPeriod);
    EXPECT_TRUE(q.isRecording());
    EXPECT_EQ(q.startTime(), 2 * kSecond);
    for (int n = 0; n < 4; ++n)
        q.push(numbered(n), n * kPeriod);
    EXPECT_FLOAT_EQ(q.progress(now += kSecond * 3 / 2).elapsedSeconds, 1.5f); // runs with the clock
    q.stop(now);
    EXPECT_FALSE(q.isRecording());
    EXPECT_FALSE(q.push(numbered(9), 4 * kPeriod)); // after the stop: not taken, not counted
    EXPECT_EQ(q.progress(now += 10 * kSecond).elapsedSeconds, 1.5f);
    EXPECT_EQ(q.progress(now).captured, 4);
    EXPECT_EQ(q.progress(now).dropped, 0);
    EXPECT_EQ(q.progress(now).waiting, 4);
    EXPECT_EQ(popNumbers(q, 10), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_FALSE(q.pop(&p));
    q.stop(now + kSecond); // a second stop moves nothing
    EXPECT_EQ(q.progress(now).elapsedSeconds, 1.5f);

    // The next recording starts from zero; its first picture makes no interval with the last one before.
    q.start(now, kPeriod);
    EXPECT_EQ(q.startTime(), now);
    q.push(numbered(20), 100 * kPeriod);
    const RecordingQueue::Progress next = q.progress(now);
    EXPECT_EQ(next.captured, 1);
    EXPECT_EQ(next.dropped, 0);
    EXPECT_EQ(next.written, 0);
    EXPECT_EQ(next.elapsedSeconds, 0.0f);
    EXPECT_EQ(q.intervals().count, 0);
}

TEST(RecordingQueue, AWaitingWriterGetsEveryPictureInOrderAndEndsOnStop) {
    RecordingQueue q(16);
    q.start(0, kPeriod);
    std::vector<int> written;
    std::thread writer([&] {
        QImage p;
        while (q.pop(&p)) {
            written.push_back(numberOf(p));
            q.markWritten();
        }
    });
    for (int n = 0; n < 10; ++n)
        ASSERT_TRUE(q.push(numbered(n), n * kPeriod));
    q.stop(kSecond);
    writer.join();
    EXPECT_EQ(written, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(q.progress(kSecond).written, 10);
}

} // namespace
