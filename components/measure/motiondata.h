#pragma once
// Motion and signal data: point tracks by point id and frame, and one sampled signal with its rate.
#include "components/measure/audiofile.h"
#include "components/measure/envelope.h"
#include "components/measure/samples.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace measure {

struct Position3 {
    double x = 0, y = 0, z = 0;
};

class MotionData {
public:
    static constexpr int32_t kMaxFrame = 1 << 24;
    void setPoint(int32_t pointId, int32_t frame, Position3 p);
    void clearPoint(int32_t pointId, int32_t frame);
    // The position of a point in a frame, when recorded.
    std::optional<Position3> point(int32_t pointId, int32_t frame) const;
    // The position at a time in seconds: linear between the two neighbouring frames at the frame
    // rate (the time counts frames when the rate is not positive); none when either is missing.
    std::optional<Position3> pointAt(int32_t pointId, double seconds) const;
    int32_t frameCount() const; // one past the highest frame recorded
    double frameRate = 0;

    // A sampled signal (an audio channel) at sampleRate samples per second. Its samples are in
    // memory (`samples`: the buffer never changes once set, a new signal replaces it, so readers
    // may keep it without a copy) or, for a long channel read from a file, decoded from the file
    // again when asked (`source`, channel `sourceChannel`). `envelope`: the signal's min/max
    // envelope once made (a file channel's comes with it). Neither: no signal.
    std::shared_ptr<const Samples> samples;
    std::shared_ptr<const AudioSource> source;
    int sourceChannel = 0;
    std::optional<Envelope> envelope;
    double sampleRate = 0;
    std::size_t sampleCount() const {
        return samples ? samples->size() : source && envelope ? envelope->sampleCount() : 0;
    }

private:
    std::map<int32_t, std::vector<std::optional<Position3>>> m_tracks;
};

// Which points a figure has and how they are connected.
struct Connection {
    int32_t point1 = 0;
    // A point id, or a negative number: a circle of that many frame pixels around point1.
    int32_t point2 = 0;
    uint32_t color = 0x00FFFFFF; // 0x00BBGGRR
};

struct PointSpec {
    std::vector<int32_t> pointIds;
    std::vector<Connection> connections;
    // Index of a point id, or -1.
    int32_t indexOf(int32_t pointId) const;
};

} // namespace measure
