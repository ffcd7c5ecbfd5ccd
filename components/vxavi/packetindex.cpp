#include "components/vxavi/packetindex.h"

#include <algorithm>
#include <cmath>

namespace vxavi {

void PacketIndex::clear() {
    *this = PacketIndex();
}

void PacketIndex::append(const Packet& p) {
    pkts_.push_back(p);
    pkts_.back().order = p.pts;
}

bool PacketIndex::hasPictures() const {
    return std::any_of(pkts_.begin(), pkts_.end(), [](const Packet& p) { return p.size > 0; });
}

bool PacketIndex::joinDiscontinuities(int64_t gap) {
    int64_t shift = 0, prev = kNoTime, step = 1;
    bool moved = false;
    for (Packet& p : pkts_) {
        if (p.dts != kNoTime) {
            int64_t t = p.dts + shift;
            if (prev != kNoTime && (t < prev || t - prev > gap)) {
                shift += prev + step - t;
                t = prev + step;
                moved = true;
            } else if (prev != kNoTime && t > prev) {
                step = t - prev;
            }
            if (p.duration > 0)
                step = p.duration;
            prev = t;
        }
        p.shift = shift;
        p.order = p.pts == kNoTime ? kNoTime : p.pts + shift;
    }
    return moved;
}

bool PacketIndex::timesDuplicate() const {
    std::vector<int64_t> seen;
    for (const Packet& p : pkts_)
        if (!p.discard && p.size > 0)
            seen.push_back(p.order);
    std::sort(seen.begin(), seen.end());
    return std::adjacent_find(seen.begin(), seen.end()) != seen.end();
}

bool PacketIndex::orderFromTimes(bool mpegReferences) {
    keys_.clear();
    for (int i = 0; i < int(pkts_.size()); ++i)
        if (pkts_[i].key && pkts_[i].size > 0 && !pkts_[i].lost)
            keys_.push_back(i);
    if (keys_.empty() || keys_.front() != 0)
        keys_.insert(keys_.begin(), 0); // the stream's start is always a place to decode from

    // Recognising packets after a seek: by byte position when every packet has its own.
    bool posUnique = true, dtsUnique = true;
    byPos_.clear();
    byDts_.clear();
    for (int i = 0; i < int(pkts_.size()); ++i) {
        if (pkts_[i].lost)
            continue; // never read: its place in the index may be another packet's in the file
        if (pkts_[i].pos < 0 || !byPos_.emplace(pkts_[i].pos, i).second)
            posUnique = false;
        if (pkts_[i].dts == kNoTime || !byDts_.emplace(pkts_[i].dts, i).second)
            dtsUnique = false;
    }
    identify_ = posUnique ? Identify::ByPos : dtsUnique ? Identify::ByDts : Identify::None;
    if (identify_ != Identify::ByPos)
        byPos_.clear();
    if (identify_ != Identify::ByDts)
        byDts_.clear();

    // Missing or duplicate presentation times leave the order open.
    const bool missing = std::any_of(pkts_.begin(), pkts_.end(), [](const Packet& p) {
        return p.pts == kNoTime && !p.discard && p.size > 0;
    });
    timed_ = (!missing && !timesDuplicate()) || (mpegReferences && orderMpegReferences());
    return timed_;
}

// MPEG-1, -2 and -4 video in a container that keeps only decode times (AVI), or times some pictures
// only (a program stream): the demuxer gives the times of B-pictures, which are shown as they are
// decoded, but not those of all reference pictures, each of which is shown at the decode time of the
// next reference (or after the last picture); a reference whose time is given is shown after it is
// decoded. Saves decoding the whole file; false when the packets do not fit that pattern.
bool PacketIndex::orderMpegReferences() {
    std::vector<int> shownPkts;
    int64_t lastDts = INT64_MIN;
    for (int i = 0; i < int(pkts_.size()); ++i) {
        if (pkts_[i].discard || pkts_[i].size == 0)
            continue;
        const int64_t dts = joinedDts(pkts_[i]);
        if (dts == kNoTime || dts <= lastDts)
            return false;
        lastDts = dts;
        shownPkts.push_back(i);
    }
    if (shownPkts.empty())
        return false;
    // The last reference is shown a frame after the last decode time: its duration, else the step before.
    int64_t step = pkts_[shownPkts.back()].duration;
    if (step <= 0)
        step = shownPkts.size() > 1 ? lastDts - joinedDts(pkts_[shownPkts[shownPkts.size() - 2]]) : 1;
    std::vector<int64_t> order(pkts_.size(), kNoTime);
    int64_t nextRef = lastDts + step;
    for (auto it = shownPkts.rbegin(); it != shownPkts.rend(); ++it) {
        const Packet& p = pkts_[*it];
        if (p.pts != kNoTime) {
            order[*it] = p.pts + p.shift;
            if (order[*it] != joinedDts(p))
                nextRef = joinedDts(p);
        } else {
            order[*it] = nextRef;
            nextRef = joinedDts(p);
        }
    }
    std::vector<int64_t> seen;
    for (int i : shownPkts)
        seen.push_back(order[i]);
    std::sort(seen.begin(), seen.end());
    if (std::adjacent_find(seen.begin(), seen.end()) != seen.end())
        return false;
    for (int i : shownPkts)
        pkts_[i].order = order[i];
    return true;
}

void PacketIndex::setDecodedOrder(const std::vector<int64_t>& rank, bool keepPlaces) {
    timed_ = false;
    // Packets that gave no picture show nothing; empty ones keep their place after their neighbour.
    int64_t last = -1;
    std::vector<int> shown, lost;
    for (int i = 0; i < int(pkts_.size()); ++i) {
        Packet& p = pkts_[i];
        p.order = i < int(rank.size()) ? rank[i] : kNoTime;
        if (keepPlaces && p.size > 0 && !p.discard && p.order == kNoTime && !p.lost) {
            p.lost = true;
            if (i > 0)
                keys_.erase(std::remove(keys_.begin(), keys_.end(), i), keys_.end());
        }
        if (p.lost) {
            lost.push_back(i);
            continue;
        }
        if (p.size == 0 && !p.discard)
            p.order = last; // right after the picture it repeats
        else if (p.order == kNoTime)
            p.discard = true;
        else
            last = p.order;
        if (!p.discard)
            shown.push_back(i);
    }
    if (lost.empty())
        return;
    // A lost packet keeps its place in decode order among the shown ones, so the pictures after it keep
    // their numbers (exactly without reordering, else within its reach).
    std::stable_sort(shown.begin(), shown.end(),
                     [this](int a, int b) { return pkts_[a].order < pkts_[b].order; });
    std::vector<int> all;
    all.reserve(shown.size() + lost.size());
    size_t s = 0;
    int before = 0; // shown or lost packets before the lost one in decode order
    for (int i = 0, l = 0; i < int(pkts_.size()) && l < int(lost.size()); ++i) {
        if (i == lost[size_t(l)]) {
            for (; int(all.size()) < before && s < shown.size(); ++s)
                all.push_back(shown[s]);
            all.push_back(i);
            ++l;
        }
        before += !pkts_[i].discard;
    }
    all.insert(all.end(), shown.begin() + std::ptrdiff_t(s), shown.end());
    for (int k = 0; k < int(all.size()); ++k)
        pkts_[all[size_t(k)]].order = k;
}

bool PacketIndex::finish() {
    // Presentation order: the shown packets sorted by their time; empty packets repeat the picture
    // before them (a dropped frame in an AVI file).
    std::vector<int> shown;
    for (int i = 0; i < int(pkts_.size()); ++i)
        if (!pkts_[i].discard && (pkts_[i].size > 0 || pkts_[i].order != kNoTime))
            shown.push_back(i);
    std::stable_sort(shown.begin(), shown.end(),
                     [this](int a, int b) { return pkts_[a].order < pkts_[b].order; });
    presToDec_ = shown;
    decToPres_.assign(pkts_.size(), -1);
    alias_.resize(shown.size());
    int lastReal = -1;
    for (int p = 0; p < int(shown.size()); ++p) {
        decToPres_[shown[p]] = p;
        const Packet& k = pkts_[shown[p]];
        if (k.size > 0 && !k.lost)
            lastReal = p;
        alias_[p] = k.size > 0 ? p : lastReal; // a lost picture stands for itself until standIn()
    }
    // Leading empty packets show the first real picture.
    int firstReal = -1;
    for (int p = 0; p < int(alias_.size()); ++p)
        if (alias_[p] == p && !pkts_[shown[p]].lost) {
            firstReal = p;
            break;
        }
    for (int p = 0; p < int(alias_.size()) && alias_[p] < 0; ++p)
        alias_[p] = firstReal;
    lost_.clear();
    standIn();
    return !presToDec_.empty() && firstReal >= 0;
}

// Frames of lost pictures, and the places lost_ already names, show the nearest frame that is not
// lost, the earlier at equal distance.
void PacketIndex::standIn() {
    const int frames = frameCount();
    std::vector<char> gone(static_cast<size_t>(frames), 0);
    for (int k : lost_)
        gone[k] = 1;
    for (int k = 0; k < frames; ++k)
        if (alias_[k] >= 0 && lostPicture(alias_[k]))
            gone[k] = 1;
    lost_.clear();
    std::vector<int> before(static_cast<size_t>(frames));
    for (int k = 0, last = -1; k < frames; ++k) {
        last = gone[k] ? last : k;
        before[k] = last;
    }
    for (int k = frames - 1, next = -1; k >= 0; --k) {
        if (!gone[k]) {
            next = k;
            continue;
        }
        const int b = before[k];
        const int from = b >= 0 && (next < 0 || k - b <= next - k) ? b : next;
        alias_[k] = from >= 0 ? alias_[from] : -1;
    }
    for (int k = 0; k < frames; ++k)
        if (gone[k])
            lost_.push_back(k);
}

double PacketIndex::spreadOnGrid(double tick, double declaredRate, double guessRate, double maxRate,
                                 bool gapsLost) {
    // Laid out by picture again: each lost picture stands for itself, and stand-ins are chosen on the grid.
    if (frameCount() == pictureCount())
        for (int p = 0; p < pictureCount(); ++p)
            if (lostPicture(p))
                alias_[p] = p;
    lost_.clear();
    const double rate = layOnGrid(tick, declaredRate, guessRate, maxRate, gapsLost);
    loseSkipped(tick, rate > 0 ? rate : declaredRate);
    standIn();
    return rate;
}

// Where the demuxer skipped damaged bytes, the places a grid holds a picture between the pictures shown
// on either side are the pictures lost there (held places elsewhere stay held: a variable rate).
void PacketIndex::loseSkipped(double tick, double rate) {
    const int frames = frameCount();
    if (!timed_ || frames == pictureCount() || !(tick > 0) || !(rate > 0))
        return;
    auto shown = [](const Packet& k) { return !k.discard && k.size > 0 && !k.lost && k.order != kNoTime; };
    // The earliest time shown from each packet on, in decode order.
    std::vector<int64_t> after(size_t(packetCount()) + 1, kNoTime);
    for (int d = packetCount() - 1; d >= 0; --d)
        after[d] = !shown(pkts_[d])          ? after[d + 1]
                   : after[d + 1] == kNoTime ? pkts_[d].order
                                             : std::min(after[d + 1], pkts_[d].order);
    std::vector<std::pair<int64_t, int64_t>> spans; // times strictly between which pictures were lost
    int64_t before = kNoTime;                       // the latest time shown so far, in decode order
    for (int d = 0; d < packetCount(); ++d) {
        const Packet& k = pkts_[d];
        if (k.skippedBefore && before != kNoTime && after[d] != kNoTime)
            spans.emplace_back(std::min(before, after[d]), std::max(before, after[d]));
        if (shown(k))
            before = before == kNoTime ? k.order : std::max(before, k.order);
    }
    if (spans.empty())
        return;
    const int64_t t0 = pkts_[presToDec_[0]].order;
    for (int k = 1; k < frames; ++k) {
        if (alias_[k] != alias_[k - 1])
            continue; // a picture's own place
        const double t = double(t0) + double(k) / (rate * tick);
        for (const auto& [lo, hi] : spans)
            if (t > double(lo) && t < double(hi)) {
                lost_.push_back(k);
                break;
            }
    }
}

double PacketIndex::layOnGrid(double tick, double declaredRate, double guessRate, double maxRate,
                              bool gapsLost) {
    const int n = pictureCount();
    if (n < 2 || !(tick > 0) || !(maxRate > 0))
        return 0;
    // The pictures' times. Ordered by decoding, the presentation times sorted are still theirs (two
    // on one time are why the times could not order them); without presentation times the decode
    // times of the shown packets tell their spacing, though not which picture is shown when.
    std::vector<int64_t> t;
    t.reserve(static_cast<size_t>(n));
    bool byDts = false;
    if (timed_) {
        for (int p = 0; p < n; ++p)
            t.push_back(pkts_[presToDec_[p]].order);
    } else {
        for (int p = 0; p < n; ++p) {
            const Packet& k = pkts_[presToDec_[p]];
            t.push_back(k.pts == kNoTime ? kNoTime : k.pts + k.shift);
        }
        byDts = std::find(t.begin(), t.end(), kNoTime) != t.end();
        if (byDts) {
            t.clear();
            for (const Packet& k : pkts_)
                if (!k.discard && (k.size > 0 || k.order != kNoTime) && int(t.size()) < n)
                    t.push_back(joinedDts(k));
            if (int(t.size()) != n)
                return 0;
        } else {
            std::sort(t.begin(), t.end());
        }
    }
    for (int p = 0; p < n; ++p)
        if (t[p] == kNoTime || (p > 0 && (t[p] < t[p - 1] || (byDts && t[p] == t[p - 1]))))
            return 0;
    if (t[n - 1] == t[0])
        return 0;
    // Evenly spaced: every picture within half an interval of its place on the file's own mean grid.
    const double mean = double(t[n - 1] - t[0]) / (n - 1);
    bool even = true;
    for (int p = 1; p < n && even; ++p)
        even = std::abs(double(t[p] - t[0]) - p * mean) < 0.5 * mean;
    if (!even && byDts)
        return 0;
    if (even) {
        // One picture a frame, at a rate that shows each at its own time.
        auto oneToOne = [&](double r) {
            for (int p = 1; p < n; ++p)
                if (std::llround(double(t[p] - t[0]) * tick * r) != p)
                    return false;
            return true;
        };
        if (declaredRate > 0 && oneToOne(declaredRate))
            return 0;
        if (guessRate > 0 && oneToOne(guessRate))
            return guessRate;
    }
    // The stream's own grid with empty places: each picture within a tenth of a place of a place of
    // its own, most a place after the one before (a rate that is a multiple of the pictures' own would
    // leave most places empty). Decode times do not tell which picture an empty place follows.
    auto withGaps = [&](double r) {
        std::vector<int64_t> at(static_cast<size_t>(n));
        int ones = 0;
        for (int p = 0; p < n; ++p) {
            const double x = double(t[p] - t[0]) * tick * r;
            at[p] = std::llround(x);
            if (std::abs(x - double(at[p])) > 0.1 || (p > 0 && at[p] <= at[p - 1]))
                return false;
            ones += p > 0 && at[p] == at[p - 1] + 1;
        }
        const int64_t places = at[n - 1] + 1;
        if (2 * ones <= n - 1 || places > (int64_t(1) << 26))
            return false;
        std::vector<int> grid(static_cast<size_t>(places));
        for (int p = 0; p + 1 < n; ++p)
            for (int64_t k = at[p]; k < at[p + 1]; ++k) {
                grid[k] = alias_[p];
                if (gapsLost && k > at[p])
                    lost_.push_back(int(k)); // standIn() chooses the picture
            }
        grid[places - 1] = alias_[n - 1];
        alias_ = std::move(grid);
        return true;
    };
    if (!byDts && (even || gapsLost))
        for (const double r : {declaredRate, guessRate})
            if (r > 0 && withGaps(r))
                return r == declaredRate ? 0 : r;
    if (even)
        return (n - 1) / (double(t[n - 1] - t[0]) * tick);

    // Grid place of each picture at rate r. Pictures closer than a place at the cap (an encoder's
    // rounding put them one tick apart or on one time) do not choose the rate; they are placed below.
    std::vector<int64_t> slot(static_cast<size_t>(n));
    auto place = [&](double r) {
        bool kept = true;
        for (int p = 0; p < n; ++p) {
            slot[p] = std::llround(double(t[p] - t[0]) * tick * r);
            const bool fine = p > 0 && double(t[p] - t[p - 1]) * tick * maxRate < 1;
            kept = kept && (p == 0 || fine || slot[p] > slot[p - 1]);
        }
        return kept;
    };
    double rate = 0;
    if (guessRate > 0)
        for (int m = 1; m * guessRate <= maxRate && rate == 0; ++m)
            if (place(m * guessRate))
                rate = m * guessRate;
    if (rate == 0) {
        // Timestamps finer than any sensible rate: the cap.
        rate = maxRate;
        place(rate);
    }
    // The last picture is held for its own duration, else for the last interval before it.
    const Packet& last = pkts_[presToDec_[n - 1]];
    int64_t held = last.duration;
    for (int p = n - 1; held <= 0 && p > 0; --p)
        held = t[p] - t[p - 1];
    const int64_t places =
        std::max<int64_t>(slot[n - 1] + 1, std::llround(double(t[n - 1] + held - t[0]) * tick * rate));
    if (places > (int64_t(1) << 26))
        return 0; // beyond any real video: keep the pictures as they are

    // A picture on the place of the one before takes the next place when no picture has that place
    // for its own and the grid goes on; else it keeps the place and the one before is not shown (it
    // lasts less than a place: no player shows it either).
    std::vector<int64_t> at(static_cast<size_t>(n), -1);
    int64_t used = -1; // the place of the last picture placed, `prev`
    int prev = -1;
    int ahead = 0; // the first picture after p whose own place is not before `used + 1`
    for (int p = 0; p < n; ++p) {
        int64_t k = slot[p];
        if (k <= used) {
            k = used + 1;
            ahead = std::max(ahead, p + 1);
            while (ahead < n && slot[ahead] < k)
                ++ahead;
            if (k >= places || (ahead < n && slot[ahead] == k)) {
                k = used;
                at[prev] = -1;
            }
        }
        at[p] = used = k;
        prev = p;
    }
    // Each shown picture is held until the next.
    std::vector<int> grid(static_cast<size_t>(places));
    for (int p = n - 1, until = int(places); p >= 0; --p)
        if (at[p] >= 0) {
            std::fill(grid.begin() + at[p], grid.begin() + until, alias_[p]);
            until = int(at[p]);
        }
    alias_ = std::move(grid);
    return rate;
}

bool PacketIndex::framesArePackets(bool emptyRepeats) const {
    if (alias_.size() != pkts_.size() || presToDec_.size() != pkts_.size())
        return false;
    for (int n = 0; n < int(pkts_.size()); ++n) {
        const bool repeats = emptyRepeats && n > 0 && pkts_[n].size == 0 && alias_[n] == alias_[n - 1];
        if ((alias_[n] != n && !repeats) || presToDec_[n] != n || pkts_[n].discard ||
            (pkts_[n].size <= 0 && !repeats) || pkts_[n].lost)
            return false;
    }
    return true;
}

int PacketIndex::find(int64_t pos, int64_t dts) const {
    if (identify_ == Identify::ByPos) {
        auto f = byPos_.find(pos);
        return f == byPos_.end() ? -1 : f->second;
    }
    if (identify_ == Identify::ByDts) {
        auto f = byDts_.find(dts);
        return f == byDts_.end() ? -1 : f->second;
    }
    return -1;
}

int PacketIndex::keyFor(int d) const {
    auto it = std::upper_bound(keys_.begin(), keys_.end(), d);
    while (it != keys_.begin()) {
        --it;
        // A key frame shown after the target cannot lead to it (leading pictures of an open group).
        if (*it == 0 || pkts_[*it].order <= pkts_[d].order)
            return *it;
    }
    return 0;
}

bool PacketIndex::opensGroup(int key) const {
    if (!pkts_[key].refreshes)
        return true;
    const auto next = std::upper_bound(keys_.begin(), keys_.end(), key);
    const int end = next == keys_.end() ? packetCount() : *next;
    for (int d = key + 1; d < end; ++d)
        if (!pkts_[d].discard && pkts_[d].order < pkts_[key].order)
            return true;
    return false;
}

int PacketIndex::previousKey(int key) const {
    auto it = std::lower_bound(keys_.begin(), keys_.end(), key);
    return it == keys_.begin() ? -1 : *std::prev(it);
}

} // namespace vxavi
