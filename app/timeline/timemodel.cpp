#include "app/timeline/timemodel.h"

#include <algorithm>
#include <cmath>

namespace {

// Rounded to `digits` decimals, halves to even, as the program rounds everywhere.
double roundTo(double x, int digits) {
    const double scale = std::pow(10.0, digits);
    const double scaled = x * scale;
    if (!std::isfinite(scaled))
        return x;
    return std::nearbyint(scaled) / scale;
}

// Below, ignoring noise under the tenth decimal: the selected time of a span's end and a sample
// computed as a product must compare equal when they mean the same frame.
bool below(double a, double b) {
    return roundTo(a - b, 10) < 0;
}

bool fitsLong(double r) {
    return r >= -2147483648.0 && r <= 2147483647.0;
}

} // namespace

TimeModelError::TimeModelError(TimeFault f)
    : std::runtime_error(f == TimeFault::DivisionByZero ? "Division by zero" : "Overflow"), fault(f) {}

void TimeModelFaults::fail(TimeFault f) const {
    throw TimeModelError(f);
}

int32_t TimeModelFaults::fixOverflow(double) const {
    fail(TimeFault::Overflow);
    return 0;
}

void TimeModelFaults::orderError(bool, double) const {}

namespace {
const TimeModelFaults kThrowing;
}

TimeModel::TimeModel(const TimeModelFaults* faults) : faults_(faults ? faults : &kThrowing) {}

// ---------------------------------------------------------------- arithmetic

double TimeModel::divide(double a, double b) const {
    if (b == 0)
        faults_->fail(a == 0 ? TimeFault::Overflow : TimeFault::DivisionByZero);
    return a / b;
}

int32_t TimeModel::checkedLong(double x) const {
    const double r = std::nearbyint(x);
    if (!fitsLong(r))
        faults_->fail(TimeFault::Overflow);
    return int32_t(r);
}

int32_t TimeModel::fix(double x) const {
    const double r = std::nearbyint(std::floor(roundTo(x, 10)));
    if (!fitsLong(r))
        return faults_->fixOverflow(x);
    return int32_t(r);
}

double TimeModel::snapDown(double t, double fps) const {
    return divide(double(fix(t * fps)), fps);
}

double TimeModel::mapThrough(double t, bool fromSync) const {
    const auto from = [fromSync](const TLSyncPt& p) { return fromSync ? p.tSync : p.tVw; };
    const auto to = [fromSync](const TLSyncPt& p) { return fromSync ? p.tVw : p.tSync; };
    const std::size_t n = syncPts_.size();
    for (std::size_t i = 0; i < n; ++i) {
        const TLSyncPt& p = syncPts_[i];
        if (t == from(p))
            return to(p);
        if (t < from(p)) {
            if (i == 0)
                return divide(t * to(p), from(p));
            faults_->orderError(fromSync, t);
            return t;
        }
        if (i + 1 == n)
            return t - from(p) + to(p);
        const TLSyncPt& q = syncPts_[i + 1];
        if (t < from(q))
            return to(p) + divide((t - from(p)) * (to(q) - to(p)), from(q) - from(p));
    }
    return t;
}

double TimeModel::sync2vw(double t) const {
    return mapThrough(t, true);
}

double TimeModel::vw2sync(double t) const {
    return mapThrough(t, false);
}

double TimeModel::Grid::fraNr2time(int32_t fraNr) const {
    return m_.vw2sync(m_.divide(double(fraNr), fps_));
}

int32_t TimeModel::Grid::time2fraNr(double t) const {
    return m_.fix(m_.sync2vw(t) * fps_);
}

// ---------------------------------------------------------------- synchronisation points

TimeModel::SyncCheck TimeModel::syncPtCheck(double tSync, double tVw) const {
    for (std::size_t i = 0; i < syncPts_.size(); ++i) {
        const TLSyncPt& p = syncPts_[i];
        if (p.tSync == tSync)
            return SyncCheck::Refused;
        // The view's time may not fall while the synchronised time rises, towards the new point or
        // after it: the video would run backwards.
        if ((p.tSync < tSync && p.tVw > tVw) || (p.tSync > tSync && p.tVw < tVw))
            return SyncCheck::Refused;
        if (tSync < p.tSync) {
            // The view may not run faster than the synchronised time towards this point ...
            if (p.tVw - tVw > p.tSync - tSync)
                return SyncCheck::Refused;
            // ... nor from the point before it.
            if (i > 0) {
                const TLSyncPt& q = syncPts_[i - 1];
                if (tVw - q.tVw > tSync - q.tSync)
                    return SyncCheck::Refused;
            }
        }
    }
    // A marker holds its time as a Single: a point that differs only beyond that precision would
    // share its marker's place.
    for (const TLSyncPt& p : syncPts_)
        if (roundTo(double(float(p.tSync)), 7) == tSync)
            return SyncCheck::SameTime;
    return SyncCheck::Accepted;
}

std::size_t TimeModel::syncPtInsert(double tSync, double tVw) {
    const auto at = std::find_if(syncPts_.begin(), syncPts_.end(),
                                 [tSync](const TLSyncPt& p) { return p.tSync > tSync; });
    const std::size_t pos = std::size_t(at - syncPts_.begin());
    syncPts_.insert(at, TLSyncPt{tSync, tVw});
    return pos;
}

void TimeModel::syncPtRemove(std::size_t pos) {
    if (pos < syncPts_.size())
        syncPts_.erase(syncPts_.begin() + std::ptrdiff_t(pos));
}

// ---------------------------------------------------------------- keyframes

bool TimeModel::keyframeAccepts(int32_t fraNr) const {
    return keyframeRoom() && std::find(keyframes_.begin(), keyframes_.end(), fraNr) == keyframes_.end();
}

void TimeModel::keyframeRemove(std::size_t pos) {
    if (pos < keyframes_.size())
        keyframes_.erase(keyframes_.begin() + std::ptrdiff_t(pos));
}

// ---------------------------------------------------------------- ranges

void TimeModel::rangeRemove(std::size_t pos) {
    if (pos < ranges_.size())
        ranges_.erase(ranges_.begin() + std::ptrdiff_t(pos));
}

void TimeModel::rangeResetTo(TLRange r) {
    ranges_.assign(1, r);
}

int32_t TimeModel::rangeAt(double t) const {
    for (std::size_t k = 0; k < ranges_.size(); ++k)
        if (ranges_[k].tStart <= t && t <= ranges_[k].tEnd)
            return int32_t(k);
    return -1;
}

int32_t TimeModel::rangeAfter(double t) const {
    for (std::size_t k = 0; k < ranges_.size(); ++k)
        if (t < ranges_[k].tStart)
            return int32_t(k);
    return -1;
}

std::vector<TimeModel::FrameSpan> TimeModel::frameSpans(const FrameGrid& g) const {
    std::vector<FrameSpan> spans;
    // Edges set on fields lie on the grid of the field rate, which the Singles the rates come from
    // make a hair off twice the frame rate: a field that starts a frame must not fall into the one
    // before.
    const double nudge = frameNudge(g.fps());
    int32_t prevLast = -1;
    for (const TLRange& r : ranges_) {
        // Two ranges of fields may share one frame: the later leaves it to the earlier.
        const int32_t first = std::max(g.time2fraNr(r.tStart + nudge), checkedLong(double(prevLast) + 1));
        const int32_t last = g.time2fraNr(r.tEnd + nudge);
        if (last < first)
            continue;
        const double t0 = g.fraNr2time(first);
        spans.push_back(FrameSpan{t0, g.fraNr2time(checkedLong(double(last) + 1)) - t0, first, last});
        prevLast = last;
    }
    return spans;
}

double TimeModel::walkSpans(const std::vector<FrameSpan>& spans, double ts, double origin, std::size_t& k,
                            double& s0) const {
    if (spans.empty())
        return ts + origin;
    while (k + 1 < spans.size() && !below(ts - s0, spans[k].len)) {
        s0 += spans[k].len;
        ++k;
    }
    return spans[k].t0 + (ts - s0);
}

double TimeModel::selTime2absTime(const FrameGrid& g, double ts, double origin) const {
    std::size_t k = 0;
    double s0 = 0;
    return walkSpans(frameSpans(g), ts, origin, k, s0);
}

TimeModel::Samples TimeModel::sel2fraNrs(const FrameGrid& g, double dt, double origin) const {
    Samples out;
    const std::vector<FrameSpan> spans = frameSpans(g);
    double total = 0;
    for (const FrameSpan& s : spans)
        total += s.len;
    // The step comes from the control's Single rate and differs from this view's frame period in the
    // ninth digit: each sample a thousandth of a frame late stays in the frame it aims at.
    const double nudge = frameNudge(g.fps());
    std::size_t span = 0;
    double s0 = 0, tsOld = 0;
    for (int32_t k = 0;; k = checkedLong(double(k) + 1)) {
        const double ts = double(k) * dt;
        if (k > 0) {
            // A step that does not move forwards would sample the same time for ever.
            if (!(ts > tsOld)) {
                out.stalledAt = ts;
                return out;
            }
            if (!below(ts + nudge, total))
                return out;
        }
        const double t = walkSpans(spans, ts + nudge, origin, span, s0);
        out.frames.push_back(spans.empty()
                                 ? g.time2fraNr(t)
                                 : std::clamp(g.time2fraNr(t), spans[span].first, spans[span].last));
        tsOld = ts;
    }
}

// ---------------------------------------------------------------- stop watch

bool TimeModel::clockStart(double t) {
    const bool fresh = !clock_;
    clock_ = t;
    return fresh;
}

bool TimeModel::clockStop() {
    const bool ran = bool(clock_);
    clock_.reset();
    return ran;
}
