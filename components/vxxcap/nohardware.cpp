// What a device without the maker's camera hardware answers: getters 0, setters kXCapNotAvailable,
// switches kept on an open device and unused.
#include "components/vxxcap/device_p.h"
#include "components/vxxcap/vxxcap.h"

namespace vxxcap {

using detail::findDevice;

// Gives fixed answers for camera functions that need special hardware, so that callers can use the
// full interface with an ordinary camera. Queries report zero and actions report
// kXCapNotAvailable, both without looking at the device index. Only the SetAllow functions look
// the device up in the table of open devices. Nothing here keeps any state.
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
// Success means only that the device is open: the requested value is dropped, so on and off give
// the same result. The three switches that follow work alike.
int32_t SetAllowOverlay(int32_t index, int32_t) {
    return findDevice(index) ? kXCapOk : kXCapNoDevice;
}
int32_t SetAllowTimeShift(int32_t index, int32_t) {
    return findDevice(index) ? kXCapOk : kXCapNoDevice;
}
int32_t SetAllowBcam(int32_t index, int32_t) {
    return findDevice(index) ? kXCapOk : kXCapNoDevice;
}
int32_t SetAllowMpeg(int32_t index, int32_t) {
    return findDevice(index) ? kXCapOk : kXCapNoDevice;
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
// Clears both outputs although it reports failure, so a caller that ignores the result reads
// "disabled, rate 0" and not uninitialised values. Either pointer may be null.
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
