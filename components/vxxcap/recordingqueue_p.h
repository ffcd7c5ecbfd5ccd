#pragma once
// The pictures of a recording on their way from a device's capture thread to its writer thread, and the
// figures the recording reports: pictures recorded, dropped, written and waiting, the intervals between
// the pictures' time stamps and how long it has run.
//
// It reads no clock. Times are 100 ns ticks the caller gives: `now` on the device's reference clock for
// starting, stopping and progress, each picture's own time stamp (the device's clock) for intervals and
// the pictures the device skipped.
//
// Threads: every member may be called from any thread and takes the queue's lock, a leaf lock (nothing
// else is locked under it). In the library push() is called by the capture thread, pop() and
// markWritten() by the writer thread, the rest by whichever thread asks. pop() alone waits.
#include <QImage>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

namespace vxxcap::detail {

class RecordingQueue {
public:
    // `capacity`: pictures waiting for the writer before new ones are dropped.
    explicit RecordingQueue(size_t capacity);

    struct Progress {
        float elapsedSeconds = 0; // from the start to `now` while recording, else to the stop
        int32_t dropped = 0;      // the writer was behind, or the device skipped pictures
        int32_t captured = 0;     // taken into the queue
        int32_t written = 0;      // reported by markWritten()
        int32_t waiting = 0;      // in the queue now
    };
    struct Intervals {
        int32_t count = 0; // intervals between consecutive recorded pictures' time stamps
        int64_t minimum = 0, maximum = 0, average = 0;
    };

    // Starts a new recording: the figures start from zero and pictures are taken from now on.
    // `framePeriod` is the device's time between pictures, for finding the ones it skipped.
    void start(int64_t now, int64_t framePeriod);
    // Ends taking pictures and stops the elapsed time. What is queued stays for the writer: pop() hands
    // it out and then returns false.
    void stop(int64_t now);
    bool isRecording() const;
    // The `now` of the last start(), 0 before any.
    int64_t startTime() const;

    // Offers a picture with its time stamp. A gap of more than one and a half periods since the previous
    // picture counts the skipped pictures as dropped. Returns false when the picture is not queued: not
    // recording, or the queue is full (then it counts as dropped).
    bool push(const QImage& picture, int64_t time);
    // Waits for the next picture, oldest first. False once stopped and empty.
    bool pop(QImage* picture);
    // One popped picture reached the file.
    void markWritten();

    Progress progress(int64_t now) const;
    Intervals intervals() const;

private:
    const size_t m_capacity;

    // All below guarded by m_mutex; m_changed is signalled on push() and stop().
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<QImage> m_pictures;
    bool m_recording = false;
    int64_t m_period = 1;
    int64_t m_start = 0, m_stop = 0;
    int32_t m_captured = 0, m_dropped = 0, m_written = 0;
    int64_t m_lastTime = -1; // of the last picture offered while recording
    int32_t m_intervals = 0;
    int64_t m_intervalMin = 0, m_intervalMax = 0, m_intervalSum = 0;
};

} // namespace vxxcap::detail
