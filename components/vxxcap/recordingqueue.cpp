/*
 * Hands pictures from one thread to another through a bounded list and keeps the recording's
 * figures under the same lock. start() resets everything, push() measures each offer and then
 * stores or refuses it, and pop() blocks until there is a picture or the recording has stopped.
 * The figures stay readable after stop().
 */
#include "components/vxxcap/recordingqueue_p.h"

#include <algorithm>

namespace vxxcap::detail {

// At least 1, since with 0 push() would refuse every picture.
RecordingQueue::RecordingQueue(size_t capacity) : m_capacity(std::max<size_t>(1, capacity)) {}

void RecordingQueue::start(int64_t now, int64_t framePeriod) {
    std::lock_guard lock(m_mutex);
    m_pictures.clear();
    m_recording = true;
    // push() divides by the period, so 0 or less becomes 1.
    m_period = std::max<int64_t>(1, framePeriod);
    m_start = m_stop = now;
    m_captured = m_dropped = m_written = 0;
    m_lastTime = -1;
    m_intervals = 0;
    m_intervalMin = m_intervalMax = m_intervalSum = 0;
}

void RecordingQueue::stop(int64_t now) {
    std::lock_guard lock(m_mutex);
    // A repeated stop() must not move the stop time.
    if (m_recording)
        m_stop = now;
    m_recording = false;
    // Wakes a pop() waiting on an empty queue, which would otherwise sleep on.
    m_changed.notify_all();
}

bool RecordingQueue::isRecording() const {
    std::lock_guard lock(m_mutex);
    return m_recording;
}

int64_t RecordingQueue::startTime() const {
    std::lock_guard lock(m_mutex);
    return m_start;
}

bool RecordingQueue::push(const QImage& picture, int64_t time) {
    std::lock_guard lock(m_mutex);
    if (!m_recording)
        return false;
    if (m_lastTime >= 0) {
        // With a period of 400000, a gap of 1200000 gives (1200000 + 200000) / 400000 - 1 = 2
        // skipped pictures.
        const int64_t gap = time - m_lastTime;
        // Pictures the device skipped.
        if (gap > m_period * 3 / 2)
            m_dropped += int32_t((gap + m_period / 2) / m_period - 1);
        if (m_intervals == 0 || gap < m_intervalMin)
            m_intervalMin = gap;
        if (m_intervals == 0 || gap > m_intervalMax)
            m_intervalMax = gap;
        m_intervalSum += gap;
        ++m_intervals;
    }
    // Set before the capacity check, so a picture refused below is counted once and not again as a
    // gap at the next push().
    m_lastTime = time;
    if (m_pictures.size() >= m_capacity) {
        ++m_dropped;
        return false;
    }
    m_pictures.push_back(picture);
    ++m_captured;
    m_changed.notify_all();
    return true;
}

bool RecordingQueue::pop(QImage* picture) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_pictures.empty() || !m_recording; });
    if (m_pictures.empty())
        return false;
    *picture = std::move(m_pictures.front());
    m_pictures.pop_front();
    return true;
}

void RecordingQueue::markWritten() {
    std::lock_guard lock(m_mutex);
    ++m_written;
}

RecordingQueue::Progress RecordingQueue::progress(int64_t now) const {
    std::lock_guard lock(m_mutex);
    Progress p;
    p.elapsedSeconds = float(double((m_recording ? now : m_stop) - m_start) / 1e7);
    p.dropped = m_dropped;
    p.captured = m_captured;
    p.written = m_written;
    p.waiting = int32_t(m_pictures.size());
    return p;
}

RecordingQueue::Intervals RecordingQueue::intervals() const {
    std::lock_guard lock(m_mutex);
    Intervals i;
    i.count = m_intervals;
    i.minimum = m_intervalMin;
    i.maximum = m_intervalMax;
    // Whole ticks, rounded toward zero; the test avoids dividing by 0 before the second picture.
    i.average = m_intervals ? m_intervalSum / m_intervals : 0;
    return i;
}

} // namespace vxxcap::detail
