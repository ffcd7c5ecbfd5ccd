// The library's functions: each finds the open device by its index and answers for it. Multiple
// capture and the processor figures, which belong to no one device.
#include "components/vxxcap/vxxcap.h"

#include "components/vxxcap/device_p.h"
#include "platform/win/savefile.h"

#include <QFile>
#include <QFont>
#include <QPainter>
#include <QSaveFile>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <sys/resource.h>
#include <thread>

namespace vxxcap {

using detail::findDevice;

namespace {

// Multiple capture: the devices of the last InitStartMultiple; guarded by g_multipleMutex.
std::mutex g_multipleMutex;
// Stays filled after StopMultiple(), so the same group can be started again without preparing it
// anew.
std::vector<int32_t> g_multiple;
// True from a successful StartMultiple() to the next StopMultiple(). While it is set the list must
// not change, because StopMultiple() walks it to find what to stop.
bool g_multipleStarted = false;

} // namespace

int32_t OpenDevice(quintptr window, int32_t index) {
    return detail::openDevice(window, index);
}

int32_t CloseDevice(int32_t index) {
    return detail::closeDevice(index);
}

int32_t SetPreview(int32_t index, int32_t on) {
    const auto d = findDevice(index);
    if (!d)
        return kXCapNoDevice;
    d->setPreview(on != 0);
    return kXCapOk;
}

int32_t SetPreviewWindowPos(int32_t index, int32_t x, int32_t y, int32_t width, int32_t height, int32_t,
                            int32_t) {
    const auto d = findDevice(index);
    if (!d)
        return kXCapNoDevice;
    // A negative size becomes 0, which makes the rectangle empty and so selects the picture's own
    // size.
    d->setPreviewRect(QRect(x, y, std::max(0, width), std::max(0, height)));
    return kXCapOk;
}

int32_t GetLiveSize(int32_t index, int32_t* width, int32_t* height) {
    const auto d = findDevice(index);
    // Either output may be null. Without a device both sizes are still set, to 1, so a caller that
    // ignores the result does not divide by 0.
    if (width)
        *width = d ? d->width() : 1;
    if (height)
        *height = d ? d->height() : 1;
    return d ? kXCapOk : kXCapNoDevice;
}

int32_t GetFrameRate(int32_t index) {
    const auto d = findDevice(index);
    // The rate is a fraction: 30000/1001 is about 29.97 and gives 30.
    return d ? int32_t(std::lround(av_q2d(d->rate()))) : 0;
}

int32_t GetCaptureRect(int32_t index, int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
    if (x)
        *x = 0;
    if (y)
        *y = 0;
    return GetLiveSize(index, width, height);
}

int32_t SetFrameCallback(int32_t index, int32_t, VxFrameCallback callback, int32_t on, void* user) {
    const auto d = findDevice(index);
    if (!d)
        return kXCapNoDevice;
    d->setFrameCallback(callback, user, on != 0);
    return kXCapOk;
}

int32_t SetCallbackMode(int32_t index, int32_t, int32_t mode) {
    const auto d = findDevice(index);
    if (!d)
        return kXCapNoDevice;
    // Tested after the device, so a closed device is reported even when the mode is bad too.
    if (mode != 0 && mode != 1)
        return kXCapBadArgument;
    d->setCallbackMode(mode);
    return kXCapOk;
}

int32_t PrepareFrameDraw(int32_t index, int32_t) {
    const auto d = findDevice(index);
    if (!d)
        return kXCapNoDevice;
    // The thread is tested first, so the painter is asked for only on the thread that draws with
    // it. Outside a running frame callback there is no painter to reset.
    if (!d->onCaptureThread() || !d->activePainter())
        return kXCapWrongThread;
    QPainter* p = d->activePainter();
    p->resetTransform();
    p->setClipping(false);
    p->setPen(QPen());
    p->setBrush(Qt::NoBrush);
    p->setFont(QFont());
    p->setOpacity(1.0);
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Turns these three hints off and leaves other hints as they are.
    p->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform,
                      false);
    return kXCapOk;
}

int32_t SetErrorCallback(int32_t index, VxErrorCallback callback, void* user) {
    const auto d = findDevice(index);
    if (!d)
        return kXCapNoDevice;
    d->setErrorCallback(callback, user);
    return kXCapOk;
}

int32_t GetDeviceError(int32_t index, QString* text) {
    const auto d = findDevice(index);
    return d ? d->lostError(text) : kXCapNoDevice;
}

int32_t SetCaptureFile(int32_t index, const QString& file, int32_t size) {
    const auto d = findDevice(index);
    if (!d)
        return kXCapNoDevice;
    d->setCaptureFile(file, size);
    return kXCapOk;
}

int32_t InitCaptureGraph(int32_t index) {
    const auto d = findDevice(index);
    if (!d)
        return kXCapNoDevice;
    // Looks only at whether a file name is set. The disk is not touched here, so StartCapture()
    // can still fail after this succeeds.
    return d->captureFile().isEmpty() ? kXCapNoCaptureFile : kXCapOk;
}

int32_t StartCapture(int32_t index) {
    const auto d = findDevice(index);
    return d ? d->startRecording() : kXCapNoDevice;
}

int32_t CaptureSequenceCall(int32_t index) {
    return StartCapture(index);
}

int32_t StopCapture(int32_t index) {
    const auto d = findDevice(index);
    return d ? d->stopRecording() : kXCapNoDevice;
}

int32_t IsCapturing(int32_t index) {
    const auto d = findDevice(index);
    return d && d->queue().isRecording() ? 1 : 0;
}

int32_t SaveCaptureAs(int32_t index, const QString& file, int32_t, int32_t) {
    const auto d = findDevice(index);
    if (!d)
        return kXCapNoDevice;
    // While a recording runs, its file is not finished, so copying has to wait until it has been
    // stopped.
    if (d->queue().isRecording())
        return kXCapBusy;
    const QString source = d->lastRecording();
    if (file.isEmpty())
        return kXCapBadArgument;
    QFile in(source);
    if (source.isEmpty() || !in.open(QIODevice::ReadOnly))
        return kXCapNoCaptureFile;
    // Writes go to a temporary file that takes the target's place only on commit, so a copy that
    // breaks off never leaves half a file under the target's name.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return kXCapWriteFailed;
    QByteArray chunk;
    bool ok = true;
    // Copies 1 MiB at a time, so memory use does not grow with the recording. read() returns an
    // empty array both at the end and on an error, which is why in.error() is tested after the
    // loop.
    while (ok && !(chunk = in.read(1 << 20)).isEmpty())
        ok = win::writeAll(out, chunk) == 0;
    if (!ok || in.error() != QFileDevice::NoError) {
        out.cancelWriting(); // an existing target stays as it was
        // After cancelWriting() this cannot replace the target; it discards the temporary file.
        out.commit();
        return kXCapWriteFailed;
    }
    return win::commitAll(out) == 0 ? kXCapOk : kXCapWriteFailed;
}

int32_t GetCaptureProgress(int32_t index, float* elapsedSeconds, int32_t* dropped, int32_t* captured,
                           int32_t* written, int32_t* waiting) {
    const auto d = findDevice(index);
    // Without a device the default figures are used, so the outputs given are set to 0 rather than
    // left as they were.
    const detail::RecordingQueue::Progress p =
        d ? d->queue().progress(d->referenceNow()) : detail::RecordingQueue::Progress();
    if (elapsedSeconds)
        *elapsedSeconds = p.elapsedSeconds;
    if (dropped)
        *dropped = p.dropped;
    if (captured)
        *captured = p.captured;
    if (written)
        *written = p.written;
    if (waiting)
        *waiting = p.waiting;
    return d ? kXCapOk : kXCapNoDevice;
}

bool GetSyncStatistics(int32_t index, int32_t* count, int64_t* minimum, int64_t* maximum, int64_t* average) {
    const auto d = findDevice(index);
    // Unlike GetCaptureProgress(), all four outputs are required, and on false none of them is
    // written.
    if (!d || !count || !minimum || !maximum || !average)
        return false;
    const detail::RecordingQueue::Intervals i = d->queue().intervals();
    *count = i.count;
    *minimum = i.minimum;
    *maximum = i.maximum;
    *average = i.average;
    return true;
}

int64_t GetReferenceTime(int32_t index, int32_t type) {
    const auto d = findDevice(index);
    if (!d)
        return 0;
    if (type == 0)
        return d->referenceNow();
    if (type == 1)
        return d->queue().startTime();
    return 0;
}

int32_t GetCpuUsage() {
    using Clock = std::chrono::steady_clock;
    // One measure serves the whole process: a call reports the time since the last call by any
    // caller. The lock keeps reading the old values and storing the new ones one step.
    static std::mutex mutex;
    static Clock::time_point lastWall;
    static int64_t lastCpuUs = -1; // no call yet: the first one only starts the measure
    std::lock_guard lock(mutex);
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    // User and system time together, in microseconds, summed over all threads of the process.
    const int64_t cpuUs = (int64_t(ru.ru_utime.tv_sec) + ru.ru_stime.tv_sec) * 1'000'000 +
                          ru.ru_utime.tv_usec + ru.ru_stime.tv_usec;
    const Clock::time_point now = Clock::now();
    const int64_t wallUs = std::chrono::duration_cast<std::chrono::microseconds>(now - lastWall).count();
    const int64_t cpus = std::max(1u, std::thread::hardware_concurrency());
    // With 500000 us of processor time in 1000000 us on 4 processors this is 50000000 / 4000000 =
    // 12 percent. The test of wallUs also prevents a division by 0 when two calls fall within one
    // microsecond.
    const int32_t percent =
        lastCpuUs >= 0 && wallUs > 0
            ? int32_t(std::clamp<int64_t>((cpuUs - lastCpuUs) * 100 / (wallUs * cpus), 0, 100))
            : 0;
    lastWall = now;
    lastCpuUs = cpuUs;
    return percent;
}

int32_t InitStartMultiple(int32_t deviceCount, const int32_t* devices, int32_t objectCount, const int32_t*,
                          int32_t* results, int32_t) {
    if (deviceCount <= 0 || !devices || objectCount < 0)
        return kXCapBadArgument;
    std::lock_guard lock(g_multipleMutex);
    if (g_multipleStarted)
        return kXCapBusy;
    // The list is kept even when a check below fails; StartMultiple() checks the devices again.
    g_multiple.assign(devices, devices + deviceCount);
    int32_t first = kXCapOk;
    // Goes on after a failure, so each device gets its own result, while the first error is what
    // the call returns.
    for (int32_t i = 0; i < deviceCount; ++i) {
        const int32_t rc = InitCaptureGraph(devices[i]);
        if (results)
            results[i] = rc;
        if (first == kXCapOk)
            first = rc;
    }
    // The objects' values follow the devices': with 2 devices and 3 objects, results[2] to
    // results[4] become 0.
    for (int32_t i = 0; results && i < objectCount; ++i)
        results[deviceCount + i] = 0;
    return first;
}

int32_t UnInitStartMultiple() {
    std::lock_guard lock(g_multipleMutex);
    if (g_multipleStarted)
        return kXCapBusy;
    g_multiple.clear();
    return kXCapOk;
}

int32_t StartMultiple() {
    std::lock_guard lock(g_multipleMutex);
    if (g_multiple.empty())
        return kXCapNotRecording;
    if (g_multipleStarted)
        return kXCapBusy;
    // Checks the whole list before starting anything, so a closed device or a missing file name is
    // found while there is still nothing to undo.
    for (const int32_t index : g_multiple)
        if (const int32_t rc = InitCaptureGraph(index); rc != kXCapOk)
            return rc;
    for (size_t i = 0; i < g_multiple.size(); ++i) {
        const int32_t rc = StartCapture(g_multiple[i]);
        if (rc != kXCapOk) {
            // Undoes the recordings already started, newest first. If the device at place 2
            // failed, places 1 and 0 are abandoned; if place 0 failed, the loop does not run. The
            // group stays unstarted.
            while (i-- > 0)
                if (const auto d = findDevice(g_multiple[i]))
                    d->abandonRecording();
            return rc;
        }
    }
    g_multipleStarted = true;
    return kXCapOk;
}

int32_t StopMultiple() {
    std::lock_guard lock(g_multipleMutex);
    if (!g_multipleStarted)
        return kXCapNotRecording;
    // Cleared before the devices are stopped, so the group counts as stopped even if one of them
    // reports an error.
    g_multipleStarted = false;
    int32_t first = kXCapOk;
    // An error does not end the loop, or the devices after it would go on recording.
    for (const int32_t index : g_multiple) {
        const int32_t rc = StopCapture(index);
        if (first == kXCapOk)
            first = rc;
    }
    return first;
}

int32_t GetMode(int32_t, int32_t) {
    return 0;
}

int32_t SetMode(int32_t index, int32_t, int32_t mode) {
    if (!findDevice(index))
        return kXCapNoDevice;
    // The device is looked up first, so a closed one gives kXCapNoDevice whatever the mode.
    return mode == 0 ? kXCapOk : kXCapNotAvailable;
}

} // namespace vxxcap
