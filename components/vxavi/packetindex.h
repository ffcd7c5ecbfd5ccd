#pragma once
// The video stream's packets in decode order (position, times, key and discard flags, as read once
// when the file is opened) and the presentation order over them: frame n is the n-th shown picture.
// Answers where decoding must start for a frame and which packet a demuxer gave after a seek.
//
// Threads: built by one thread, then only read.
#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace vxavi {

class PacketIndex {
public:
    static constexpr int64_t kNoTime = INT64_MIN; // FFmpeg's "no time"

    struct Packet {
        int64_t pos = -1;
        int64_t dts = kNoTime;
        int64_t pts = kNoTime;
        int64_t order = 0;    // presentation sort key (pts, or the decoded order when the file has none)
        int64_t duration = 0; // in the stream's time base; 0 when unknown
        int64_t shift = 0;    // added to the times where the clock restarted (joinDiscontinuities)
        int size = 0;
        bool key = false;
        bool discard = false; // decoded for reference only (cut by an edit list)
        bool lost = false;    // listed by the container's index but never read (damaged data)
        // The demuxer skipped bytes right before it that no packet covers (damaged data it resynced
        // past): pictures it lost there leave empty places.
        bool skippedBefore = false;
        // A key packet after which no picture refers to one before it; false for H.264's and HEVC's
        // random access pictures other than IDR (a recovery point, CRA).
        bool refreshes = true;
    };

    void clear();
    // Building: the stream's packets in decode order.
    void append(const Packet& p);
    bool hasPictures() const; // any packet with data
    // A clock that restarts (recordings joined into one transport stream, a cut in a broadcast):
    // where a decode time goes back, or forward by more than `gap`, the times from there on are
    // moved to follow on from the packet before. The file's own times stay for seeking. Before
    // orderFromTimes; true when it moved any.
    bool joinDiscontinuities(int64_t gap);
    // Orders the pictures by their presentation times, or, for MPEG-1/2/4 video (`mpegReferences`)
    // that has decode times only, by its reference pictures. False when neither gives an order: the
    // caller decodes the stream once and hands over the order the decoder gave pictures out.
    bool orderFromTimes(bool mpegReferences);
    // `rank[d]`: the place of packet d's picture in the decoder's output, kNoTime for none. A lost
    // packet keeps its place in decode order among the pictures, and those after it their numbers.
    // `keepPlaces`: every packet with data holds a picture (a damaged file whose index numbers them):
    // one that gave none is lost too, rather than showing nothing.
    void setDecodedOrder(const std::vector<int64_t>& rank, bool keepPlaces = false);
    // Builds the presentation order; false when nothing is shown. A lost packet's frame shows the
    // nearest picture (see lost()).
    bool finish();
    // After finish(): when the pictures are not evenly spaced in time (a variable frame rate), lays
    // them on a grid of constant rate, frame k being the picture shown at time k / rate from the
    // first, repeated where a picture is held longer. `tick`: seconds per time unit; `guessRate`:
    // the rate to try first (FFmpeg's r_frame_rate), then its multiples up to `maxRate`: the first at
    // which each picture has a place of its own, leaving out pictures closer than a place at
    // `maxRate` (two an encoder put one tick apart or on one time). Such a picture takes the place
    // after the one before it when that place is free, else the one before is not shown. Evenly
    // spaced pictures (within half an interval) stay one frame each, at `declaredRate` when that puts
    // each on its own time, else at the rate of their spacing (`guessRate` when it fits). Returns the
    // rate to show the frames at, or 0 for `declaredRate` (and for pictures without usable times).
    // Pictures on places of their own on the grid of `declaredRate` (else `guessRate`), most a place
    // after the one before, stay on that grid: the empty places are pictures held longer, or, in a
    // stream without an index (`gapsLost`: what its demuxer does not find is gone without a trace),
    // pictures the file lost, which the nearest picture stands in for (the earlier at equal distance)
    // and lost() names. So are the places a grid leaves between the pictures shown on either side of
    // bytes the demuxer skipped (Packet::skippedBefore), in any stream.
    double spreadOnGrid(double tick, double declaredRate, double guessRate, double maxRate,
                        bool gapsLost = false);

    // Packets, by decode index.
    int packetCount() const { return int(pkts_.size()); }
    const Packet& packet(int d) const { return pkts_[d]; }
    // The packet the demuxer gave after a seek, by its position or decode time; -1 when not known.
    // Only when identifies(): otherwise packets are counted from the start.
    bool identifies() const { return identify_ != Identify::None; }
    int find(int64_t pos, int64_t dts) const;

    // Pictures, by presentation index.
    int pictureCount() const { return int(presToDec_.size()); }
    int decodeIndex(int pres) const { return presToDec_[pres]; }
    int presentation(int d) const { return decToPres_[d]; } // -1: shows nothing
    // Frames: one a picture, or the places of the grid. The picture (presentation index) frame `n`
    // shows: an empty packet repeats the picture before it, a grid place the picture of its time.
    int frameCount() const { return int(alias_.size()); }
    // Whether frame n is the n-th packet's picture for every n: no reordering, edit list, empty or
    // dropped packet, nor a grid. With `emptyRepeats`, an empty packet may repeat the picture before.
    bool framesArePackets(bool emptyRepeats = false) const;
    int shows(int n) const { return alias_[n]; }
    // Whether frame n stands in for a picture the file lost (a lost packet, or a place spreadOnGrid
    // left empty): it shows the nearest frame that is not lost, the earlier at equal distance.
    bool lost(int n) const { return std::binary_search(lost_.begin(), lost_.end(), n); }

    // Where decoding starts for packet d: the last key packet at or before it that is not shown after
    // it (leading pictures of an open group cannot be reached from their own key packet).
    int keyFor(int d) const;
    // The key packet before key packet `key`; -1 at the first.
    int previousKey(int key) const;
    // Whether pictures of the group of key packet `key` may refer to the group before: the key does not
    // refresh, or pictures decoded after it, before the next key, are shown before it.
    bool opensGroup(int key) const;

private:
    bool orderMpegReferences();
    double layOnGrid(double tick, double declaredRate, double guessRate, double maxRate, bool gapsLost);
    void loseSkipped(double tick, double rate);
    bool lostPicture(int pres) const { return pkts_[presToDec_[pres]].lost; }
    void standIn();
    static int64_t joinedDts(const Packet& p) { return p.dts == kNoTime ? kNoTime : p.dts + p.shift; }
    bool timesDuplicate() const;

    enum class Identify { ByPos, ByDts, None };
    std::vector<Packet> pkts_;   // decode order
    std::vector<int> presToDec_; // presentation index -> decode index
    std::vector<int> decToPres_; // decode index -> presentation index, -1 for packets that show nothing
    std::vector<int> alias_;     // frame -> the presentation index whose picture it shows
    std::vector<int> lost_;      // frames of lost pictures, ascending
    bool timed_ = false;         // `order` holds presentation times
    std::vector<int> keys_;      // decode indices of key packets, ascending
    Identify identify_ = Identify::None;
    std::unordered_map<int64_t, int> byPos_, byDts_;
};

} // namespace vxavi
