/*
 * Shows video and paints measurement graphics over it: an overlay picture, stick figures of motion
 * data, calibration, angles, distances and a rectangle the user can drag. The picture comes from a
 * replay control, a frame file or a live capture device. Most interface methods are thin wrappers
 * that pass their arguments to a private worker and turn the result into an HRESULT through out()
 * or done(). The workers change the members that compose() paints from. Property changes go
 * through markModified(), which also refreshes the separate copy used for live frames, so display
 * state has to be changed by way of the setters.
 */
#pragma once
// CVViewCtrl: the video view control behind IVXVView and its dispatch interface. Internal to the
// server library.
//
// Threads: everything runs on the user-interface thread, except the frame callback of live capture,
// which runs on the device's capture thread: m_drawLock guards m_datas3D, m_liveDrawing (what the
// callback draws with), the 3D stick figure and the painting of graphic items on either thread.
// The user-interface thread never calls the capture library while it holds m_drawLock: the library's
// CloseDevice and SetFrameCallback wait for a running callback, which may be waiting for the lock.
#include "components/measure/interfaces.h"
#include "platform/forms/hostedcontrol.h"
#include "viewctl/frmfile.h"
#include "viewctl/geometry.h"
#include "viewctl/vxvview.h"

#include <QColor>
#include <QPointer>
#include <QRect>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QObject;
class QTimer;
class QWidget;

namespace vxxcap {
// The capture types appear in this header only behind pointers, so forward declarations are enough
// and the capture library's headers stay out of it.
struct VxMediaSample;
struct VxBitmapInfoHeader;
} // namespace vxxcap

namespace vxvview {

class VViewWindow;

// What one composition draws, and where.
struct ComposeOptions {
    // These defaults apply when compose() is called without options: every part is painted, and
    // the overlay does not wait until after the figures.
    bool background = true; // fill with the background colour first
    bool lines = true;      // figures, angles, distances and items
    bool overlay = true;    // the transparent overlay
    bool tracker = true;
    bool overlayLast = false; // Picture draws the overlay after the figures
};

class CVViewCtrl final
    : public com::Dispatchable<CVViewCtrl, IVXVView, com::IConnectionPoint, forms::IHostedControl> {
public:
    explicit CVViewCtrl(com::Module& module);
    // Defined out of line because members such as the std::unique_ptr<QTimer> timers hold types
    // that are only forward declared here; deleting them needs the complete type, which the source
    // file has to include.
    ~CVViewCtrl() override;

    // The table is typed on this class, which also passes itself to Dispatchable as a template
    // argument, so dispatch by id reaches these methods without a cast at the call site.
    static const com::DispatchTable<CVViewCtrl>& dispatchTable();

    // ---- IConnectionPoint (_DVXVViewEvents)
    HRESULT GetConnectionInterface(com::Guid* out) override { return m_events.connectionInterface(out); }
    // A sink has to be known in two places, m_events and m_liveSinks, under the same cookie. A
    // change to Advise therefore needs its counterpart in Unadvise.
    HRESULT Advise(com::IUnknown* sink, uint32_t* cookie) override;
    HRESULT Unadvise(uint32_t cookie) override;

    // ---- IHostedControl
    QWidget* CreateControlWindow(QWidget* parent) override;
    QWidget* ControlWindow() override;
    // A new control takes the same path as a restored one, only with an empty bag. LoadProperties
    // must therefore give a usable state when no key at all is present.
    HRESULT InitNew() override { return LoadProperties({}); }

    // ---- IVXVView
    HRESULT get_AVIWidth(int32_t* v) override { return out(v, aviWidth()); }
    HRESULT get_AVIHeight(int32_t* v) override { return out(v, aviHeight()); }
    HRESULT get_Zoom(int32_t* v) override { return out(v, m_zoom); }
    // The put methods drop the setter's bool in done(), so the caller gets S_OK whatever the
    // setter returned. To learn whether a value was taken, a client has to read the property back.
    HRESULT put_Zoom(int32_t v) override { return done(setZoom(v)); }
    HRESULT get_RawDatas(com::Ptr<com::IUnknown>* v) override {
        return out(v, com::Ptr<com::IUnknown>(m_rawDatas));
    }
    // Objects come in as plain IUnknown but are held as typed measure pointers, so the setter has
    // to ask the object for the interface it needs. The getter goes the other way and hands the
    // held pointer out as IUnknown.
    HRESULT put_RawDatas(com::IUnknown* v) override { return done(setRawDatas(v)); }
    HRESULT get_Specification(com::Ptr<com::IUnknown>* v) override {
        return out(v, com::Ptr<com::IUnknown>(m_specification));
    }
    HRESULT put_Specification(com::IUnknown* v) override { return done(setSpecification(v)); }
    HRESULT get_PenWidth(int32_t* v) override { return out(v, m_penWidth); }
    HRESULT put_PenWidth(int32_t v) override { return done(setPenWidth(v)); }
    HRESULT get_PointsVisible(bool* v) override { return out(v, m_pointsVisible); }
    HRESULT put_PointsVisible(bool v) override { return done(setPointsVisible(v)); }
    HRESULT get_ConnectionsVisible(bool* v) override { return out(v, m_connectionsVisible); }
    HRESULT put_ConnectionsVisible(bool v) override { return done(setConnectionsVisible(v)); }
    HRESULT get_HorizontalOffset(int32_t* v) override { return out(v, m_h); }
    HRESULT put_HorizontalOffset(int32_t v) override { return done(setHorizontalOffset(v)); }
    HRESULT get_VerticalOffset(int32_t* v) override { return out(v, m_v); }
    HRESULT put_VerticalOffset(int32_t v) override { return done(setVerticalOffset(v)); }
    HRESULT get_LiveVideo(bool* v) override { return out(v, m_live); }
    HRESULT put_LiveVideo(bool v) override { return done(setLiveVideo(v)); }
    HRESULT get_FireStatusEnabled(bool* v) override { return out(v, m_fireStatusEnabled); }
    HRESULT put_FireStatusEnabled(bool v) override { return done(setFireStatusEnabled(v)); }
    HRESULT get_Angles(com::Ptr<com::IDispatch>* v) override {
        return out(v, com::Ptr<com::IDispatch>(m_angles));
    }
    HRESULT put_Angles(com::IDispatch* v) override { return done(setAngles(v)); }
    HRESULT get_CaptureFrameRate(int32_t* v) override { return out(v, captureFrameRate()); }
    // The value is accepted and dropped: no member changes and the control is not marked modified.
    // The getter takes its answer from captureFrameRate(), so reading back need not give what was
    // put.
    HRESULT put_CaptureFrameRate(int32_t) override { return com::S_OK; }
    HRESULT get_CaptureFilename(QString* v) override { return out(v, m_captureFilename); }
    HRESULT put_CaptureFilename(const QString& v) override { return done(setCaptureFilename(v)); }
    HRESULT get_AVIFrame(int32_t* v) override { return out(v, m_aviFrame); }
    HRESULT put_AVIFrame(int32_t v) override { return done(setAviFrame(v)); }
    HRESULT get_AVINumberOfFrames(int32_t* v) override { return out(v, aviNumberOfFrames()); }
    HRESULT get_AVIFrameReady(int32_t frame, bool* ready) override {
        return out(ready, aviFrameReady(frame));
    }
    HRESULT get_AVIFrameRate(float* v) override { return out(v, aviFrameRate()); }
    HRESULT get_CaptureWidth(int32_t* v) override { return out(v, captureRect().width()); }
    HRESULT get_CaptureHeight(int32_t* v) override { return out(v, captureRect().height()); }
    HRESULT get_AVIFrameOffset(float* v) override { return out(v, m_aviFrameOffset); }
    HRESULT put_AVIFrameOffset(float v) override { return done(setAviFrameOffset(v)); }
    HRESULT get_ToolTipText(QString* v) override { return out(v, m_toolTipText); }
    HRESULT put_ToolTipText(const QString& v) override { return done(setToolTipText(v)); }
    HRESULT get_OverlayPicture(com::Ptr<com::IUnknown>* v) override {
        return out(v, com::Ptr<com::IUnknown>(m_overlay));
    }
    HRESULT put_OverlayPicture(com::IUnknown* v) override { return done(setOverlayPicture(v)); }
    HRESULT get_OverlayFlags(int32_t* v) override { return out(v, m_overlayFlags); }
    HRESULT put_OverlayFlags(int32_t v) override { return done(setOverlayFlags(v)); }
    HRESULT get_OverlayTransparentColor(int32_t* v) override { return out(v, m_overlayTransparentColor); }
    HRESULT put_OverlayTransparentColor(int32_t v) override { return done(setOverlayTransparentColor(v)); }
    HRESULT get_GraphicItems(com::Ptr<com::IUnknown>* v) override {
        return out(v, com::Ptr<com::IUnknown>(m_items));
    }
    HRESULT put_GraphicItems(com::IUnknown* v) override { return done(setGraphicItems(v)); }
    HRESULT get_Distances(com::Ptr<com::IUnknown>* v) override {
        return out(v, com::Ptr<com::IUnknown>(m_distances));
    }
    HRESULT put_Distances(com::IUnknown* v) override { return done(setDistances(v)); }
    HRESULT get_Cal3D(com::Ptr<com::IUnknown>* v) override {
        return out(v, com::Ptr<com::IUnknown>(m_cal3D));
    }
    HRESULT put_Cal3D(com::IUnknown* v) override { return done(setCal3D(v)); }
    HRESULT get_Cal2D(com::Ptr<com::IUnknown>* v) override {
        return out(v, com::Ptr<com::IUnknown>(m_cal2D));
    }
    HRESULT put_Cal2D(com::IUnknown* v) override { return done(setCal2D(v)); }
    HRESULT get_UpdateFrame(bool* v) override { return out(v, m_updateFrame); }
    HRESULT put_UpdateFrame(bool v) override { return done(setUpdateFrame(v)); }
    HRESULT get_AVIFilename(QString* v) override { return out(v, m_aviFilename); }
    HRESULT get_LCID(int32_t* v) override { return out(v, m_lcid); }
    HRESULT put_LCID(int32_t v) override { return done(setLcid(v)); }
    HRESULT get_CaptureFileSize(int32_t* v) override { return out(v, m_captureFileSize); }
    HRESULT put_CaptureFileSize(int32_t v) override { return done(setCaptureFileSize(v)); }
    HRESULT get_CaptureDevice(int32_t* v) override { return out(v, m_captureDevice); }
    HRESULT put_CaptureDevice(int32_t v) override { return done(setCaptureDevice(v)); }
    // This property and CapturePreviewMode share one pair of workers, told apart by the first
    // argument: 1 is the capture mode, 0 the preview mode.
    HRESULT get_CaptureMode(int32_t* v) override { return out(v, captureMode(1)); }
    HRESULT put_CaptureMode(int32_t v) override { return done(setCaptureMode(1, v)); }
    HRESULT get_CapturePreviewMode(int32_t* v) override { return out(v, captureMode(0)); }
    HRESULT put_CapturePreviewMode(int32_t v) override { return done(setCaptureMode(0, v)); }

    HRESULT AVIOpen(const QString& file, int32_t mode, int32_t* r) override {
        return out(r, aviOpen(file, mode));
    }
    HRESULT AVIClose(int32_t* r) override { return out(r, aviClose()); }
    // The three dialog methods open nothing. They store the constant -2 in the result and still
    // return S_OK, so a client has to look at the result and not only at the HRESULT.
    HRESULT DoDialogVideoSource(int32_t* r) override { return out(r, -2); }
    HRESULT DoDialogVideoFormat(int32_t* r) override { return out(r, -2); }
    HRESULT DoDialogVideoDisplay(int32_t* r) override { return out(r, -2); }
    // Same worker as CaptureStart; only the flag differs, true here and false there. A change in
    // captureStart() affects both.
    HRESULT CaptureSequence(int32_t* r) override { return out(r, captureStart(true)); }
    HRESULT Copy(bool* r) override { return out(r, copy()); }
    HRESULT CaptureSaveAs(const QString& file, int32_t* r) override { return out(r, captureSaveAs(file)); }
    HRESULT QuickRefresh(int32_t* r) override { return out(r, quickRefresh()); }
    HRESULT Save(com::IUnknown* stream, int32_t* r) override { return out(r, save(stream)); }
    HRESULT Load(com::IUnknown* stream, int32_t* r) override { return out(r, load(stream)); }
    HRESULT EditProperties(intptr_t parent, int32_t* r) override { return out(r, editProperties(parent)); }
    HRESULT CaptureStop(int32_t* r) override { return out(r, captureStop()); }
    HRESULT MovePointer(float fx, float fy, int32_t* r) override { return out(r, movePointer(fx, fy)); }
    // The right edge is called rt because r is already the result pointer. ActivateRectangle
    // follows the same naming.
    HRESULT Draw(QPainter* p, int32_t l, int32_t t, int32_t rt, int32_t b, int32_t* r) override {
        return out(r, draw(p, l, t, rt, b));
    }
    // out() checks only r for null. The count and the three variants go straight on to
    // captureStatistics(), so handling a null among them is that method's task.
    HRESULT GetCaptureStatistics(int32_t* count, com::Variant* minimum, com::Variant* maximum,
                                 com::Variant* average, bool* r) override {
        return out(r, captureStatistics(count, minimum, maximum, average));
    }
    HRESULT CaptureInit(int32_t* r) override { return out(r, captureInit()); }
    HRESULT CaptureStart(int32_t* r) override { return out(r, captureStart(false)); }
    HRESULT get_Picture(int32_t frame, int32_t zoom, bool lines, bool overlay,
                        com::Ptr<com::IUnknown>* p) override {
        return out(p, picture(frame, zoom, lines, overlay));
    }
    // The two unnamed flags stand where get_Picture has lines and overlay. They are not passed on,
    // so their values have no influence on the partial picture.
    HRESULT get_PicturePart(int32_t frame, int32_t zoom, int32_t left, int32_t top, int32_t width,
                            int32_t height, bool, bool, com::Ptr<com::IUnknown>* p) override {
        return out(p, picturePart(frame, zoom, left, top, width, height));
    }
    HRESULT get_ReferenceTime(int32_t type, com::Variant* v) override { return out(v, referenceTime(type)); }
    HRESULT get_CaptureDeviceName(int32_t type, QString* v) override {
        return out(v, captureDeviceName(type));
    }
    HRESULT get_FrameRateForced(float* v) override { return out(v, frameRateForced()); }
    HRESULT put_FrameRateForced(float v) override { return done(setFrameRateForced(v)); }
    HRESULT get_CameraType(int32_t* v) override;
    HRESULT get_CameraPropertiesAvailable(bool* v) override;
    HRESULT LoadCameraProperties(const QString& section, const QString& ini, int32_t* r) override;
    HRESULT SaveCameraProperties(const QString& section, const QString& ini, int32_t* r) override;
    HRESULT ShowCameraProperties(intptr_t parent, int32_t* r) override;
    // One indexed property for many settings: type selects which one is meant, and flags as well
    // as numbers travel as int32_t.
    HRESULT get_Flag(int32_t type, int32_t* v) override { return out(v, flag(type)); }
    HRESULT put_Flag(int32_t type, int32_t v) override { return done(setFlag(type, v)); }
    HRESULT CaptureInitStartMultiple(const com::Variant& devices, const com::Variant& objects,
                                     com::Variant* all, int32_t ms, int32_t* r) override;
    HRESULT CaptureUnInitStartMultiple(int32_t* r) override;
    // Takes no device list of its own, unlike CaptureInitStartMultiple, which receives the
    // devices. The control keeps them in m_multiple between the calls.
    HRESULT CaptureStartMultiple(int32_t* r) override { return out(r, captureStartMultiple()); }
    HRESULT CaptureStopMultiple(int32_t* r) override { return out(r, captureStopMultiple()); }
    HRESULT ActivateRectangle(bool a, int32_t flags, float l, float t, float rt, float b,
                              int32_t* r) override {
        return out(r, activateRectangle(a, flags, l, t, rt, b));
    }
    HRESULT DoMixPicture(com::IUnknown* bg, const QString& file, int32_t mode, int32_t sync, int32_t flags,
                         float threshold, int32_t color, int32_t* r) override {
        return out(r, doMixPicture(bg, file, mode, sync, flags, threshold, color));
    }
    // Not a one-line getter like those of the other held objects: m_datas3D is shared with the
    // capture thread, so reading or replacing the pointer needs m_drawLock.
    HRESULT get_Datas3D(com::Ptr<com::IUnknown>* v) override;
    HRESULT put_Datas3D(com::IUnknown* v) override;
    HRESULT CaptureStartAcquisitionOfAllBCAMs(bool run, bool acquire, int32_t* r) override;
    HRESULT get_AVI(com::Ptr<com::IDispatch>* v) override { return out(v, com::Ptr<com::IDispatch>(avi())); }
    HRESULT get_BackColor(int32_t* v) override { return out(v, m_backColor); }
    HRESULT put_BackColor(int32_t v) override { return done(setBackColor(v)); }
    HRESULT get_Appearance(int32_t* v) override { return out(v, m_appearance); }
    HRESULT put_Appearance(int32_t v) override { return done(setAppearance(v)); }
    HRESULT Refresh() override { return done(refresh()); }
    HRESULT LoadProperties(const QVariantMap& bag) override;
    HRESULT SaveProperties(QVariantMap* bag) override;
    HRESULT IsDirty(bool* dirty) override { return out(dirty, m_modified); }

protected:
    void* queryOther(const com::Guid& riid) noexcept override;

public:
    // ---- for the window and the property page
    // The paint order into a painter whose rectangle `rect` is the control's client area.
    void compose(QPainter& p, const QRect& rect, const ComposeOptions& o = {});
    void onWindowDestroyed();
    void onWindowResized();
    bool isLive() const { return m_live; }
    QColor background() const;
    void mouseDown(int32_t flags, int x, int y);
    void mouseUp(int32_t flags, int x, int y);
    void mouseMove(int32_t flags, int x, int y);
    // The tracker: its rectangle changed while the user drags it (already bounded).
    void trackerChanged(const geo::Edges& r);
    void trackerCommitted();
    bool trackerActive() const { return m_tracker.active; }
    // Returns a reference to the live member, not a copy. A caller that needs the rectangle from
    // before a change, for instance to compare during a drag, must copy it first.
    const geo::Edges& trackerRect() const { return m_tracker.rect; }
    int32_t trackerStyle() const { return m_tracker.style; }
    geo::Edges trackerBounds() const;
    void fireHelpInfo(int32_t id, int32_t control);
    int32_t zoom() const { return m_zoom; }
    const QString& toolTipText() const { return m_toolTipText; }
    bool updateFrame() const { return m_updateFrame; }
    // The page's apply: the same sets as through the interface.
    void applyPage(int32_t zoom, bool updateFrame);

private:
    // Common end of the getters and of the methods with a result. The value is computed before
    // this function is entered, so with a null p the worker has already run when E_POINTER is
    // returned. For example, AVIClose(nullptr) still calls aviClose(); only its result is lost.
    template <class T, class V> static HRESULT out(T* p, V&& v) {
        if (!p)
            return com::E_POINTER;
        *p = std::forward<V>(v);
        return com::S_OK;
    }
    // Takes the setter's result only so that the call can be written in one expression; the value
    // itself is ignored.
    static HRESULT done(bool = true) { return com::S_OK; }

    // ---- properties
    int32_t aviWidth() const;
    int32_t aviHeight() const;
    bool setZoom(int32_t z);
    bool setRawDatas(com::IUnknown* v);
    bool setSpecification(com::IUnknown* v);
    bool setPenWidth(int32_t v);
    bool setPointsVisible(bool v);
    bool setConnectionsVisible(bool v);
    bool setHorizontalOffset(int32_t v);
    bool setVerticalOffset(int32_t v);
    bool setLiveVideo(bool v);
    bool setFireStatusEnabled(bool v);
    bool setAngles(com::IUnknown* v);
    int32_t captureFrameRate() const;
    bool setCaptureFilename(const QString& v);
    bool setAviFrame(int32_t n);
    int32_t aviNumberOfFrames() const;
    float aviFrameRate() const;
    bool setAviFrameOffset(float v);
    bool setToolTipText(const QString& v);
    bool setOverlayPicture(com::IUnknown* v);
    bool setOverlayFlags(int32_t v);
    bool setOverlayTransparentColor(int32_t v);
    bool setGraphicItems(com::IUnknown* v);
    bool setDistances(com::IUnknown* v);
    bool setCal3D(com::IUnknown* v);
    bool setCal2D(com::IUnknown* v);
    bool setUpdateFrame(bool v);
    bool setLcid(int32_t v);
    bool setCaptureFileSize(int32_t v);
    bool setCaptureDevice(int32_t v);
    float frameRateForced() const;
    bool setFrameRateForced(float v);
    int32_t flag(int32_t type) const;
    bool setFlag(int32_t type, int32_t v);
    bool setBackColor(int32_t v);
    bool setAppearance(int32_t v);
    bool refresh();
    // Every set of a property passes here: while live, the frame callback gets the new values too.
    bool markModified() {
        // The flag is set whether or not the new value differs from the old one, as no comparison
        // is made here. IsDirty() reports it.
        m_modified = true;
        // Without this step a change made during live video would show in the members but not in
        // the frames, because the callback draws from m_liveDrawing. No lock is taken here, and
        // m_drawLock is not recursive, so a setter must not hold it when syncLiveDrawing() goes on
        // to take it.
        if (m_live)
            syncLiveDrawing();
        // Constantly true, so that a setter can end with a return of this call.
        return true;
    }

    // ---- methods
    int32_t aviOpen(const QString& file, int32_t mode);
    int32_t aviClose();
    int32_t openFrameFile(const QString& file);
    bool copy();
    int32_t quickRefresh();
    int32_t save(com::IUnknown* stream);
    int32_t load(com::IUnknown* stream);
    int32_t editProperties(intptr_t parent);
    int32_t movePointer(float fx, float fy);
    int32_t draw(QPainter* p, int32_t l, int32_t t, int32_t r, int32_t b);
    com::Ptr<com::IUnknown> picture(int32_t frame, int32_t zoom, bool lines, bool overlay);
    com::Ptr<com::IUnknown> picturePart(int32_t frame, int32_t zoom, int32_t l, int32_t t, int32_t w,
                                        int32_t h);
    int32_t activateRectangle(bool activate, int32_t flags, float l, float t, float r, float b);
    int32_t doMixPicture(com::IUnknown* bg, const QString& file, int32_t mode, int32_t sync, int32_t flags,
                         float threshold, int32_t color);

    // ---- live capture (vviewcapture.cpp)
    // What the frame callback draws with, copied from the control's state on the user-interface
    // thread, so the capture thread never reads a member that a property set is changing.
    struct LiveDrawing {
        int32_t device = -1;
        // These are counted pointers of the copy's own. An object that a property set replaces on
        // the control stays alive for a frame still being drawn, until the next sync overwrites
        // the copy. The 3D data is missing here because m_datas3D is itself guarded by m_drawLock.
        com::Ptr<measure::IGraphicItemList> items;
        com::Ptr<measure::IPointSpec> specification;
        com::Ptr<measure::ICal3D> cal3D;
        com::Ptr<measure::IProjection3D> projection;
        bool draw3D = false, points = false, connections = false, fireLiveImage = false;
        // Pen width and zoom start at the same values as m_penWidth and m_zoom, and the live size
        // at 1 x 1 like m_liveW and m_liveH. Keep both sides equal when a default changes.
        int32_t penWidth = 5, zoom = 100, liveW = 1, liveH = 1;
        int32_t dataFrame = 0; // the data frame and time of the stick figure
        double dataTime = 0;
    };
    // Writes m_liveDrawing, which m_drawLock guards, from the control's members. A new property
    // that affects live frames needs a field in LiveDrawing and a line in this method, or the
    // callback goes on without it.
    void syncLiveDrawing();
    void closeLive();
    void deviceLost(int32_t device);
    void reportProgress(int32_t device, int32_t eventDevice);
    void onSingleTimer();
    void onMultipleTimer();
    // Serves both capture timers. The owner is passed by reference so that it can be filled here,
    // and the handler is the member function that belongs to it; the returned pointer does not own
    // the timer.
    QTimer* captureTimer(std::unique_ptr<QTimer>& timer, void (CVViewCtrl::*handler)());
    void ensureNotifier();
    void drawLiveFrame(vxxcap::VxMediaSample* sample, const vxxcap::VxBitmapInfoHeader* header, QPainter* dc);
    // Sends the event on the capture thread, so it has to go through m_liveSinks under m_sinkLock
    // and not through m_events.
    void fireLiveImage(vxxcap::VxMediaSample* sample, QPainter* dc);
    // Static, as a library callback has no object of its own: the control has to come in through
    // user. It must therefore outlive the registration, and live video has to be closed before the
    // control goes away.
    static void onLiveFrame(vxxcap::VxMediaSample* sample, const vxxcap::VxBitmapInfoHeader* header,
                            QPainter* dc, void* user);
    static void onDeviceLost(int32_t device, int32_t error, void* user);
    int32_t captureInit();
    int32_t captureStart(bool sequence);
    int32_t captureStop();
    int32_t captureSaveAs(const QString& file);
    bool captureStatistics(int32_t* count, com::Variant* minimum, com::Variant* maximum,
                           com::Variant* average);
    com::Variant referenceTime(int32_t type) const;
    QString captureDeviceName(int32_t type) const;
    QRect captureRect() const;
    int32_t captureMode(int32_t capture) const;
    bool setCaptureMode(int32_t capture, int32_t mode);
    int32_t captureStartMultiple();
    int32_t captureStopMultiple();
    // The device's share of the indexed flag property, kept with the capture code; flag() and
    // setFlag() are the general entry.
    int32_t deviceFlag(int32_t type) const;
    void setDeviceFlag(int32_t type, int32_t v);

    // ---- helpers
    com::IDispatch* avi();    // the main replay control, created on first use (null without one)
    com::IDispatch* aviMix(); // the mix replay control
    void invalidate();
    void repaintNow(); // the off-screen repaint: nothing while live
    void takeLanguageHandle();
    void freeLanguageHandle();
    void showFrameFileError(const QString& file, int32_t textId);
    void tellDamage();
    bool aviFrameReady(int32_t frame);
    geo::View view() const;
    QSize extent() const; // W x H of normalised positions
    // While UpdateFrame is on, the picture follows m_aviFrame. While it is off, the picture stays
    // on m_frozenFrame although the position may move on: with m_aviFrame at 120 and m_frozenFrame
    // at 40, the result is 120 when on and 40 when off.
    int32_t shownFrame() const { return m_updateFrame ? m_aviFrame : m_frozenFrame; }
    void loadFrameFileImage(int32_t n);
    void rescaleTracker(int32_t newZoom);
    void fireMouse(com::DispId id, int32_t flags, int x, int y);

    // The figure of motion data: 2D from RawDatas, 3D from Datas3D (m_drawLock held) through the
    // projection, at data frame c and time t, positions mapped by `at`.
    struct StickFigure {
        bool threeD = false;
        // Plain pointers that own nothing: whoever fills the struct must keep the objects alive
        // until paintStick() returns. For 3D data that includes holding m_drawLock for the whole
        // call.
        measure::IPointSpec* specification = nullptr;
        measure::IVexaData* data = nullptr;
        measure::IProjection3D* projection = nullptr;
        int32_t c = 0;
        double t = 0;
        bool points = false, connections = false;
        int32_t penWidth = 5, zoom = 100;
        // Turns a position into a pixel of the target. Because the caller supplies the mapping,
        // the same painting code serves targets of different size, zoom and offset.
        std::function<QPoint(double, double)> at;
    };
    // Static, so it can read no member of the control. Everything it needs comes in f, which lets
    // either thread use it with its own set of values.
    static void paintStick(QPainter& p, const StickFigure& f);

    // ---- the paint order's steps
    void drawCurrentFrame(QPainter& p, const QRect& rect);
    void drawOverlayAlone(QPainter& p);
    void drawTransparentOverlay(QPainter& p);
    // One routine for both kinds of figure; threeD selects between the RawDatas and the Datas3D
    // source, and the latter needs m_drawLock.
    void drawStick(QPainter& p, bool threeD);
    void drawCalibration(QPainter& p, bool threeD);
    void drawMeasurements(QPainter& p, const QRect& rect);
    void drawTracker(QPainter& p);

    // Declared first among the members and therefore destroyed last, after the held objects,
    // timers and sinks below have been released. Keep it at the top.
    com::ModuleLock m_moduleLock;
    com::EventSource m_events{DIID__DVXVViewEvents};
    // A QPointer turns null by itself when Qt deletes the window, for example together with its
    // parent. Test it before each use, since the control can outlive its window.
    QPointer<VViewWindow> m_window;

    com::Ptr<com::IDispatch> m_avi;
    com::Ptr<com::IDispatch> m_aviMixCtl;
    bool m_aviTried = false;
    bool m_aviMixTried = false;

    // Held objects.
    com::Ptr<measure::IVexaData> m_datas3D; // guarded by m_drawLock
    com::Ptr<measure::IVexaData> m_rawDatas;
    com::Ptr<measure::ICal3D> m_cal3D;
    com::Ptr<measure::ICal2D> m_cal2D;
    com::Ptr<measure::IPointSpec> m_specification;
    com::Ptr<measure::IStillList> m_angles;
    com::Ptr<measure::IStillList> m_distances;
    com::Ptr<measure::IGraphicItemList> m_items;
    com::Ptr<measure::IProjection3D> m_projection;
    // Mutable so that const methods can lock it too. A std::mutex must not be locked twice by the
    // same thread, so a method that holds it may not call another that takes it.
    mutable std::mutex m_drawLock;
    LiveDrawing m_liveDrawing; // guarded by m_drawLock

    QString m_toolTipText;
    // The object as the client gave it, which get_OverlayPicture hands back. The image and size
    // below belong to it, so replacing the picture means renewing them together.
    com::Ptr<com::IUnknown> m_overlay;
    QImage m_overlayImage;
    int32_t m_overlayW = 1, m_overlayH = 1;

    // Decides where frames and video facts are taken from, so code that reads a frame has to
    // handle both kinds.
    int32_t m_sourceKind = 1; // 1 replay control, 2 frame file
    bool m_open = false;
    // Belongs to the video that is open now. It keeps the same damage from being reported again
    // with every repaint, and has to be cleared for the next video.
    bool m_damageTold = false; // the open video said it cannot give a frame
    bool m_live = false;
    int32_t m_aviMode = 0;
    int32_t m_frozenFrame = 0;
    int32_t m_language = -1;

    struct Tracker {
        bool active = false;
        int32_t style = 18;
        geo::Edges rect{0, 0, 200, 200};
        float scale = 1.0f;
        int32_t w = 1, h = 1;
    } m_tracker;

    bool m_drawStick = false, m_drawCalib2D = false, m_drawCalib3D = false, m_draw3D = false,
         m_allowBcam = false;

    FrameFile m_frameFile;
    // Kept so that a repaint need not read the file again; it must be reloaded when the shown
    // frame changes.
    QImage m_frameImage; // the frame file's current frame

    int32_t m_videoW = 1, m_videoH = 1;

    QString m_captureFilename = QStringLiteral("c:\\capture.avi");
    std::vector<int32_t> m_multiple; // devices of the multiple capture
    int32_t m_liveW = 1, m_liveH = 1;
    std::unique_ptr<QTimer> m_timerSingle;   // 4321
    std::unique_ptr<QTimer> m_timerMultiple; // 5432
    // Qt delivers posted events in the thread a QObject lives in, so this object has to be created
    // on the user-interface thread. Events still waiting when it is destroyed are discarded, so
    // none of them reaches a control that is gone.
    std::unique_ptr<QObject> m_notifier;     // receives what the capture thread posts
    bool m_recordingLost = false;            // CaptureStop met a recording that the device's loss had ended

    // The event sinks again, for LiveImageCallback on the capture thread (EventSource is for the
    // user-interface thread only). Guarded by m_sinkLock.
    std::mutex m_sinkLock;
    // Each entry pairs the cookie from Advise with a counted reference to the sink. The cookie is
    // what lets Unadvise find the matching entry here as well as in m_events.
    std::vector<std::pair<uint32_t, com::Ptr<com::IDispatch>>> m_liveSinks;

    // What DoMixPicture was given, kept because the mix has to be repeated for later frames. The
    // background is held by a counted pointer, so it stays alive after the call returns.
    struct Mix {
        bool active = false;
        com::Ptr<com::IUnknown> background;
        int32_t flags = 0;
        float threshold = 0;
        int32_t syncFrame = 0;
        int32_t color = 0;
    } m_mix;

    QString m_aviFilename;
    int32_t m_aviFrame = 0;
    int32_t m_zoom = 100;
    int32_t m_penWidth = 5;
    int32_t m_h = 0, m_v = 0;
    int32_t m_captureFileSize = 20;
    int32_t m_captureDevice = -1;
    bool m_pointsVisible = false, m_connectionsVisible = false;
    int32_t m_captureFrameRateStored = 25;
    bool m_fireStatusEnabled = false;
    bool m_fireLiveImage = false;
    float m_aviFrameOffset = 0;
    int32_t m_overlayFlags = 0;
    int32_t m_overlayTransparentColor = 0;
    int32_t m_overlayX = 0, m_overlayY = 0;
    // On by default, so a new control follows m_aviFrame and m_frozenFrame has no effect on
    // shownFrame().
    bool m_updateFrame = true;
    int32_t m_lcid = 1031;
    int32_t m_backColor = 0;
    int32_t m_appearance = 0;
    bool m_modified = false;
};

// The module of the server: its objects and locks.
com::Module& serverModule();

} // namespace vxvview
