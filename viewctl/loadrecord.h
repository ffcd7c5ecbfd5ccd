#pragma once
// The record that Load reads from a stream: a tag (123), then the control's state in a fixed order,
// each value with one of the three record readers (32-bit integer, float, string of at most 259
// characters). Outside input: values are taken as read; the control checks them when it applies them.
#include "platform/com/stream.h"

#include <QString>
#include <cstdint>

namespace vxvview {

inline constexpr int32_t kLoadRecordTag = 123;
inline constexpr int32_t kLoadRecordMaxChars = 259;

struct LoadRecord {
    // How many values were read (1 to 19); 19 is a complete record. A wrong tag stops after it.
    int fields = 0;
    int32_t tag{};
    int32_t backColor = 0;
    int32_t appearance = 0;
    QString file;
    int32_t frame = 0;
    int32_t zoom = 0;
    int32_t penWidth = 0;
    int32_t horizontalOffset = 0;
    int32_t verticalOffset = 0;
    int32_t pointsVisible = 0;
    int32_t connectionsVisible = 0;
    int32_t captureFrameRate = 0;
    int32_t statusEvents = 0;
    float timeOffset = 0;
    int32_t overlayFlags = 0;
    int32_t transparentColor = 0;
    int32_t aviMode = 0;
    int32_t updateFrame = 0;
    int32_t frozenFrame = 0;

    static constexpr int kComplete = 19;
    bool complete() const { return fields == kComplete; }
};

LoadRecord readLoadRecord(com::IStream* stream);
// Writes a record of all the values (for tests and tools: the control's Save writes nothing).
bool writeLoadRecord(com::IStream* stream, const LoadRecord& r);

} // namespace vxvview
