#pragma once
// The replay control "VXAVI.VxAVICtrl.1": reading, pictures and writing of videos, reached by dispid
// and by name through IDispatch. Engine code: no Qt Widgets.
//
// Surfaces: where a member draws into a device context or a picture box, the argument is an object
// offering IDeviceContext (a painter lent for the duration of a paint) or a picture (IPicture, whose
// image is painted into and replaced).
//
// Threads: user-interface thread only; AVIMergeCutDone is raised on it.
#include "components/vxavi/videoreader.h"
#include "platform/com/dispatch.h"
#include "platform/com/events.h"
#include "platform/com/picture.h"

#include <QPainter>
#include <memory>

namespace vxavi {

inline constexpr com::Guid CLSID_VxAVICtrl = com::Guid::literal("{86ECE817-3FDE-11D1-AC39-0000E81C19AF}");
inline constexpr com::Guid DIID__DVxAVI = com::Guid::literal("{86ECE815-3FDE-11D1-AC39-0000E81C19AF}");
inline constexpr com::Guid DIID__DVxAVIEvents = com::Guid::literal("{86ECE816-3FDE-11D1-AC39-0000E81C19AF}");
inline constexpr const char* kVxAVIProgId = "VXAVI.VxAVICtrl.1";
inline constexpr const char* kVxAVIVersionIndependentProgId = "VXAVI.VxAVICtrl";

// Dispids of the members and of the event.
enum VxAVIDispId : com::DispId {
    DISPID_VXAVI_BACKCOLOR = com::DISPID_BACKCOLOR,
    DISPID_VXAVI_NUMBEROFFRAMES = 1,
    DISPID_VXAVI_FRAMERATE = 2,
    DISPID_VXAVI_FRAMEWIDTH = 3,
    DISPID_VXAVI_FRAMEHEIGHT = 4,
    DISPID_VXAVI_FILENAME = 5,
    DISPID_VXAVI_ISOPEN = 6,
    DISPID_VXAVI_AVIMODE = 7,
    DISPID_VXAVI_FORCEDFRAMERATE = 10,
    DISPID_VXAVI_AVIREADOPEN = 16,
    DISPID_VXAVI_AVIREADCLOSE = 17,
    DISPID_VXAVI_DRAWFRAME = 21,
    DISPID_VXAVI_DRAWFRAMEPART = 23,
    DISPID_VXAVI_CREATEPICTURE = 24,
    DISPID_VXAVI_BUILDBACKGROUND = 25,
    DISPID_VXAVI_MIXPICTURE = 26,
    DISPID_VXAVI_AVIWRITEOPEN = 27,
    DISPID_VXAVI_AVIWRITECLOSE = 28,
    DISPID_VXAVI_AVIWRITEAPPENDFRAME = 29,
    DISPID_VXAVI_AVIWRITECODEC = 32,
    DISPID_VXAVI_SAVEPICTURE = 38,
    DISPID_VXAVI_PICTUREPART = 48,
    DISPID_VXAVI_AVIMERGECUT = 55,
    DISPID_VXAVI_AVIPIXELASPECT = 60,   // ours: the width of one pixel as shown over its height
    DISPID_VXAVI_AVIWRITEERROR = 61,    // ours: the system's words for the last failed write
    DISPID_VXAVI_AVIDAMAGEDFRAME = 62,  // ours: the first frame the file could not give, or -1
    DISPID_VXAVI_AVIENDUNREADABLE = 63, // ours: the file ends before the data it promised
    DISPID_VXAVI_AVIFRAMEREADY = 64,    // ours: whether a frame's picture is made (playback)
    DISPID_VXAVI_EVENT_AVIMERGECUTDONE = 6,
};

// Results of the members besides those of VideoReader::open: 0 or negative.
enum VxAVICtrlError : int32_t {
    VXAVI_E_FRAME = -20,    // a frame outside 0..NumberOfFrames-1, or one that cannot be decoded
    VXAVI_E_ARGUMENT = -21, // a missing or unusable picture, surface or size
    VXAVI_E_WRITE = -22,    // the file could not be written
    VXAVI_E_DISKFULL = -24, // the file could not be written: no room left on the disk
    VXAVI_E_NOTBUILT = -23, // a member not available in this build
    // The file could not be written, for a reason the system gave (as the writing results say it):
    VXAVI_E_TOOLARGE = -25, // larger than the system allows (EFBIG)
    VXAVI_E_DENIED = -26,   // no permission (EACCES, EPERM)
    VXAVI_E_READONLY = -27, // a read-only file system (EROFS)
    VXAVI_E_NOFOLDER = -28, // the folder is missing (ENOENT)
    VXAVI_E_QUOTA = -29,    // the disk quota is used up (EDQUOT)
    VXAVI_E_DEVICE = -30,   // an input/output error (EIO)
};

// A device context crossing the automation boundary: hands out the painter of the surface being
// painted. Valid only while that paint runs.
struct IDeviceContext : com::IUnknown {
    static constexpr com::Guid iid = com::Guid::literal("{6B0F3D52-6C1E-4C55-9A51-3F1B7E2C4A10}");
    using Base = com::IUnknown;
    virtual QPainter* painter() noexcept = 0;
};

// A device context lending `painter`; the caller keeps the painter alive while it is used.
com::Ptr<IDeviceContext> makeDeviceContext(QPainter& painter);

// Lends a painter for one scope: afterwards the device context hands out no painter any more, so a
// component that kept it draws nothing instead of into a painter that is gone.
class ScopedDeviceContext {
public:
    explicit ScopedDeviceContext(QPainter& painter);
    ~ScopedDeviceContext();
    ScopedDeviceContext(const ScopedDeviceContext&) = delete;
    ScopedDeviceContext& operator=(const ScopedDeviceContext&) = delete;
    // The argument to pass as the device context.
    com::Variant variant() const;

private:
    com::Ptr<IDeviceContext> m_dc;
};

// Calls `paint` with a painter on the surface `target` (a device context or a picture); false when
// the argument is neither.
bool paintOnSurface(const com::Variant& target, const std::function<void(QPainter&)>& paint);

// The image of a surface argument: a picture's image, or the image a device context paints on
// (null when it paints on something else).
QImage surfaceImage(const com::Variant& target);

class VxAVICtrl final : public com::Dispatchable<VxAVICtrl, com::IDispatch, com::IConnectionPoint> {
public:
    VxAVICtrl();
    ~VxAVICtrl() override;

    static const com::DispatchTable<VxAVICtrl>& dispatchTable();

    // ---- IConnectionPoint: the events of _DVxAVIEvents
    com::HRESULT GetConnectionInterface(com::Guid* out) override;
    com::HRESULT Advise(com::IUnknown* sink, uint32_t* cookie) override;
    com::HRESULT Unadvise(uint32_t cookie) override;

    // ---- properties
    int32_t backColor() const { return int32_t(m_backColor); }
    void setBackColor(int32_t oleColor);
    int32_t numberOfFrames() const { return m_reader.frameCount(); }
    float frameRate() const { return float(m_reader.frameRate()); }
    int32_t frameWidth() const { return m_reader.width(); }
    int32_t frameHeight() const { return m_reader.height(); }
    QString fileName() const { return m_reader.fileName(); }
    bool isOpen() const { return m_reader.isOpen(); }
    int32_t aviMode() const { return m_reader.mode(); }
    double aviPixelAspect() const { return m_reader.pixelAspect(); }
    int32_t aviDamagedFrame() const { return m_reader.damagedFrame(); }
    bool aviEndUnreadable() const { return m_reader.endUnreadable(); }
    bool aviFrameReady(int32_t frame) { return m_reader.frameReady(frame); }
    float forcedFrameRate() const { return float(m_reader.forcedFrameRate()); }
    // Why the last writing call failed (AVIWriteOpen, AVIWriteAppendFrame, AVIWriteClose, the end of
    // AVIMergeCut, SavePicture), in the system's words ("File too large"); empty after a success or
    // a failure that was not the system's.
    QString aviWriteError() const { return m_writeError; }
    void setForcedFrameRate(float fps) { m_reader.setForcedFrameRate(fps); }

    // ---- reading and pictures
    int32_t aviReadOpen(const QString& file, int32_t mode);
    void aviReadClose();
    int32_t drawFrame(const com::Variant& dc, int32_t frame, int32_t zoom, int32_t srcX, int32_t srcY,
                      int32_t width, int32_t height, int32_t shiftX, int32_t shiftY);
    int32_t drawFramePart(const com::Variant& pictureBox, int32_t frame, int32_t zoom, int32_t left,
                          int32_t top, int32_t width, int32_t height, int32_t destX, int32_t destY);
    com::Ptr<com::IPictureDisp> createPicture(int32_t width, int32_t height, int32_t oleColor, int32_t bits);
    com::Ptr<com::IPictureDisp> buildBackground(const com::Variant& a, const com::Variant& b,
                                                const com::Variant& c, int32_t flags, float threshold);
    com::Ptr<com::IPictureDisp> mixPicture(const com::Variant& background, const com::Variant& pictures,
                                           const com::Variant& unused, int32_t flags, float threshold,
                                           int32_t oleColor);
    // (file, picture) or (picture, file).
    int32_t savePicture(const com::Variant& first, const com::Variant& second);
    com::Ptr<com::IPictureDisp> picturePart(int32_t frame, int32_t zoom, int32_t left, int32_t top,
                                            int32_t width, int32_t height);

    // ---- writing (vxavictrl_write.cpp)
    int32_t aviWriteOpen(const QString& file, int32_t width, int32_t height, int32_t scale, int32_t rate);
    int32_t aviWriteClose();
    int32_t aviWriteAppendFrame(const com::Variant& pictureBox, int32_t flags, int32_t oleColor);
    int32_t aviWriteCodec(int32_t window, const com::Variant& pictureBox, const QString& title);
    int32_t aviMergeCut(const com::Variant& sources, const QString& target, const com::Variant& runs,
                        const com::Variant& flags);

    // Raises AVIMergeCutDone(result) to every connected sink.
    void fireMergeCutDone(int32_t result);

    // The engine underneath, for code in this component.
    VideoReader& reader() { return m_reader; }

protected:
    void* queryOther(const com::Guid& riid) noexcept override;

private:
    VideoReader m_reader;
    uint32_t m_backColor = 0; // OLE colour 0x00BBGGRR
    QString m_writeError;     // see aviWriteError()
    com::EventSource m_events{DIID__DVxAVIEvents};

    // The state of the writing members, owned by vxavictrl_write.cpp.
    struct WriteState;
    struct WriteStateDeleter {
        void operator()(WriteState* s) const;
    };
    std::unique_ptr<WriteState, WriteStateDeleter> m_write;
    WriteState& write();
    // Keeps the reason of a failed writing call for aviWriteError(); returns the result.
    int32_t noteWrite(int32_t result, const QString& reason);
};

// Registers the control's class in this process under its class id and ProgIDs. The program calls it
// once at start, before anything creates the control.
com::HRESULT registerVxAVICtrl();

} // namespace vxavi
