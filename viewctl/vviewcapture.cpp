// Live capture: the control's capture members over the capture library, the frame callback that draws
// graphic items and the stick figure into every live picture, the progress timers and the end of a
// device that disappears.
#include "components/vxavi/vxavictrl.h"
#include "components/vxxcap/vxxcap.h"
#include "lang/vxlang.h"
#include "platform/com/factory.h"
#include "platform/win/msgbox.h"
#include "viewctl/capture.h"
#include "viewctl/vviewctrl.h"
#include "viewctl/vviewwindow.h"

#include <QApplication>
#include <QMetaObject>
#include <QPainter>
#include <QTimer>
#include <cmath>

namespace vxvview {

using com::Ptr;
using com::Variant;

namespace {

constexpr int kSection = 30004;
// A tick every 50 ms gives up to 20 progress events a second for each recording device.
constexpr int kTimerIntervalMs = 50;

// Lends a painter for the time of one event.
class LiveDeviceContext final : public com::Object<vxavi::IDeviceContext> {
public:
    explicit LiveDeviceContext(QPainter* p) : m_painter(p) {}
    QPainter* painter() noexcept override { return m_painter; }
    // A sink may keep its reference after the event. From here on painter() answers null instead
    // of a painter whose picture is gone.
    void withdraw() { m_painter = nullptr; }

private:
    QPainter* m_painter;
};

// The live picture of LiveImageCallback, valid for the time of the event.
class LiveImage final : public com::Object<IVxLiveImage> {
public:
    explicit LiveImage(vxxcap::VxMediaSample* s) : m_sample(s) {}
    QImage* picture() noexcept override { return m_sample ? m_sample->picture : nullptr; }
    int32_t device() noexcept override { return m_sample ? m_sample->device : -1; }
    int64_t frameNumber() noexcept override { return m_sample ? m_sample->frameNumber : -1; }
    int64_t startTime() noexcept override { return m_sample ? m_sample->startTime : 0; }
    int64_t endTime() noexcept override { return m_sample ? m_sample->endTime : 0; }
    // After this the getters answer as for no picture: null, -1 for device and frame number, 0 for
    // the times. The constructor accepts a null sample for the same reason.
    void withdraw() { m_sample = nullptr; }

private:
    vxxcap::VxMediaSample* m_sample;
};

// Variants carry no 64-bit integer here: whole numbers travel as doubles, exact below 2^53 (28 years
// of 100 ns ticks).
Variant whole(int64_t v) {
    return Variant(double(v));
}

// 5, 6, 7 and 8, 9, 10 select capture (2), preview (0) or both (1).
int32_t selectorOf(int32_t type, int32_t first) {
    static const int32_t selectors[3] = {2, 0, 1};
    // The type must lie in first to first + 2, which the case labels of the callers ensure; the
    // index is not checked here. With first = 5, type 5 gives index 0 and so 2, type 6 gives 0 and
    // type 7 gives 1.
    return selectors[type - first];
}

} // namespace

// ---- Events -------------------------------------------------------------------------------------

HRESULT CVViewCtrl::Advise(com::IUnknown* sink, uint32_t* cookie) {
    // A sink is kept twice: in m_events for the events fired on the UI thread, and in m_liveSinks
    // for LiveImageCallback, which the capture thread fires. The second list needs its own lock
    // because both threads use it.
    const HRESULT hr = m_events.advise(sink, cookie);
    if (com::SUCCEEDED(hr)) {
        std::lock_guard<std::mutex> guard(m_sinkLock);
        // The interface is looked up once here, not for every frame. An entry that ends up empty
        // is skipped by fireLiveImage.
        m_liveSinks.emplace_back(*cookie, com::query<com::IDispatch>(sink));
    }
    return hr;
}

HRESULT CVViewCtrl::Unadvise(uint32_t cookie) {
    const HRESULT hr = m_events.unadvise(cookie);
    // The last release may run the sink's own code, and that code may call Advise or Unadvise
    // again; m_sinkLock is not recursive, so this would lock up while it is held.
    Ptr<com::IDispatch> gone; // released outside the lock
    {
        std::lock_guard<std::mutex> guard(m_sinkLock);
        for (auto it = m_liveSinks.begin(); it != m_liveSinks.end(); ++it)
            if (it->first == cookie) {
                // The reference is moved out before the entry is erased, so that erasing does not
                // release the sink under the lock. A delivery already under way holds its own
                // references and may still reach this sink once.
                gone = std::move(it->second);
                m_liveSinks.erase(it);
                break;
            }
    }
    return hr;
}

// ---- Going live ---------------------------------------------------------------------------------

QColor CVViewCtrl::background() const {
    const int32_t c = m_backColor;
    // The top bit marks a system colour index rather than a colour; a fixed light grey stands for
    // all of these. Otherwise red is the lowest byte: 0x0000FF gives (255, 0, 0) and 0xFF0000
    // gives blue.
    if (c & int32_t(0x80000000))
        return QColor(0xF0, 0xF0, 0xF0);
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// Switching on tries to open a device with its preview, then passes on the capture file, publishes
// the drawing state and lastly installs the frame callback. The result is that of markModified();
// whether a device really opened shows in m_live.
bool CVViewCtrl::setLiveVideo(bool on) {
    if (!on) {
        // Only a device this control opened is closed: the index may name another control's device.
        if (m_live)
            closeLive();
        return markModified();
    }
    // A control without a window goes live too and passes 0 as its window handle.
    const quintptr window = m_window ? m_window->previewHandle() : 0;
    // The function given here is one complete attempt for device i. It answers true only when the
    // device is open and its preview runs, so a half-opened device does not count as found.
    const int32_t opened = cap::openLiveDevice(m_captureDevice, [window](int32_t i) {
        if (vxxcap::OpenDevice(window, i) != vxxcap::kXCapOk)
            return false;
        if (vxxcap::SetPreview(i, 1) != vxxcap::kXCapOk) {
            vxxcap::CloseDevice(i); // a device without its preview is of no use; it stays closed
            return false;
        }
        return true;
    });
    if (opened >= 0) {
        // A negative index leaves the choice to the search. The device found is stored, because
        // closing, recording and the camera members address the device by m_captureDevice.
        if (m_captureDevice < 0)
            m_captureDevice = opened;
        // The size has to be known before syncLiveDrawing() below, which copies it for the stick
        // figure.
        vxxcap::GetLiveSize(opened, &m_liveW, &m_liveH);
        vxxcap::SetCaptureFile(opened, m_captureFilename, m_captureFileSize);
        m_live = true;
        // The notifier must exist before the error callback is installed: onDeviceLost drops a
        // loss that finds no notifier.
        ensureNotifier();
        vxxcap::SetErrorCallback(opened, &CVViewCtrl::onDeviceLost, this);
        // The drawing state is published before the frame callback is installed, so the first
        // frame already finds its items and its device.
        syncLiveDrawing();
        // Without this flag no frame callback is installed here. The stick figure and
        // LiveImageCallback come through the same callback, so they depend on the flag as well.
        if (m_overlayFlags & VXOVL_GRAPHICITEMS) {
            vxxcap::SetCallbackMode(opened, 0, 1);
            vxxcap::SetFrameCallback(opened, 0, &CVViewCtrl::onLiveFrame, 1, this);
        }
        // The preview fills the window from the start, as it does after every resize.
        if (m_window)
            vxxcap::SetPreviewWindowPos(opened, 0, 0, m_window->width(), m_window->height(), 1, 0);
        invalidate();
    }
    return markModified();
}

// The order matters: the device is closed first, and only when its thread has ended is the drawing
// state taken away. m_captureDevice keeps its value, so the same device can be opened again.
void CVViewCtrl::closeLive() {
    const int32_t device = m_captureDevice;
    vxxcap::SetPreview(device, 0);
    // Ends the capture thread: no callback of this control runs after it returns.
    vxxcap::CloseDevice(device);
    m_live = false;
    // The references are swapped out under the lock and released when `old` goes at the end of the
    // function, with the lock already free.
    LiveDrawing old;
    {
        std::lock_guard<std::mutex> guard(m_drawLock);
        std::swap(old, m_liveDrawing);
    }
    if (m_window)
        m_window->clearLivePicture();
    invalidate();
}

// Collects what the frame callback draws with into one LiveDrawing and swaps it in under
// m_drawLock. The capture thread so sees either the whole old set or the whole new one. Call it
// again when a copied member changes while live.
void CVViewCtrl::syncLiveDrawing() {
    LiveDrawing d;
    d.device = m_captureDevice;
    d.items = m_items;
    d.specification = m_specification;
    d.cal3D = m_cal3D;
    d.draw3D = m_draw3D;
    d.points = m_pointsVisible;
    d.connections = m_connectionsVisible;
    d.fireLiveImage = m_fireLiveImage;
    d.penWidth = m_penWidth;
    d.zoom = m_zoom;
    d.liveW = m_liveW;
    d.liveH = m_liveH;
    // The replay control answers on this thread only: the data frame is worked out here.
    const float rate = aviFrameRate();
    const double offset = double(rate) * m_aviFrameOffset;
    // The offset counts in seconds and is rounded to the nearest frame, halves away from zero. At
    // 25 frames a second an offset of 0.5 is 12.5 frames and becomes 13, and -0.5 becomes -13;
    // frame 100 with +0.5 thus shows data frame 113.
    d.dataFrame = m_aviFrame + int32_t(offset < 0 ? -std::floor(-offset + 0.5) : std::floor(offset + 0.5));
    // Frame 113 at 25 frames a second is 4.52 s. With no source open the rate is 0, so there is no
    // offset and the frame number itself serves as the time.
    d.dataTime = rate > 0 ? d.dataFrame / double(rate) : d.dataFrame;
    // Must stay declared before the guard: locals go in reverse order, so the lock is released
    // first and then the references in `old`.
    LiveDrawing old;
    std::lock_guard<std::mutex> guard(m_drawLock);
    // The projection is made on first need, with the calibration of that moment. One that exists
    // already is left alone here, because setCal3D hands it later calibrations.
    if (m_draw3D && m_cal3D && !m_projection) {
        m_projection = com::createInstance<measure::IProjection3D>(measure::CLSID_Projection3D);
        if (m_projection)
            m_projection->SetCalibration(0, m_cal3D.get());
    }
    // The object is shared, not copied: drawLiveFrame uses the same projection through this
    // reference.
    d.projection = m_projection;
    old = std::exchange(m_liveDrawing, std::move(d));
    // `old` is released after the lock: a last reference may take a while to go.
}

void CVViewCtrl::ensureNotifier() {
    // A QObject belongs to the thread that creates it. Made here on the UI thread, it brings the
    // calls that onDeviceLost queues to it onto that thread.
    if (!m_notifier)
        m_notifier = std::make_unique<QObject>();
}

void CVViewCtrl::onWindowResized() {
    // The preview does not follow the window by itself; each resize has to pass the new size on.
    if (m_live && m_window)
        vxxcap::SetPreviewWindowPos(m_captureDevice, 0, 0, m_window->width(), m_window->height(), 1, 0);
}

// ---- The capture thread -------------------------------------------------------------------------

void CVViewCtrl::onLiveFrame(vxxcap::VxMediaSample* sample, const vxxcap::VxBitmapInfoHeader* header,
                             QPainter* dc, void* user) {
    // The capture library calls a plain function, and `user` is the control given to
    // SetFrameCallback. Without a header or a painter there is nothing to draw on; a null sample
    // is let through, since LiveImage copes with it.
    if (user && header && dc)
        static_cast<CVViewCtrl*>(user)->drawLiveFrame(sample, header, dc);
}

void CVViewCtrl::drawLiveFrame(vxxcap::VxMediaSample* sample, const vxxcap::VxBitmapInfoHeader* header,
                               QPainter* dc) {
    // The height of a bitmap header is negative when its rows run from top to bottom, so its
    // absolute value is the picture's height.
    const int32_t w = header->biWidth, h = std::abs(header->biHeight);
    bool fire = false;
    {
        // Held for the whole drawing. syncLiveDrawing() and put_Datas3D() on the UI thread wait
        // until this frame is done, so neither the drawing state nor m_datas3D, which is read here
        // directly, can change under the painter.
        std::lock_guard<std::mutex> guard(m_drawLock);
        const LiveDrawing& d = m_liveDrawing;
        if (d.items) {
            vxxcap::PrepareFrameDraw(d.device, 0);
            int32_t drawn = 0;
            // The device index stands where a video's paint passes the frame number.
            d.items->Paint(d.device, dc, 0, 0, w, h, w, h, 1.0, 0, 0, &drawn);
        }
        // The figure needs its switch, calibration, data, point specification and projection
        // together; if one is absent it is left out. It is painted after the graphic items and so
        // lies on top of them.
        if (d.draw3D && d.cal3D && m_datas3D && d.specification && d.projection) {
            vxxcap::PrepareFrameDraw(d.device, 0);
            StickFigure f;
            f.threeD = true;
            // The figure borrows plain pointers, which hold because d and m_datas3D keep their
            // references while the lock is held.
            f.specification = d.specification.get();
            f.data = m_datas3D.get();
            f.projection = d.projection.get();
            // Frame and time were worked out by syncLiveDrawing(); asking the replay control from
            // this thread is not allowed.
            f.c = d.dataFrame;
            f.t = d.dataTime;
            f.points = d.points;
            f.connections = d.connections;
            f.penWidth = d.penWidth;
            f.zoom = d.zoom;
            const int32_t lw = d.liveW, lh = d.liveH;
            // Turns fractions of the picture into pixels, rounded by adding a half and cutting:
            // 0.334 of a width of 640 is 213.76 and gives 214. The sizes are captured by value, so
            // the function does not refer back to d.
            f.at = [lw, lh](double x, double y) {
                return QPoint(int(std::trunc(x * lw + 0.5)), int(std::trunc(y * lh + 0.5)));
            };
            paintStick(*dc, f);
        }
        // Copied while the lock is held, since d must not be read after it is released.
        fire = d.fireLiveImage;
    }
    // Outside the lock: a sink may read Datas3D.
    if (fire)
        fireLiveImage(sample, dc);
}

void CVViewCtrl::fireLiveImage(vxxcap::VxMediaSample* sample, QPainter* dc) {
    // The references are copied under the lock and the sinks called without it, so a sink may call
    // Advise or Unadvise from inside the event, and none can go away during its call.
    std::vector<Ptr<com::IDispatch>> sinks;
    {
        std::lock_guard<std::mutex> guard(m_sinkLock);
        for (const auto& s : m_liveSinks)
            if (s.second)
                sinks.push_back(s.second);
    }
    if (sinks.empty())
        return;
    // Both objects only lend what the library owns for this one frame; they are wrapped because a
    // sink may hold on to what it receives.
    auto image = com::make<LiveImage>(sample);
    auto context = com::make<LiveDeviceContext>(dc);
    // No pointer crosses automation: the header's values are the picture's, in the first argument.
    const Variant args[3] = {Variant(Ptr<com::IUnknown>(image)), Variant(int32_t(0)),
                             Variant(Ptr<com::IUnknown>(context))};
    // The calls are made one after the other on the capture thread, so a slow sink holds up the
    // frame. Their results are ignored: a sink that fails does not keep the next one from its
    // event.
    for (const auto& s : sinks)
        s->Invoke(DISPID_VVE_LIVEIMAGECALLBACK, com::DISPATCH_METHOD, args, nullptr, nullptr);
    // Every sink has returned by now, so the sample and the painter are taken back before the
    // library reuses them.
    image->withdraw();
    context->withdraw();
}

// Called by the capture library when a device goes. It only queues deviceLost(): closing the
// device ends the capture thread, and that thread could not wait for its own end if this call came
// from it.
void CVViewCtrl::onDeviceLost(int32_t device, int32_t, void* user) {
    auto* self = static_cast<CVViewCtrl*>(user);
    if (!self || !self->m_notifier)
        return;
    // The notifier goes with the control, and an event posted to it then goes too.
    QMetaObject::invokeMethod(
        self->m_notifier.get(), [self, device] { self->deviceLost(device); }, Qt::QueuedConnection);
}

// ---- A device that disappeared ------------------------------------------------------------------

void CVViewCtrl::deviceLost(int32_t device) {
    QString why;
    if (!m_live || device != m_captureDevice || vxxcap::GetDeviceError(device, &why) == vxxcap::kXCapOk)
        return; // the device was closed or replaced meanwhile
    // The sinks of the last progress event and the message box may let the host release the
    // control; this reference keeps it until the function ends.
    Ptr<CVViewCtrl> self(this);
    if (m_timerSingle && m_timerSingle->isActive()) {
        // Stopped before the last report, so that no further tick follows it.
        m_timerSingle->stop();
        onSingleTimer(); // the last figures of the recording
    }
    // The library finished and saved the recording when the device went; this tells whether there was one.
    const bool recorded =
        vxxcap::StopCapture(device) == vxxcap::kXCapDeviceLost || std::exchange(m_recordingLost, false);
    // Copied now, so that the message names the file of this recording even if a later step
    // changes the property.
    const QString file = m_captureFilename;
    // The device is closed before the box comes up, so the control is no longer live while a
    // person reads it.
    closeLive();
    QString text = QString::fromUtf8(vexaGetNLSString(m_language, kSection, 13));
    if (recorded)
        text += QLatin1Char('\n') + QString::fromUtf8(vexaGetNLSString(m_language, kSection, 14)) +
                QLatin1Char('\n') + file;
    const QString caption = QString::fromUtf8(vexaGetNLSString(m_language, kSection, 10));
    win::messageBoxPresenter().show(text, win::MB_OK | win::MB_ICONEXCLAMATION, caption);
}

// ---- Recording ----------------------------------------------------------------------------------

QTimer* CVViewCtrl::captureTimer(std::unique_ptr<QTimer>& timer, void (CVViewCtrl::*handler)()) {
    // The timer is made on first use and then reused, and the handler is bound only at that time.
    // Each timer member must therefore be passed with the same handler every time: m_timerSingle
    // with onSingleTimer, m_timerMultiple with onMultipleTimer.
    if (!timer) {
        timer = std::make_unique<QTimer>();
        timer->setInterval(kTimerIntervalMs);
        // The timer is its own context object, so the connection ends with it.
        QObject::connect(timer.get(), &QTimer::timeout, timer.get(), [this, handler] {
            // A sink may release the control from within the event; without this reference the
            // timer could be destroyed while its own signal is still running.
            Ptr<CVViewCtrl> self(this);
            (this->*handler)();
        });
    }
    return timer.get();
}

// Asks for the figures of `device` and reports them under `eventDevice`. The two differ for a
// single recording, which reports -1, and are equal for a multiple one, where the sinks must tell
// the devices apart.
void CVViewCtrl::reportProgress(int32_t device, int32_t eventDevice) {
    float elapsed = 0;
    int32_t dropped = 0, captured = 0, written = 0, waiting = 0;
    // A device without progress figures fires no event, rather than one full of zeros.
    if (vxxcap::GetCaptureProgress(device, &elapsed, &dropped, &captured, &written, &waiting) !=
        vxxcap::kXCapOk)
        return;
    // Converts the library's figures into the units and the order that the event carries.
    const cap::VideoStreamArgs a = cap::videoStreamArgs(eventDevice, elapsed, dropped, captured);
    Ptr<CVViewCtrl> self(this);
    m_events.fire(DISPID_VVE_VIDEOSTREAM,
                  {Variant(a.device), Variant(a.frames), Variant(a.dropped), Variant(a.elapsedMs)});
}

void CVViewCtrl::onSingleTimer() {
    reportProgress(m_captureDevice, -1);
}

void CVViewCtrl::onMultipleTimer() {
    const std::vector<int32_t> devices = m_multiple; // a sink may start another multiple capture
    for (const int32_t d : devices)
        reportProgress(d, d);
}

int32_t CVViewCtrl::captureInit() {
    // 0 also comes back when the control is not live or is already recording; it then means that
    // nothing was done, not that a graph was built.
    if (!m_live || vxxcap::IsCapturing(m_captureDevice))
        return 0;
    return vxxcap::InitCaptureGraph(m_captureDevice);
}

int32_t CVViewCtrl::captureStart(bool sequence) {
    const int32_t d = m_captureDevice;
    if (!m_live || vxxcap::IsCapturing(d))
        return 0;
    const int32_t r = sequence ? vxxcap::CaptureSequenceCall(d) : vxxcap::StartCapture(d);
    // On failure neither the timer nor the drawing state is touched, so no progress events follow.
    if (r != 0)
        return r;
    // Clears the mark of an earlier recording; otherwise a later loss without a recording would be
    // announced as one that was saved.
    m_recordingLost = false;
    // The live size is read again after the start and passed on at once, so that the stick figure
    // is scaled to the picture now delivered.
    vxxcap::GetLiveSize(d, &m_liveW, &m_liveH);
    syncLiveDrawing();
    captureTimer(m_timerSingle, &CVViewCtrl::onSingleTimer)->start();
    return 0;
}

// Stops the ticks, reports the last figures while the recording still has them, and only then ends
// it. Afterwards preview and live size are set up again, because the recording may have changed
// them.
int32_t CVViewCtrl::captureStop() {
    Ptr<CVViewCtrl> self(this);
    const int32_t d = m_captureDevice;
    if (m_timerSingle)
        m_timerSingle->stop();
    // Has to come before StopCapture: this is the event with the final counts.
    onSingleTimer();
    const int32_t r = vxxcap::StopCapture(d);
    vxxcap::SetPreview(d, 1);
    vxxcap::GetLiveSize(d, &m_liveW, &m_liveH);
    if (m_live)
        syncLiveDrawing();
    QApplication::beep();
    // The notice about the lost device is on its way; it tells what was kept.
    if (r == vxxcap::kXCapDeviceLost)
        m_recordingLost = true;
    // A recording that could not be written is not reported as a success.
    return r == vxxcap::kXCapWriteFailed ? r : 0;
}

int32_t CVViewCtrl::captureSaveAs(const QString& file) {
    return vxxcap::SaveCaptureAs(m_captureDevice, file, 0, 0);
}

bool CVViewCtrl::captureStatistics(int32_t* count, Variant* minimum, Variant* maximum, Variant* average) {
    // All four outputs are required, and they stay untouched when the control is not live.
    if (!m_live || !count || !minimum || !maximum || !average)
        return false;
    int64_t lo = 0, hi = 0, mean = 0;
    const bool ok = vxxcap::GetSyncStatistics(m_captureDevice, count, &lo, &hi, &mean);
    *minimum = whole(lo);
    *maximum = whole(hi);
    *average = whole(mean);
    // The three times were put out whatever the library answered, as 0 where it filled nothing in;
    // the result tells whether they count.
    return ok;
}

Variant CVViewCtrl::referenceTime(int32_t type) const {
    return whole(vxxcap::GetReferenceTime(m_captureDevice, type));
}

QString CVViewCtrl::captureDeviceName(int32_t type) const {
    vxxcap::CCapFilter devices;
    // Set before Enum, so that the list is built with the control's own setting; m_captureDevice
    // is an index into that list.
    devices.AllowBCAM(m_allowBcam);
    devices.Enum(vxxcap::CLSID_VideoInputDeviceCategory);
    // Covers both "no device chosen" (-1) and a device that was unplugged, since the list is built
    // anew for each call.
    if (m_captureDevice < 0 || m_captureDevice >= devices.Count())
        return {};
    if (type == 0)
        return devices.FriendlyName(m_captureDevice);
    if (type == 1)
        return devices.DisplayName(m_captureDevice);
    return {};
}

int32_t CVViewCtrl::captureFrameRate() const {
    return vxxcap::GetFrameRate(m_captureDevice);
}

QRect CVViewCtrl::captureRect() const {
    // Stays an empty rectangle at 0, 0 if the library fills nothing in.
    int32_t x = 0, y = 0, w = 0, h = 0;
    vxxcap::GetCaptureRect(m_captureDevice, &x, &y, &w, &h);
    return QRect(x, y, w, h);
}

int32_t CVViewCtrl::captureMode(int32_t capture) const {
    return vxxcap::GetMode(m_captureDevice, capture);
}

bool CVViewCtrl::setCaptureMode(int32_t capture, int32_t mode) {
    vxxcap::SetMode(m_captureDevice, capture, mode);
    return markModified();
}

// ---- Several devices ----------------------------------------------------------------------------

HRESULT CVViewCtrl::CaptureInitStartMultiple(const com::Variant& devices, const com::Variant& objects,
                                             com::Variant* all, int32_t ms, int32_t* r) {
    // Reads an array of 32-bit integers, directly or by reference, and refuses every other element
    // type instead of converting it. The values are added to the end of `out`.
    const auto intArray = [](const Variant& v, std::vector<int32_t>& out) {
        com::SafeArray a;
        if (!v.deref().isArray() || (v.deref().vt() & com::VT_TYPEMASK) != com::VT_I4 ||
            com::FAILED(v.deref().to(a)))
            return false;
        // Runs over the array's own bounds, so a Basic array from 1 to 3 gives three values just
        // as one from 0 to 2 does.
        for (int32_t i = a.lowerBound(); i <= a.upperBound(); ++i)
            out.push_back(a.at(i).toInt32());
        return true;
    };
    std::vector<int32_t> list, waitFor;
    // The devices must be given as an array; the objects to wait for may be left empty, and
    // waitFor then stays empty too.
    if (!intArray(devices, list) || !(objects.deref().isEmpty() || intArray(objects, waitFor)))
        return out(r, com::E_INVALIDARG);
    // The list holds 100 devices: more are refused rather than some of them dropped unseen.
    if (int32_t(list.size()) > cap::kMaxMultipleDevices)
        return out(r, com::E_INVALIDARG);
    // Remembered for onMultipleTimer, which reports on each of these devices.
    m_multiple = list;
    // Room for one result per device and one per object: two devices and one object make an array
    // of three. The library gets this buffer only if the caller asked for the results.
    std::vector<int32_t> results(list.size() + waitFor.size(), 0);
    const int32_t rc = vxxcap::InitStartMultiple(int32_t(list.size()), list.data(), int32_t(waitFor.size()),
                                                 waitFor.empty() ? nullptr : waitFor.data(),
                                                 all ? results.data() : nullptr, ms);
    if (all) {
        com::SafeArray a(com::VT_I4);
        for (const int32_t v : results)
            a.append(Variant(v));
        // A caller that passes its variable by reference gets the array stored in that variable;
        // otherwise the variant itself is replaced. This happens whatever rc says, so the single
        // results can explain a failure.
        if (all->isByRef())
            all->setReferenced(Variant(a));
        else
            *all = Variant(a);
    }
    return out(r, rc);
}

HRESULT CVViewCtrl::CaptureUnInitStartMultiple(int32_t* r) {
    return out(r, vxxcap::UnInitStartMultiple());
}

// Starts what CaptureInitStartMultiple prepared. The ticks begin only after a successful start,
// and m_multiple from that call decides on which devices they report.
int32_t CVViewCtrl::captureStartMultiple() {
    const int32_t rc = vxxcap::StartMultiple();
    if (rc == 0) {
        vxxcap::GetLiveSize(m_captureDevice, &m_liveW, &m_liveH);
        if (m_live)
            syncLiveDrawing();
        captureTimer(m_timerMultiple, &CVViewCtrl::onMultipleTimer)->start();
    }
    return rc;
}

int32_t CVViewCtrl::captureStopMultiple() {
    Ptr<CVViewCtrl> self(this);
    if (m_timerMultiple)
        m_timerMultiple->stop();
    // The last figures are reported while the recordings still run, as in captureStop(). The
    // device list is kept afterwards.
    onMultipleTimer();
    return vxxcap::StopMultiple();
}

HRESULT CVViewCtrl::CaptureStartAcquisitionOfAllBCAMs(bool run, bool acquire, int32_t* r) {
    return out(r, vxxcap::StartAcquisitionOfAllBcams(run ? 1 : 0, acquire ? 1 : 0));
}

// ---- The camera ---------------------------------------------------------------------------------

HRESULT CVViewCtrl::get_CameraType(int32_t* v) {
    return out(v, vxxcap::GetCameraType(m_captureDevice));
}

HRESULT CVViewCtrl::get_CameraPropertiesAvailable(bool* v) {
    return out(v, vxxcap::CameraPropertiesAvailableCall(m_captureDevice) != 0);
}

HRESULT CVViewCtrl::LoadCameraProperties(const QString& section, const QString& ini, int32_t* r) {
    return out(r, vxxcap::LoadCameraPropertiesCall(m_captureDevice, section, ini));
}

HRESULT CVViewCtrl::SaveCameraProperties(const QString& section, const QString& ini, int32_t* r) {
    return out(r, vxxcap::SaveCameraPropertiesCall(m_captureDevice, section, ini));
}

HRESULT CVViewCtrl::ShowCameraProperties(intptr_t parent, int32_t* r) {
    return out(r, vxxcap::ShowCameraPropertiesCall(m_captureDevice, quintptr(parent)));
}

// Reached from flag() for selectors that the control does not hold itself. The value is asked from
// the device at each call.
int32_t CVViewCtrl::deviceFlag(int32_t type) const {
    const int32_t d = m_captureDevice;
    switch (type) {
    case VVVW_TIMESHIFT_CAPTURE:
    case VVVW_TIMESHIFT_PREVIEW:
    case VVVW_TIMESHIFT_CAPTUREPREVIEW:
        return vxxcap::GetTimeShift(d, selectorOf(type, VVVW_TIMESHIFT_CAPTURE));
    case VVVW_BUFFERFILLSTATE_CAPTURE:
    case VVVW_BUFFERFILLSTATE_PREVIEW:
    case VVVW_BUFFERFILLSTATE_CAPTUREPREVIEW:
        // The fill state is returned in thousandths, with the rest cut off: 0.4567 gives 456.
        return int32_t(std::trunc(
            vxxcap::GetBufferFillState(d, selectorOf(type, VVVW_BUFFERFILLSTATE_CAPTURE)) * 1000.0));
    case VVVW_BCAM_DATARATE:
        return vxxcap::GetBcamDataRate(d);
    case VVVW_BCAM_SHUTTER:
        return vxxcap::GetBcamShutter(d);
    case VVVW_BCAM_PACKETSIZE:
        return vxxcap::GetBcamPacketSize(d);
    case VVVW_BCAM_TRIGGERFRAMERATE: {
        int32_t enabled = 0;
        float rate = 0;
        vxxcap::GetTriggerFrameRate(d, &enabled, 0, 0, 0, &rate);
        // Switch and rate are packed into one integer, which setDeviceFlag() takes apart again
        // with triggerRateArgs().
        return cap::triggerRateFlag(enabled != 0, rate);
    }
    case VVVW_BCAM_SKIPFRAMES_CAPTURE:
        // Here 1 stands for capture and 0 for preview, unlike the 2, 0 and 1 of selectorOf().
        return vxxcap::GetSkipFrames(d, 1);
    case VVVW_BCAM_SKIPFRAMES_PREVIEW:
        return vxxcap::GetSkipFrames(d, 0);
    case VVVW_MPEG_VIDEO_AVAILABLE:
        return vxxcap::IsMpegAvailable(0);
    case VVVW_MPEG_AUDIO_AVAILABLE:
        return vxxcap::IsMpegAvailable(1);
    case VVVW_MPEG_ISENCODING:
        return vxxcap::IsEncoding(d, 1);
    case VVVW_DROPPEDFRAMES: {
        float elapsed = 0;
        int32_t dropped = 0, captured = 0, written = 0, waiting = 0;
        // The result is not looked at: without progress figures the count stays at its initial 0.
        vxxcap::GetCaptureProgress(d, &elapsed, &dropped, &captured, &written, &waiting);
        return dropped;
    }
    case VVVW_CPUUSAGE:
        return vxxcap::GetCpuUsage();
    default: // VVVW_MPEG_ACTIVATE, VVVW_MPEG_SHOWPROPERTIES and unknown selectors
        return 0;
    }
}

void CVViewCtrl::setDeviceFlag(int32_t type, int32_t v) {
    const int32_t d = m_captureDevice;
    // For the switches any value other than 0 counts as 1. Selectors that carry a number, such as
    // the shutter, pass v on unchanged.
    const int32_t on = v != 0 ? 1 : 0;
    switch (type) {
    case VVVW_ALLOWOVERLAY:
        vxxcap::SetAllowOverlay(d, on);
        break;
    case VVVW_ALLOWTIMESHIFT:
        vxxcap::SetAllowTimeShift(d, on);
        break;
    case VVVW_ALLOWBCAM:
        // Kept in the control as well, because captureDeviceName() builds its device list with
        // this setting.
        m_allowBcam = on;
        vxxcap::SetAllowBcam(d, on);
        break;
    case VVVW_ALLOWMPEG:
        vxxcap::SetAllowMpeg(d, on);
        break;
    case VVVW_TIMESHIFT_CAPTURE:
    case VVVW_TIMESHIFT_PREVIEW:
    case VVVW_TIMESHIFT_CAPTUREPREVIEW:
        vxxcap::SetTimeShift(d, selectorOf(type, VVVW_TIMESHIFT_CAPTURE), v);
        break;
    case VVVW_BCAM_SHUTTER:
        vxxcap::SetBcamShutter(d, v);
        break;
    case VVVW_BCAM_PACKETSIZE:
        vxxcap::SetBcamPacketSize(d, v);
        break;
    case VVVW_BCAM_TRIGGERFRAMERATE: {
        // Splits the one integer of the property into the switch and the rate.
        const cap::TriggerRate t = cap::triggerRateArgs(v);
        vxxcap::SetTriggerFrameRate(d, t.enabled, 0, 1, 0, t.rate);
        break;
    }
    case VVVW_BCAM_SKIPFRAMES_CAPTURE:
        vxxcap::SetSkipFrames(d, 1, v);
        break;
    case VVVW_BCAM_SKIPFRAMES_PREVIEW:
        vxxcap::SetSkipFrames(d, 0, v);
        break;
    case VVVW_MPEG_ACTIVATE:
        // Encoding has to be allowed before it is activated. Switching it off leaves the
        // permission as it is.
        if (on)
            vxxcap::SetAllowMpeg(d, 1);
        vxxcap::ActivateMpeg(d, on, on);
        break;
    case VVVW_MPEG_SHOWPROPERTIES:
        vxxcap::ShowMpegProperties(m_window ? m_window->previewHandle() : 0, on);
        break;
    // A selector that can only be read is ignored without an error, and setFlag() still answers
    // true.
    default: // read-only selectors and unknown ones
        break;
    }
}

} // namespace vxvview
