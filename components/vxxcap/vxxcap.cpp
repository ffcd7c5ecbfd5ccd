// The capture library: one Device per open device, each with a capture thread and, while recording, a
// writer thread.
#include "components/vxxcap/vxxcap.h"

#include "components/ffmpeg/ffwrap.h"
#include "components/vxavi/aviwriter.h"
#include "components/vxxcap/sources_p.h"

#include <QFile>
#include <QFont>
#include <QPainter>
#include <QSaveFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <sys/resource.h>
#include <thread>

namespace vxxcap {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kWriterQueue = 16; // pictures waiting for the encoder before new ones are dropped

int64_t ticks(Clock::duration d) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count() / 100;
}

std::mutex g_presenterMutex;
VxPreviewPresenter g_presenter; // guarded by g_presenterMutex

// One recording: the file and the thread that encodes into it.
struct Recording {
    vxavi::AviWriter writer;
    std::thread thread;
    std::deque<QImage> queue; // guarded by Device::m
    bool ending = false;      // guarded by Device::m
    // Written by the writer thread, read after it was joined.
    int32_t error = kXCapOk;
    QString errorText;
};

class Device {
public:
    Device(int32_t index, detail::Source source) : m_index(index), m_source(std::move(source)) {}
    ~Device() { close(); }

    int32_t open(quintptr window);
    void close();
    bool onCaptureThread() const { return std::this_thread::get_id() == m_captureId.load(); }

    // Constant after open().
    const int32_t m_index;
    const detail::Source m_source;
    int m_width = 1, m_height = 1;
    AVRational m_rate{25, 1};
    Clock::time_point m_opened;

    // Guards everything below up to the callbacks, and each recording's queue.
    mutable std::mutex m;
    std::condition_variable m_queueChanged;
    quintptr m_window = 0;
    bool m_preview = false;
    QRect m_previewRect;
    QString m_captureFile;
    int32_t m_captureSize = 0;
    QString m_lastRecording; // the last finished recording, for SaveCaptureAs
    int32_t m_lostError = kXCapOk;
    QString m_lostText;
    bool m_recording = false;
    Recording* m_active = nullptr; // the recording pictures go to (owned by m_rec)
    Clock::time_point m_recStart, m_recStop;
    int64_t m_recStartRef = 0;
    int32_t m_captured = 0, m_dropped = 0;
    std::atomic<int32_t> m_written{0};
    int64_t m_lastTime = -1; // of the last recorded picture, 100 ns
    int32_t m_intervals = 0;
    int64_t m_intervalMin = 0, m_intervalMax = 0, m_intervalSum = 0;

    // Held by the capture thread while it calls a callback; others take it to change them.
    std::mutex m_callbackMutex;
    VxFrameCallback m_frameCallback = nullptr;
    void* m_frameUser = nullptr;
    bool m_frameOn = false;
    int32_t m_callbackMode = 1;
    VxErrorCallback m_errorCallback = nullptr;
    void* m_errorUser = nullptr;
    QPainter* m_activePainter = nullptr; // capture thread only

    // Serialises starting and ending recordings; `m_rec` is guarded by it.
    std::mutex m_recMutex;
    std::unique_ptr<Recording> m_rec;
    int32_t m_pendingStopResult = kXCapOk; // a recording the device ended by itself; guarded by m_recMutex

    int32_t startRecording();
    // With m_recMutex held. `keep` false drops the file (a multiple start that did not complete).
    int32_t endRecording(bool keep = true);

private:
    void run();
    void deliver(const AVFrame* frame);
    void lost(int32_t error, const QString& text);
    void callFrameCallback(VxMediaSample& sample, QImage& picture);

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

int interruptRequested(void* opaque) {
    return static_cast<std::atomic<bool>*>(opaque)->load() ? 1 : 0;
}

int32_t Device::open(quintptr window) {
    const AVInputFormat* format = nullptr;
    QByteArray url;
    if (m_source.testIndex >= 0) {
        format = av_find_input_format("lavfi");
        url = detail::testDeviceGraph().toUtf8();
    } else {
        format = av_find_input_format("video4linux2");
        url = m_source.displayName.toUtf8();
    }
    if (!format)
        return kXCapOpenFailed;
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw)
        return kXCapOpenFailed;
    // A camera that stalls must not hold the capture thread in a read that close() cannot end.
    if (m_source.testIndex < 0)
        raw->flags |= AVFMT_FLAG_NONBLOCK;
    raw->interrupt_callback = {interruptRequested, &m_stop};
    if (avformat_open_input(&raw, url.constData(), format, nullptr) < 0)
        return kXCapOpenFailed; // frees the context
    m_in.reset(raw);
    m_streamIndex = av_find_best_stream(m_in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (m_streamIndex < 0)
        return kXCapOpenFailed;
    const AVStream* st = m_in->streams[m_streamIndex];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec || st->codecpar->width <= 0 || st->codecpar->height <= 0)
        return kXCapOpenFailed;
    m_decoder.reset(avcodec_alloc_context3(codec));
    if (!m_decoder || avcodec_parameters_to_context(m_decoder.get(), st->codecpar) < 0 ||
        avcodec_open2(m_decoder.get(), codec, nullptr) < 0)
        return kXCapOpenFailed;
    m_timeBase = st->time_base;
    m_width = st->codecpar->width;
    m_height = st->codecpar->height;
    for (AVRational r : {st->avg_frame_rate, st->r_frame_rate, av_inv_q(st->time_base)})
        if (r.num > 0 && r.den > 0 && av_q2d(r) >= 1 && av_q2d(r) <= 1000) {
            m_rate = r;
            break;
        }
    m_window = window;
    m_opened = Clock::now();
    m_capture = std::thread([this] { run(); });
    m_captureId = m_capture.get_id();
    return kXCapOk;
}

void Device::close() {
    m_stop = true;
    if (m_capture.joinable())
        m_capture.join();
    std::lock_guard rec(m_recMutex);
    endRecording();
}

void Device::run() {
    m_captureId = std::this_thread::get_id();
    ff::PacketPtr packet = ff::makePacket();
    ff::FramePtr frame = ff::makeFrame();
    while (!m_stop) {
        int rc = m_source.testIndex >= 0 && detail::testDeviceVanished(m_source.testIndex)
                     ? AVERROR(ENODEV)
                     : av_read_frame(m_in.get(), packet.get());
        if (rc == AVERROR(EAGAIN)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        if (m_stop)
            break;
        if (rc < 0) {
            lost(kXCapDeviceLost, rc == AVERROR_EOF ? QStringLiteral("the device stopped delivering pictures")
                                                    : QString::fromStdString(ff::errorText(rc)));
            return;
        }
        if (packet->stream_index != m_streamIndex) {
            av_packet_unref(packet.get());
            continue;
        }
        rc = avcodec_send_packet(m_decoder.get(), packet.get());
        av_packet_unref(packet.get());
        if (rc < 0 && rc != AVERROR(EAGAIN))
            continue; // a damaged picture: the next one may decode
        while (avcodec_receive_frame(m_decoder.get(), frame.get()) >= 0) {
            deliver(frame.get());
            av_frame_unref(frame.get());
        }
    }
}

void Device::deliver(const AVFrame* frame) {
    if (frame->width != m_width || frame->height != m_height)
        return; // the size is fixed at open: recordings and callers rely on it
    m_sws.reset(sws_getCachedContext(m_sws.release(), frame->width, frame->height,
                                     AVPixelFormat(frame->format), m_width, m_height, AV_PIX_FMT_BGRA,
                                     SWS_FAST_BILINEAR, nullptr, nullptr, nullptr));
    QImage picture(m_width, m_height, QImage::Format_RGB32);
    if (!m_sws || picture.isNull())
        return;
    uint8_t* dst[4] = {picture.bits(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {int(picture.bytesPerLine()), 0, 0, 0};
    sws_scale(m_sws.get(), frame->data, frame->linesize, 0, frame->height, dst, dstStride);

    const int64_t period = int64_t(10'000'000) * m_rate.den / m_rate.num;
    const int64_t pts = frame->best_effort_timestamp;
    int64_t time = m_delivered * period;
    if (pts != AV_NOPTS_VALUE) {
        if (m_firstPts == AV_NOPTS_VALUE)
            m_firstPts = pts;
        time = av_rescale_q(pts - m_firstPts, m_timeBase, AVRational{1, 10'000'000});
    }
    VxMediaSample sample;
    sample.device = m_index;
    sample.frameNumber = m_delivered++;
    sample.startTime = time;
    sample.endTime = time + period;
    sample.picture = &picture;

    int32_t mode = 1;
    {
        std::lock_guard lock(m_callbackMutex);
        mode = m_callbackMode;
        if (mode != 0)
            callFrameCallback(sample, picture);
    }

    quintptr window = 0;
    QRect rect;
    {
        std::lock_guard lock(m);
        if (m_preview)
            window = m_window;
        rect = m_previewRect;
    }
    if (window) {
        VxPreviewPresenter presenter;
        {
            std::lock_guard lock(g_presenterMutex);
            presenter = g_presenter;
        }
        if (presenter)
            presenter(window, m_index, picture, rect);
    }

    {
        std::lock_guard lock(m);
        if (m_recording && m_active) {
            if (m_lastTime >= 0) {
                const int64_t gap = time - m_lastTime;
                // Pictures the device skipped (a gap of more than one and a half periods).
                if (gap > period * 3 / 2)
                    m_dropped += int32_t((gap + period / 2) / period - 1);
                if (m_intervals == 0 || gap < m_intervalMin)
                    m_intervalMin = gap;
                if (m_intervals == 0 || gap > m_intervalMax)
                    m_intervalMax = gap;
                m_intervalSum += gap;
                ++m_intervals;
            }
            m_lastTime = time;
            if (m_active->queue.size() >= kWriterQueue) {
                ++m_dropped;
            } else {
                m_active->queue.push_back(picture);
                ++m_captured;
                m_queueChanged.notify_all();
            }
        }
    }

    if (mode == 0) {
        std::lock_guard lock(m_callbackMutex);
        callFrameCallback(sample, picture);
    }
}

void Device::callFrameCallback(VxMediaSample& sample, QImage& picture) {
    if (!m_frameOn || !m_frameCallback)
        return;
    VxBitmapInfoHeader header;
    header.biWidth = picture.width();
    header.biHeight = -picture.height();
    header.biSizeImage = uint32_t(picture.sizeInBytes());
    QPainter painter(&picture);
    m_activePainter = &painter;
    m_frameCallback(&sample, &header, &painter, m_frameUser);
    m_activePainter = nullptr;
}

void Device::lost(int32_t error, const QString& text) {
    {
        std::lock_guard lock(m);
        m_lostError = error;
        m_lostText = text;
    }
    {
        std::lock_guard rec(m_recMutex);
        if (m_rec)
            m_pendingStopResult = error;
        endRecording();
    }
    std::lock_guard lock(m_callbackMutex);
    if (m_errorCallback)
        m_errorCallback(m_index, error, m_errorUser);
}

int32_t Device::startRecording() {
    std::lock_guard rec(m_recMutex);
    QString file;
    {
        std::lock_guard lock(m);
        if (m_recording)
            return kXCapBusy;
        if (m_lostError != kXCapOk)
            return m_lostError;
        file = m_captureFile;
    }
    if (file.isEmpty())
        return kXCapNoCaptureFile;
    auto recording = std::make_unique<Recording>();
    if (recording->writer.open(file, m_width, m_height, m_rate.den, m_rate.num) != vxavi::kWriteOk)
        return kXCapWriteFailed;
    m_pendingStopResult = kXCapOk;
    m_rec = std::move(recording);
    Recording* r = m_rec.get();
    r->thread = std::thread([this, r] {
        for (;;) {
            QImage picture;
            {
                std::unique_lock lock(m);
                m_queueChanged.wait(lock, [r] { return !r->queue.empty() || r->ending; });
                if (r->queue.empty())
                    return;
                picture = std::move(r->queue.front());
                r->queue.pop_front();
            }
            if (r->error != kXCapOk)
                continue; // the file is lost; drain what is queued
            if (r->writer.appendFrame(picture) != vxavi::kWriteOk) {
                r->error = kXCapWriteFailed;
                r->errorText = r->writer.errorText();
            } else {
                ++m_written;
            }
        }
    });
    std::lock_guard lock(m);
    m_recording = true;
    m_active = r;
    m_recStart = m_recStop = Clock::now();
    m_recStartRef = ticks(m_recStart - m_opened);
    m_captured = m_dropped = 0;
    m_written = 0;
    m_lastTime = -1;
    m_intervals = 0;
    m_intervalMin = m_intervalMax = m_intervalSum = 0;
    return kXCapOk;
}

int32_t Device::endRecording(bool keep) {
    if (!m_rec)
        return kXCapOk;
    {
        std::lock_guard lock(m);
        m_recording = false;
        m_active = nullptr;
        m_recStop = Clock::now();
        m_rec->ending = true;
        m_queueChanged.notify_all();
    }
    m_rec->thread.join();
    if (!keep) {
        m_rec->writer.abort();
        m_rec.reset();
        return kXCapOk;
    }
    int32_t rc = m_rec->error;
    if (m_rec->writer.close() != vxavi::kWriteOk && rc == kXCapOk)
        rc = kXCapWriteFailed;
    if (rc == kXCapOk) {
        std::lock_guard lock(m);
        m_lastRecording = m_captureFile;
    }
    m_rec.reset();
    return rc;
}

// Open devices by their index. g_openMutex serialises opening; g_devicesMutex guards the table and is
// never held while waiting for a device's thread.
std::mutex g_openMutex;
std::mutex g_devicesMutex;
std::map<int32_t, std::shared_ptr<Device>> g_devices;

std::shared_ptr<Device> device(int32_t index) {
    std::lock_guard lock(g_devicesMutex);
    const auto it = g_devices.find(index);
    return it == g_devices.end() ? nullptr : it->second;
}

// Multiple capture: the devices of the last InitStartMultiple; guarded by g_multipleMutex.
std::mutex g_multipleMutex;
std::vector<int32_t> g_multiple;
bool g_multipleStarted = false;

} // namespace

VxPreviewPresenter setPreviewPresenter(VxPreviewPresenter presenter) {
    std::lock_guard lock(g_presenterMutex);
    std::swap(presenter, g_presenter);
    return presenter;
}

int32_t OpenDevice(quintptr window, int32_t index) {
    std::lock_guard opening(g_openMutex);
    if (const auto d = device(index)) {
        std::lock_guard lock(d->m);
        d->m_window = window;
        return kXCapOk;
    }
    const std::vector<detail::Source> sources = detail::listSources();
    if (index < 0 || size_t(index) >= sources.size())
        return kXCapNoDevice;
    auto d = std::make_shared<Device>(index, sources[size_t(index)]);
    const int32_t rc = d->open(window);
    if (rc != kXCapOk)
        return rc;
    std::lock_guard lock(g_devicesMutex);
    g_devices[index] = std::move(d);
    return kXCapOk;
}

int32_t CloseDevice(int32_t index) {
    std::shared_ptr<Device> d;
    {
        std::lock_guard lock(g_devicesMutex);
        const auto it = g_devices.find(index);
        if (it == g_devices.end())
            return kXCapNoDevice;
        if (it->second->onCaptureThread())
            return kXCapWrongThread;
        d = std::move(it->second);
        g_devices.erase(it);
    }
    d->close();
    return kXCapOk;
}

int32_t SetPreview(int32_t index, int32_t on) {
    const auto d = device(index);
    if (!d)
        return kXCapNoDevice;
    std::lock_guard lock(d->m);
    d->m_preview = on != 0;
    return kXCapOk;
}

int32_t SetPreviewWindowPos(int32_t index, int32_t x, int32_t y, int32_t width, int32_t height, int32_t,
                            int32_t) {
    const auto d = device(index);
    if (!d)
        return kXCapNoDevice;
    std::lock_guard lock(d->m);
    d->m_previewRect = QRect(x, y, std::max(0, width), std::max(0, height));
    return kXCapOk;
}

int32_t GetLiveSize(int32_t index, int32_t* width, int32_t* height) {
    const auto d = device(index);
    if (width)
        *width = d ? d->m_width : 1;
    if (height)
        *height = d ? d->m_height : 1;
    return d ? kXCapOk : kXCapNoDevice;
}

int32_t GetFrameRate(int32_t index) {
    const auto d = device(index);
    return d ? int32_t(std::lround(av_q2d(d->m_rate))) : 0;
}

int32_t GetCaptureRect(int32_t index, int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
    if (x)
        *x = 0;
    if (y)
        *y = 0;
    return GetLiveSize(index, width, height);
}

int32_t SetFrameCallback(int32_t index, int32_t, VxFrameCallback callback, int32_t on, void* user) {
    const auto d = device(index);
    if (!d)
        return kXCapNoDevice;
    auto set = [&] {
        d->m_frameCallback = on ? callback : nullptr;
        d->m_frameUser = on ? user : nullptr;
        d->m_frameOn = on != 0;
    };
    if (d->onCaptureThread()) {
        set(); // from inside a callback: the capture thread holds the lock already
    } else {
        std::lock_guard lock(d->m_callbackMutex);
        set();
    }
    return kXCapOk;
}

int32_t SetCallbackMode(int32_t index, int32_t, int32_t mode) {
    const auto d = device(index);
    if (!d)
        return kXCapNoDevice;
    if (mode != 0 && mode != 1)
        return kXCapBadArgument;
    if (d->onCaptureThread()) {
        d->m_callbackMode = mode;
    } else {
        std::lock_guard lock(d->m_callbackMutex);
        d->m_callbackMode = mode;
    }
    return kXCapOk;
}

int32_t PrepareFrameDraw(int32_t index, int32_t) {
    const auto d = device(index);
    if (!d)
        return kXCapNoDevice;
    if (!d->onCaptureThread() || !d->m_activePainter)
        return kXCapWrongThread;
    QPainter* p = d->m_activePainter;
    p->resetTransform();
    p->setClipping(false);
    p->setPen(QPen());
    p->setBrush(Qt::NoBrush);
    p->setFont(QFont());
    p->setOpacity(1.0);
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    p->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform,
                      false);
    return kXCapOk;
}

int32_t SetErrorCallback(int32_t index, VxErrorCallback callback, void* user) {
    const auto d = device(index);
    if (!d)
        return kXCapNoDevice;
    if (d->onCaptureThread()) {
        d->m_errorCallback = callback;
        d->m_errorUser = user;
    } else {
        std::lock_guard lock(d->m_callbackMutex);
        d->m_errorCallback = callback;
        d->m_errorUser = user;
    }
    return kXCapOk;
}

int32_t GetDeviceError(int32_t index, QString* text) {
    const auto d = device(index);
    if (!d)
        return kXCapNoDevice;
    std::lock_guard lock(d->m);
    if (text)
        *text = d->m_lostText;
    return d->m_lostError;
}

int32_t SetCaptureFile(int32_t index, const QString& file, int32_t size) {
    const auto d = device(index);
    if (!d)
        return kXCapNoDevice;
    std::lock_guard lock(d->m);
    d->m_captureFile = file;
    d->m_captureSize = size;
    return kXCapOk;
}

int32_t InitCaptureGraph(int32_t index) {
    const auto d = device(index);
    if (!d)
        return kXCapNoDevice;
    std::lock_guard lock(d->m);
    return d->m_captureFile.isEmpty() ? kXCapNoCaptureFile : kXCapOk;
}

int32_t StartCapture(int32_t index) {
    const auto d = device(index);
    return d ? d->startRecording() : kXCapNoDevice;
}

int32_t CaptureSequenceCall(int32_t index) {
    return StartCapture(index);
}

int32_t StopCapture(int32_t index) {
    const auto d = device(index);
    if (!d)
        return kXCapNoDevice;
    std::lock_guard rec(d->m_recMutex);
    const int32_t pending = d->m_pendingStopResult;
    d->m_pendingStopResult = kXCapOk;
    const int32_t rc = d->endRecording();
    return pending != kXCapOk ? pending : rc;
}

int32_t IsCapturing(int32_t index) {
    const auto d = device(index);
    if (!d)
        return 0;
    std::lock_guard lock(d->m);
    return d->m_recording ? 1 : 0;
}

int32_t SaveCaptureAs(int32_t index, const QString& file, int32_t, int32_t) {
    const auto d = device(index);
    if (!d)
        return kXCapNoDevice;
    QString source;
    {
        std::lock_guard lock(d->m);
        if (d->m_recording)
            return kXCapBusy;
        source = d->m_lastRecording;
    }
    if (file.isEmpty())
        return kXCapBadArgument;
    QFile in(source);
    if (source.isEmpty() || !in.open(QIODevice::ReadOnly))
        return kXCapNoCaptureFile;
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return kXCapWriteFailed;
    QByteArray chunk;
    while (!(chunk = in.read(1 << 20)).isEmpty())
        if (out.write(chunk) != chunk.size()) {
            out.cancelWriting();
            break;
        }
    if (in.error() != QFileDevice::NoError)
        out.cancelWriting();
    return out.commit() ? kXCapOk : kXCapWriteFailed;
}

int32_t GetCaptureProgress(int32_t index, float* elapsedSeconds, int32_t* dropped, int32_t* captured,
                           int32_t* written, int32_t* waiting) {
    const auto d = device(index);
    float e = 0;
    int32_t dr = 0, c = 0, w = 0, q = 0;
    if (d) {
        std::lock_guard lock(d->m);
        const Clock::time_point end = d->m_recording ? Clock::now() : d->m_recStop;
        e = std::chrono::duration<float>(end - d->m_recStart).count();
        dr = d->m_dropped;
        c = d->m_captured;
        w = d->m_written;
        q = d->m_active ? int32_t(d->m_active->queue.size()) : 0;
    }
    if (elapsedSeconds)
        *elapsedSeconds = e;
    if (dropped)
        *dropped = dr;
    if (captured)
        *captured = c;
    if (written)
        *written = w;
    if (waiting)
        *waiting = q;
    return d ? kXCapOk : kXCapNoDevice;
}

bool GetSyncStatistics(int32_t index, int32_t* count, int64_t* minimum, int64_t* maximum, int64_t* average) {
    const auto d = device(index);
    if (!d || !count || !minimum || !maximum || !average)
        return false;
    std::lock_guard lock(d->m);
    *count = d->m_intervals;
    *minimum = d->m_intervalMin;
    *maximum = d->m_intervalMax;
    *average = d->m_intervals ? d->m_intervalSum / d->m_intervals : 0;
    return true;
}

int64_t GetReferenceTime(int32_t index, int32_t type) {
    const auto d = device(index);
    if (!d)
        return 0;
    if (type == 0)
        return ticks(Clock::now() - d->m_opened);
    if (type == 1) {
        std::lock_guard lock(d->m);
        return d->m_recStartRef;
    }
    return 0;
}

int32_t GetCpuUsage() {
    static std::mutex mutex;
    static Clock::time_point lastWall;
    static int64_t lastCpuUs = -1; // no call yet: the first one only starts the measure
    std::lock_guard lock(mutex);
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    const int64_t cpuUs = (int64_t(ru.ru_utime.tv_sec) + ru.ru_stime.tv_sec) * 1'000'000 +
                          ru.ru_utime.tv_usec + ru.ru_stime.tv_usec;
    const Clock::time_point now = Clock::now();
    const int64_t wallUs = std::chrono::duration_cast<std::chrono::microseconds>(now - lastWall).count();
    const int64_t cpus = std::max(1u, std::thread::hardware_concurrency());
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
    g_multiple.assign(devices, devices + deviceCount);
    int32_t first = kXCapOk;
    for (int32_t i = 0; i < deviceCount; ++i) {
        const int32_t rc = InitCaptureGraph(devices[i]);
        if (results)
            results[i] = rc;
        if (first == kXCapOk)
            first = rc;
    }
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
    for (const int32_t index : g_multiple)
        if (const int32_t rc = InitCaptureGraph(index); rc != kXCapOk)
            return rc;
    for (size_t i = 0; i < g_multiple.size(); ++i) {
        const int32_t rc = StartCapture(g_multiple[i]);
        if (rc != kXCapOk) {
            while (i-- > 0)
                if (const auto d = device(g_multiple[i])) {
                    std::lock_guard rec(d->m_recMutex);
                    d->endRecording(false);
                }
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
    g_multipleStarted = false;
    int32_t first = kXCapOk;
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
    if (!device(index))
        return kXCapNoDevice;
    return mode == 0 ? kXCapOk : kXCapNotAvailable;
}

// What a device without the maker's hardware answers.
int32_t GetCameraType(int32_t) {
    return 0;
}
int32_t GetBcamDataRate(int32_t) {
    return 0;
}
int32_t IsEncoding(int32_t, int32_t) {
    return 0;
}
int32_t IsMpegAvailable(int32_t) {
    return 0;
}
int32_t ActivateMpeg(int32_t, int32_t, int32_t) {
    return kXCapNotAvailable;
}
int32_t ShowMpegProperties(quintptr, int32_t) {
    return kXCapNotAvailable;
}
int32_t GetTimeShift(int32_t, int32_t) {
    return 0;
}
int32_t SetTimeShift(int32_t, int32_t, int32_t) {
    return kXCapNotAvailable;
}
float GetBufferFillState(int32_t, int32_t) {
    return 0.0f;
}
int32_t SetAllowOverlay(int32_t index, int32_t) {
    return device(index) ? kXCapOk : kXCapNoDevice;
}
int32_t SetAllowTimeShift(int32_t index, int32_t) {
    return device(index) ? kXCapOk : kXCapNoDevice;
}
int32_t SetAllowBcam(int32_t index, int32_t) {
    return device(index) ? kXCapOk : kXCapNoDevice;
}
int32_t SetAllowMpeg(int32_t index, int32_t) {
    return device(index) ? kXCapOk : kXCapNoDevice;
}
int32_t CameraPropertiesAvailableCall(int32_t) {
    return 0;
}
int32_t LoadCameraPropertiesCall(int32_t, const QString&, const QString&) {
    return kXCapNotAvailable;
}
int32_t SaveCameraPropertiesCall(int32_t, const QString&, const QString&) {
    return kXCapNotAvailable;
}
int32_t ShowCameraPropertiesCall(int32_t, quintptr) {
    return kXCapNotAvailable;
}
int32_t GetBcamShutter(int32_t) {
    return 0;
}
int32_t SetBcamShutter(int32_t, int32_t) {
    return kXCapNotAvailable;
}
int32_t GetBcamPacketSize(int32_t) {
    return 0;
}
int32_t SetBcamPacketSize(int32_t, int32_t) {
    return kXCapNotAvailable;
}
int32_t GetTriggerFrameRate(int32_t, int32_t* enabled, int32_t, int32_t, int32_t, float* rate) {
    if (enabled)
        *enabled = 0;
    if (rate)
        *rate = 0.0f;
    return kXCapNotAvailable;
}
int32_t SetTriggerFrameRate(int32_t, int32_t, int32_t, int32_t, int32_t, float) {
    return kXCapNotAvailable;
}
int32_t GetSkipFrames(int32_t, int32_t) {
    return 0;
}
int32_t SetSkipFrames(int32_t, int32_t, int32_t) {
    return kXCapNotAvailable;
}
int32_t StartAcquisitionOfAllBcams(int32_t, int32_t) {
    return kXCapNotAvailable;
}

} // namespace vxxcap
