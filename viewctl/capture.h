#pragma once
// The arithmetic of live capture: which devices going live tries, the arguments of the progress event
// and the trigger rate's conversions. Pure functions; any thread.
#include <cmath>
#include <cstdint>
#include <functional>

namespace vxvview::cap {

// Devices that "any device" (-1) tries, from 0 up.
inline constexpr int32_t kAnyDeviceTries = 8;
// Devices a multiple capture takes at most.
inline constexpr int32_t kMaxMultipleDevices = 100;

// Opens a device for going live: the given one only, or with -1 the first of 0 to 7 that opens.
// Returns the index that opened, or -1.
inline int32_t openLiveDevice(int32_t captureDevice, const std::function<bool(int32_t)>& tryOpen) {
    for (int32_t i = captureDevice >= 0 ? captureDevice : 0;; ++i) {
        if (tryOpen(i))
            return i;
        if (captureDevice >= 0 || i + 1 >= kAnyDeviceTries)
            return -1;
    }
}

// VideoStream(device, frames seen, frames dropped, milliseconds) from the library's progress figures.
struct VideoStreamArgs {
    int32_t device = -1;
    int32_t frames = 0;
    int32_t dropped = 0;
    int32_t elapsedMs = 0;
    friend bool operator==(const VideoStreamArgs&, const VideoStreamArgs&) = default;
};
inline VideoStreamArgs videoStreamArgs(int32_t device, float elapsedSeconds, int32_t dropped,
                                       int32_t captured) {
    return {device, captured + dropped, dropped, int32_t(std::trunc(double(elapsedSeconds) * 1000.0))};
}

// The trigger rate as Flag reads it (frames per 1000 s while enabled) and the library's arguments
// for a value written.
inline int32_t triggerRateFlag(bool enabled, float rate) {
    return enabled ? int32_t(std::trunc(double(rate) * 1000.0 + 0.5)) : 0;
}
struct TriggerRate {
    int32_t enabled = 0;
    float rate = 0;
};
inline TriggerRate triggerRateArgs(int32_t value) {
    return {value > 0 ? 1 : 0, float(value * 0.001)};
}

} // namespace vxvview::cap
