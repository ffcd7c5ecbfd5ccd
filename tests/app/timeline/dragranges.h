#pragma once
// Play ranges set by frame numbers the way a user sets them: the first range's edges dragged, then
// every further range inserted and its edges dragged, the times arriving as the control's Singles.
#include "app/timeline/ctl.h"

#include <utility>
#include <vector>

namespace tltest {

// First and last frame of each range, in order.
using FrameRanges = std::vector<std::pair<int32_t, int32_t>>;

inline void dragRangesTo(CTL& tl, const FrameRanges& ranges) {
    // Each edge is dropped in the middle of its frame, where snapping keeps it whatever the Single.
    const auto at = [&](int32_t f) { return float((tl.fraNr2time(f) + tl.fraNr2time(f + 1)) / 2); };
    for (std::size_t k = 0; k < ranges.size(); ++k) {
        const int32_t i = int32_t(k);
        const float s = at(ranges[k].first), e = at(ranges[k].second);
        if (k == 0) {
            tl.m_vxTL_RangeChanged(0, 0, 2, float(tl.ranges()[0].tStart), e, 8);
            tl.m_vxTL_RangeChanged(0, 0, 1, s, e, 8);
        } else {
            tl.range_add();
            tl.m_vxTL_RangeChanged(0, i, 1, s, float(tl.m_TimeMax), 8);
            tl.m_vxTL_RangeChanged(0, i, 2, s, e, 8);
        }
    }
}

// The ranges as the timeline holds them, in frames.
inline FrameRanges rangeFrames(CTL& tl) {
    FrameRanges out;
    for (std::size_t k = 0; k < tl.ranges().size(); ++k)
        out.emplace_back(tl.time2fraNr(tl.ranges()[k].tStart), tl.time2fraNr(tl.ranges()[k].tEnd));
    return out;
}

// Every frame of the ranges once, in order.
inline std::vector<int32_t> everyFrame(const FrameRanges& ranges) {
    std::vector<int32_t> out;
    for (const auto& [first, last] : ranges)
        for (int32_t f = first; f <= last; ++f)
            if (out.empty() || f > out.back())
                out.push_back(f);
    return out;
}

} // namespace tltest
