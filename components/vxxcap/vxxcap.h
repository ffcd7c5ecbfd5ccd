#pragma once
// The capture library VxXCap: live pictures from video devices through FFmpeg's device input
// (Video4Linux2), a per-frame callback that may draw into each picture before it is shown and
// recorded, recording to AVI files, several devices at once and progress figures. Engine code:
// QtCore/QtGui only, no FFmpeg in this header.
//
// Devices are numbered by their place in the enumeration (CCapFilter); every per-device function takes
// that index first. An index with no open device (-1 included) gives kXCapNoDevice, or 0 from a
// getter. Results are 0 for success and negative for failures unless a function says otherwise.
//
// Threads: every function may be called from any thread (the view control calls them from its
// user-interface thread). Each open device has a capture thread of its own that reads, decodes and
// hands each picture to the frame callback and the preview presenter, and, while recording, a writer
// thread that encodes into the file. A device's functions never wait for its capture thread except
// CloseDevice (which ends it) and SetFrameCallback/SetErrorCallback (which wait for a running callback
// to return). Hence a callback may call any function except CloseDevice of its own device (refused with
// kXCapWrongThread), and must never wait for a thread that may be inside CloseDevice or
// SetFrameCallback of that device: it must not block on the user-interface thread.
//
// Test devices: when the environment variable VELMORA_TEST_CAPTURE_DEVICES holds a number from 1 to 8,
// the enumeration lists that many test devices first, before the system's devices. A test device serves
// FFmpeg's generated test picture, 160 x 120 at 25 frames/s, whose top three quarters show the frame
// number in the block code of tests/support/videofixture.h (frame 0 first after opening).
#include <QImage>
#include <QRect>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/com/guid.h"

class QPainter;

namespace vxxcap {

// Results.
enum VxXCapResult : int32_t {
    kXCapOk = 0,
    kXCapNoDevice = -1,      // no device under the index, or it is not open
    kXCapOpenFailed = -2,    // the device is listed but cannot be opened or decoded
    kXCapNoCaptureFile = -3, // recording needs a file (SetCaptureFile) or a finished recording
    kXCapWriteFailed = -4,   // the file cannot be created or written
    kXCapBusy = -5,          // already recording
    kXCapNotAvailable = -6,  // a feature this device does not have
    kXCapBadArgument = -7,
    kXCapDeviceLost = -8,    // the device disappeared or stopped delivering pictures
    kXCapWrongThread = -9,   // CloseDevice from the device's own capture thread
    kXCapNotRecording = -10, // a multiple capture that was not prepared or not started
};

// The frame callback's description of the picture, laid out like a bitmap information header. The
// height is negative: rows run from the top, as in the picture's memory.
struct VxBitmapInfoHeader {
    uint32_t biSize = 40;
    int32_t biWidth = 0;
    int32_t biHeight = 0;
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 32;
    uint32_t biCompression = 0; // uncompressed
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};

// One live picture. Times are in 100 ns units on the device's clock, 0 at its first picture.
struct VxMediaSample {
    int32_t device = -1;
    int64_t frameNumber = 0; // pictures delivered since the device was opened, from 0
    int64_t startTime = 0;
    int64_t endTime = 0;
    QImage* picture = nullptr; // Format_RGB32; the painter below is active on it
};

// Called on the device's capture thread for every picture, with the device's callback lock held.
// `dc` paints into the picture; with callback mode 1 (the default) that happens before the picture is
// shown and recorded, so what the callback draws is seen and kept; with mode 0 after.
using VxFrameCallback = void (*)(VxMediaSample* sample, const VxBitmapInfoHeader* header, QPainter* dc,
                                 void* user);
// Called once on the capture thread when a device ends by itself (unplugged, read error), after a
// recording it was making has been finished and saved.
using VxErrorCallback = void (*)(int32_t device, int32_t error, void* user);

// Shows live pictures: called on the capture thread with each picture of a device whose preview is on
// and which was opened with a window (non-zero), with that window and the rectangle SetPreviewWindowPos
// gave (empty: the picture's own size). The picture is shared, not copied: keep it as long as needed.
// Must not wait for the user-interface thread (post the picture instead).
using VxPreviewPresenter =
    std::function<void(quintptr window, int32_t device, const QImage& picture, const QRect& windowRect)>;
// Installs `presenter` (empty: previews go nowhere) and returns the one it replaces.
VxPreviewPresenter setPreviewPresenter(VxPreviewPresenter presenter);

// The device category of video input devices; Enum knows no other.
inline constexpr com::Guid CLSID_VideoInputDeviceCategory =
    com::Guid::literal("{860BB310-5D01-11D0-BD3B-00A0C911CE86}");

// Lists the devices of a category. Indices are those the device functions take.
class CCapFilter {
public:
    CCapFilter();
    ~CCapFilter();
    // Includes BCAM devices (there are none here; kept for callers that ask).
    void AllowBCAM(bool flag);
    // Reads the system's devices. S_OK (0) when some were found, S_FALSE (1) when none or the category
    // is not video input.
    int32_t Enum(const com::Guid& category);
    int32_t Count() const;
    // The device's name for people ("Integrated Camera") and the name it is opened by
    // ("/dev/video0"); empty outside 0 to Count() - 1.
    QString FriendlyName(int32_t index) const;
    QString DisplayName(int32_t index) const;

private:
    struct Entry {
        QString friendlyName, displayName;
    };
    std::vector<Entry> m_devices;
    bool m_bcam = false;
};

// ---- Opening and preview ------------------------------------------------------------------------

// Opens device `index` of the enumeration and starts its capture thread; `window` (0 for none) is
// where its preview goes. On an open device only the window is replaced.
int32_t OpenDevice(quintptr window, int32_t index);
// Finishes and saves a recording, ends the capture thread and closes the device. After it returns
// no callback of the device runs any more.
int32_t CloseDevice(int32_t device);
// Starts or stops handing pictures to the preview presenter.
int32_t SetPreview(int32_t device, int32_t on);
int32_t SetPreviewWindowPos(int32_t device, int32_t x, int32_t y, int32_t width, int32_t height, int32_t show,
                            int32_t flags);
// The size of the device's pictures (1 x 1 before it is known).
int32_t GetLiveSize(int32_t device, int32_t* width, int32_t* height);
// The picture rate rounded to whole frames per second.
int32_t GetFrameRate(int32_t device);
// The recorded rectangle: the whole picture.
int32_t GetCaptureRect(int32_t device, int32_t* x, int32_t* y, int32_t* width, int32_t* height);

// ---- Frame callback -----------------------------------------------------------------------------

// Installs the callback (on != 0) or removes it. Waits for a running callback of the device to return,
// so once it returns, an old user value is no longer used.
int32_t SetFrameCallback(int32_t device, int32_t stream, VxFrameCallback callback, int32_t on, void* user);
// mode 1: the callback draws before the picture is shown and recorded; 0: after.
int32_t SetCallbackMode(int32_t device, int32_t stream, int32_t mode);
// Resets the painter handed to the running callback (transform, clip, pen, brush, font, opacity), so
// each drawer starts clean. From the frame callback only.
int32_t PrepareFrameDraw(int32_t device, int32_t stream);
int32_t SetErrorCallback(int32_t device, VxErrorCallback callback, void* user);
// The error that ended the device by itself (0 while none), its description in `text` when given.
int32_t GetDeviceError(int32_t device, QString* text);

// ---- Recording ----------------------------------------------------------------------------------

// The AVI file a recording writes (written under a temporary name, renamed when it ends). `size` is
// kept for callers only: files grow as needed.
int32_t SetCaptureFile(int32_t device, const QString& file, int32_t size);
// Checks that the device can record (open, a capture file set).
int32_t InitCaptureGraph(int32_t device);
// Both start recording every picture from now on into the capture file (Motion JPEG at the device's
// rate). A picture the writer cannot take in time is dropped and counted.
int32_t StartCapture(int32_t device);
int32_t CaptureSequenceCall(int32_t device);
// Ends the recording and saves the file. 0, or the error that broke the recording (the part written
// before it is kept).
int32_t StopCapture(int32_t device);
// 1 while recording.
int32_t IsCapturing(int32_t device);
// Copies the last finished recording to `file` (through a temporary name).
int32_t SaveCaptureAs(int32_t device, const QString& file, int32_t reserved1, int32_t reserved2);
// Of the current or last recording: seconds since it started, pictures dropped, pictures recorded,
// pictures written to the file, pictures waiting for the writer. 0 when the outputs are valid.
int32_t GetCaptureProgress(int32_t device, float* elapsedSeconds, int32_t* dropped, int32_t* captured,
                           int32_t* written, int32_t* waiting);
// Intervals between the pictures of the current or last recording, in 100 ns units.
bool GetSyncStatistics(int32_t device, int32_t* count, int64_t* minimum, int64_t* maximum, int64_t* average);
// 100 ns units since the device opened: type 0 now, 1 the start of the current or last recording
// (0 before any); other types 0.
int64_t GetReferenceTime(int32_t device, int32_t type);
// Percent of the machine's processors this process used since the previous call.
int32_t GetCpuUsage();

// Several devices recording together. InitStartMultiple keeps the list and checks every device; the
// objects to wait for and the time-out are accepted and not used. `results`, when given, receives
// deviceCount + objectCount values: each device's check result, then 0 for each object.
int32_t InitStartMultiple(int32_t deviceCount, const int32_t* devices, int32_t objectCount,
                          const int32_t* objects, int32_t* results, int32_t milliseconds);
int32_t UnInitStartMultiple();
// Starts every listed device's recording, all of them or none.
int32_t StartMultiple();
// Stops them all; the first error, if any.
int32_t StopMultiple();

// ---- Modes --------------------------------------------------------------------------------------

// A device has one mode, 0, for capture (1) and preview (0); another mode is kXCapNotAvailable.
int32_t GetMode(int32_t device, int32_t capture);
int32_t SetMode(int32_t device, int32_t capture, int32_t mode);

// ---- Features of the maker's hardware -----------------------------------------------------------
// Answered as a device without them: getters 0, setters kXCapNotAvailable, switches kept and unused.

int32_t GetCameraType(int32_t device); // 0: a plain video device
int32_t GetBcamDataRate(int32_t device);
int32_t IsEncoding(int32_t device, int32_t which);
int32_t IsMpegAvailable(int32_t audio);
int32_t ActivateMpeg(int32_t device, int32_t video, int32_t audio);
int32_t ShowMpegProperties(quintptr window, int32_t on);
int32_t GetTimeShift(int32_t device, int32_t selector);
int32_t SetTimeShift(int32_t device, int32_t selector, int32_t value);
float GetBufferFillState(int32_t device, int32_t selector);
int32_t SetAllowOverlay(int32_t device, int32_t on);
int32_t SetAllowTimeShift(int32_t device, int32_t on);
int32_t SetAllowBcam(int32_t device, int32_t on);
int32_t SetAllowMpeg(int32_t device, int32_t on);
int32_t CameraPropertiesAvailableCall(int32_t device);
int32_t LoadCameraPropertiesCall(int32_t device, const QString& section, const QString& iniFile);
int32_t SaveCameraPropertiesCall(int32_t device, const QString& section, const QString& iniFile);
int32_t ShowCameraPropertiesCall(int32_t device, quintptr parentWindow);
int32_t GetBcamShutter(int32_t device);
int32_t SetBcamShutter(int32_t device, int32_t value);
int32_t GetBcamPacketSize(int32_t device);
int32_t SetBcamPacketSize(int32_t device, int32_t value);
int32_t GetTriggerFrameRate(int32_t device, int32_t* enabled, int32_t reserved1, int32_t reserved2,
                            int32_t reserved3, float* rate);
int32_t SetTriggerFrameRate(int32_t device, int32_t enabled, int32_t reserved1, int32_t reserved2,
                            int32_t reserved3, float rate);
int32_t GetSkipFrames(int32_t device, int32_t capture);
int32_t SetSkipFrames(int32_t device, int32_t capture, int32_t value);
int32_t StartAcquisitionOfAllBcams(int32_t runCamera, int32_t acquireImages);

// ---- Tests --------------------------------------------------------------------------------------

// Makes test device `index` (its place while all test devices are listed) disappear (true) as an unplugged
// camera does: an open one stops delivering pictures with kXCapDeviceLost, and it is no longer listed. False
// brings it back.
void setTestDeviceVanished(int32_t index, bool vanished);

} // namespace vxxcap
