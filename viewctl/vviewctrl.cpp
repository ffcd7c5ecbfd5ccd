/*
 * Keeps the state of the viewer control: it opens a source, steps through its frames, and tells
 * the window to repaint and the sinks what changed. Two kinds of source share the same members:
 * kind 1 is a video reached through a replay control by dispatch ids, kind 2 a frame file whose
 * current picture is read into m_frameImage. A source must be open before a frame can be chosen. A
 * setter that answers false has refused the value and left the old one. Each event fired here is
 * covered by a reference to the control, since a sink may drop the last one.
 */
#include "viewctl/vviewctrl.h"

#include "components/vxavi/vxavictrl.h"
#include "lang/vxlang.h"
#include "platform/com/factory.h"
#include "platform/win/msgbox.h"
#include "viewctl/proppage.h"
#include "viewctl/vviewutil.h"
#include "viewctl/vviewwindow.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <cmath>

namespace vxvview {

using com::Ptr;
using com::Variant;

namespace {

constexpr int32_t kSection = 30004;
constexpr char kReplayProgId[] = "VXAVI.VxAVICtrl.1";

// An OLE colour as RGB (system colours resolved), for the replay controls.
int32_t rgbOf(int32_t c) {
    const QColor q = oleColor(c);
    // Red goes into the lowest byte: pure red is 0x0000FF and pure blue 0xFF0000.
    return q.red() | (q.green() << 8) | (q.blue() << 16);
}

} // namespace

CVViewCtrl::CVViewCtrl(com::Module& module) : m_moduleLock(module) {}

CVViewCtrl::~CVViewCtrl() {
    // A control without a window may be live too; its device goes with it.
    if (m_live)
        closeLive();
    if (m_window) {
        // The window points back at this control, so the link is cut before the control goes,
        // whether or not the window outlives it.
        m_window->detachControl();
        // A window without a host goes with the control; a hosted one goes with its host.
        if (!m_window->parentWidget())
            delete m_window.data();
    }
    freeLanguageHandle();
}

// ---- Window -------------------------------------------------------------------------------------

QWidget* CVViewCtrl::CreateControlWindow(QWidget* parent) {
    // There is one window per control; a second call returns the existing one and ignores the
    // parent given.
    if (m_window)
        return m_window;
    m_window = new VViewWindow(this, parent);
    // Called for their effect: both replay controls are made together with the window rather than
    // at the first video.
    avi();
    aviMix();
    return m_window;
}

QWidget* CVViewCtrl::ControlWindow() {
    return m_window;
}

void CVViewCtrl::onWindowDestroyed() {
    // Switching live video off and closing the source run while the window is being destroyed;
    // this reference keeps the control until both are done.
    Ptr<CVViewCtrl> self(this);
    // The window is half gone: nothing may reach it any more.
    m_window = nullptr;
    setLiveVideo(false);
    aviClose();
}

void CVViewCtrl::invalidate() {
    if (m_window)
        m_window->update();
}

void CVViewCtrl::repaintNow() {
    // While live there is nothing to force out here. Otherwise the window paints before this
    // returns, whereas invalidate() only asks for a later paint.
    if (m_live || !m_window)
        return;
    m_window->repaint();
}

// ---- Replay controls ----------------------------------------------------------------------------

com::IDispatch* CVViewCtrl::avi() {
    // Creation is tried once. exchange() returns the old mark, so the first call finds false and
    // tries, and after a failure later calls return null without searching the registry again.
    // Callers must expect null.
    if (!m_avi && !std::exchange(m_aviTried, true))
        m_avi = com::createByProgId<com::IDispatch>(QString::fromLatin1(kReplayProgId));
    return m_avi.get();
}

com::IDispatch* CVViewCtrl::aviMix() {
    // A second replay control of its own, so that the mixed-in video has its own file open beside
    // the main one.
    if (!m_aviMixCtl && !std::exchange(m_aviMixTried, true))
        m_aviMixCtl = com::createByProgId<com::IDispatch>(QString::fromLatin1(kReplayProgId));
    return m_aviMixCtl.get();
}

// ---- Language -----------------------------------------------------------------------------------

void CVViewCtrl::takeLanguageHandle() {
    // The old handle is given back first, because m_language is overwritten below.
    freeLanguageHandle();
    const int32_t h = vexaSetLanguage(-1, reinterpret_cast<const void*>(&serverModule), m_lcid, "COM_");
    // Every negative answer is stored as -1, the one value that stands for "no handle".
    m_language = h >= 0 ? h : -1;
}

void CVViewCtrl::freeLanguageHandle() {
    // exchange() clears the member along with the call, so a second call frees nothing. The
    // destructor relies on this when no handle was ever taken.
    if (m_language >= 0)
        vexaFreeLanguage(std::exchange(m_language, -1));
}

void CVViewCtrl::showFrameFileError(const QString& file, int32_t textId) {
    // The file first: of several opened at once, the box says which one it means.
    const QString text =
        file + QLatin1Char('\n') + QString::fromUtf8(vexaGetNLSString(m_language, kSection, textId));
    const QString caption = QString::fromUtf8(vexaGetNLSString(m_language, kSection, 10));
    win::messageBoxPresenter().show(text, win::MB_OK | win::MB_ICONERROR, caption);
}

// A frame the video cannot give shows the nearest picture it can: said once a video, so that
// nobody takes that picture for the frame's own.
void CVViewCtrl::tellDamage() {
    com::IDispatch* a = avi();
    if (m_damageTold || m_sourceKind != 1 || !a)
        return;
    // A negative number means that no damaged frame has been met so far.
    const int32_t at = get(a, vxavi::DISPID_VXAVI_AVIDAMAGEDFRAME).toInt32();
    if (at < 0)
        return;
    // Set before the box is shown, so that a frame step made while it is open does not bring up a
    // second one. aviOpen() clears it for the next video.
    m_damageTold = true;
    const double rate = get(a, vxavi::DISPID_VXAVI_FRAMERATE).get<float>();
    const QString file = get(a, vxavi::DISPID_VXAVI_FILENAME).toString();
    // Text 16 speaks of the unreadable end and needs no position. Text 15 takes the position in
    // seconds: frame 50 at 25 frames a second is shown as 2.000, and without a known rate as
    // 0.000.
    const QString said = get(a, vxavi::DISPID_VXAVI_AVIENDUNREADABLE).toBool()
                             ? QString::fromUtf8(vexaGetNLSString(m_language, kSection, 16))
                             : QString::fromUtf8(vexaGetNLSString(m_language, kSection, 15))
                                   .arg(rate > 0 ? at / rate : 0.0, 0, 'f', 3);
    const QString caption = QString::fromUtf8(vexaGetNLSString(m_language, kSection, 10));
    win::messageBoxPresenter().show(file + QLatin1Char('\n') + said, win::MB_OK | win::MB_ICONEXCLAMATION,
                                    caption);
}

bool CVViewCtrl::aviFrameReady(int32_t frame) {
    // A frame file reads its frames as they are asked for; a frozen picture is made already.
    if (!m_open || m_sourceKind != 1 || !m_updateFrame)
        return true;
    com::IDispatch* a = avi();
    // Without a replay control the frame counts as ready, so that nobody waits for a picture that
    // cannot come.
    return !a || call(a, vxavi::DISPID_VXAVI_AVIFRAMEREADY, {Variant(frame)}).toBool();
}

// ---- Properties ---------------------------------------------------------------------------------

QSize CVViewCtrl::extent() const {
    // When only the overlay is shown, its size counts and not the video's; until there is an
    // overlay, 640 x 480 stands in for it.
    if (m_overlayFlags & VXOVL_ONLY)
        return m_overlay ? QSize(m_overlayW, m_overlayH) : QSize(640, 480);
    // With nothing open the size is 1 x 1 instead of empty.
    return m_open ? QSize(m_videoW, m_videoH) : QSize(1, 1);
}

geo::View CVViewCtrl::view() const {
    // The view measures by extent(), so zoom and offsets apply to the overlay in the same way when
    // it is shown alone.
    const QSize e = extent();
    return {m_zoom, m_h, m_v, e.width(), e.height()};
}

int32_t CVViewCtrl::aviWidth() const {
    return extent().width();
}

int32_t CVViewCtrl::aviHeight() const {
    return extent().height();
}

bool CVViewCtrl::setZoom(int32_t z) {
    if (z < kZoomMin || z > kZoomMax)
        return false;
    // The rectangle is kept in zoomed pixels and has to be converted together with the zoom, or it
    // would mark another part of the picture.
    if (m_tracker.active)
        rescaleTracker(z);
    m_zoom = z;
    markModified();
    // A sink may release the control in the event, and invalidate() still uses it afterwards.
    Ptr<CVViewCtrl> self(this);
    m_events.fire(DISPID_VVE_ZOOMCHANGE, {Variant(z)});
    invalidate();
    return true;
}

bool CVViewCtrl::setRawDatas(com::IUnknown* v) {
    m_rawDatas = com::query<measure::IVexaData>(v);
    return markModified();
}

bool CVViewCtrl::setSpecification(com::IUnknown* v) {
    // Unlike setRawDatas(), null is refused here and the old specification stays.
    if (!v)
        return false;
    m_specification = com::query<measure::IPointSpec>(v);
    return markModified();
}

bool CVViewCtrl::setPenWidth(int32_t v) {
    if (v < 0 || v > 9)
        return false;
    m_penWidth = v;
    markModified();
    repaintNow();
    return true;
}

bool CVViewCtrl::setPointsVisible(bool v) {
    m_pointsVisible = v;
    markModified();
    repaintNow();
    return true;
}

bool CVViewCtrl::setConnectionsVisible(bool v) {
    m_connectionsVisible = v;
    markModified();
    repaintNow();
    return true;
}

bool CVViewCtrl::setHorizontalOffset(int32_t v) {
    if (v < -1000 || v > 4000)
        return false;
    m_h = v;
    markModified();
    invalidate();
    return true;
}

bool CVViewCtrl::setVerticalOffset(int32_t v) {
    if (v < -1000 || v > 4000)
        return false;
    m_v = v;
    markModified();
    invalidate();
    return true;
}

bool CVViewCtrl::setFireStatusEnabled(bool v) {
    m_fireStatusEnabled = v;
    return markModified();
}

bool CVViewCtrl::setAngles(com::IUnknown* v) {
    m_angles = com::query<measure::IStillList>(v);
    markModified();
    invalidate();
    return true;
}

bool CVViewCtrl::setCaptureFilename(const QString& v) {
    m_captureFilename = v;
    return markModified();
}

bool CVViewCtrl::setAviFrame(int32_t n) {
    if (!m_open)
        return false;
    if (m_sourceKind == 1) {
        // Frames count from 0, so the number of frames itself is already out of range. The replay
        // control is also asked whether it still has the file open, since m_open only records what
        // it said when opening.
        if (!avi() || !get(avi(), vxavi::DISPID_VXAVI_ISOPEN).toBool() || n < 0 || n >= aviNumberOfFrames())
            return false;
        m_aviFrame = n;
    } else {
        if (n < 0 || n >= m_frameFile.header().count)
            return false;
        m_aviFrame = n;
        // shownFrame() decides which picture is loaded, not n: while the picture is frozen it need
        // not be the frame just chosen.
        loadFrameFileImage(shownFrame());
    }
    markModified();
    repaintNow();
    // Said once the step is over, with the view and its timeline at the new frame.
    if (m_window)
        QTimer::singleShot(0, m_window.data(), [this] { tellDamage(); });
    else
        tellDamage();
    return true;
}

void CVViewCtrl::loadFrameFileImage(int32_t n) {
    m_frameImage = m_frameFile.readFrame(n);
}

int32_t CVViewCtrl::aviNumberOfFrames() const {
    if (!m_open)
        return 0;
    if (m_sourceKind == 2)
        return m_frameFile.header().count;
    // Uses m_avi directly: avi() could create a control and is not const. An open source of kind 1
    // was opened through this same control.
    return get(m_avi.get(), vxavi::DISPID_VXAVI_NUMBEROFFRAMES).toInt32();
}

float CVViewCtrl::aviFrameRate() const {
    // syncLiveDrawing() counts on this 0 to recognise that there is no rate to reckon with.
    if (!m_open)
        return 0;
    if (m_sourceKind == 2)
        return m_frameFile.header().rate;
    return get(m_avi.get(), vxavi::DISPID_VXAVI_FRAMERATE).get<float>();
}

bool CVViewCtrl::setAviFrameOffset(float v) {
    m_aviFrameOffset = v;
    markModified();
    invalidate();
    return true;
}

bool CVViewCtrl::setToolTipText(const QString& v) {
    m_toolTipText = v;
    return markModified();
}

bool CVViewCtrl::setOverlayPicture(com::IUnknown* v) {
    // The old picture goes in any case, so an object that is no picture leaves the control without
    // an overlay.
    m_overlay.reset();
    if (!v)
        return true;
    m_overlay = Ptr<com::IUnknown>(com::query<com::IPicture>(v));
    if (m_overlay) {
        // Without a screen, 96 dots per inch are assumed, so the size can still be worked out.
        const double dpi =
            QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->logicalDotsPerInchX() : 96.0;
        const double dpiY =
            QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->logicalDotsPerInchY() : 96.0;
        auto disp = com::query<com::IDispatch>(v);
        // A picture object gives its size in hundredths of a millimetre, of which 2540 make an
        // inch.
        const int32_t hmW = get(disp.get(), com::DISPID_PICT_WIDTH).toInt32();
        const int32_t hmH = get(disp.get(), com::DISPID_PICT_HEIGHT).toInt32();
        // At 96 dots per inch a width of 5080 is two inches and so 192 pixels.
        m_overlayW = int32_t(std::lround(dpi * hmW / 2540.0));
        m_overlayH = int32_t(std::lround(dpiY * hmH / 2540.0));
    }
    markModified();
    invalidate();
    return true;
}

bool CVViewCtrl::setOverlayFlags(int32_t v) {
    m_overlayFlags = v;
    markModified();
    repaintNow();
    return true;
}

bool CVViewCtrl::setOverlayTransparentColor(int32_t v) {
    m_overlayTransparentColor = v;
    markModified();
    repaintNow();
    return true;
}

bool CVViewCtrl::setGraphicItems(com::IUnknown* v) {
    m_items = com::query<measure::IGraphicItemList>(v);
    markModified();
    invalidate();
    return true;
}

bool CVViewCtrl::setDistances(com::IUnknown* v) {
    m_distances = com::query<measure::IStillList>(v);
    markModified();
    invalidate();
    return true;
}

bool CVViewCtrl::setCal3D(com::IUnknown* v) {
    m_cal3D = com::query<measure::ICal3D>(v);
    if (!m_projection)
        m_projection = com::createInstance<measure::IProjection3D>(measure::CLSID_Projection3D);
    // The projection has to be told of each new calibration. syncLiveDrawing() passes one only
    // when it makes the projection itself.
    if (m_projection)
        m_projection->SetCalibration(0, m_cal3D.get());
    return markModified();
}

bool CVViewCtrl::setCal2D(com::IUnknown* v) {
    m_cal2D = com::query<measure::ICal2D>(v);
    return markModified();
}

bool CVViewCtrl::setUpdateFrame(bool v) {
    m_updateFrame = v;
    // While the picture is frozen, setAviFrame() still moves m_aviFrame. Switching updates on
    // catches up with the frame reached in the meantime.
    if (v) {
        m_frozenFrame = m_aviFrame;
        // A frame file's bitmap may still hold the frame that was frozen.
        if (m_open && m_sourceKind == 2)
            loadFrameFileImage(m_aviFrame);
    }
    return markModified();
}

bool CVViewCtrl::setLcid(int32_t v) {
    // The host names the language its user reads: the control's own texts (its boxes, its page)
    // follow it rather than staying German.
    if (v != std::exchange(m_lcid, v))
        takeLanguageHandle();
    return markModified();
}

bool CVViewCtrl::setCaptureFileSize(int32_t v) {
    if (v <= 0)
        return false;
    m_captureFileSize = v;
    return markModified();
}

bool CVViewCtrl::setCaptureDevice(int32_t v) {
    // Refused while live, because m_captureDevice is the only record of the device to close; with
    // another index closeLive() would leave the open one running.
    if (m_live)
        return false;
    m_captureDevice = v;
    return markModified();
}

float CVViewCtrl::frameRateForced() const {
    return get(m_avi.get(), vxavi::DISPID_VXAVI_FORCEDFRAMERATE).get<float>();
}

bool CVViewCtrl::setFrameRateForced(float v) {
    if (com::IDispatch* a = avi())
        com::putProperty(a, vxavi::DISPID_VXAVI_FORCEDFRAMERATE, Variant(v));
    return markModified();
}

int32_t CVViewCtrl::flag(int32_t type) const {
    switch (type) {
    case VVVW_ALLOWOVERLAY:
    case VVVW_ALLOWTIMESHIFT:
    case VVVW_ALLOWBCAM:
    case VVVW_ALLOWMPEG:
        // These four switches can be set but not read back; -1 says so.
        return -1;
    case VVVW_DRAW_STICK:
        return m_drawStick;
    case VVVW_DRAW_CALIB2D:
        return m_drawCalib2D;
    case VVVW_DRAW_CALIB3D:
        return m_drawCalib3D;
    case VVVW_DRAW_3D:
        return m_draw3D;
    case VVVW_AVIMODE:
        return m_aviMode;
    case VVVW_OVERLAY_X:
        return m_overlayX;
    case VVVW_OVERLAY_Y:
        return m_overlayY;
    case VVVW_FIRELIVEIMAGECALLBACK:
        return m_fireLiveImage;
    default:
        // What the control does not keep itself is asked from the capture device; unknown
        // selectors end there with 0.
        return deviceFlag(type);
    }
}

// Switches and positions of the drawing are kept in the control, the rest goes on to
// setDeviceFlag(). VVVW_AVIMODE can be read but has no case in either function: the mode is set by
// aviOpen().
bool CVViewCtrl::setFlag(int32_t type, int32_t v) {
    const bool on = v != 0;
    switch (type) {
    case VVVW_DRAW_STICK:
        m_drawStick = on;
        break;
    case VVVW_DRAW_CALIB2D:
        m_drawCalib2D = on;
        break;
    case VVVW_DRAW_CALIB3D:
        m_drawCalib3D = on;
        break;
    case VVVW_DRAW_3D:
        m_draw3D = on;
        break;
    case VVVW_OVERLAY_X:
        m_overlayX = v;
        break;
    case VVVW_OVERLAY_Y:
        m_overlayY = v;
        break;
    case VVVW_FIRELIVEIMAGECALLBACK:
        m_fireLiveImage = on;
        break;
    default:
        setDeviceFlag(type, v);
        break;
    }
    // No modified mark, but the frame callback draws by these switches too.
    if (m_live)
        syncLiveDrawing();
    return true;
}

bool CVViewCtrl::setBackColor(int32_t v) {
    m_backColor = v;
    markModified();
    invalidate();
    return true;
}

bool CVViewCtrl::setAppearance(int32_t v) {
    m_appearance = v;
    markModified();
    invalidate();
    return true;
}

bool CVViewCtrl::refresh() {
    // Unlike repaintNow(), this also repaints while the control is live.
    if (m_window)
        m_window->repaint();
    return true;
}

HRESULT CVViewCtrl::get_Datas3D(com::Ptr<com::IUnknown>* v) {
    // The capture thread reads this pointer while drawing, so both the getter and the setter take
    // the same lock.
    std::lock_guard<std::mutex> guard(m_drawLock);
    return out(v, com::Ptr<com::IUnknown>(m_datas3D));
}

HRESULT CVViewCtrl::put_Datas3D(com::IUnknown* v) {
    {
        // Waits for a live frame that is being drawn. The guard ends before markModified(), so
        // that nothing called there can meet a lock already held.
        std::lock_guard<std::mutex> guard(m_drawLock);
        m_datas3D = com::query<measure::IVexaData>(v);
    }
    markModified();
    // While live, the next frame draws the new data anyway.
    if (!m_live)
        invalidate();
    return com::S_OK;
}

// ---- Sources ------------------------------------------------------------------------------------

int32_t CVViewCtrl::aviOpen(const QString& file, int32_t mode) {
    // Name and mode are stored before the attempt. A result of 0 means success; the file's name
    // decides between the frame file reader and the replay control.
    m_aviFilename = file;
    m_aviMode = mode;
    int32_t result = 0;
    if (isFrameFileName(file)) {
        result = openFrameFile(file);
        if (result != 0)
            return result; // a rejected frame file keeps the source and the overlay
    } else {
        // The source shown before goes first, whatever it was.
        if (m_open && m_sourceKind == 2) {
            // The frame file is closed and its picture dropped before the replay control opens the
            // video, so two sources are not held at once.
            m_frameFile.close();
            m_frameImage = QImage();
            m_sourceKind = 1;
        }
        com::IDispatch* a = avi();
        if (a) {
            com::putProperty(a, vxavi::DISPID_VXAVI_BACKCOLOR, Variant(rgbOf(m_backColor)));
            result = call(a, vxavi::DISPID_VXAVI_AVIREADOPEN, {Variant(file), Variant(mode)}).toInt32();
        } else {
            result = -1;
        }
        // No frame has been chosen yet; the host follows with setAviFrame(), which accepts 0 as
        // the first one.
        m_aviFrame = -1;
        // A frozen picture belongs to the source it was frozen in: the new one starts at its frame 0.
        m_frozenFrame = 0;
        // At least 1 in each direction, so that a video which failed to open does not leave a size
        // of 0.
        m_videoW = std::max(1, get(a, vxavi::DISPID_VXAVI_FRAMEWIDTH).toInt32());
        m_videoH = std::max(1, get(a, vxavi::DISPID_VXAVI_FRAMEHEIGHT).toInt32());
        m_sourceKind = 1;
        // Whether the video is open is asked from the replay control and not derived from the
        // result.
        m_open = get(a, vxavi::DISPID_VXAVI_ISOPEN).toBool();
        // A new video may report its own damage once.
        m_damageTold = false;
    }
    m_overlay.reset();
    invalidate();
    return result;
}

int32_t CVViewCtrl::openFrameFile(const QString& file) {
    // Opened before anything else is changed, so that a failure can return with the current video
    // untouched.
    const int32_t r = m_frameFile.open(file);
    if (r == FRM_E_WRONGFILE)
        showFrameFileError(file, 11);
    else if (r == FRM_E_WRONGVERSION)
        showFrameFileError(file, 12);
    if (r != 0)
        return r;
    // The video shown before goes.
    if (m_open && m_sourceKind == 1 && m_avi)
        call(m_avi.get(), vxavi::DISPID_VXAVI_AVIREADCLOSE);
    m_videoW = m_frameFile.header().width;
    m_videoH = m_frameFile.header().height;
    m_sourceKind = 2;
    m_open = true;
    // A frozen frame number of the old source could lie beyond the end of this one, so it is reset
    // before shownFrame() is asked for the first picture.
    m_frozenFrame = 0;
    loadFrameFileImage(shownFrame());
    return 0;
}

// May be called with nothing open, as onWindowDestroyed() does: then only the overlay is dropped.
int32_t CVViewCtrl::aviClose() {
    if (m_open) {
        if (m_sourceKind == 1) {
            if (m_avi)
                call(m_avi.get(), vxavi::DISPID_VXAVI_AVIREADCLOSE);
        } else {
            m_frameFile.close();
            m_frameImage = QImage();
            // Back to the kind a control without a source has.
            m_sourceKind = 1;
        }
        m_open = false;
        m_aviFilename.clear();
        m_aviFrame = 0;
    }
    m_overlay.reset();
    return 0;
}

int32_t CVViewCtrl::doMixPicture(com::IUnknown* bg, const QString& file, int32_t mode, int32_t sync,
                                 int32_t flags, float threshold, int32_t color) {
    // The earlier mix ends first. An empty file name therefore just switches mixing off, and each
    // failure below leaves it off as well.
    m_mix.background.reset();
    m_mix.active = false;
    if (file.isEmpty())
        return 0;
    com::IDispatch* mix = aviMix();
    if (!mix)
        return -1;
    com::putProperty(mix, vxavi::DISPID_VXAVI_BACKCOLOR, Variant(rgbOf(m_backColor)));
    call(mix, vxavi::DISPID_VXAVI_AVIREADOPEN, {Variant(file), Variant(mode)});
    if (!get(mix, vxavi::DISPID_VXAVI_ISOPEN).toBool())
        return -1;
    if (!bg) {
        com::IDispatch* a = avi();
        const int32_t n = aviNumberOfFrames();
        Variant pics[3];
        // Without a background one is built from three frames near the start, the middle and the
        // end: of 200 frames these are 10, 100 and 190. All three are taken over the full size of
        // the main video.
        const double at[3] = {0.05, 0.5, 0.95};
        for (int i = 0; i < 3; ++i)
            pics[i] = get(a, vxavi::DISPID_VXAVI_PICTUREPART,
                          {Variant(int32_t(std::trunc(n * at[i]))), Variant(int32_t(100)),
                           Variant(int32_t(0)), Variant(int32_t(0)), Variant(m_videoW), Variant(m_videoH)});
        const Variant built = call(a, vxavi::DISPID_VXAVI_BUILDBACKGROUND,
                                   {pics[0], pics[1], pics[2], Variant(int32_t(0)), Variant(threshold)});
        m_mix.background = built.get<Ptr<com::IUnknown>>();
    } else {
        m_mix.background = Ptr<com::IUnknown>(com::query<com::IPicture>(bg));
        if (!m_mix.background) {
            // The file to mix in is already open by now, so it is closed again when the object
            // given is no picture.
            call(mix, vxavi::DISPID_VXAVI_AVIREADCLOSE);
            return -1;
        }
    }
    m_mix.flags = flags;
    m_mix.syncFrame = sync;
    m_mix.threshold = threshold;
    m_mix.color = color;
    // Set last, once the background and the other values are complete.
    m_mix.active = true;
    return 0;
}

// ---- Methods ------------------------------------------------------------------------------------

int32_t CVViewCtrl::quickRefresh() {
    repaintNow();
    return 0;
}

int32_t CVViewCtrl::editProperties(intptr_t parent) {
    showPropertyPage(this, reinterpret_cast<QWidget*>(parent));
    return 0;
}

void CVViewCtrl::applyPage(int32_t zoom, bool updateFrame) {
    // setZoom() refuses a zoom out of range, and the old one stays; the frame switch is applied
    // all the same.
    setZoom(zoom);
    setUpdateFrame(updateFrame);
    invalidate();
}

void CVViewCtrl::fireHelpInfo(int32_t id, int32_t control) {
    Ptr<CVViewCtrl> self(this);
    m_events.fire(DISPID_VVE_HELPINFO, {Variant(id), Variant(control)});
}

int32_t CVViewCtrl::movePointer(float fx, float fy) {
    // Without a window the size counts as 0 and the pointer itself is not moved.
    const int32_t cw = m_window ? m_window->width() : 0;
    const int32_t ch = m_window ? m_window->height() : 0;
    bool sx = false, sy = false;
    // Each axis is worked out on its own from the frame position, the zoom and the offset; sx and
    // sy come back true when the view has to be redrawn for it.
    const int32_t px = geo::pointerPosition(fx, m_zoom, m_h, cw, sx);
    const int32_t py = geo::pointerPosition(fy, m_zoom, m_v, ch, sy);
    if (sx || sy)
        invalidate();
    // The cursor is placed in screen coordinates, so the window position is converted first.
    if (m_window)
        QCursor::setPos(m_window->mapToGlobal(QPoint(px, py)));
    return 0;
}

// The edges come in frame coordinates and are stored in zoomed pixels: at a zoom of 200 a left
// edge of 10 is kept as 20. Switching off leaves the last rectangle in place and only hides it.
int32_t CVViewCtrl::activateRectangle(bool activate, int32_t flags, float l, float t, float r, float b) {
    m_tracker.active = activate;
    if (activate) {
        m_tracker.style = flags;
        m_tracker.scale = float(m_zoom / 100.0);
        const QSize e = extent();
        // The picture's size is stored unscaled; trackerBounds() multiplies it by the current
        // scale.
        m_tracker.w = e.width();
        m_tracker.h = e.height();
        const double s = m_tracker.scale;
        m_tracker.rect = {geo::scaled(l, s), geo::scaled(t, s), geo::scaled(r, s), geo::scaled(b, s)};
    }
    invalidate();
    return 0;
}

void CVViewCtrl::rescaleTracker(int32_t newZoom) {
    // The old scale is needed to get back to frame coordinates, so it is read before being
    // replaced. From zoom 100 to 50 an edge at 80 is divided by 1.0 and then scaled by 0.5 to 40.
    const double old = m_tracker.scale;
    m_tracker.scale = float(newZoom / 100.0);
    const double s = m_tracker.scale;
    geo::Edges& r = m_tracker.rect;
    r = {geo::scaled(r.left / old, s), geo::scaled(r.top / old, s), geo::scaled(r.right / old, s),
         geo::scaled(r.bottom / old, s)};
}

geo::Edges CVViewCtrl::trackerBounds() const {
    return {0, 0, geo::scaled(m_tracker.w, m_tracker.scale), geo::scaled(m_tracker.h, m_tracker.scale)};
}

void CVViewCtrl::trackerChanged(const geo::Edges& moved) {
    const geo::Edges bounds = trackerBounds();
    const geo::Edges& old = m_tracker.rect;
    // The size from before the move is passed along with the zoomed limits of the picture. `old`
    // refers to the member assigned here, so it must not be used as the old rectangle after this
    // line.
    m_tracker.rect = geo::boundTracker(moved, old.width(), old.height(), bounds.right, bounds.bottom);
    const geo::Edges& r = m_tracker.rect;
    const double s = m_tracker.scale;
    invalidate();
    Ptr<CVViewCtrl> self(this);
    // The sinks get frame coordinates, the reverse of activateRectangle(): at a scale of 2 a left
    // edge of 20 is reported as 10.
    m_events.fire(DISPID_VVE_NEWRECTANGLE, {Variant(float(r.left / s)), Variant(float(r.top / s)),
                                            Variant(float(r.right / s)), Variant(float(r.bottom / s))});
}

void CVViewCtrl::trackerCommitted() {
    invalidate();
}

// Sends each position twice, in window pixels and in frame coordinates, so that a sink need not
// know the zoom and the offsets.
void CVViewCtrl::fireMouse(com::DispId id, int32_t flags, int x, int y) {
    const double fx = geo::toFrame(x, m_h, m_zoom);
    const double fy = geo::toFrame(y, m_v, m_zoom);
    Ptr<CVViewCtrl> self(this);
    m_events.fire(id, {Variant(flags), Variant(int32_t(x)), Variant(int32_t(y)), Variant(fx), Variant(fy)});
}

void CVViewCtrl::mouseDown(int32_t flags, int x, int y) {
    fireMouse(DISPID_VVE_SPECIALMOUSEDOWN, flags, x, y);
}

void CVViewCtrl::mouseUp(int32_t flags, int x, int y) {
    fireMouse(DISPID_VVE_SPECIALMOUSEUP, flags, x, y);
}

void CVViewCtrl::mouseMove(int32_t flags, int x, int y) {
    fireMouse(DISPID_VVE_SPECIALMOUSEMOVE, flags, x, y);
}

} // namespace vxvview
