#pragma once
// The video view control "VXVVIEW.VXVViewCtrl": one video, frame file or overlay picture, zoomed and
// scrolled, with stick figures, calibration figures, angles, distances and graphic items over it,
// mouse events in frame coordinates, persistence and a property page.
//
// The control lives in its own server library (VXVView.so). The program creates it by ProgID (through
// forms::Controls::Add, or com::createByProgId) and reaches it either late-bound through IDispatch with
// the dispids below, or through the typed interface IVXVView. Events go to IDispatch sinks connected
// through the control's IConnectionPoint (com::connectEvents), with the event dispids below.
//
// Every member returns an HRESULT (no exception crosses the library boundary); the control's own
// results (0 success, negative failure) come back in the out argument.
//
// Threads: user-interface thread only, apart from what says otherwise.
//
// Live capture goes through the capture library VxXCap (components/vxxcap): devices are numbered as
// its enumeration lists them; the live picture shows in the control's window, and graphic items and the
// 3D stick figure are drawn into every picture on the device's capture thread (with
// VXOVL_GRAPHICITEMS in OverlayFlags when going live).
#include "platform/com/dispatch.h"
#include "platform/com/events.h"
#include "platform/com/picture.h"

#include <QVariantMap>
#include <cstdint>

class QImage;
class QPainter;

namespace vxvview {

using com::HRESULT;

// ---- Identity ---------------------------------------------------------------------------------

inline constexpr com::Guid LIBID_VXVVIEWLib = com::Guid::literal("{04521860-9173-11D0-B9DA-444553540000}");
inline constexpr com::Guid DIID__DVXVView = com::Guid::literal("{04521861-9173-11D0-B9DA-444553540000}");
inline constexpr com::Guid DIID__DVXVViewEvents =
    com::Guid::literal("{04521862-9173-11D0-B9DA-444553540000}");
inline constexpr com::Guid CLSID_VXVView = com::Guid::literal("{04521863-9173-11D0-B9DA-444553540000}");
inline constexpr com::Guid CLSID_VViewPropPage = com::Guid::literal("{04521864-9173-11D0-B9DA-444553540000}");
inline constexpr char kProgId[] = "VXVVIEW.VXVViewCtrl";
inline constexpr char kClassDescription[] = "VEXA VxVView Control";
inline constexpr char kPropPageProgId[] = "VXVVIEW.VXVViewPropPage.1";
inline constexpr char kPropPageDescription[] = "VxVView Property Page";
// The server library's file name, next to the program.
inline constexpr char kServerFileName[] = "VXVView.so";
// The zooms the control takes, in percent: down to 1, so a large video still fits a small view.
inline constexpr int32_t kZoomMin = 1;
inline constexpr int32_t kZoomMax = 1999;

// ---- Dispids ------------------------------------------------------------------------------------

enum VXVViewDispId : com::DispId {
    DISPID_VV_AVIWIDTH = 1,
    DISPID_VV_AVIHEIGHT = 2,
    DISPID_VV_ZOOM = 3,
    DISPID_VV_RAWDATAS = 4,
    DISPID_VV_SPECIFICATION = 5,
    DISPID_VV_PENWIDTH = 6,
    DISPID_VV_POINTSVISIBLE = 7,
    DISPID_VV_CONNECTIONSVISIBLE = 8,
    DISPID_VV_HORIZONTALOFFSET = 9,
    DISPID_VV_VERTICALOFFSET = 10,
    DISPID_VV_LIVEVIDEO = 11,
    DISPID_VV_FIRESTATUSENABLED = 12,
    DISPID_VV_ANGLES = 13,
    DISPID_VV_CAPTUREFRAMERATE = 14,
    DISPID_VV_CAPTUREFILENAME = 15,
    DISPID_VV_AVIFRAME = 16,
    DISPID_VV_AVINUMBEROFFRAMES = 17,
    DISPID_VV_AVIFRAMERATE = 18,
    DISPID_VV_CAPTUREWIDTH = 19,
    DISPID_VV_CAPTUREHEIGHT = 20,
    DISPID_VV_AVIFRAMEOFFSET = 21,
    DISPID_VV_TOOLTIPTEXT = 22,
    DISPID_VV_OVERLAYPICTURE = 23,
    DISPID_VV_OVERLAYFLAGS = 24,
    DISPID_VV_OVERLAYTRANSPARENTCOLOR = 25,
    DISPID_VV_GRAPHICITEMS = 26,
    DISPID_VV_DISTANCES = 27,
    DISPID_VV_CAL3D = 28,
    DISPID_VV_CAL2D = 29,
    DISPID_VV_UPDATEFRAME = 30,
    DISPID_VV_AVIFILENAME = 31,
    DISPID_VV_LCID = 32,
    DISPID_VV_CAPTUREFILESIZE = 33,
    DISPID_VV_CAPTUREDEVICE = 34,
    DISPID_VV_CAPTUREMODE = 35,
    DISPID_VV_CAPTUREPREVIEWMODE = 36,
    DISPID_VV_AVIOPEN = 37,
    DISPID_VV_AVICLOSE = 38,
    DISPID_VV_DODIALOGVIDEOSOURCE = 39,
    DISPID_VV_DODIALOGVIDEOFORMAT = 40,
    DISPID_VV_DODIALOGVIDEODISPLAY = 41,
    DISPID_VV_CAPTURESEQUENCE = 42,
    DISPID_VV_COPY = 43,
    DISPID_VV_CAPTURESAVEAS = 44,
    DISPID_VV_QUICKREFRESH = 45,
    DISPID_VV_SAVE = 46,
    DISPID_VV_LOAD = 47,
    DISPID_VV_EDITPROPERTIES = 48,
    DISPID_VV_CAPTURESTOP = 49,
    DISPID_VV_MOVEPOINTER = 50,
    DISPID_VV_DRAW = 51,
    DISPID_VV_GETCAPTURESTATISTICS = 52,
    DISPID_VV_CAPTUREINIT = 53,
    DISPID_VV_CAPTURESTART = 54,
    DISPID_VV_PICTURE = 55,
    DISPID_VV_PICTUREPART = 56,
    DISPID_VV_REFERENCETIME = 57,
    DISPID_VV_CAPTUREDEVICENAME = 58,
    DISPID_VV_FRAMERATEFORCED = 59,
    DISPID_VV_CAMERATYPE = 60,
    DISPID_VV_CAMERAPROPERTIESAVAILABLE = 61,
    DISPID_VV_LOADCAMERAPROPERTIES = 62,
    DISPID_VV_SAVECAMERAPROPERTIES = 63,
    DISPID_VV_SHOWCAMERAPROPERTIES = 64,
    DISPID_VV_FLAG = 65,
    DISPID_VV_CAPTUREINITSTARTMULTIPLE = 66,
    DISPID_VV_CAPTUREUNINITSTARTMULTIPLE = 67,
    DISPID_VV_CAPTURESTARTMULTIPLE = 68,
    DISPID_VV_CAPTURESTOPMULTIPLE = 69,
    DISPID_VV_ACTIVATERECTANGLE = 70,
    DISPID_VV_DOMIXPICTURE = 71,
    DISPID_VV_DATAS3D = 72,
    DISPID_VV_CAPTURESTARTACQUISITIONOFALLBCAMS = 73,
    DISPID_VV_AVI = 74,
    DISPID_VV_AVIFRAMEREADY = 75, // ours: playback asks without waiting
    DISPID_VV_BACKCOLOR = -501,
    DISPID_VV_APPEARANCE = -520,
    DISPID_VV_REFRESH = -550,
};

enum VXVViewEventDispId : com::DispId {
    DISPID_VVE_STATUS = 1,
    DISPID_VVE_VIDEOSTREAM = 2,
    DISPID_VVE_SPECIALMOUSEMOVE = 3, // (nFlags long, x long, y long, fx double, fy double)
    DISPID_VVE_SPECIALMOUSEDOWN = 4,
    DISPID_VVE_ZOOMCHANGE = 5, // (nZoom long)
    DISPID_VVE_SAVEPROGRESS = 6,
    DISPID_VVE_SPECIALMOUSEUP = 7,
    DISPID_VVE_HELPINFO = 8,     // (nID long, nidControl long)
    DISPID_VVE_NEWRECTANGLE = 9, // (fLeft, fTop, fRight, fBottom float), frame pixels
    // (image IUnknown: IVxLiveImage, header long: 0, hdc IUnknown: an IDeviceContext on the picture);
    // raised on the capture thread, both objects valid during the event only.
    DISPID_VVE_LIVEIMAGECALLBACK = 10,
};

// ---- Enumerations ---------------------------------------------------------------------------------

// "Overlay flag constants"
enum OverlayFlagConstants : int32_t {
    VXOVL_NONE = 0,
    VXOVL_SHOW = 1,
    VXOVL_ADJUSTSIZE = 2, // declared, no effect
    VXOVL_STRETCH = 4,
    VXOVL_ONLY = 8,
    VXOVL_GRAPHICITEMS = 256,
};

enum VxAVIMode : int32_t {
    VXAVIMODE_NORMAL = 0,
    VXAVIMODE_FIELDS = 1,
    VXAVIMODE_TRIVO100 = 2,
    VXAVIMODE_JVC9X00 = 3,
    VXAVIMODE_JVC9X00_VERT = 4,
    VXAVIMODE_JVC9X00_200 = 5,
    VXAVIMODE_ROTATE_90 = 256,
    VXAVIMODE_ROTATE_180 = 512,
    VXAVIMODE_ROTATE_270 = 1024,
    VXAVIMODE_HORIZONTAL_FLIP = 2048,
};

// "MSDV Capture/Preview modes"
enum VxCaptureModes : int32_t {
    DVRESOLUTION_FULL = 1000,
    DVRESOLUTION_HALF = 1001,
    DVRESOLUTION_QUARTER = 1002,
    DVRESOLUTION_DC = 1003,
};

// Selectors of Flag.
enum VxVViewFlags : int32_t {
    VVVW_ALLOWOVERLAY = 1,
    VVVW_ALLOWTIMESHIFT = 2,
    VVVW_ALLOWBCAM = 3,
    VVVW_ALLOWMPEG = 4,
    VVVW_TIMESHIFT_CAPTURE = 5,
    VVVW_TIMESHIFT_PREVIEW = 6,
    VVVW_TIMESHIFT_CAPTUREPREVIEW = 7,
    VVVW_BUFFERFILLSTATE_CAPTURE = 8,
    VVVW_BUFFERFILLSTATE_PREVIEW = 9,
    VVVW_BUFFERFILLSTATE_CAPTUREPREVIEW = 10,
    VVVW_BCAM_DATARATE = 11,
    VVVW_BCAM_SHUTTER = 12,
    VVVW_BCAM_PACKETSIZE = 13,
    VVVW_BCAM_TRIGGERFRAMERATE = 14,
    VVVW_BCAM_SKIPFRAMES_CAPTURE = 15,
    VVVW_BCAM_SKIPFRAMES_PREVIEW = 16,
    VVVW_DRAW_STICK = 21,
    VVVW_DRAW_CALIB2D = 22,
    VVVW_DRAW_CALIB3D = 23,
    VVVW_DRAW_3D = 24,
    VVVW_MPEG_VIDEO_AVAILABLE = 30,
    VVVW_MPEG_AUDIO_AVAILABLE = 31,
    VVVW_MPEG_ACTIVATE = 32,
    VVVW_MPEG_ISENCODING = 33,
    VVVW_MPEG_SHOWPROPERTIES = 34,
    VVVW_AVIMODE = 100,
    VVVW_OVERLAY_X = 101,
    VVVW_OVERLAY_Y = 102,
    VVVW_FIRELIVEIMAGECALLBACK = 110,
    VVVW_DROPPEDFRAMES = 120,
    VVVW_CPUUSAGE = 121,
};

// Results of AVIOpen for a frame file besides 0.
enum FrameFileError : int32_t {
    FRM_E_WRONGFILE = -1,    // no frame file (magic), or shorter than its header
    FRM_E_WRONGVERSION = -2, // another header size or version, or sizes the file cannot hold
    FRM_E_CANNOTOPEN = -3,   // the file cannot be opened for reading
};

// AVIOpen reads a name whose last three characters are F, R, M (any case) as a frame file.
inline bool isFrameFileName(const QString& file) {
    return file.right(3).compare(QLatin1String("FRM"), Qt::CaseInsensitive) == 0;
}

// Whether AVIOpen has said why it refused the file in a box of its own (a frame file that is none,
// or of a version or size it does not read), so that its host does not say it a second time.
inline bool aviOpenShownItself(const QString& file, int32_t result) {
    return isFrameFileName(file) && (result == FRM_E_WRONGFILE || result == FRM_E_WRONGVERSION);
}

// Results of Load and Save besides 0.
enum PersistError : int32_t {
    VV_E_NULLSTREAM = -1,
    VV_E_NOSTREAM = -2,
};

// ---- Live pictures ------------------------------------------------------------------------------

// The live picture that LiveImageCallback hands out. Valid during the event only: afterwards the
// picture is null and the numbers -1 or 0.
struct IVxLiveImage : com::IUnknown {
    static constexpr com::Guid iid = com::Guid::literal("{3C7E51A2-6B0D-4F8E-A1C4-92D7E05B3F68}");
    using Base = com::IUnknown;
    virtual QImage* picture() noexcept = 0; // Format_RGB32, being shown and recorded
    virtual int32_t device() noexcept = 0;
    virtual int64_t frameNumber() noexcept = 0; // pictures since the device opened, from 0
    virtual int64_t startTime() noexcept = 0;   // 100 ns on the device's clock
    virtual int64_t endTime() noexcept = 0;
};

// ---- The typed interface ------------------------------------------------------------------------

// The members of _DVXVView, in the order of their dispids. Object arguments and results are
// counted references; gets hand out a new reference (null when nothing is set).
struct IVXVView : com::IDispatch {
    static constexpr com::Guid iid = com::Guid::literal("{5A0E9B6C-7F2D-4C1B-9E43-2D8A61C0B7F1}");
    using Base = com::IDispatch;

    virtual HRESULT get_AVIWidth(int32_t* v) = 0;
    virtual HRESULT get_AVIHeight(int32_t* v) = 0;
    virtual HRESULT get_Zoom(int32_t* v) = 0;
    virtual HRESULT put_Zoom(int32_t v) = 0; // kZoomMin..kZoomMax, else ignored
    virtual HRESULT get_RawDatas(com::Ptr<com::IUnknown>* v) = 0;
    virtual HRESULT put_RawDatas(com::IUnknown* v) = 0;
    virtual HRESULT get_Specification(com::Ptr<com::IUnknown>* v) = 0;
    virtual HRESULT put_Specification(com::IUnknown* v) = 0;
    virtual HRESULT get_PenWidth(int32_t* v) = 0;
    virtual HRESULT put_PenWidth(int32_t v) = 0; // 0..9
    virtual HRESULT get_PointsVisible(bool* v) = 0;
    virtual HRESULT put_PointsVisible(bool v) = 0;
    virtual HRESULT get_ConnectionsVisible(bool* v) = 0;
    virtual HRESULT put_ConnectionsVisible(bool v) = 0;
    virtual HRESULT get_HorizontalOffset(int32_t* v) = 0;
    virtual HRESULT put_HorizontalOffset(int32_t v) = 0; // -1000..4000 window pixels
    virtual HRESULT get_VerticalOffset(int32_t* v) = 0;
    virtual HRESULT put_VerticalOffset(int32_t v) = 0;
    virtual HRESULT get_LiveVideo(bool* v) = 0;
    virtual HRESULT put_LiveVideo(bool v) = 0;
    virtual HRESULT get_FireStatusEnabled(bool* v) = 0;
    virtual HRESULT put_FireStatusEnabled(bool v) = 0;
    virtual HRESULT get_Angles(com::Ptr<com::IDispatch>* v) = 0;
    virtual HRESULT put_Angles(com::IDispatch* v) = 0;
    virtual HRESULT get_CaptureFrameRate(int32_t* v) = 0;
    virtual HRESULT put_CaptureFrameRate(int32_t v) = 0;
    virtual HRESULT get_CaptureFilename(QString* v) = 0;
    virtual HRESULT put_CaptureFilename(const QString& v) = 0;
    virtual HRESULT get_AVIFrame(int32_t* v) = 0;
    virtual HRESULT put_AVIFrame(int32_t v) = 0;
    virtual HRESULT get_AVINumberOfFrames(int32_t* v) = 0;
    // Whether the picture of `frame` is made, without waiting for it; the replay engine prepares it
    // either way (playback shows a frame once it is made, and keeps the one before until then).
    virtual HRESULT get_AVIFrameReady(int32_t frame, bool* ready) = 0;
    virtual HRESULT get_AVIFrameRate(float* v) = 0;
    virtual HRESULT get_CaptureWidth(int32_t* v) = 0;
    virtual HRESULT get_CaptureHeight(int32_t* v) = 0;
    virtual HRESULT get_AVIFrameOffset(float* v) = 0;
    virtual HRESULT put_AVIFrameOffset(float v) = 0;
    virtual HRESULT get_ToolTipText(QString* v) = 0;
    virtual HRESULT put_ToolTipText(const QString& v) = 0;
    virtual HRESULT get_OverlayPicture(com::Ptr<com::IUnknown>* v) = 0;
    virtual HRESULT put_OverlayPicture(com::IUnknown* v) = 0;
    virtual HRESULT get_OverlayFlags(int32_t* v) = 0;
    virtual HRESULT put_OverlayFlags(int32_t v) = 0;
    virtual HRESULT get_OverlayTransparentColor(int32_t* v) = 0;
    virtual HRESULT put_OverlayTransparentColor(int32_t v) = 0;
    virtual HRESULT get_GraphicItems(com::Ptr<com::IUnknown>* v) = 0;
    virtual HRESULT put_GraphicItems(com::IUnknown* v) = 0;
    virtual HRESULT get_Distances(com::Ptr<com::IUnknown>* v) = 0;
    virtual HRESULT put_Distances(com::IUnknown* v) = 0;
    virtual HRESULT get_Cal3D(com::Ptr<com::IUnknown>* v) = 0;
    virtual HRESULT put_Cal3D(com::IUnknown* v) = 0;
    virtual HRESULT get_Cal2D(com::Ptr<com::IUnknown>* v) = 0;
    virtual HRESULT put_Cal2D(com::IUnknown* v) = 0;
    virtual HRESULT get_UpdateFrame(bool* v) = 0;
    virtual HRESULT put_UpdateFrame(bool v) = 0;
    virtual HRESULT get_AVIFilename(QString* v) = 0;
    virtual HRESULT get_LCID(int32_t* v) = 0;
    virtual HRESULT put_LCID(int32_t v) = 0;
    virtual HRESULT get_CaptureFileSize(int32_t* v) = 0;
    virtual HRESULT put_CaptureFileSize(int32_t v) = 0;
    virtual HRESULT get_CaptureDevice(int32_t* v) = 0;
    virtual HRESULT put_CaptureDevice(int32_t v) = 0;
    virtual HRESULT get_CaptureMode(int32_t* v) = 0;
    virtual HRESULT put_CaptureMode(int32_t v) = 0;
    virtual HRESULT get_CapturePreviewMode(int32_t* v) = 0;
    virtual HRESULT put_CapturePreviewMode(int32_t v) = 0;

    virtual HRESULT AVIOpen(const QString& file, int32_t aviMode, int32_t* result) = 0;
    virtual HRESULT AVIClose(int32_t* result) = 0;
    virtual HRESULT DoDialogVideoSource(int32_t* result) = 0;
    virtual HRESULT DoDialogVideoFormat(int32_t* result) = 0;
    virtual HRESULT DoDialogVideoDisplay(int32_t* result) = 0;
    virtual HRESULT CaptureSequence(int32_t* result) = 0;
    virtual HRESULT Copy(bool* result) = 0;
    virtual HRESULT CaptureSaveAs(const QString& file, int32_t* result) = 0;
    virtual HRESULT QuickRefresh(int32_t* result) = 0;
    virtual HRESULT Save(com::IUnknown* stream, int32_t* result) = 0;
    virtual HRESULT Load(com::IUnknown* stream, int32_t* result) = 0;
    // parentWindow: a QWidget* as an integer (0: no parent).
    virtual HRESULT EditProperties(intptr_t parentWindow, int32_t* result) = 0;
    virtual HRESULT CaptureStop(int32_t* result) = 0;
    virtual HRESULT MovePointer(float fx, float fy, int32_t* result) = 0;
    // Paints the control's whole composition into the painter's rectangle (a device context).
    virtual HRESULT Draw(QPainter* painter, int32_t left, int32_t top, int32_t right, int32_t bottom,
                         int32_t* result) = 0;
    // The three values as whole numbers in doubles, as ReferenceTime.
    virtual HRESULT GetCaptureStatistics(int32_t* count, com::Variant* minimum, com::Variant* maximum,
                                         com::Variant* average, bool* result) = 0;
    virtual HRESULT CaptureInit(int32_t* result) = 0;
    virtual HRESULT CaptureStart(int32_t* result) = 0;
    virtual HRESULT get_Picture(int32_t frame, int32_t zoom, bool lines, bool overlay,
                                com::Ptr<com::IUnknown>* picture) = 0;
    virtual HRESULT get_PicturePart(int32_t frame, int32_t zoom, int32_t left, int32_t top, int32_t width,
                                    int32_t height, bool lines, bool overlay,
                                    com::Ptr<com::IUnknown>* picture) = 0;
    // A whole number of 100 ns units as a double (variants carry no 64-bit integer here).
    virtual HRESULT get_ReferenceTime(int32_t type, com::Variant* v) = 0;
    virtual HRESULT get_CaptureDeviceName(int32_t type, QString* v) = 0;
    virtual HRESULT get_FrameRateForced(float* v) = 0;
    virtual HRESULT put_FrameRateForced(float v) = 0;
    virtual HRESULT get_CameraType(int32_t* v) = 0;
    virtual HRESULT get_CameraPropertiesAvailable(bool* v) = 0;
    virtual HRESULT LoadCameraProperties(const QString& section, const QString& ini, int32_t* result) = 0;
    virtual HRESULT SaveCameraProperties(const QString& section, const QString& ini, int32_t* result) = 0;
    virtual HRESULT ShowCameraProperties(intptr_t parentWindow, int32_t* result) = 0;
    virtual HRESULT get_Flag(int32_t flagType, int32_t* v) = 0;
    virtual HRESULT put_Flag(int32_t flagType, int32_t v) = 0;
    virtual HRESULT CaptureInitStartMultiple(const com::Variant& devices,
                                             const com::Variant& objectsToWaitFor,
                                             com::Variant* allObjectsToWaitFor, int32_t milliseconds,
                                             int32_t* result) = 0;
    virtual HRESULT CaptureUnInitStartMultiple(int32_t* result) = 0;
    virtual HRESULT CaptureStartMultiple(int32_t* result) = 0;
    virtual HRESULT CaptureStopMultiple(int32_t* result) = 0;
    virtual HRESULT ActivateRectangle(bool activate, int32_t flags, float left, float top, float right,
                                      float bottom, int32_t* result) = 0;
    virtual HRESULT DoMixPicture(com::IUnknown* background, const QString& file, int32_t aviMode,
                                 int32_t syncFrame, int32_t flags, float threshold, int32_t color,
                                 int32_t* result) = 0;
    virtual HRESULT get_Datas3D(com::Ptr<com::IUnknown>* v) = 0;
    virtual HRESULT put_Datas3D(com::IUnknown* v) = 0; // any thread: under the drawing lock
    virtual HRESULT CaptureStartAcquisitionOfAllBCAMs(bool runCamera, bool acquireImages,
                                                      int32_t* result) = 0;
    virtual HRESULT get_AVI(com::Ptr<com::IDispatch>* v) = 0;
    virtual HRESULT get_BackColor(int32_t* v) = 0; // OLE colour
    virtual HRESULT put_BackColor(int32_t v) = 0;
    virtual HRESULT get_Appearance(int32_t* v) = 0;
    virtual HRESULT put_Appearance(int32_t v) = 0;
    virtual HRESULT Refresh() = 0;

    // The property exchange: every persisted key with its value (Save), or the values to take, a
    // missing key taking its default (Load; an empty map gives the defaults of a new control).
    virtual HRESULT LoadProperties(const QVariantMap& bag) = 0;
    virtual HRESULT SaveProperties(QVariantMap* bag) = 0;
    // Whether a property changed since the last exchange.
    virtual HRESULT IsDirty(bool* dirty) = 0;
};

} // namespace vxvview
