#pragma once
// One open capture device: its capture thread, which reads, decodes and hands each picture to the frame
// callback, the preview presenter and the recording, and while recording a writer thread that encodes
// into the file. The table of open devices by their index.
//
// Threads: a Device's public members may be called from any thread unless they say otherwise (the
// frame and error callbacks run on the capture thread: see vxxcap.h for what they may call). Locks, in
// the order they nest: m_callbackMutex (held while a callback runs, which may start or stop a recording),
// m_recMutex, m_mutex, then the recording queue's own lock. Only close() waits for the capture thread,
// and it holds none of them while it does.
#include "components/ffmpeg/ffwrap.h"
#include "components/vxavi/aviwriter.h"
#include "components/vxxcap/recordingqueue_p.h"
#include "components/vxxcap/sources_p.h"
#include "components/vxxcap/vxxcap.h"

#include <QRect>
#include <QString>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace vxxcap::detail {

class Device {
public:
    Device(int32_t index, Source source);
    ~Device();

    // Before the device is in the table. Opens it and starts its capture thread.
    int32_t open(quintptr window);
    // Ends the capture thread, then finishes and saves a recording. Not from the capture thread.
    void close();
    bool onCaptureThread() const { return std::this_thread::get_id() == m_captureId.load(); }

    // Fixed by open().
    int width() const { return m_width; }
    int height() const { return m_height; }
    AVRational rate() const { return m_rate; }
    // 100 ns ticks since the device opened.
    int64_t referenceNow() const;

    // Preview, under m_mutex.
    void setWindow(quintptr window);
    void setPreview(bool on);
    void setPreviewRect(const QRect& rect);

    // Callbacks, under m_callbackMutex (already held when called from inside a callback).
    void setFrameCallback(VxFrameCallback callback, void* user, bool on);
    void setCallbackMode(int32_t mode);
    void setErrorCallback(VxErrorCallback callback, void* user);
    // The painter of the running frame callback; null outside it. Capture thread only.
    QPainter* activePainter() const { return m_activePainter; }

    // Under m_mutex.
    int32_t lostError(QString* text) const;
    void setCaptureFile(const QString& file, int32_t size);
    QString captureFile() const;
    // The file of the last finished recording; empty before any.
    QString lastRecording() const;

    // Recording, serialised by m_recMutex.
    int32_t startRecording();
    // Ends and saves the recording; a device that ended it by itself reports why, once.
    int32_t stopRecording();
    // Ends the recording and drops its file (a multiple start that did not complete).
    void abandonRecording();
    const RecordingQueue& queue() const { return m_queue; }

private:
    // One recording: the file and the thread that encodes into it.
    struct Recording {
        vxavi::AviWriter writer;
        std::thread thread;
        // Written by the writer thread, read after it was joined.
        int32_t error = kXCapOk;
        QString errorText;
    };

    void run();
    void deliver(const AVFrame* frame);
    void lost(int32_t error, const QString& text);
    // With m_callbackMutex held.
    void callFrameCallback(VxMediaSample& sample, QImage& picture);
    // With m_recMutex held. `keep` false drops the file.
    int32_t endRecording(bool keep);

    // Constant after open().
    const int32_t m_index;
    const Source m_source;
    int m_width = 1, m_height = 1;
    AVRational m_rate{25, 1};
    std::chrono::steady_clock::time_point m_opened;

    // Guarded by m_mutex.
    mutable std::mutex m_mutex;
    quintptr m_window = 0;
    bool m_preview = false;
    QRect m_previewRect;
    QString m_captureFile;
    int32_t m_captureSize = 0;
    QString m_lastRecording; // the last finished recording, for SaveCaptureAs
    int32_t m_lostError = kXCapOk;
    QString m_lostText;

    // Guarded by m_callbackMutex, which the capture thread holds while it calls a callback.
    std::mutex m_callbackMutex;
    VxFrameCallback m_frameCallback = nullptr;
    void* m_frameUser = nullptr;
    bool m_frameOn = false;
    int32_t m_callbackMode = 1;
    VxErrorCallback m_errorCallback = nullptr;
    void* m_errorUser = nullptr;
    QPainter* m_activePainter = nullptr; // capture thread only

    // Guarded by m_recMutex, which serialises starting and ending recordings.
    std::mutex m_recMutex;
    std::unique_ptr<Recording> m_rec;
    int32_t m_pendingStopResult = kXCapOk; // a recording the device ended by itself

    // Locks itself: the capture thread pushes, the writer thread pops.
    RecordingQueue m_queue;

    // The capture thread's own; m_stop and m_captureId are read by others.
    std::atomic<bool> m_stop{false}; // before m_in: its interrupt callback reads it
    ff::InputPtr m_in;
    ff::CodecContextPtr m_decoder;
    ff::SwsPtr m_sws;
    int m_streamIndex = -1;
    AVRational m_timeBase{1, 1};
    int64_t m_firstPts = AV_NOPTS_VALUE;
    int64_t m_delivered = 0;
    std::thread m_capture;
    std::atomic<std::thread::id> m_captureId{};
};

// The open devices by index; any thread. Opening is serialised; the table's lock is never held while
// waiting for a device's thread.
std::shared_ptr<Device> findDevice(int32_t index);
// Opens device `index` of the enumeration, or gives an open one the new window.
int32_t openDevice(quintptr window, int32_t index);
// Takes the device out of the table and closes it. kXCapWrongThread from its own capture thread.
int32_t closeDevice(int32_t index);

} // namespace vxxcap::detail
