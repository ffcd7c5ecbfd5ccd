// An open device's capture thread and recording, and the table of open devices.
#include "components/pixelmemory/scalerpicture.h"
#include "components/vxxcap/device_p.h"

#include <QPainter>

#include <map>

namespace vxxcap {
namespace {

using Clock = std::chrono::steady_clock;

// Opens capture devices and carries their pictures from the driver to the callers. openDevice
// creates a Device, whose open() starts a capture thread; run() reads and decodes there, and
// deliver() converts each picture and hands it to the frame callback, the preview and the
// recording queue. While recording, a second thread takes pictures from that queue and writes them
// to the file, so encoding does not hold up capture. A device that fails ends its own recording
// and reports the error, but stays in the table until closeDevice.
constexpr size_t kWriterQueue = 16; // pictures waiting for the encoder before new ones are dropped

// Converts to units of 100 ns, rounding towards zero: 1 ms is 1,000,000 ns and so 10,000 ticks.
int64_t ticks(Clock::duration d) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count() / 100;
}

std::mutex g_presenterMutex;
VxPreviewPresenter g_presenter; // guarded by g_presenterMutex

// Hands out a copy, so the presenter runs without the lock and can itself be replaced meanwhile.
VxPreviewPresenter presenter() {
    std::lock_guard lock(g_presenterMutex);
    return g_presenter;
}

// FFmpeg polls this during blocking calls and gives up when it returns 1, which lets close() end a
// read that is waiting.
int interruptRequested(void* opaque) {
    return static_cast<std::atomic<bool>*>(opaque)->load() ? 1 : 0;
}

} // namespace

// Returns the presenter that was set before, so a caller can put it back.
VxPreviewPresenter setPreviewPresenter(VxPreviewPresenter presenter) {
    std::lock_guard lock(g_presenterMutex);
    std::swap(presenter, g_presenter);
    return presenter;
}

namespace detail {

Device::Device(int32_t index, Source source)
    : m_index(index), m_source(std::move(source)), m_queue(kWriterQueue) {}

// The thread must be joined before its members go: destroying a joinable std::thread ends the
// program.
Device::~Device() {
    close();
}

// The thread starts only as the last step, so a failure on the way leaves nothing running and the
// members release what was opened.
int32_t Device::open(quintptr window) {
    const AVInputFormat* format = nullptr;
    QByteArray url;
    if (m_source.testIndex >= 0) {
        format = av_find_input_format("lavfi");
        url = testDeviceGraph().toUtf8();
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
    // Set before the input is opened, so that opening can be interrupted as well as reading.
    raw->interrupt_callback = {interruptRequested, &m_stop};
    if (avformat_open_input(&raw, url.constData(), format, nullptr) < 0)
        return kXCapOpenFailed; // frees the context
    // Ownership passes to m_in only now, because a failed avformat_open_input has already freed
    // the context.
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
    // Takes the first rate between 1 and 1000 pictures per second. A time base of 1/1000000
    // inverts to 1,000,000 and is passed over; if none fits, the default of 25 stays.
    for (AVRational r : {st->avg_frame_rate, st->r_frame_rate, av_inv_q(st->time_base)})
        if (r.num > 0 && r.den > 0 && av_q2d(r) >= 1 && av_q2d(r) <= 1000) {
            m_rate = r;
            break;
        }
    m_window = window;
    // All that run() and referenceNow() read has to be in place before the thread starts.
    m_opened = Clock::now();
    m_capture = std::thread([this] { run(); });
    // run() stores the same id. Whichever side comes first, onCaptureThread() is right both for
    // the opener after this line and for the callbacks.
    m_captureId = m_capture.get_id();
    return kXCapOk;
}

// The join comes before m_recMutex is taken, since the capture thread may need that mutex in a
// callback or in lost(). A second call finds no thread and no recording and does nothing.
void Device::close() {
    m_stop = true;
    if (m_capture.joinable())
        m_capture.join();
    std::lock_guard rec(m_recMutex);
    endRecording(true);
}

int64_t Device::referenceNow() const {
    return ticks(Clock::now() - m_opened);
}

void Device::run() {
    m_captureId = std::this_thread::get_id();
    ff::PacketPtr packet = ff::makePacket();
    ff::FramePtr frame = ff::makeFrame();
    while (!m_stop) {
        // A test device marked as vanished takes the same path as a camera that was unplugged.
        int rc = m_source.testIndex >= 0 && testDeviceVanished(m_source.testIndex)
                     ? AVERROR(ENODEV)
                     : av_read_frame(m_in.get(), packet.get());
        // A non-blocking read with no picture ready; the short sleep keeps the loop from using a
        // whole core.
        if (rc == AVERROR(EAGAIN)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        // Stopping interrupts the read, which then returns an error. Checking first keeps a normal
        // close from being reported as a lost device.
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
        // A decoder that holds pictures back refuses the packet until they are taken: it is sent
        // again, not lost. The pictures stop at the first the decoder cannot give.
        auto receive = [&] {
            int got = 0;
            while (avcodec_receive_frame(m_decoder.get(), frame.get()) >= 0) {
                deliver(frame.get());
                av_frame_unref(frame.get());
                ++got;
            }
            return got;
        };
        while ((rc = avcodec_send_packet(m_decoder.get(), packet.get())) == AVERROR(EAGAIN) && !m_stop) {
            if (receive() == 0)
                break; // nothing to take: the packet goes rather than the loop spinning
        }
        av_packet_unref(packet.get());
        if (rc < 0 && rc != AVERROR(EAGAIN))
            continue; // a damaged picture: the next one may decode
        receive();
    }
}

// Runs on the capture thread for each decoded picture. In callback modes other than 0 the frame
// callback comes before the preview and the queue, so what it paints is shown and recorded; in
// mode 0 it comes after both.
void Device::deliver(const AVFrame* frame) {
    if (frame->width != m_width || frame->height != m_height)
        return; // the size is fixed at open: recordings and callers rely on it
    // sws_getCachedContext returns the same context when nothing changed, or frees it and makes a
    // new one. m_sws therefore gives up ownership first, to avoid freeing it twice.
    m_sws.reset(sws_getCachedContext(m_sws.release(), frame->width, frame->height,
                                     AVPixelFormat(frame->format), m_width, m_height, AV_PIX_FMT_BGRA,
                                     SWS_FAST_BILINEAR, nullptr, nullptr, nullptr));
    // Lines laid out as the scaler writes them (it writes past a line that ends unaligned).
    QImage picture = pixelmemory::scalerPicture(QSize(m_width, m_height));
    if (!m_sws || picture.isNull())
        return;
    uint8_t* dst[4] = {picture.bits(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {int(picture.bytesPerLine()), 0, 0, 0};
    sws_scale(m_sws.get(), frame->data, frame->linesize, 0, frame->height, dst, dstStride);

    // The length of one picture in 100 ns ticks: 25/1 gives 400,000, and 30000/1001 gives 333,666
    // after truncation.
    const int64_t period = int64_t(10'000'000) * m_rate.den / m_rate.num;
    const int64_t pts = frame->best_effort_timestamp;
    // Without a timestamp the time is the picture's number times the period.
    int64_t time = m_delivered * period;
    if (pts != AV_NOPTS_VALUE) {
        if (m_firstPts == AV_NOPTS_VALUE)
            m_firstPts = pts;
        // Times count from the first timestamp seen. In a time base of 1/1000000, a picture 40,000
        // units after the first starts at 400,000 ticks.
        time = av_rescale_q(pts - m_firstPts, m_timeBase, AVRational{1, 10'000'000});
    }
    VxMediaSample sample;
    sample.device = m_index;
    sample.frameNumber = m_delivered++;
    sample.startTime = time;
    sample.endTime = time + period;
    // Points at a local, so the sample's picture is valid only during this delivery.
    sample.picture = &picture;

    int32_t mode = 1;
    {
        std::lock_guard lock(m_callbackMutex);
        // The mode is read once per picture, so a callback that changes it is not called a second
        // time, or left out, for the same picture.
        mode = m_callbackMode;
        if (mode != 0)
            callFrameCallback(sample, picture);
    }

    quintptr window = 0;
    QRect rect;
    {
        // Copies the preview settings and lets go of the lock, so a slow presenter does not block
        // the setters. The window stays 0 while the preview is off.
        std::lock_guard lock(m_mutex);
        if (m_preview)
            window = m_window;
        rect = m_previewRect;
    }
    if (window)
        if (const VxPreviewPresenter show = presenter())
            show(window, m_index, picture, rect);

    m_queue.push(picture, time);

    if (mode == 0) {
        std::lock_guard lock(m_callbackMutex);
        callFrameCallback(sample, picture);
    }
}

// The painter lives only for the length of the call, and m_activePainter points at it just as
// long. A callback must not keep either the painter or the header.
void Device::callFrameCallback(VxMediaSample& sample, QImage& picture) {
    if (!m_frameOn || !m_frameCallback)
        return;
    VxBitmapInfoHeader header;
    header.biWidth = picture.width();
    // A negative height marks the rows as running from top to bottom, as they do in a QImage.
    header.biHeight = -picture.height();
    header.biSizeImage = uint32_t(picture.sizeInBytes());
    QPainter painter(&picture);
    m_activePainter = &painter;
    m_frameCallback(&sample, &header, &painter, m_frameUser);
    m_activePainter = nullptr;
}

// The error is stored before the recording is ended. A recording started earlier is therefore
// ended here, and a later start sees the error and is refused. The error callback comes last, when
// m_recMutex is free again.
void Device::lost(int32_t error, const QString& text) {
    {
        std::lock_guard lock(m_mutex);
        m_lostError = error;
        m_lostText = text;
    }
    {
        std::lock_guard rec(m_recMutex);
        // Kept only if a recording was running, so that the next stopRecording can say why it
        // ended.
        if (m_rec)
            m_pendingStopResult = error;
        endRecording(true);
    }
    std::lock_guard lock(m_callbackMutex);
    if (m_errorCallback)
        m_errorCallback(m_index, error, m_errorUser);
}

void Device::setWindow(quintptr window) {
    std::lock_guard lock(m_mutex);
    m_window = window;
}

void Device::setPreview(bool on) {
    std::lock_guard lock(m_mutex);
    m_preview = on;
}

void Device::setPreviewRect(const QRect& rect) {
    std::lock_guard lock(m_mutex);
    m_previewRect = rect;
}

// From another thread this waits for a running callback to finish, so once it returns the former
// callback is not called again. Switching off also forgets the user pointer.
void Device::setFrameCallback(VxFrameCallback callback, void* user, bool on) {
    auto set = [&] {
        m_frameCallback = on ? callback : nullptr;
        m_frameUser = on ? user : nullptr;
        m_frameOn = on;
    };
    // m_callbackMutex is not recursive: locking it again from inside a callback would hang the
    // capture thread.
    if (onCaptureThread()) {
        set(); // from inside a callback: the capture thread holds the lock already
    } else {
        std::lock_guard lock(m_callbackMutex);
        set();
    }
}

// Mode 0 calls the frame callback after the preview and the recording, other values before them.
// The change applies from the next picture.
void Device::setCallbackMode(int32_t mode) {
    if (onCaptureThread()) {
        m_callbackMode = mode;
    } else {
        std::lock_guard lock(m_callbackMutex);
        m_callbackMode = mode;
    }
}

void Device::setErrorCallback(VxErrorCallback callback, void* user) {
    auto set = [&] {
        m_errorCallback = callback;
        m_errorUser = user;
    };
    if (onCaptureThread()) {
        set();
    } else {
        std::lock_guard lock(m_callbackMutex);
        set();
    }
}

// Code and text are read under one lock and so belong together; a null `text` asks for the code
// alone.
int32_t Device::lostError(QString* text) const {
    std::lock_guard lock(m_mutex);
    if (text)
        *text = m_lostText;
    return m_lostError;
}

void Device::setCaptureFile(const QString& file, int32_t size) {
    std::lock_guard lock(m_mutex);
    m_captureFile = file;
    m_captureSize = size;
}

QString Device::captureFile() const {
    std::lock_guard lock(m_mutex);
    return m_captureFile;
}

QString Device::lastRecording() const {
    std::lock_guard lock(m_mutex);
    return m_lastRecording;
}

// Refuses when the queue is already recording, when the device is lost, or when no file name is
// set. The file is opened before any state changes, so a failure there leaves the device as it
// was.
int32_t Device::startRecording() {
    std::lock_guard rec(m_recMutex);
    if (m_queue.isRecording())
        return kXCapBusy;
    QString file;
    {
        std::lock_guard lock(m_mutex);
        if (m_lostError != kXCapOk)
            return m_lostError;
        file = m_captureFile;
    }
    if (file.isEmpty())
        return kXCapNoCaptureFile;
    auto recording = std::make_unique<Recording>();
    // The rate goes in as the length of one picture: 30000/1001 pictures per second becomes 1001
    // over 30000 seconds.
    if (recording->writer.open(file, m_width, m_height, m_rate.den, m_rate.num) != vxavi::kWriteOk)
        return kXCapWriteFailed;
    // A failure left over from an earlier recording must not be reported for this one.
    m_pendingStopResult = kXCapOk;
    m_rec = std::move(recording);
    // Before the writer starts: a stopped queue would end it at once.
    m_queue.start(referenceNow(), int64_t(10'000'000) * m_rate.den / m_rate.num);
    // The thread may use this plain pointer because endRecording joins it before releasing m_rec.
    Recording* r = m_rec.get();
    r->thread = std::thread([this, r] {
        QImage picture;
        while (m_queue.pop(&picture)) {
            if (r->error != kXCapOk)
                continue; // the file is lost; drain what is queued
            if (r->writer.appendFrame(picture) != vxavi::kWriteOk) {
                r->error = kXCapWriteFailed;
                r->errorText = r->writer.errorText();
            } else {
                // Counts only pictures that reached the file, not those drained after an error.
                m_queue.markWritten();
            }
        }
    });
    return kXCapOk;
}

// If the device was lost while recording, m_rec is already gone and endRecording returns kXCapOk.
// The stored error is returned instead, and since it is cleared here, a second stop returns
// kXCapOk.
int32_t Device::stopRecording() {
    std::lock_guard rec(m_recMutex);
    const int32_t pending = m_pendingStopResult;
    m_pendingStopResult = kXCapOk;
    const int32_t rc = endRecording(true);
    return pending != kXCapOk ? pending : rc;
}

void Device::abandonRecording() {
    std::lock_guard rec(m_recMutex);
    endRecording(false);
}

// Stopping the queue lets the writer thread run out of pictures and end. Only after the join may
// its error and the writer be touched from here.
int32_t Device::endRecording(bool keep) {
    if (!m_rec)
        return kXCapOk;
    m_queue.stop(referenceNow());
    m_rec->thread.join();
    if (!keep) {
        m_rec->writer.abort();
        m_rec.reset();
        return kXCapOk;
    }
    int32_t rc = m_rec->error;
    // The writer is closed even after a failed write, but the earlier error is the one returned.
    if (m_rec->writer.close() != vxavi::kWriteOk && rc == kXCapOk)
        rc = kXCapWriteFailed;
    if (rc == kXCapOk) {
        std::lock_guard lock(m_mutex);
        m_lastRecording = m_captureFile;
    }
    m_rec.reset();
    return rc;
}

namespace {

// g_openMutex serialises opening; g_devicesMutex guards g_devices and is never held while waiting for a
// device's thread.
std::mutex g_openMutex;
// Held only for looking up, adding or removing an entry, so a callback can still find devices
// while another one is being closed.
std::mutex g_devicesMutex;
std::map<int32_t, std::shared_ptr<Device>> g_devices;

} // namespace

// The returned pointer keeps the device alive for the caller even if closeDevice takes it out of
// the table meanwhile.
std::shared_ptr<Device> findDevice(int32_t index) {
    std::lock_guard lock(g_devicesMutex);
    const auto it = g_devices.find(index);
    return it == g_devices.end() ? nullptr : it->second;
}

int32_t openDevice(quintptr window, int32_t index) {
    // Held through the whole opening: a second call for the same index waits, then finds the
    // device in the table instead of opening the hardware twice.
    std::lock_guard opening(g_openMutex);
    if (const auto d = findDevice(index)) {
        d->setWindow(window);
        return kXCapOk;
    }
    // The index refers to a fresh enumeration, not to the list a CCapFilter holds, so devices that
    // came or went since then can shift it.
    const std::vector<Source> sources = listSources();
    if (index < 0 || size_t(index) >= sources.size())
        return kXCapNoDevice;
    auto d = std::make_shared<Device>(index, sources[size_t(index)]);
    const int32_t rc = d->open(window);
    if (rc != kXCapOk)
        return rc;
    // Entered only once open, so findDevice does not hand out a half-opened device. One that
    // failed to open is destroyed on return.
    std::lock_guard lock(g_devicesMutex);
    g_devices[index] = std::move(d);
    return kXCapOk;
}

int32_t closeDevice(int32_t index) {
    std::shared_ptr<Device> d;
    {
        std::lock_guard lock(g_devicesMutex);
        const auto it = g_devices.find(index);
        if (it == g_devices.end())
            return kXCapNoDevice;
        // Closing joins the capture thread, which a thread cannot do to itself. The check comes
        // before the entry is removed, so a refused call leaves the device open and in the table.
        if (it->second->onCaptureThread())
            return kXCapWrongThread;
        d = std::move(it->second);
        g_devices.erase(it);
    }
    // Runs after the table's lock is released, since the join may wait for a callback that itself
    // looks up a device.
    d->close();
    return kXCapOk;
}

} // namespace detail
} // namespace vxxcap
