/*
 * Each point id has a vector indexed by frame, where an empty optional means no position.
 * pointAt() interpolates over what point() returns. Nothing here locks, so the owner must
 * serialise access.
 */
#include "components/measure/motiondata.h"

#include <cmath>

namespace measure {

void MotionData::setPoint(int32_t pointId, int32_t frame, Position3 p) {
    // Tracks are dense per frame; a frame number beyond any video's length is refused.
    if (frame < 0 || frame > kMaxFrame)
        return;
    // Created only after the range check, so a refused frame leaves no track. Frame 5 on a new
    // track makes six entries, 0 to 4 empty.
    auto& track = m_tracks[pointId];
    if (track.size() <= size_t(frame))
        track.resize(size_t(frame) + 1);
    track[size_t(frame)] = p;
}

void MotionData::clearPoint(int32_t pointId, int32_t frame) {
    auto it = m_tracks.find(pointId);
    if (it != m_tracks.end() && frame >= 0 && size_t(frame) < it->second.size())
        it->second[size_t(frame)].reset();
}

std::optional<Position3> MotionData::point(int32_t pointId, int32_t frame) const {
    auto it = m_tracks.find(pointId);
    if (it == m_tracks.end() || frame < 0 || size_t(frame) >= it->second.size())
        return std::nullopt;
    return it->second[size_t(frame)];
}

std::optional<Position3> MotionData::pointAt(int32_t pointId, double seconds) const {
    // At 50 frames per second, 0.25 s gives 12.5: halfway between frames 12 and 13.
    const double f = frameRate > 0 ? seconds * frameRate : seconds;
    // The upper bound keeps lo + 1 within int32_t.
    if (!std::isfinite(f) || f < 0 || f > double(INT32_MAX) - 1)
        return std::nullopt;
    const auto lo = int32_t(std::floor(f));
    const double w = f - lo;
    const auto a = point(pointId, lo);
    if (!a)
        return std::nullopt;
    // Exactly on a frame the next one is not needed, so a track's last frame is still found.
    if (w == 0)
        return a;
    const auto b = point(pointId, lo + 1);
    if (!b)
        return std::nullopt;
    return Position3{a->x + (b->x - a->x) * w, a->y + (b->y - a->y) * w, a->z + (b->z - a->z) * w};
}

int32_t MotionData::frameCount() const {
    size_t n = 0;
    for (const auto& [id, track] : m_tracks)
        n = std::max(n, track.size());
    return int32_t(n);
}

int32_t PointSpec::indexOf(int32_t pointId) const {
    for (size_t i = 0; i < pointIds.size(); ++i)
        if (pointIds[i] == pointId)
            return int32_t(i);
    return -1;
}

} // namespace measure
