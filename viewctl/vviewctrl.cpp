#include "viewctl/vviewctrl.h"

#include "components/vxavi/vxavictrl.h"
#include "lang/vxlang.h"
#include "platform/com/factory.h"
#include "platform/com/stream.h"
#include "platform/win/msgbox.h"
#include "viewctl/loadrecord.h"
#include "viewctl/proppage.h"
#include "viewctl/vviewwindow.h"
#include "viewctl/zoomedframe.h"

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <cmath>

namespace vxvview {

using com::Ptr;
using com::Variant;

namespace {

constexpr int32_t kSection = 30004;
constexpr char kReplayProgId[] = "VXAVI.VxAVICtrl.1";

Variant get(com::IDispatch* d, com::DispId id, std::initializer_list<Variant> args = {}) {
    Variant r;
    if (d)
        com::getProperty(d, id, r, std::span<const Variant>(args.begin(), args.size()));
    return r;
}

Variant call(com::IDispatch* d, com::DispId id, std::initializer_list<Variant> args = {}) {
    Variant r;
    if (d)
        com::callMethod(d, id, args, &r);
    return r;
}

QColor oleColor(int32_t c) {
    if (c & int32_t(0x80000000))
        return QColor(0xF0, 0xF0, 0xF0); // a system colour: the usual face colour
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// An OLE colour as RGB (system colours resolved), for the replay controls.
int32_t rgbOf(int32_t c) {
    const QColor q = oleColor(c);
    return q.red() | (q.green() << 8) | (q.blue() << 16);
}

int32_t roundAway(double x) {
    return int32_t(x < 0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5));
}

bool hasPosition(double x, double y) {
    return x > -1e9 && y > -1e9;
}

// The picture's image with the transparent colour made see-through.
QImage masked(const QImage& img, QRgb transparent) {
    QImage out = img.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            if ((line[x] & 0xFFFFFF) == (transparent & 0xFFFFFF))
                line[x] = 0;
    }
    return out;
}

} // namespace

CVViewCtrl::CVViewCtrl(com::Module& module) : m_moduleLock(module) {}

CVViewCtrl::~CVViewCtrl() {
    // A control without a window may be live too; its device goes with it.
    if (m_live)
        closeLive();
    if (m_window) {
        m_window->detachControl();
        // A window without a host goes with the control; a hosted one goes with its host.
        if (!m_window->parentWidget())
            delete m_window.data();
    }
    freeLanguageHandle();
}

// ---- Window -------------------------------------------------------------------------------------

QWidget* CVViewCtrl::CreateControlWindow(QWidget* parent) {
    if (m_window)
        return m_window;
    m_window = new VViewWindow(this, parent);
    avi();
    aviMix();
    return m_window;
}

QWidget* CVViewCtrl::ControlWindow() {
    return m_window;
}

void CVViewCtrl::onWindowDestroyed() {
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
    if (m_live || !m_window)
        return;
    m_window->repaint();
}

// ---- Replay controls ----------------------------------------------------------------------------

com::IDispatch* CVViewCtrl::avi() {
    if (!m_avi && !std::exchange(m_aviTried, true))
        m_avi = com::createByProgId<com::IDispatch>(QString::fromLatin1(kReplayProgId));
    return m_avi.get();
}

com::IDispatch* CVViewCtrl::aviMix() {
    if (!m_aviMixCtl && !std::exchange(m_aviMixTried, true))
        m_aviMixCtl = com::createByProgId<com::IDispatch>(QString::fromLatin1(kReplayProgId));
    return m_aviMixCtl.get();
}

// ---- Language -----------------------------------------------------------------------------------

void CVViewCtrl::takeLanguageHandle() {
    freeLanguageHandle();
    const int32_t h = vexaSetLanguage(-1, reinterpret_cast<const void*>(&serverModule), m_lcid, "COM_");
    m_language = h >= 0 ? h : -1;
}

void CVViewCtrl::freeLanguageHandle() {
    if (m_language >= 0)
        vexaFreeLanguage(std::exchange(m_language, -1));
}

void CVViewCtrl::showFrameFileError(int32_t textId) {
    const QString text = QString::fromUtf8(vexaGetNLSString(m_language, kSection, textId));
    const QString caption = QString::fromUtf8(vexaGetNLSString(m_language, kSection, 10));
    win::messageBoxPresenter().show(text, win::MB_OK | win::MB_ICONERROR, caption);
}

// ---- Properties ---------------------------------------------------------------------------------

QSize CVViewCtrl::extent() const {
    if (m_overlayFlags & VXOVL_ONLY)
        return m_overlay ? QSize(m_overlayW, m_overlayH) : QSize(640, 480);
    return m_open ? QSize(m_videoW, m_videoH) : QSize(1, 1);
}

geo::View CVViewCtrl::view() const {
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
    if (m_tracker.active)
        rescaleTracker(z);
    m_zoom = z;
    markModified();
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
        if (!avi() || !get(avi(), vxavi::DISPID_VXAVI_ISOPEN).toBool() || n < 0 || n >= aviNumberOfFrames())
            return false;
        m_aviFrame = n;
    } else {
        if (n < 0 || n >= m_frameFile.header().count)
            return false;
        m_aviFrame = n;
        loadFrameFileImage(shownFrame());
    }
    markModified();
    repaintNow();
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
    return get(m_avi.get(), vxavi::DISPID_VXAVI_NUMBEROFFRAMES).toInt32();
}

float CVViewCtrl::aviFrameRate() const {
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
    m_overlay.reset();
    if (!v)
        return true;
    m_overlay = Ptr<com::IUnknown>(com::query<com::IPicture>(v));
    if (m_overlay) {
        const double dpi =
            QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->logicalDotsPerInchX() : 96.0;
        const double dpiY =
            QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->logicalDotsPerInchY() : 96.0;
        auto disp = com::query<com::IDispatch>(v);
        const int32_t hmW = get(disp.get(), com::DISPID_PICT_WIDTH).toInt32();
        const int32_t hmH = get(disp.get(), com::DISPID_PICT_HEIGHT).toInt32();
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
        return deviceFlag(type);
    }
}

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
    if (m_window)
        m_window->repaint();
    return true;
}

HRESULT CVViewCtrl::get_Datas3D(com::Ptr<com::IUnknown>* v) {
    std::lock_guard<std::mutex> guard(m_drawLock);
    return out(v, com::Ptr<com::IUnknown>(m_datas3D));
}

HRESULT CVViewCtrl::put_Datas3D(com::IUnknown* v) {
    {
        std::lock_guard<std::mutex> guard(m_drawLock);
        m_datas3D = com::query<measure::IVexaData>(v);
    }
    markModified();
    if (!m_live)
        invalidate();
    return com::S_OK;
}

// ---- Sources ------------------------------------------------------------------------------------

int32_t CVViewCtrl::aviOpen(const QString& file, int32_t mode) {
    m_aviFilename = file;
    m_aviMode = mode;
    int32_t result = 0;
    if (file.right(3).toUpper() == QLatin1String("FRM")) {
        result = openFrameFile(file);
        if (result != 0)
            return result; // a rejected frame file keeps the source and the overlay
    } else {
        // The source shown before goes first, whatever it was.
        if (m_open && m_sourceKind == 2) {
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
        m_aviFrame = -1;
        // A frozen picture belongs to the source it was frozen in: the new one starts at its frame 0.
        m_frozenFrame = 0;
        m_videoW = std::max(1, get(a, vxavi::DISPID_VXAVI_FRAMEWIDTH).toInt32());
        m_videoH = std::max(1, get(a, vxavi::DISPID_VXAVI_FRAMEHEIGHT).toInt32());
        m_sourceKind = 1;
        m_open = get(a, vxavi::DISPID_VXAVI_ISOPEN).toBool();
    }
    m_overlay.reset();
    invalidate();
    return result;
}

int32_t CVViewCtrl::openFrameFile(const QString& file) {
    const int32_t r = m_frameFile.open(file);
    if (r == FRM_E_WRONGFILE)
        showFrameFileError(11);
    else if (r == FRM_E_WRONGVERSION)
        showFrameFileError(12);
    if (r != 0)
        return r;
    // The video shown before goes.
    if (m_open && m_sourceKind == 1 && m_avi)
        call(m_avi.get(), vxavi::DISPID_VXAVI_AVIREADCLOSE);
    m_videoW = m_frameFile.header().width;
    m_videoH = m_frameFile.header().height;
    m_sourceKind = 2;
    m_open = true;
    m_frozenFrame = 0;
    loadFrameFileImage(shownFrame());
    return 0;
}

int32_t CVViewCtrl::aviClose() {
    if (m_open) {
        if (m_sourceKind == 1) {
            if (m_avi)
                call(m_avi.get(), vxavi::DISPID_VXAVI_AVIREADCLOSE);
        } else {
            m_frameFile.close();
            m_frameImage = QImage();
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
            call(mix, vxavi::DISPID_VXAVI_AVIREADCLOSE);
            return -1;
        }
    }
    m_mix.flags = flags;
    m_mix.syncFrame = sync;
    m_mix.threshold = threshold;
    m_mix.color = color;
    m_mix.active = true;
    return 0;
}

// ---- Persistence --------------------------------------------------------------------------------

namespace {

// Values from storage that would break the arithmetic of the view (a zoom of 0 divides by zero, a
// huge one allocates gigabytes) are refused: the value held stays.
bool zoomInRange(int32_t z) {
    return z >= kZoomMin && z <= kZoomMax;
}
bool offsetInRange(int32_t o) {
    return o >= -1000 && o <= 4000;
}
bool penInRange(int32_t p) {
    return p >= 0 && p <= 9;
}

} // namespace

HRESULT CVViewCtrl::LoadProperties(const QVariantMap& bag) {
    const auto i = [&](const char* key, int32_t def) {
        const QVariant v = bag.value(QString::fromLatin1(key));
        bool ok = false;
        const int32_t r = int32_t(v.toLongLong(&ok));
        return v.isValid() && ok ? r : def;
    };
    const auto b = [&](const char* key, bool def) {
        const QVariant v = bag.value(QString::fromLatin1(key));
        return v.isValid() ? v.toBool() : def;
    };
    m_backColor = i("BackColor", m_backColor);
    m_appearance = i("Appearance", m_appearance);
    m_aviFrame = i("Frame", 0);
    if (const int32_t z = i("Zoom", 100); zoomInRange(z))
        m_zoom = z;
    if (const int32_t p = i("PenWidth", 5); penInRange(p))
        m_penWidth = p;
    if (const int32_t h = i("HorizontalOffset", 0); offsetInRange(h))
        m_h = h;
    if (const int32_t v = i("VerticalOffset", 0); offsetInRange(v))
        m_v = v;
    m_pointsVisible = b("PointsVisible", false);
    m_connectionsVisible = b("ConnectionsVisible", false);
    m_fireStatusEnabled = b("FireStatusEnabled", false);
    m_captureFrameRateStored = i("CaptureFrameRate", 25);
    {
        const QVariant v = bag.value(QStringLiteral("AVIFrameOffset"));
        m_aviFrameOffset = v.isValid() ? v.toFloat() : 0.0f;
        if (!std::isfinite(m_aviFrameOffset))
            m_aviFrameOffset = 0;
    }
    m_toolTipText = bag.value(QStringLiteral("ToolTipText"), QString()).toString();
    m_overlayFlags = i("OverlayFlags", 0);
    m_overlayTransparentColor = i("OverlayTransparentColor", 0);
    m_updateFrame = b("UpdateFrame", true);
    m_lcid = 1031;
    m_modified = false;
    takeLanguageHandle();
    invalidate();
    return com::S_OK;
}

HRESULT CVViewCtrl::SaveProperties(QVariantMap* bag) {
    if (!bag)
        return com::E_POINTER;
    QVariantMap& m = *bag;
    m[QStringLiteral("BackColor")] = m_backColor;
    m[QStringLiteral("Appearance")] = m_appearance;
    m[QStringLiteral("Frame")] = m_aviFrame;
    m[QStringLiteral("Zoom")] = m_zoom;
    m[QStringLiteral("PenWidth")] = m_penWidth;
    m[QStringLiteral("HorizontalOffset")] = m_h;
    m[QStringLiteral("VerticalOffset")] = m_v;
    m[QStringLiteral("PointsVisible")] = m_pointsVisible;
    m[QStringLiteral("ConnectionsVisible")] = m_connectionsVisible;
    m[QStringLiteral("FireStatusEnabled")] = m_fireStatusEnabled;
    m[QStringLiteral("CaptureFrameRate")] = m_captureFrameRateStored;
    m[QStringLiteral("AVIFrameOffset")] = m_aviFrameOffset;
    m[QStringLiteral("ToolTipText")] = m_toolTipText;
    m[QStringLiteral("OverlayFlags")] = m_overlayFlags;
    m[QStringLiteral("OverlayTransparentColor")] = m_overlayTransparentColor;
    m[QStringLiteral("UpdateFrame")] = m_updateFrame;
    m[QStringLiteral("LCID")] = m_lcid;
    m_lcid = 1031;
    m_modified = false;
    takeLanguageHandle();
    return com::S_OK;
}

int32_t CVViewCtrl::save(com::IUnknown* stream) {
    if (!stream)
        return VV_E_NULLSTREAM;
    if (!com::query<com::IStream>(stream))
        return VV_E_NOSTREAM;
    return 0;
}

int32_t CVViewCtrl::load(com::IUnknown* stream) {
    if (!stream)
        return VV_E_NULLSTREAM;
    Ptr<com::IStream> s = com::query<com::IStream>(stream);
    if (!s)
        return VV_E_NOSTREAM;
    const LoadRecord r = readLoadRecord(s.get());
    s.reset();
    // Every value that was read goes into the state, in the record's order.
    const int n = r.fields;
    if (n >= 2)
        m_backColor = r.backColor;
    if (n >= 3)
        m_appearance = r.appearance;
    if (n >= 5)
        m_aviFrame = r.frame;
    if (n >= 6 && zoomInRange(r.zoom))
        m_zoom = r.zoom;
    if (n >= 7 && penInRange(r.penWidth))
        m_penWidth = r.penWidth;
    if (n >= 8 && offsetInRange(r.horizontalOffset))
        m_h = r.horizontalOffset;
    if (n >= 9 && offsetInRange(r.verticalOffset))
        m_v = r.verticalOffset;
    if (n >= 10)
        m_pointsVisible = r.pointsVisible != 0;
    if (n >= 11)
        m_connectionsVisible = r.connectionsVisible != 0;
    if (n >= 12)
        m_captureFrameRateStored = r.captureFrameRate;
    if (n >= 13)
        m_fireStatusEnabled = r.statusEvents != 0;
    if (n >= 14)
        m_aviFrameOffset = std::isfinite(r.timeOffset) ? r.timeOffset : 0.0f;
    if (n >= 15)
        m_overlayFlags = r.overlayFlags;
    if (n >= 16)
        m_overlayTransparentColor = r.transparentColor;
    if (n >= 18)
        m_updateFrame = r.updateFrame != 0;
    if (n >= 19)
        m_frozenFrame = r.frozenFrame;
    if (r.complete())
        aviOpen(r.file, r.aviMode);
    invalidate();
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
    setZoom(zoom);
    setUpdateFrame(updateFrame);
    invalidate();
}

void CVViewCtrl::fireHelpInfo(int32_t id, int32_t control) {
    Ptr<CVViewCtrl> self(this);
    m_events.fire(DISPID_VVE_HELPINFO, {Variant(id), Variant(control)});
}

int32_t CVViewCtrl::movePointer(float fx, float fy) {
    const int32_t cw = m_window ? m_window->width() : 0;
    const int32_t ch = m_window ? m_window->height() : 0;
    bool sx = false, sy = false;
    const int32_t px = geo::pointerPosition(fx, m_zoom, m_h, cw, sx);
    const int32_t py = geo::pointerPosition(fy, m_zoom, m_v, ch, sy);
    if (sx || sy)
        invalidate();
    if (m_window)
        QCursor::setPos(m_window->mapToGlobal(QPoint(px, py)));
    return 0;
}

int32_t CVViewCtrl::activateRectangle(bool activate, int32_t flags, float l, float t, float r, float b) {
    m_tracker.active = activate;
    if (activate) {
        m_tracker.style = flags;
        m_tracker.scale = float(m_zoom / 100.0);
        const QSize e = extent();
        m_tracker.w = e.width();
        m_tracker.h = e.height();
        const double s = m_tracker.scale;
        m_tracker.rect = {geo::scaled(l, s), geo::scaled(t, s), geo::scaled(r, s), geo::scaled(b, s)};
    }
    invalidate();
    return 0;
}

void CVViewCtrl::rescaleTracker(int32_t newZoom) {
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
    m_tracker.rect = geo::boundTracker(moved, old.width(), old.height(), bounds.right, bounds.bottom);
    const geo::Edges& r = m_tracker.rect;
    const double s = m_tracker.scale;
    invalidate();
    Ptr<CVViewCtrl> self(this);
    m_events.fire(DISPID_VVE_NEWRECTANGLE, {Variant(float(r.left / s)), Variant(float(r.top / s)),
                                            Variant(float(r.right / s)), Variant(float(r.bottom / s))});
}

void CVViewCtrl::trackerCommitted() {
    invalidate();
}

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

// ---- Rendering ----------------------------------------------------------------------------------

void CVViewCtrl::compose(QPainter& p, const QRect& rect, const ComposeOptions& o) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    if (o.background)
        p.fillRect(rect, oleColor(m_backColor));
    const bool only = m_overlayFlags & VXOVL_ONLY;
    if (only) {
        drawOverlayAlone(p);
    } else {
        drawCurrentFrame(p, rect);
        if (o.overlay && !o.overlayLast && (m_overlayFlags & VXOVL_SHOW))
            drawTransparentOverlay(p);
    }
    if (o.lines) {
        drawStick(p, false);
        drawStick(p, true);
        drawCalibration(p, true);
        drawCalibration(p, false);
        drawMeasurements(p, rect);
    }
    if (o.overlay && o.overlayLast && !only && (m_overlayFlags & VXOVL_SHOW))
        drawTransparentOverlay(p);
    if (o.tracker && m_tracker.active)
        drawTracker(p);
    p.restore();
}

void CVViewCtrl::drawCurrentFrame(QPainter& p, const QRect& rect) {
    if (!m_open)
        return;
    const int32_t f = shownFrame();
    // Every source is zoomed here, in whole numbers, so the picture lies where the mouse events put
    // it: the replay control's own zoomed drawing samples pixel middles and parts from the mapping at
    // zooms that are not whole multiples of 100.
    const auto part = [&](com::IDispatch* d, int32_t frame) {
        return get(d, vxavi::DISPID_VXAVI_PICTUREPART,
                   {Variant(frame), Variant(int32_t(100)), Variant(int32_t(0)), Variant(int32_t(0)),
                    Variant(m_videoW), Variant(m_videoH)});
    };
    QImage img;
    if (m_mix.active && m_sourceKind == 1) {
        com::SafeArray pics(com::VT_VARIANT);
        pics.append(part(avi(), f));
        pics.append(part(aviMix(), m_mix.syncFrame + f));
        const Variant mixed = call(aviMix(), vxavi::DISPID_VXAVI_MIXPICTURE,
                                   {Variant(m_mix.background), Variant(pics), Variant(), Variant(m_mix.flags),
                                    Variant(m_mix.threshold), Variant(m_mix.color)});
        img = com::pictureImage(mixed.get<Ptr<com::IUnknown>>().get());
    } else if (m_sourceKind == 1) {
        img = com::pictureImage(part(avi(), f).get<Ptr<com::IUnknown>>().get());
    } else {
        img = m_frameImage;
    }
    paintZoomedFrame(p, img, m_zoom, m_h, m_v, rect);
}

void CVViewCtrl::drawOverlayAlone(QPainter& p) {
    const QImage img = com::pictureImage(m_overlay.get());
    if (img.isNull())
        return;
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (m_zoom == 100)
        p.drawImage(QPoint(-m_h, -m_v), img);
    else
        p.drawImage(QRect(-m_h, -m_v, m_overlayW * m_zoom / 100, m_zoom * m_overlayH / 100), img);
    p.restore();
}

void CVViewCtrl::drawTransparentOverlay(QPainter& p) {
    const QImage img = com::pictureImage(m_overlay.get());
    if (img.isNull())
        return;
    const QRgb transparent = oleColor(m_overlayTransparentColor).rgb();
    const int px = m_overlayX - m_h, py = m_overlayY - m_v;
    QImage layer;
    if (m_zoom == 100) {
        // The overlay over the video's extent; what lies beyond the picture is see-through.
        layer = QImage(m_videoW, m_videoH, QImage::Format_RGB32);
        if (layer.isNull())
            return;
        layer.fill(transparent);
        QPainter lp(&layer);
        lp.drawImage(0, 0, img);
    } else {
        layer = QImage(m_zoom * m_videoW / 100, m_zoom * m_videoH / 100, QImage::Format_RGB32);
        if (layer.isNull())
            return;
        layer.fill(transparent);
        QPainter lp(&layer);
        if (m_overlayFlags & VXOVL_STRETCH) {
            lp.setRenderHint(QPainter::SmoothPixmapTransform, false);
            lp.drawImage(QRect(0, 0, m_zoom * m_overlayW / 100, m_overlayH * m_zoom / 100), img);
        } else {
            lp.drawImage(0, 0, img);
        }
    }
    p.drawImage(px, py, masked(layer, transparent));
}

void CVViewCtrl::drawStick(QPainter& p, bool threeD) {
    if (m_aviFrame < 0 || !m_specification)
        return;
    if (threeD ? !(m_draw3D && m_cal3D) : !(m_drawStick && m_rawDatas))
        return;
    std::unique_lock<std::mutex> guard(m_drawLock, std::defer_lock);
    if (threeD) {
        guard.lock();
        if (!m_datas3D)
            return;
        if (!m_projection) {
            m_projection = com::createInstance<measure::IProjection3D>(measure::CLSID_Projection3D);
            if (!m_projection)
                return;
            m_projection->SetCalibration(0, m_cal3D.get());
        }
    }
    const float rate = aviFrameRate();
    StickFigure f;
    f.threeD = threeD;
    f.specification = m_specification.get();
    f.data = threeD ? m_datas3D.get() : m_rawDatas.get();
    f.projection = m_projection.get();
    f.c = m_aviFrame + roundAway(double(rate) * m_aviFrameOffset);
    f.t = rate > 0 ? f.c / double(rate) : f.c;
    f.points = m_pointsVisible;
    f.connections = m_connectionsVisible;
    f.penWidth = m_penWidth;
    f.zoom = m_zoom;
    const geo::View w = view();
    f.at = [w](double x, double y) {
        return QPoint(geo::windowPixel(geo::toWindowX(w, x)), geo::windowPixel(geo::toWindowY(w, y)));
    };
    paintStick(p, f);
}

void CVViewCtrl::paintStick(QPainter& p, const StickFigure& f) {
    // Window position of a point id, or nothing.
    const auto position = [&](int32_t id, bool always3D, QPoint& at) {
        double x = -1e9, y = -1e9, z = 0, value = 0;
        HRESULT hr;
        if (!f.threeD) {
            hr = f.data->Point2D(id, f.c, &x, &y, nullptr, &value);
        } else {
            hr = (always3D || f.t > 0) ? f.data->Point3D(id, f.t, &x, &y, &z, &value)
                                       : f.data->Point2D(id, f.c, &x, &y, &z, &value);
            if (com::SUCCEEDED(hr) && hasPosition(x, y)) {
                double ix = 0, iy = 0;
                hr = f.projection->ProjectPoint(0, x, y, z, &ix, &iy, &value);
                x = ix;
                y = iy;
            }
        }
        if (com::FAILED(hr) || !hasPosition(x, y))
            return false;
        at = f.at(x, y);
        return true;
    };

    p.save();
    p.setBrush(Qt::NoBrush);
    if (f.connections) {
        int32_t count = 0;
        f.specification->get_ConnectionCount(&count);
        for (int32_t i = 0; i < count; ++i) {
            int32_t p1 = 0, p2 = 0, color = 0;
            f.specification->get_ConnectionPoint1(i, &p1);
            f.specification->get_ConnectionPoint2(i, &p2);
            f.specification->get_ConnectionColor(i, &color);
            QPoint a, b;
            if (!position(p1, false, a))
                continue;
            p.setPen(QPen(oleColor(color), f.penWidth));
            if (p2 >= 0) {
                if (position(p2, false, b))
                    p.drawLine(a, b);
            } else {
                const int r = int(int64_t(p2) * f.zoom / -100);
                p.drawEllipse(QRect(a.x() - r, a.y() - r, 2 * r, 2 * r));
            }
        }
    }
    if (f.points) {
        p.setPen(QPen(Qt::red, 1));
        int32_t count = 0;
        f.specification->get_PointCount(&count);
        for (int32_t i = 0; i < count; ++i) {
            int32_t id = 0;
            f.specification->get_PointID(i, &id);
            QPoint a;
            if (!position(id, true, a))
                continue;
            p.drawLine(a.x(), a.y() - 2, a.x(), a.y() + 2);
            p.drawLine(a.x() - 2, a.y(), a.x() + 2, a.y());
        }
    }
    p.restore();
}

void CVViewCtrl::drawCalibration(QPainter& p, bool threeD) {
    if (m_aviFrame < 0 || (threeD ? !(m_drawCalib3D && m_cal3D) : !(m_drawCalib2D && m_cal2D)))
        return;
    Ptr<measure::IPointSpec> figure;
    if (threeD)
        m_cal3D->get_CalSpecification(&figure);
    else
        m_cal2D->get_CalSpecification(&figure);
    if (!figure)
        return;
    const geo::View w = view();
    const auto byIndex = [&](int32_t index, QPoint& at, bool test) {
        double x = -1e9, y = -1e9;
        HRESULT hr;
        if (threeD) {
            hr = m_cal3D->PointPosition(index, &x, &y);
        } else {
            float fx = -1e9f, fy = -1e9f;
            hr = m_cal2D->get_PointX(index, &fx);
            if (com::SUCCEEDED(hr))
                hr = m_cal2D->get_PointY(index, &fy);
            x = fx;
            y = fy;
        }
        if (com::FAILED(hr) || (test && !hasPosition(x, y)))
            return false;
        at = QPoint(geo::windowPixel(geo::toWindowX(w, x)), geo::windowPixel(geo::toWindowY(w, y)));
        return true;
    };
    const auto byId = [&](int32_t id, QPoint& at) {
        int32_t index = -1;
        return com::SUCCEEDED(figure->get_PointIndex(id, &index)) && index >= 0 && byIndex(index, at, true);
    };
    p.save();
    p.setBrush(Qt::NoBrush);
    if (m_connectionsVisible) {
        int32_t count = 0;
        figure->get_ConnectionCount(&count);
        for (int32_t i = 0; i < count; ++i) {
            int32_t p1 = 0, p2 = 0, color = 0;
            figure->get_ConnectionPoint1(i, &p1);
            figure->get_ConnectionPoint2(i, &p2);
            figure->get_ConnectionColor(i, &color);
            QPoint a, b;
            if (!byId(p1, a))
                continue;
            p.setPen(QPen(oleColor(color), m_penWidth));
            if (p2 >= 0) {
                if (byId(p2, b))
                    p.drawLine(a, b);
            } else {
                const int r = int(int64_t(p2) * m_zoom / -100);
                p.drawEllipse(QRect(a.x() - r, a.y() - r, 2 * r, 2 * r));
            }
        }
    }
    if (m_pointsVisible) {
        p.setPen(QPen(Qt::red, 1));
        int32_t count = 0;
        figure->get_PointCount(&count);
        for (int32_t i = 0; i < count; ++i) {
            QPoint a;
            if (!byIndex(i, a, false))
                continue;
            p.drawLine(a.x(), a.y() - 2, a.x(), a.y() + 1);
            p.drawLine(a.x() - 2, a.y(), a.x() + 1, a.y());
        }
    }
    p.restore();
}

void CVViewCtrl::drawMeasurements(QPainter& p, const QRect& rect) {
    if (m_aviFrame < 0)
        return;
    const QSize e = extent();
    const double z = m_zoom / 100.0;
    int32_t drawn = 0;
    // The collections clip to the rectangle they get: the whole paint area, so a measurement shows
    // wherever the zoomed and scrolled frame puts it.
    if (m_angles)
        m_angles->Paint(m_aviFrame, &p, rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1,
                        e.width(), e.height(), z, m_h, m_v, &drawn);
    if (m_distances)
        m_distances->Paint(m_aviFrame, &p, rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1,
                           e.width(), e.height(), z, m_h, m_v, &drawn);
    if (m_items) {
        // Under the same lock as the capture thread's painting of the items into live pictures.
        std::lock_guard<std::mutex> guard(m_drawLock);
        m_items->Paint(m_aviFrame, &p, rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1, m_videoW,
                       m_videoH, z, m_h, m_v, &drawn);
    }
}

void CVViewCtrl::drawTracker(QPainter& p) {
    const geo::Edges& r = m_tracker.rect;
    const QRect box(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
    p.save();
    p.setBrush(Qt::NoBrush);
    if (m_tracker.style & 32)
        p.fillRect(box, QBrush(Qt::black, Qt::BDiagPattern));
    if (m_tracker.style & 4)
        p.setPen(QPen(QBrush(Qt::black, Qt::BDiagPattern), 5));
    else
        p.setPen(QPen(Qt::black, 1, (m_tracker.style & 2) ? Qt::DotLine : Qt::SolidLine));
    p.drawRect(box);
    if (m_tracker.style & (8 | 16)) {
        const bool outside = m_tracker.style & 16;
        constexpr int k = 7;
        const int xs[3] = {r.left, (r.left + r.right) / 2, r.right};
        const int ys[3] = {r.top, (r.top + r.bottom) / 2, r.bottom};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                if (i == 1 && j == 1)
                    continue;
                const int dx = outside ? (i == 0   ? -k
                                          : i == 2 ? 0
                                                   : -k / 2)
                                       : (i == 0   ? 0
                                          : i == 2 ? -k
                                                   : -k / 2);
                const int dy = outside ? (j == 0   ? -k
                                          : j == 2 ? 0
                                                   : -k / 2)
                                       : (j == 0   ? 0
                                          : j == 2 ? -k
                                                   : -k / 2);
                p.fillRect(QRect(xs[i] + dx, ys[j] + dy, k, k), Qt::black);
            }
    }
    p.restore();
}

int32_t CVViewCtrl::draw(QPainter* p, int32_t l, int32_t t, int32_t r, int32_t b) {
    if (m_live || !p || !p->isActive())
        return 0;
    const QSize e = extent();
    const int32_t z = geo::fitZoom(r - l, b - t, e.width(), e.height());
    // A rectangle too small for one percent shows nothing rather than divide by a zoom of 0.
    if (z < 1)
        return 0;
    const int32_t saved = std::exchange(m_zoom, z);
    p->save();
    p->translate(l, t);
    p->setClipRect(QRect(0, 0, r - l, b - t), Qt::IntersectClip);
    compose(*p, QRect(0, 0, r - l, b - t));
    p->restore();
    m_zoom = saved;
    return 0;
}

bool CVViewCtrl::copy() {
    if (!m_open)
        return false;
    QImage img(m_videoW * m_zoom / 100, m_videoH * m_zoom / 100, QImage::Format_RGB32);
    if (img.isNull())
        return false;
    {
        QPainter p(&img);
        compose(p, img.rect());
    }
    QClipboard* cb = QGuiApplication::clipboard();
    if (!cb)
        return false;
    cb->setImage(img);
    // The clipboard may refuse the picture: then the copy failed.
    const QMimeData* data = cb->mimeData();
    return data && data->hasImage();
}

com::Ptr<com::IUnknown> CVViewCtrl::picture(int32_t frame, int32_t zoom, bool lines, bool overlay) {
    // A zoom below one percent has no picture (and would divide by zero afterwards).
    if (zoom < 1)
        return {};
    const bool only = m_overlayFlags & VXOVL_ONLY;
    const int64_t w = int64_t(zoom) * (only ? m_overlayW : m_videoW) / 100;
    const int64_t h = int64_t(zoom) * (only ? m_overlayH : m_videoH) / 100;
    if (w < 1 || h < 1 || w > 32767 || h > 32767)
        return {};
    QImage img(int(w), int(h), QImage::Format_RGB32);
    if (img.isNull())
        return {};
    img.fill(Qt::black);
    const int32_t savedFrame = m_aviFrame, savedZoom = m_zoom, savedH = m_h, savedV = m_v;
    const QImage savedFrameImage = m_frameImage;
    m_aviFrame = frame;
    m_zoom = zoom;
    m_h = m_v = 0;
    if (m_sourceKind == 2 && m_open)
        loadFrameFileImage(shownFrame());
    {
        QPainter p(&img);
        ComposeOptions o;
        o.background = false;
        o.lines = lines;
        o.overlay = overlay;
        o.tracker = false;
        o.overlayLast = true;
        compose(p, img.rect(), o);
    }
    m_aviFrame = savedFrame;
    m_zoom = savedZoom;
    m_h = savedH;
    m_v = savedV;
    m_frameImage = savedFrameImage;
    return Ptr<com::IUnknown>(com::createPicture(img));
}

com::Ptr<com::IUnknown> CVViewCtrl::picturePart(int32_t frame, int32_t zoom, int32_t l, int32_t t, int32_t w,
                                                int32_t h) {
    if (!m_open)
        return {};
    if (m_sourceKind == 1)
        return get(avi(), vxavi::DISPID_VXAVI_PICTUREPART,
                   {Variant(frame), Variant(zoom), Variant(l), Variant(t), Variant(w), Variant(h)})
            .get<Ptr<com::IUnknown>>();
    // A frame file's frames come from the file, as the replay control's would.
    const QImage grey = m_frameFile.readFrame(frame);
    if (grey.isNull() || zoom < 1)
        return {};
    QRect part = (l == 0 && t == 0 && w == 0 && h == 0) ? grey.rect() : QRect(l, t, w, h);
    if (part.width() < 1 || part.height() < 1)
        return {};
    const int64_t ow = int64_t(part.width()) * zoom / 100, oh = int64_t(part.height()) * zoom / 100;
    if (ow < 1 || oh < 1 || ow > 32767 || oh > 32767)
        return {};
    QImage img(int(ow), int(oh), QImage::Format_RGB32);
    img.fill(oleColor(m_backColor));
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.drawImage(QRectF(0, 0, ow, oh), grey, QRectF(part));
    }
    return Ptr<com::IUnknown>(com::createPicture(img));
}

} // namespace vxvview
