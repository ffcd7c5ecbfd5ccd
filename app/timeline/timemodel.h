#pragma once
// The time model of one view's timeline: the synchronisation points and the mapping between the
// synchronised time of all views and the view's own time, the frame grid, the play ranges, the
// keyframes and the stop watch. Plain C++ without controls: CTL keeps the axis, shows the model on its
// timeline control and reports its faults. Lists are 0-based; an item's position is its id minus its
// band's start. Not thread-safe: the owner's thread only (the UI thread for CTL).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

// A play range in synchronised seconds, tStart <= tEnd.
struct TLRange {
    double tStart = 0;
    double tEnd = 0;
};

// The view time tVw is shown at synchronised time tSync.
struct TLSyncPt {
    double tSync = 0;
    double tVw = 0;
};

// What the model cannot compute past.
enum class TimeFault { DivisionByZero, Overflow };

class TimeModelError : public std::runtime_error {
public:
    explicit TimeModelError(TimeFault f);
    TimeFault fault;
};

// How the model fails. The default throws TimeModelError and reports nothing; CTL raises its
// run-time errors and shows its error boxes instead.
class TimeModelFaults {
public:
    virtual ~TimeModelFaults() = default;
    // Never returns.
    [[noreturn]] virtual void fail(TimeFault f) const;
    // A frame number beyond the 32-bit range: the number to take instead (or fails).
    virtual int32_t fixOverflow(double x) const;
    // The mapping met a point out of order at t (scanning the synchronised times when fromSync); it
    // then answers t itself.
    virtual void orderError(bool fromSync, double t) const;
};

// The conversions between synchronised time and frames the range algorithms sample with. CTL hands
// its own, whose every step reports its faults; TimeModel::Grid computes them plainly.
class FrameGrid {
public:
    virtual ~FrameGrid() = default;
    virtual double fps() const = 0;
    virtual double fraNr2time(int32_t fraNr) const = 0;
    virtual int32_t time2fraNr(double t) const = 0;
};

class TimeModel {
public:
    // No band holds more items than this.
    static constexpr int32_t kMaxItems = 1000000;

    // `faults` must outlive the model; nullptr takes the throwing default.
    explicit TimeModel(const TimeModelFaults* faults = nullptr);

    // ---- arithmetic
    // a / b, failing on b = 0 (0 / 0 is an overflow) rather than giving an infinity.
    double divide(double a, double b) const;
    // The integer part ignoring noise below the tenth decimal, so that 1.16 x 25 is frame 29.
    int32_t fix(double x) const;
    // A time snapped down to the grid of `fps` frames per second counted from synchronised time 0.
    double snapDown(double t, double fps) const;
    // Synchronised to view time and back: piecewise linear through the points, through the origin
    // before the first, slope 1 after the last; the identity without points.
    double sync2vw(double t) const;
    double vw2sync(double t) const;

    // The frame grid of a view of `fps` frames per second under the current points.
    class Grid final : public FrameGrid {
    public:
        Grid(const TimeModel& m, double fps) : m_(m), fps_(fps) {}
        double fps() const override { return fps_; }
        double fraNr2time(int32_t fraNr) const override;
        int32_t time2fraNr(double t) const override;

    private:
        const TimeModel& m_;
        double fps_;
    };

    // ---- synchronisation points, ascending in tSync, no two equal
    const std::vector<TLSyncPt>& syncPts() const { return syncPts_; }
    int32_t numSyncPts() const { return int32_t(syncPts_.size()); }
    enum class SyncCheck { Accepted, Refused, SameTime };
    // Whether the pair may join: no equal synchronised time, and the view neither runs backwards nor
    // faster than the synchronised time towards a later point or from an earlier one. SameTime: a
    // point whose marker (a Single) shows the same time.
    SyncCheck syncPtCheck(double tSync, double tVw) const;
    // Inserts the pair after every point not later than it; returns its position.
    std::size_t syncPtInsert(double tSync, double tVw);
    void syncPtRemove(std::size_t pos);
    void syncPtClear() { syncPts_.clear(); }

    // ---- keyframes: frame numbers in order of creation, none twice
    const std::vector<int32_t>& keyframes() const { return keyframes_; }
    int32_t numKeyFrames() const { return int32_t(keyframes_.size()); }
    bool keyframeRoom() const { return numKeyFrames() < kMaxItems; }
    bool keyframeAccepts(int32_t fraNr) const;
    void keyframeAdd(int32_t fraNr) { keyframes_.push_back(fraNr); }
    void keyframeSet(std::size_t pos, int32_t fraNr) { keyframes_.at(pos) = fraNr; }
    void keyframeRemove(std::size_t pos);
    void keyframeClear() { keyframes_.clear(); }

    // ---- play ranges, in time order without overlap
    const std::vector<TLRange>& ranges() const { return ranges_; }
    int32_t numRanges() const { return int32_t(ranges_.size()); }
    void rangeAppend(TLRange r) { ranges_.push_back(r); }
    void rangeSet(std::size_t pos, TLRange r) { ranges_.at(pos) = r; }
    void rangeRemove(std::size_t pos);
    // One range in place of all.
    void rangeResetTo(TLRange r);
    void rangeClear() { ranges_.clear(); }
    // Position of the first range holding t (both ends included), or -1.
    int32_t rangeAt(double t) const;
    // Position of the first range starting after t, or -1.
    int32_t rangeAfter(double t) const;

    // A range by the frames it holds: from the time of its first frame, for as long as its frames
    // last. Selected time runs through these one after the other.
    struct FrameSpan {
        double t0 = 0;
        double len = 0;
        int32_t first = 0, last = 0;
    };
    // A thousandth of a frame: what sampling and the range edges allow for the rates' rounding.
    static double frameNudge(double fps) { return fps > 0 ? 1e-3 / fps : 0; }
    std::vector<FrameSpan> frameSpans(const FrameGrid& g) const;
    // The absolute time of selected time ts (time counted inside the ranges only); `origin` when
    // there is no range of frames.
    double selTime2absTime(const FrameGrid& g, double ts, double origin) const;
    struct Samples {
        std::vector<int32_t> frames;
        // The selected time at which a step stopped moving forwards (dt 0 or too small), if any.
        std::optional<double> stalledAt;
    };
    // Every frame of the ranges once, sampled every dt seconds of selected time from the first
    // range's start; `origin` as for selTime2absTime.
    Samples sel2fraNrs(const FrameGrid& g, double dt, double origin) const;

    // ---- stop watch
    int32_t numClocks() const { return clock_ ? 1 : 0; }
    double clockTime0() const { return clock_.value_or(0); }
    // Starts the stop watch at t (again: moves it); true when it did not run.
    bool clockStart(double t);
    // Stops it; false when it did not run.
    bool clockStop();
    // The reading at time t (negative before the start).
    double clockReading(double t) const { return t - clockTime0(); }

private:
    double mapThrough(double t, bool fromSync) const;
    // The absolute time of selected time ts, walking on from span k that starts at selected time s0.
    double walkSpans(const std::vector<FrameSpan>& spans, double ts, double origin, std::size_t& k,
                     double& s0) const;
    int32_t checkedLong(double x) const;

    const TimeModelFaults* faults_;
    std::vector<TLSyncPt> syncPts_;
    std::vector<int32_t> keyframes_;
    std::vector<TLRange> ranges_;
    std::optional<double> clock_;
};
