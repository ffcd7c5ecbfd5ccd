#include "components/vxavi/videoreader.h"

#include "components/ffmpeg/ffwrap.h"
#include "components/pixelmemory/pixelmemory.h"
#include "components/vxavi/framecache.h"
#include "components/vxavi/frameconverter.h"
#include "components/vxavi/packetindex.h"
#include "components/vxavi/rawenum_p.h"
#include "components/vxavi/unpack_p.h"
#include "components/vxavi/videomodes.h"

#include <QFileInfo>
#include <QImageReader>
#include <QTransform>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace vxavi {

void detail::unpack(AVBSFContext* filter, AVPacket* pkt) {
    if (!pkt->data || pkt->size <= 0)
        return;
    if (av_bsf_send_packet(filter, pkt) < 0) {
        av_packet_unref(pkt);
        return;
    }
    // One packet in gives one out with this filter, but the filter may give more: all are taken, so
    // that it never holds one back and refuses the next packet. The first is this packet's.
    ff::PacketPtr more = ff::makePacket();
    for (AVPacket* out = pkt; av_bsf_receive_packet(filter, out) == 0; out = more.get())
        if (out != pkt)
            av_packet_unref(out);
}

namespace {

using detail::rawEnum;

static_assert(PacketIndex::kNoTime == AV_NOPTS_VALUE);

// The next picture out of the decoder: 0, AVERROR(EAGAIN) when it needs more data, AVERROR_EOF when
// it is drained, AVERROR(ENOMEM). The error of a damaged packet is passed over: with frame threads it
// comes out late, and good pictures decoded before it may still be behind it.
int receivePicture(AVCodecContext* dec, AVFrame* frame) {
    constexpr int kMaxErrors = 64; // in a row: a decoder that only fails
    for (int errors = 0;; ++errors) {
        const int err = avcodec_receive_frame(dec, frame);
        if (err == 0 || err == AVERROR(EAGAIN) || err == AVERROR_EOF || err == AVERROR(ENOMEM) ||
            errors >= kMaxErrors)
            return err;
    }
}

// The clockwise turn after an optional mirroring that a display matrix describes, when it maps the
// frame's axes onto the picture's axes; nothing for other matrices (a skew, an odd angle). The matrix
// maps a frame point (x, y), y downwards, to (a x + c y, b x + d y): FFmpeg's own command line turns
// the picture the same way.
void orientation(const int32_t m[9], bool* mirror, int* turn) {
    auto sign = [](int32_t v) { return v > 0 ? 1 : v < 0 ? -1 : 0; };
    int a = sign(m[0]), b = sign(m[1]), c = sign(m[3]), d = sign(m[4]);
    const bool axes = (a && d && !b && !c) || (b && c && !a && !d);
    if (!axes)
        return;
    *mirror = a * d - b * c < 0;
    if (*mirror) { // the turn after the mirror: the matrix applied to (-x, y)
        a = -a;
        b = -b;
    }
    *turn = a == 1 ? 0 : a == -1 ? 180 : b == 1 ? 90 : 270;
}

// Whether an MPEG-4 Part 2 packet's first picture (VOP) is coded on its own: the key flag of a packed
// stream's placeholder may name the B-picture that unpacking puts there.
bool firstVopIntra(const AVPacket* pkt) {
    for (int i = 0; i + 4 < pkt->size; ++i)
        if (pkt->data[i] == 0 && pkt->data[i + 1] == 0 && pkt->data[i + 2] == 1 && pkt->data[i + 3] == 0xb6)
            return (pkt->data[i + 4] >> 6) == 0;
    return false;
}

// Whether an H.264 or HEVC packet holds an IDR picture (or HEVC's BLA), after which no picture refers
// to one before it, unlike a recovery point or a CRA picture. `lengthSize`: bytes of each NAL unit's
// length (MP4, Matroska); 0 where start codes part them.
bool refreshes(const AVPacket* pkt, int codec, int lengthSize) {
    auto idr = [codec](uint8_t header) {
        const int hevc = (header >> 1) & 0x3f;
        return codec == AV_CODEC_ID_H264 ? (header & 0x1f) == 5 : hevc >= 16 && hevc <= 20;
    };
    const uint8_t* p = pkt->data;
    const int n = pkt->size;
    if (lengthSize > 0) {
        for (int at = 0; at + lengthSize < n;) {
            uint32_t length = 0;
            for (int i = 0; i < lengthSize; ++i)
                length = length << 8 | p[at + i];
            at += lengthSize;
            if (length == 0 || length > uint32_t(n - at))
                return false;
            if (idr(p[at]))
                return true;
            at += int(length);
        }
        return false;
    }
    for (int i = 0; i + 3 < n; ++i)
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && idr(p[i + 3]))
            return true;
    return false;
}

// FFmpeg 6.1 moved these: a stream's side data into its parameters, a frame's field flags into its flags.
const uint8_t* displayMatrix(const AVStream* st, size_t* size) {
#if LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(60, 31, 100)
    const AVPacketSideData* sd = av_packet_side_data_get(
        st->codecpar->coded_side_data, st->codecpar->nb_coded_side_data, AV_PKT_DATA_DISPLAYMATRIX);
    *size = sd ? sd->size : 0;
    return sd ? sd->data : nullptr;
#else
    return av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, size);
#endif
}

bool interlacedFrame(const AVFrame* f) {
#ifdef AV_FRAME_FLAG_INTERLACED
    return f->flags & AV_FRAME_FLAG_INTERLACED;
#else
    return f->interlaced_frame;
#endif
}

bool topFieldFirst(const AVFrame* f) {
#ifdef AV_FRAME_FLAG_TOP_FIELD_FIRST
    return f->flags & AV_FRAME_FLAG_TOP_FIELD_FIRST;
#else
    return f->top_field_first;
#endif
}

// An AVI file's index places each chunk of the stream: a packet's frame comes from it, not from the
// count of chunks read (after damaged data the demuxer numbers the chunks it finds on from the last one
// before), and a chunk it lists that was never read is a picture the file lost. `placed`: each chunk's
// data position and frame, by position. Used only where every packet read with data is in it, in the
// order it gives; `wholeEnd` (packets up to the last whole one) follows the packets.
std::vector<PacketIndex::Packet> placeByIndex(std::vector<PacketIndex::Packet> got,
                                              const std::vector<std::pair<int64_t, int64_t>>& placed,
                                              int* wholeEnd) {
    if (placed.empty() || got.empty())
        return got;
    std::vector<int64_t> frame(got.size());
    std::vector<char> read(placed.size(), 0);
    bool timesGiven = true; // the demuxer times every packet (else the decoder orders the pictures)
    for (size_t i = 0; i < got.size(); ++i) {
        const auto at = std::lower_bound(placed.begin(), placed.end(), std::pair(got[i].pos, INT64_MIN));
        if (at != placed.end() && at->first == got[i].pos) {
            frame[i] = at->second;
            read[size_t(at - placed.begin())] = 1;
        } else if (got[i].size == 0 && i > 0) {
            frame[i] = frame[i - 1] + 1; // an empty chunk: the index leaves it out
        } else {
            return got;
        }
        if ((i > 0 && frame[i] <= frame[i - 1]) || got[i].dts == PacketIndex::kNoTime)
            return got;
        timesGiven = timesGiven && got[i].pts != PacketIndex::kNoTime;
    }
    std::vector<PacketIndex::Packet> lost;
    for (size_t e = 0; e < placed.size(); ++e)
        if (!read[e]) {
            PacketIndex::Packet q;
            q.pos = placed[e].first;
            q.dts = placed[e].second;
            q.pts = timesGiven ? q.dts : PacketIndex::kNoTime;
            q.size = 1;
            q.lost = true;
            lost.push_back(q);
        }
    std::sort(lost.begin(), lost.end(), [](const auto& a, const auto& b) { return a.dts < b.dts; });
    std::vector<PacketIndex::Packet> all;
    all.reserve(got.size() + lost.size());
    const int whole = *wholeEnd;
    size_t l = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        for (; l < lost.size() && lost[l].dts < frame[i]; ++l)
            all.push_back(lost[l]);
        PacketIndex::Packet q = got[i];
        const int64_t by = frame[i] - q.dts;
        q.dts += by;
        if (q.pts != PacketIndex::kNoTime)
            q.pts += by;
        all.push_back(q);
        if (int(i) + 1 == whole)
            *wholeEnd = int(all.size());
    }
    all.insert(all.end(), lost.begin() + std::ptrdiff_t(l), lost.end());
    return all;
}

int32_t resolvedMode(int32_t m, bool interlaced) {
    if ((m & VXAVIMODE_FIELDS_IF_INTERLACED) && (m & 0xff) == VXAVIMODE_NORMAL && interlaced)
        m |= VXAVIMODE_FIELDS;
    return m & ~VXAVIMODE_FIELDS_IF_INTERLACED;
}

} // namespace

// The reader composes the packet index (what is where, in which order), the decoder and its
// position, the shared decoded-frame cache, the read-ahead thread and the converter.
struct VideoReader::Impl {
    // Threads: the caller's thread (the one the reader's user calls from), the read-ahead thread
    // (`ahead`: decodes the frames after the last one asked for into the cache) and the preparing
    // thread (`prep`: converts the decoded ones into pictures), both started at the first step
    // forwards and ended by the destructor. The caller then usually finds the picture made.
    //
    // Locking. `decM` guards the decoder: the demuxer and decoder, their position, `insertCap`,
    // `stats` except its atomics, and the field order. The caller's thread takes it (through
    // CallerLock) only when it must decode or read them; the read-ahead thread holds it while it
    // decodes one frame and gives way to a waiting caller between frames. `m` guards the hand-over:
    // the read-ahead fields below, `claims`, `decoding` and `prepBusy`; it is never held while
    // waiting for `decM`, and nobody decodes or converts under it. The cache has its own lock,
    // taken inside either or alone.
    // What open and close set (the file, its mode, sizes and index), the settings and `converter`
    // belong to the caller's thread: it changes them only after quiesce() has stopped both threads
    // (aheadOn false: they start no work until the next request under `m`, which publishes them).
    // `prepConverter` is the preparing thread's own.
    std::mutex decM;
    std::mutex m;

    // ---- settings
    qint64 ownBudget = kDefaultCacheBudget;
    int threads = 0;
    double forcedRate = 0;

    // ---- the open file
    bool open = false;
    QString path;
    int32_t mode = 0;
    QString error;
    int width = 0, height = 0; // of the source frames, upright
    // The file's display matrix: the decoded frame (of `coded` size) mirrored left to right, then
    // turned clockwise by `turn` degrees, is the upright picture.
    QSize coded;
    bool mirror = false;
    int turn = 0;
    double rate = 0;         // of the source frames
    double sampleAspect = 1; // of the upright frames: width of a pixel over its height
    bool bottomFirst = false;
    bool fieldOrderKnown = false;
    bool interlaced = false;
    QImage still; // a picture only Qt reads: the whole video

    ff::InputPtr fmt;
    int stream = -1;
    ff::CodecContextPtr dec;
    // MPEG-4 Part 2 as DivX and Xvid write it puts a B-picture in the packet of the picture after it
    // and leaves an empty placeholder in the next: unpacked, every packet holds its own picture, which
    // the index and the decoder's output are keyed by. Guarded by `decM`, as the demuxer.
    ff::BsfPtr unpack;
    bool clockJoined = false; // the stream's clock restarts somewhere: seek by position
    bool intraOnly = false;   // every picture coded on its own: no decoding before one mends it
    PacketIndex index;
    FrameConverter converter;     // the caller's thread's
    FrameConverter prepConverter; // the preparing thread's

    // ---- decoder position. Guarded by `decM`.
    bool active = false;              // the decoder has been fed from startKey on and can go on
    int startKey = 0;                 // decode index it started from
    int nextDec = 0;                  // decode index of the next packet the demuxer gives
    int lastOutPres = -1;             // highest presentation index that came out since startKey
    bool draining = false;            // end of stream sent
    ff::PacketPtr pending;            // read, not yet taken by the decoder: the next run sends it first
    std::atomic<int> lastRequest{-1}; // the last frame the caller asked for: the direction of access

    // ---- decoded frames: as the decoder gave them out, in the cache all open videos share, and,
    // converted for painting, the pictures of the last few frames asked for (counted in the budget).
    FrameCache::Client cache;
    std::atomic<qint64> lastFrameBytes{0};
    // What a decode run may fill this video's share to: the budget when stepping back; going forward
    // only the last forwardFrames() (at most kForwardFrames, fewer of large frames), since every new
    // frame kept costs fresh memory (page faults) and stepping back finds them while the rest is decoded
    // again on demand.
    static constexpr int kForwardFrames = 16;
    static constexpr qint64 kForwardBytes = qint64(64) << 20;
    int forwardFrames() const {
        return int(std::clamp<qint64>(kForwardBytes / std::max<qint64>(frameBytes(), 1), aheadFrames + 2,
                                      kForwardFrames));
    }
    // The highest rate of the grid a variable-rate file is shown on (above the file's mean rate):
    // closer pictures share a place.
    static constexpr double kMaxGridRate = 240;
    qint64 insertCap = 0;
    // Stepping back through a group of pictures decodes it again from its key frame, a run that takes
    // as long as a jump there. A held step key goes on meanwhile (its auto-repeat steps 25 times a
    // second): the frames behind the one asked for are kept, and decoded again on the read-ahead
    // thread, far enough ahead of the key that the next run ends before the key gets there.
    static constexpr double kHeldKeyRate = 25;
    std::atomic<qint64> usPerFrame{0}; // one frame's share of the last run of several (seek included)
    // Steps back that come faster (a held button, a caller asking as fast as it can) are kept pace with:
    // their rate, when above the key's. Set under `m`, read anywhere.
    std::atomic<double> stepRate{0};
    std::chrono::steady_clock::time_point lastStepBack; // under `m`
    // A run that is no step back (a jump) keeps the frames a held key would pass while the first run
    // behind decodes; until the requests go on past them (jumpedTo + forwardFrames()) the cap going
    // forwards leaves them their room. Guarded by `decM`, as the run fields below.
    int keptBehind = 0;
    int jumpedTo = -1;
    std::chrono::steady_clock::time_point runStart; // of the decode run in hand
    qint64 runSent = 0;                             // the packets it fed the decoder
    // The converted pictures of the last frames asked for, and the last picture made in a mode other
    // than full frames, are kept in the cache too (counted in the budget). The memory of one that
    // leaves them is used again once nobody else holds it (pixelmemory).
    static constexpr int kShown = 3;

    Stats stats; // decodedFrames and seeks; guarded by `decM`
    std::atomic<qint64> cacheHits{0};

    // ---- read-ahead and preparing, guarded by `m`
    // Frames decoded and converted ahead of the last one asked for: up to kMaxAhead, fewer of large
    // pictures (each one kept costs fresh memory; a few absorb a late frame as well). Set on open.
    static constexpr int kMaxAhead = 12;
    static constexpr qint64 kAheadBytes = qint64(128) << 20;
    int aheadFrames = kMaxAhead;
    std::condition_variable wake; // both threads wait on it for work
    std::condition_variable done; // a frame decoded or converted, or a thread idle
    // The caller's thread wants `decM`: the read-ahead thread steps aside after the frame in hand.
    std::atomic<int> callerWaiting{0};
    std::thread ahead, prep;
    bool quit = false;
    bool aheadOn = false;     // the last request went forwards, or jumped: the threads work after it
    bool behindOn = false;    // the last request stepped back by up to aheadFrames: they work before it
    bool jumped = false;      // the last request went farther than that
    bool decodedOnly = false; // the last request wanted the decoded frame: nothing to convert ahead
    int lastAsked = -1;       // the last source frame asked for (presentation index, before aliases)
    int aheadFailed = -1;     // a frame the read-ahead could not decode: the caller's own request decides
    int aheadStuckAt = -1;    // lastAsked when the decoder could not go on without a seek
    int decoding = -1;        // the frame the read-ahead thread is decoding
    bool prepBusy = false;    // the preparing thread is converting
    std::vector<int> claims;  // frames being converted (by either thread): the other waits for it

    // ---- damage. `dead` and `damagedAt` guarded by `m`; `miss` and `readError` by `decM`.
    // Pictures the file's own data cannot give (presentation indices), as runs first -> last: the
    // decoder went past them, or the stream ended, without giving them out. A failure of the moment
    // (memory, reading) is not kept: the next request tries again.
    std::map<int, int> dead;
    // The last decode run that ended without its target: the first picture it went by without giving
    // it out and the one that came out after (-1: the stream ended), whether one came out before the
    // target since the decoder started, and whether the file's own data is why.
    struct Miss {
        int target = -1, first = -1, after = -1;
        bool gaveBefore = false, ownData = false;
    };
    Miss miss;
    int readError = 0;                      // what the demuxer last said when it gave no packet
    int damagedAt = -1;                     // the first frame asked for that could not be given
    std::atomic<bool> endUnreadable{false}; // the file ended before its index did
    int dataEnd = 0; // decode index after the last packet whole when opened (a file cut short ends in a part)

    ~Impl() {
        {
            std::lock_guard<std::mutex> lk(m);
            quit = true;
        }
        wake.notify_all();
        if (ahead.joinable())
            ahead.join();
        if (prep.joinable())
            prep.join();
    }

    // Stops both threads' work: they finish what is in hand and start nothing until the next
    // request. Caller's thread.
    void quiesce() {
        std::unique_lock<std::mutex> lk(m);
        aheadOn = behindOn = false;
        done.wait(lk, [&] { return decoding < 0 && !prepBusy; });
    }

    void reset() {
        open = false;
        path.clear();
        mode = 0;
        width = height = 0;
        coded = QSize();
        mirror = false;
        turn = 0;
        rate = 0;
        sampleAspect = 1;
        bottomFirst = false;
        fieldOrderKnown = false;
        interlaced = false;
        still = QImage();
        pending.reset();
        unpack.reset();
        clockJoined = false;
        intraOnly = false;
        dec.reset();
        fmt.reset();
        converter.reset();
        prepConverter.reset();
        stream = -1;
        index.clear();
        active = false;
        draining = false;
        lastRequest = -1;
        usPerFrame = 0;
        keptBehind = 0;
        jumpedTo = -1;
        {
            std::lock_guard<std::mutex> lk(m);
            aheadOn = behindOn = jumped = false;
            stepRate = 0;
            lastAsked = -1;
            aheadFailed = -1;
            aheadStuckAt = -1;
            dead.clear();
            damagedAt = -1;
        }
        endUnreadable = false;
        dataEnd = 0;
        clearCache();
    }

    void clearCache() {
        cache.clear();
        lastFrameBytes = 0;
    }

    // This video's budget: its own cap within the one all videos share.
    qint64 budget() const { return std::min(ownBudget, cache.cache().budget()); }

    int32_t fail(int32_t code, const QString& why) {
        reset();
        error = why;
        return code;
    }

    int count() const { return still.isNull() ? index.frameCount() : 1; }

    // ---------------------------------------------------------------- cache
    void insert(int pres, const AVFrame* frame) { lastFrameBytes = cache.insert(pres, frame, insertCap); }

    // `keep`: kShown, or with the pictures made ahead kShown + aheadFrames.
    void remember(int pres, const QImage& img, int keep) {
        cache.insertPicture(FrameCache::Client::Kind::Frame, pres, img, keep);
        cache.trim(budget());
    }

    qint64 frameBytes() const {
        const qint64 b = lastFrameBytes.load();
        return b > 0 ? b : qint64(width) * height * 4;
    }

    // The frames a held step key passes while a decode run reaches `real` from its key frame.
    int heldFrames(int real) const {
        const int d = index.decodeIndex(real);
        const qint64 us = usPerFrame.load();
        if (d < 0 || us <= 0)
            return kMaxAhead;
        const double seconds = double(d - index.keyFor(d) + 1) * double(us) * 1e-6;
        return int(std::min(std::ceil(std::max(kHeldKeyRate, stepRate.load()) * seconds), 4096.0));
    }
    // The most frames kept behind the one asked for: three quarters of this video's budget (a
    // quarter stays with the frames just seen, for stepping forward again).
    int behindCap() const {
        const qint64 room = budget() - qint64(kShown) * width * height * 4;
        return int(std::clamp<qint64>(room / std::max<qint64>(frameBytes(), 1) * 3 / 4, 1, 4096));
    }
    // Stepping back: the frames kept before `real`. A run behind starts at the latest when twice
    // heldFrames are left (then it decodes more than that many) and ends before the key passes
    // half of them. Small frames are kept by the group (kForwardBytes of them): fewer runs.
    int behindWindow(int real) const {
        const int small = int(std::min<qint64>(kForwardBytes / std::max<qint64>(frameBytes(), 1), 4096));
        return std::min(std::max(3 * heldFrames(real) + 2, small), behindCap());
    }
    bool steppingBack(int real) const {
        const int last = lastRequest;
        return last > real && last <= real + aheadFrames;
    }

    // ---------------------------------------------------------------- opening
    int32_t openFile(const QString& file, int32_t modeWord);
    int32_t openVideo(const QString& file, int32_t m);
    int32_t openStill(const QString& file);
    bool openDecoder(QString* why);
    bool openUnpacker(QString* why);
    void unpacked(AVPacket* pkt);
    int32_t buildIndex();
    bool orderByDecoding();
    bool decoderAgrees();

    // ---------------------------------------------------------------- decoding
    bool canGoOn(int pres) const;
    bool seekTo(int key);
    int readUpTo(int key);
    bool reopenAtStart();
    int readPacket(AVPacket* pkt); // decode index, or -1 at the end
    ff::FramePtr decodeTo(int pres, int keepFrom = -1);
    ff::FramePtr runUntil(int pres, int win, bool held, bool* passed);
    struct CallerLock;
    QImage firstFrame(); // under `decM`, the threads idle
    QImage askedFor(int pres);
    QImage shown(int pres);
    bool ready(int pres);
    ff::FramePtr decoded(int pres);
    void noteRequest(int pres, bool pictures); // under `m`: direction, threads
    bool knownUndecodable(int real);
    void noteDead(const Miss& why); // takes `m` (under `decM` too)
    QImage convert(FrameConverter& with, const AVFrame* f);
    void release(int real); // drops a claim; takes `m`

    // ---------------------------------------------------------------- read-ahead
    bool aheadAffordable() const;
    bool behindAffordable() const;
    int aheadTarget() const;
    int behindTarget(int* keepFrom) const;
    int prepTarget() const;
    void aheadLoop();
    void prepLoop();
};

// The caller's hold on `decM`. The read-ahead thread gives way to it between frames, and is woken
// when it lets go.
struct VideoReader::Impl::CallerLock {
    Impl& d;
    std::unique_lock<std::mutex> lk;
    explicit CallerLock(Impl& impl) : d(impl), lk(d.decM, std::defer_lock) { lock(); }
    ~CallerLock() { unlock(); }
    CallerLock(const CallerLock&) = delete;
    CallerLock& operator=(const CallerLock&) = delete;
    void lock() {
        ++d.callerWaiting;
        lk.lock();
        --d.callerWaiting;
    }
    void unlock() {
        if (lk.owns_lock()) {
            lk.unlock();
            // Under `m`: the read-ahead thread may be between its test of callerWaiting and its wait.
            std::lock_guard<std::mutex> g(d.m);
            d.wake.notify_all();
        }
    }
};

// ==================================================================== opening

int32_t VideoReader::Impl::openFile(const QString& file, int32_t modeWord) {
    reset();
    error.clear();
    const int32_t m = modeWord & ~VXAVIMODE_HOSTED;
    if (!modeValid(m))
        return fail(VXAVI_E_MODE, QStringLiteral("unknown video mode %1").arg(modeWord));
    const QFileInfo fi(file);
    if (file.isEmpty() || !fi.exists() || !fi.isFile())
        return fail(VXAVI_E_NOTFOUND, QStringLiteral("no such file: %1").arg(file));
    const int32_t rc = openVideo(file, m);
    if (rc == 0 || rc == VXAVI_E_MODE)
        return rc;
    // Pictures FFmpeg has no reader for.
    const QString why = error;
    if (QImageReader(file).canRead() && openStill(file) == 0) {
        if (pictureSize(m, QSize(width, height)).isEmpty())
            return fail(VXAVI_E_MODE, QStringLiteral("the pictures of mode %1 would be empty").arg(m));
        path = file;
        mode = resolvedMode(m, false);
        open = true;
        return 0;
    }
    return fail(rc, why);
}

int32_t VideoReader::Impl::openVideo(const QString& file, int32_t m) {
    int err = 0;
    fmt = ff::openLocalInput(QFile::encodeName(file).toStdString(), &err);
    if (!fmt) {
        return fail(
            err == AVERROR(ENOENT) ? VXAVI_E_NOTFOUND : VXAVI_E_FORMAT,
            QStringLiteral("cannot read %1: %2").arg(file, QString::fromStdString(ff::errorText(err))));
    }
    err = avformat_find_stream_info(fmt.get(), nullptr);
    if (err < 0)
        return fail(VXAVI_E_FORMAT, QStringLiteral("cannot read the streams of %1: %2")
                                        .arg(file, QString::fromStdString(ff::errorText(err))));
    // The tty demuxer turns any text file into a "video".
    if (std::strcmp(fmt->iformat->name, "tty") == 0)
        return fail(VXAVI_E_FORMAT, QStringLiteral("not a video: %1").arg(file));
    stream = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream >= 0 && (fmt->streams[stream]->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
        stream = -1; // cover art is no video; take another video stream if there is one
        for (unsigned i = 0; i < fmt->nb_streams && stream < 0; ++i)
            if (fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
                !(fmt->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC))
                stream = int(i);
    }
    if (stream < 0)
        return fail(VXAVI_E_NOVIDEO, QStringLiteral("no video in %1").arg(file));
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        fmt->streams[i]->discard = int(i) == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

    const AVStream* st = fmt->streams[stream];
    width = st->codecpar->width;
    height = st->codecpar->height;
    if (width <= 0 || height <= 0 || qint64(width) * height > (qint64(1) << 28))
        return fail(VXAVI_E_CODEC, QStringLiteral("no usable frame size in %1").arg(file));
    coded = QSize(width, height);
    size_t matrixSize = 0;
    const uint8_t* matrix = displayMatrix(st, &matrixSize);
    if (matrix && matrixSize >= 9 * sizeof(int32_t)) {
        int32_t m9[9];
        std::memcpy(m9, matrix, sizeof m9);
        orientation(m9, &mirror, &turn);
    }
    if (turn == 90 || turn == 270)
        std::swap(width, height);
    if (pictureSize(m, QSize(width, height)).isEmpty())
        return fail(VXAVI_E_MODE, QStringLiteral("the pictures of mode %1 would be empty").arg(m));
    // The second letter is the field shown first. Without a word from the container the first
    // decoded frame's own flags decide.
    const int order = rawEnum(st->codecpar->field_order);
    fieldOrderKnown =
        order == AV_FIELD_TT || order == AV_FIELD_BB || order == AV_FIELD_TB || order == AV_FIELD_BT;
    bottomFirst = order == AV_FIELD_BB || order == AV_FIELD_TB;
    interlaced = fieldOrderKnown;
    AVRational r = st->avg_frame_rate;
    if (r.num <= 0 || r.den <= 0)
        r = st->r_frame_rate;
    rate = (r.num > 0 && r.den > 0) ? av_q2d(r) : 25.0;
    // As FFmpeg's own tools take it: the container's word first, else the coded stream's.
    const AVRational sar = av_guess_sample_aspect_ratio(fmt.get(), fmt->streams[stream], nullptr);
    sampleAspect = sar.num > 0 && sar.den > 0 ? av_q2d(sar) : 1.0;
    if (turn == 90 || turn == 270)
        sampleAspect = 1 / sampleAspect;

    QString why;
    if (!openDecoder(&why) || !openUnpacker(&why))
        return fail(VXAVI_E_CODEC, why);
    path = file;
    const int32_t rc = buildIndex();
    if (rc != 0)
        return rc;
    mode = resolvedMode(m, interlaced);
    aheadFrames = int(std::clamp<qint64>(kAheadBytes / (qint64(width) * height * 4), 3, kMaxAhead));
    open = true;
    // A file whose first frame does not decode is refused now rather than showing nothing later.
    if (firstFrame().isNull())
        return fail(VXAVI_E_DECODE, QStringLiteral("the first frame of %1 cannot be decoded").arg(file));
    // The first frame decoded has told whether its fields are pictures of their own; its picture was
    // converted as a whole frame.
    if (const int32_t resolved = resolvedMode(m, interlaced); resolved != mode) {
        mode = resolved;
        cache.clear();
    }
    return 0;
}

int32_t VideoReader::Impl::openStill(const QString& file) {
    reset();
    QImageReader r(file);
    r.setAutoTransform(true);
    QImage img = r.read();
    if (img.isNull())
        return VXAVI_E_FORMAT;
    still = img.convertToFormat(QImage::Format_RGB32);
    coded = still.size();
    width = still.width();
    height = still.height();
    rate = 25.0;
    return 0;
}

bool VideoReader::Impl::openDecoder(QString* why) {
    const AVStream* st = fmt->streams[stream];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) {
        *why = QStringLiteral("no decoder for %1").arg(avcodec_get_name(st->codecpar->codec_id));
        return false;
    }
    dec.reset(avcodec_alloc_context3(codec));
    if (!dec || avcodec_parameters_to_context(dec.get(), st->codecpar) < 0) {
        *why = QStringLiteral("cannot set up the decoder");
        return false;
    }
    dec->pkt_timebase = st->time_base;
    dec->thread_count = threads;
    dec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    dec->get_buffer2 = pixelmemory::decoderBuffer; // frames the cache keeps cost no fresh pages
#if FF_API_THREAD_SAFE_CALLBACKS                   // FFmpeg 5 asks to be told what 6 takes for granted
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    dec->thread_safe_callbacks = 1;
#pragma GCC diagnostic pop
#endif
    const int err = avcodec_open2(dec.get(), codec, nullptr);
    if (err < 0) {
        *why = QStringLiteral("the decoder refused the stream: %1")
                   .arg(QString::fromStdString(ff::errorText(err)));
        return false;
    }
    return true;
}

bool VideoReader::Impl::openUnpacker(QString* why) {
    const AVStream* st = fmt->streams[stream];
    if (st->codecpar->codec_id != AV_CODEC_ID_MPEG4)
        return true;
    const AVBitStreamFilter* filter = av_bsf_get_by_name("mpeg4_unpack_bframes");
    AVBSFContext* raw = nullptr;
    if (!filter || av_bsf_alloc(filter, &raw) < 0) {
        *why = QStringLiteral("this FFmpeg cannot unpack MPEG-4 B-frames");
        return false;
    }
    unpack.reset(raw);
    unpack->time_base_in = st->time_base;
    if (avcodec_parameters_copy(unpack->par_in, st->codecpar) < 0 || av_bsf_init(unpack.get()) < 0) {
        *why = QStringLiteral("cannot set up the unpacking of MPEG-4 B-frames");
        return false;
    }
    return true;
}

// `pkt` as the decoder takes it: unpacked where the stream packs B-pictures (empty when the
// unpacking gives nothing for it). Under `decM`; the filter follows the demuxer, so every seek resets it.
void VideoReader::Impl::unpacked(AVPacket* pkt) {
    if (unpack)
        detail::unpack(unpack.get(), pkt);
}

int32_t VideoReader::Impl::buildIndex() {
    // What the stream tells of its times, before anything opens the file again (which reads no more
    // than the headers).
    const AVStream* vs = fmt->streams[stream];
    const AVRational timeBase = vs->time_base, guess = vs->r_frame_rate;
    const int id = vs->codecpar->codec_id;
    const bool disconts = fmt->iformat->flags & AVFMT_TS_DISCONT;
    const AVCodecDescriptor* codec = avcodec_descriptor_get(vs->codecpar->codec_id);
    intraOnly = codec && (codec->props & AV_CODEC_PROP_INTRA_ONLY);
    // H.264 and HEVC: which key packets are IDR pictures. Their NAL units go by length in MP4 and
    // Matroska (the stream's extradata then starts with 1), else by start codes.
    const bool nals = id == AV_CODEC_ID_H264 || id == AV_CODEC_ID_HEVC;
    const uint8_t* extra = vs->codecpar->extradata;
    const int extraSize = vs->codecpar->extradata_size;
    int lengthSize = 0;
    if (nals && extra && extraSize >= (id == AV_CODEC_ID_H264 ? 7 : 23) && extra[0] == 1)
        lengthSize = (extra[id == AV_CODEC_ID_H264 ? 4 : 21] & 3) + 1;
    // An AVI file's index: where each chunk of the stream is (its data after the 8-byte chunk header),
    // and its frame. It leaves out empty chunks (dropped frames), which count as frames all the same.
    std::vector<std::pair<int64_t, int64_t>> placed;
    if (std::strcmp(fmt->iformat->name, "avi") == 0) {
        AVStream* own = fmt->streams[stream];
        for (int i = 0, n = avformat_index_get_entries_count(own); i < n; ++i)
            if (const AVIndexEntry* e = avformat_index_get_entry(own, i); e->size > 0 && e->pos >= 0)
                placed.emplace_back(e->pos + 8, e->timestamp);
        std::sort(placed.begin(), placed.end());
    }
    std::vector<PacketIndex::Packet> got;
    ff::PacketPtr pkt = ff::makePacket();
    if (unpack)
        av_bsf_flush(unpack.get());
    for (;;) {
        const int err = av_read_frame(fmt.get(), pkt.get());
        if (err < 0)
            break; // end of file, or the rest is unreadable: the index holds what is there
        if (pkt->stream_index == stream) {
            PacketIndex::Packet p;
            p.pos = pkt->pos;
            p.dts = pkt->dts;
            p.pts = pkt->pts;
            p.duration = pkt->duration;
            p.key = pkt->flags & AV_PKT_FLAG_KEY;
            p.discard = pkt->flags & AV_PKT_FLAG_DISCARD;
            const bool whole = !(pkt->flags & AV_PKT_FLAG_CORRUPT);
            unpacked(pkt.get());
            p.size = pkt->size;
            if (unpack)
                p.key = p.key && firstVopIntra(pkt.get());
            if (nals && p.key)
                p.refreshes = refreshes(pkt.get(), id, lengthSize);
            got.push_back(p);
            if (whole)
                dataEnd = int(got.size());
        }
        av_packet_unref(pkt.get());
    }
    for (const PacketIndex::Packet& p : placeByIndex(std::move(got), placed, &dataEnd))
        index.append(p);
    // A stream of only empty packets shows nothing.
    if (!index.hasPictures())
        return fail(VXAVI_E_NOFRAMES, QStringLiteral("no frames in %1").arg(path));
    // As FFmpeg's own tools take a transport stream's clock: a jump of more than ten seconds, or any
    // step back, is a restart.
    if (disconts)
        clockJoined = index.joinDiscontinuities(av_rescale_q(10, AVRational{1, 1}, timeBase));
    const bool mpeg = id == AV_CODEC_ID_MPEG1VIDEO || id == AV_CODEC_ID_MPEG2VIDEO || id == AV_CODEC_ID_MPEG4;
    const bool timed = index.orderFromTimes(mpeg);
    if (!timed && !orderByDecoding())
        return fail(VXAVI_E_DECODE, QStringLiteral("cannot decode %1").arg(path));
    if (!index.finish())
        return fail(VXAVI_E_NOFRAMES, QStringLiteral("no frames in %1").arg(path));
    // Times that contradict the order in which the decoder shows the pictures (a recorder that wrote
    // decode times as presentation times): the decoder's order holds.
    if (timed && !decoderAgrees() && (!orderByDecoding() || !index.finish()))
        return fail(VXAVI_E_DECODE, QStringLiteral("cannot decode %1").arg(path));
    // Frame k is what the file shows at time k / rate, so that every time the program computes from a
    // frame number is true: a variable frame rate goes on a grid, and evenly spaced pictures whose
    // stream declares another rate (an AVI muxed with a doubled rate) take the rate of their spacing.
    // A stream (no index: what the demuxer does not find is gone without a trace) whose pictures lie
    // on its rate's grid lost the pictures of the empty places.
    const double gridRate =
        index.spreadOnGrid(av_q2d(timeBase), rate, guess.num > 0 && guess.den > 0 ? av_q2d(guess) : 0,
                           std::max(kMaxGridRate, rate), disconts);
    if (gridRate > 0)
        rate = gridRate;
    active = false;
    nextDec = index.packetCount();
    return 0;
}

// For streams without usable presentation times: decode everything once and take the order in
// which the decoder gives the pictures out.
bool VideoReader::Impl::orderByDecoding() {
    if (!reopenAtStart())
        return false;
    ff::PacketPtr pkt = ff::makePacket();
    ff::FramePtr frame = ff::makeFrame();
    std::vector<int64_t> rank(index.packetCount(), PacketIndex::kNoTime);
    int64_t n = 0;
    auto drain = [&] {
        while (receivePicture(dec.get(), frame.get()) == 0) {
            const int64_t d = frame->pts;
            if (d >= 0 && d < int64_t(rank.size()) && rank[d] == PacketIndex::kNoTime)
                rank[d] = n++;
            av_frame_unref(frame.get());
        }
    };
    for (;;) {
        const int d = readPacket(pkt.get());
        if (d < 0)
            break;
        if (pkt->size > 0) {
            pkt->pts = d;
            pkt->dts = AV_NOPTS_VALUE;
            while (avcodec_send_packet(dec.get(), pkt.get()) == AVERROR(EAGAIN))
                drain();
            drain();
        }
        av_packet_unref(pkt.get());
    }
    avcodec_send_packet(dec.get(), nullptr);
    drain();
    avcodec_flush_buffers(dec.get());
    pending.reset();
    active = false;
    index.setDecodedOrder(rank);
    return n > 0;
}

// Decodes the first pictures and tells whether they come out in the order the index gives them.
bool VideoReader::Impl::decoderAgrees() {
    constexpr int kPictures = 8, kPackets = 64;
    if (!reopenAtStart())
        return true; // the first request finds out
    ff::PacketPtr pkt = ff::makePacket();
    ff::FramePtr frame = ff::makeFrame();
    int out = 0, last = -1;
    bool agrees = true;
    auto drain = [&] {
        while (agrees && receivePicture(dec.get(), frame.get()) == 0) {
            const int64_t d = frame->pts;
            const int p = d >= 0 && d < index.packetCount() ? index.presentation(int(d)) : -1;
            agrees = p > last;
            last = std::max(last, p);
            ++out;
            av_frame_unref(frame.get());
        }
    };
    for (int sent = 0; agrees && out < kPictures && sent < kPackets;) {
        const int d = readPacket(pkt.get());
        if (d < 0) {
            avcodec_send_packet(dec.get(), nullptr);
            drain();
            break;
        }
        if (pkt->size > 0) {
            pkt->pts = d;
            pkt->dts = AV_NOPTS_VALUE;
            while (avcodec_send_packet(dec.get(), pkt.get()) == AVERROR(EAGAIN) && agrees)
                drain();
            ++sent;
            drain();
        }
        av_packet_unref(pkt.get());
    }
    avcodec_flush_buffers(dec.get());
    pending.reset();
    active = false;
    return agrees;
}

// ==================================================================== decoding

bool VideoReader::Impl::reopenAtStart() {
    int err = 0;
    ff::InputPtr again = ff::openLocalInput(QFile::encodeName(path).toStdString(), &err);
    if (!again)
        return false;
    for (unsigned i = 0; i < again->nb_streams; ++i)
        again->streams[i]->discard = int(i) == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    fmt = std::move(again);
    ++stats.seeks;
    avcodec_flush_buffers(dec.get());
    if (unpack)
        av_bsf_flush(unpack.get());
    pending.reset();
    nextDec = 0;
    startKey = 0;
    lastOutPres = -1;
    draining = false;
    active = true;
    return true;
}

bool VideoReader::Impl::seekTo(int key) {
    avcodec_flush_buffers(dec.get());
    if (unpack)
        av_bsf_flush(unpack.get());
    pending.reset();
    active = false;
    draining = false;
    if (!index.identifies())
        return reopenAtStart(); // decoding then runs from the start, which reaches any frame
    // Aim at the key packet's time; a seek that lands after the packet is tried again from the time
    // of an earlier key packet (index entries and packet times do not always agree).
    int aim = key;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const PacketIndex::Packet& k = index.packet(aim);
        int64_t ts = k.dts != AV_NOPTS_VALUE ? k.dts : k.pts;
        if (k.pts != AV_NOPTS_VALUE && k.pts < ts)
            ts = k.pts;
        ++stats.seeks;
        // Where the clock restarts, a time names several places: the packet's position names one.
        const int sought =
            clockJoined && k.pos >= 0 ? av_seek_frame(fmt.get(), stream, k.pos, AVSEEK_FLAG_BYTE)
            : ts == AV_NOPTS_VALUE    ? -1
                                      : av_seek_frame(fmt.get(), stream, ts, AVSEEK_FLAG_BACKWARD);
        if (sought < 0)
            return false;
        switch (readUpTo(key)) {
        case 1:
            return true;
        case -1:
            return false;
        default:
            break; // landed after the key packet
        }
        aim = index.previousKey(aim);
        if (aim < 0)
            return false;
    }
    return false;
}

// After a seek: reads up to the key packet and feeds it. 1 when fed, 0 when the demuxer is already
// past it, -1 at the end of the file.
int VideoReader::Impl::readUpTo(int key) {
    ff::PacketPtr pkt = ff::makePacket();
    for (;;) {
        if (av_read_frame(fmt.get(), pkt.get()) < 0) {
            endUnreadable = true; // the index has the key packet
            return -1;
        }
        if (pkt->stream_index != stream) {
            av_packet_unref(pkt.get());
            continue;
        }
        const int d = index.find(pkt->pos, pkt->dts);
        if (d < key) {
            av_packet_unref(pkt.get());
            continue;
        }
        if (d > key) {
            av_packet_unref(pkt.get());
            return 0;
        }
        startKey = key;
        nextDec = key + 1;
        lastOutPres = -1;
        active = true;
        unpacked(pkt.get());
        if (pkt->size > 0) {
            pkt->pts = key;
            pkt->dts = AV_NOPTS_VALUE;
            avcodec_send_packet(dec.get(), pkt.get());
        }
        av_packet_unref(pkt.get());
        return 1;
    }
}

int VideoReader::Impl::readPacket(AVPacket* pkt) {
    for (;;) {
        if ((readError = av_read_frame(fmt.get(), pkt)) < 0) {
            if (nextDec < index.packetCount())
                endUnreadable = true;
            return -1;
        }
        if (pkt->stream_index != stream) {
            av_packet_unref(pkt);
            continue;
        }
        const int d = index.identifies() ? index.find(pkt->pos, pkt->dts) : nextDec;
        if (d < 0) { // not a packet of the index
            av_packet_unref(pkt);
            continue;
        }
        if (d >= index.packetCount()) {
            av_packet_unref(pkt);
            readError = AVERROR_EOF;
            return -1;
        }
        nextDec = d + 1;
        unpacked(pkt);
        return d;
    }
}

QImage VideoReader::Impl::convert(FrameConverter& with, const AVFrame* f) {
    // Fields are lines of the upright picture: where that turns the frame, of no coded lines.
    const bool byFields = splitsFields(mode) && turn != 90 && turn != 270;
    QImage img = with.convert(f, coded, byFields);
    if (img.isNull() || (!mirror && turn == 0))
        return img;
    if (mirror)
        img = img.mirrored(true, false);
    return turn ? img.transformed(QTransform().rotate(turn)) : img;
}

// Feeds the decoder until picture `pres` comes out. Pictures within `win` before it are kept, and with
// `held` those a held key would step back through while a run decodes again to the first one not kept
// (as long as this one takes, judged from its pace so far), up to behindCap().
ff::FramePtr VideoReader::Impl::runUntil(int pres, int win, bool held, bool* passed) {
    ff::PacketPtr pkt = ff::makePacket();
    ff::FramePtr frame = ff::makeFrame();
    const int64_t minOrder = startKey == 0 ? INT64_MIN : index.packet(startKey).order;
    ff::FramePtr result;
    *passed = false;
    bool passing = false; // an error of the moment (memory) may be why the target does not come
    auto missed = [&](int after, bool own) { // the pictures from the last one out up to `after` did not come
        int first = lastOutPres >= 0 ? lastOutPres + 1 : index.presentation(startKey);
        // Pictures before the window may have been skipped on purpose, not lost.
        if (!held)
            first = std::max(first, pres - win + 1);
        miss = {pres, first >= 0 ? first : pres, after, lastOutPres >= 0, own && !passing};
    };
    auto receive = [&]() -> bool { // true when the target came out or was passed
        for (;;) {
            const int err = receivePicture(dec.get(), frame.get());
            if (err == AVERROR_EOF) {
                active = false;
                missed(-1, readError == AVERROR_EOF || readError == AVERROR_INVALIDDATA);
                return true;
            }
            passing = passing || err == AVERROR(ENOMEM);
            if (err < 0)
                return false;
            ++stats.decodedFrames;
            if (!fieldOrderKnown) {
                fieldOrderKnown = true;
                if (interlacedFrame(frame.get())) {
                    interlaced = true;
                    bottomFirst = !topFieldFirst(frame.get());
                }
            }
            const int64_t d = frame->pts;
            if (d >= 0 && d < index.packetCount() && index.presentation(int(d)) >= 0 &&
                index.packet(int(d)).order >= minOrder) {
                const int p = index.presentation(int(d));
                if (p > pres && lastOutPres < pres)
                    missed(p, true);
                lastOutPres = std::max(lastOutPres, p);
                // A frame after the target is kept too: when the target never comes (damaged
                // data), the next step forwards finds its frame here.
                bool keep = p > pres - win;
                if (!keep && held) {
                    const qint64 out = std::max<qint64>(runSent, 1);
                    const double perFrame =
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - runStart).count() /
                        double(out);
                    const int more = int(std::ceil(kHeldKeyRate * perFrame * double(out + pres - p)));
                    keep = pres - p <= std::min(2 * more + 2, behindCap());
                    if (keep)
                        keptBehind = std::max(keptBehind, pres - p);
                }
                if (keep)
                    insert(p, frame.get());
                if (p == pres)
                    result.reset(av_frame_clone(frame.get()));
                if (p >= pres) {
                    *passed = p > pres;
                    av_frame_unref(frame.get());
                    return true;
                }
            }
            av_frame_unref(frame.get());
        }
    };
    for (;;) {
        if (receive())
            return result;
        if (draining) {
            active = false;
            return result;
        }
        if (pending) {
            av_packet_move_ref(pkt.get(), pending.get());
            pending.reset();
        } else {
            const int d = readPacket(pkt.get());
            if (d < 0) {
                draining = true;
                avcodec_send_packet(dec.get(), nullptr);
                continue;
            }
            if (pkt->size == 0) {
                av_packet_unref(pkt.get());
                continue;
            }
            pkt->pts = d;
            pkt->dts = AV_NOPTS_VALUE;
        }
        // Stepping back, the pictures before the window are not kept: those no other picture refers
        // to need no decoding (the decoder takes the setting with each packet).
        const int shownAt = index.presentation(int(pkt->pts));
        dec->skip_frame =
            !held && shownAt >= 0 && shownAt <= pres - win ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
        ++runSent;
        int err;
        while ((err = avcodec_send_packet(dec.get(), pkt.get())) == AVERROR(EAGAIN)) {
            if (receive()) {
                // The decoder has not taken the packet yet: the next run starts with it, so that
                // playing on needs no seek.
                if (active) {
                    pending = ff::makePacket();
                    av_packet_move_ref(pending.get(), pkt.get());
                }
                av_packet_unref(pkt.get());
                return result;
            }
        }
        av_packet_unref(pkt.get());
        // A packet the decoder refuses (damaged data) is passed over.
        passing = passing || err == AVERROR(ENOMEM);
    }
}

// `keepFrom`: the run keeps the frames from there on (a run behind the frame asked for); else as
// many as the request's direction wants.
ff::FramePtr VideoReader::Impl::decodeTo(int pres, int keepFrom) {
    const int d = index.decodeIndex(pres);
    int key = index.keyFor(d);
    const bool back = keepFrom >= 0 || steppingBack(pres);
    const int win = keepFrom >= 0 ? pres - keepFrom + 1 : back ? behindWindow(pres) : 2;
    const qint64 all = budget();
    // The pictures the preparing thread makes meanwhile count too: room for all it may keep (and
    // the picture of a mode), so that none of these frames goes before it is shown.
    const qint64 pictures =
        std::max(cache.pictureBytes(), qint64(kShown + aheadFrames + 1) * width * height * 4);
    // Stepping back may fill the budget (frames just seen stay for stepping forward again, the least
    // recently used going first); going forwards only the last forwardFrames() stay, and the frames a
    // jump keeps behind its target.
    // A jump: no step forwards from the last request (the decoder may well go on to it in a long group).
    const int last = lastRequest;
    const bool jump = !back && (last < 0 || pres < last || pres > last + aheadFrames);
    if (jump) {
        keptBehind = 0;
        jumpedTo = pres;
    } else if (pres > jumpedTo + forwardFrames()) {
        keptBehind = 0;
    }
    const int behind = jump ? behindCap() : keptBehind;
    insertCap = back ? all : std::min(all, pictures + (forwardFrames() + behind) * frameBytes());
    miss = {};
    runStart = std::chrono::steady_clock::now();
    runSent = 0;
    struct RunEnd {
        Impl& d;
        ~RunEnd() {
            d.dec->skip_frame = AVDISCARD_DEFAULT;
            // One frame's share of a run of several, for the next runs behind: a slower run counts
            // at once, a faster one by a quarter (the machine may be busy now and then).
            if (d.runSent >= 8) {
                const qint64 us = std::chrono::duration_cast<std::chrono::microseconds>(
                                      std::chrono::steady_clock::now() - d.runStart)
                                      .count() /
                                  d.runSent;
                const qint64 was = d.usPerFrame;
                d.usPerFrame = us >= was ? us : (3 * was + us) / 4;
            }
        }
    } runEnd{*this};
    for (int attempt = 0; attempt < 3; ++attempt) {
        const bool goOn = active && pres > lastOutPres && key <= nextDec &&
                          (startKey == 0 || index.packet(d).order >= index.packet(startKey).order);
        if (!goOn && !seekTo(key)) {
            // The container's seek did not land on the key packet: read from the start.
            if (!reopenAtStart())
                return {};
        }
        bool passed = false;
        ff::FramePtr got = runUntil(pres, win, !back, &passed);
        if (got)
            return got;
        // The picture did not come out from there (a key flag that lies, damaged data): go back further.
        // Not where each picture is coded on its own or memory ran short, nor where pictures after the
        // key of a closed group came out before it, nor to the start when pictures came out before it
        // from the key before: its data is damaged, and decoding more of the file before it would only
        // cost the time. The decoder then goes on from where it is.
        const bool known = miss.target == pres;
        const bool closed = miss.first > index.presentation(startKey) + 1 && !index.opensGroup(startKey);
        if (startKey == 0 || intraOnly || (known && !miss.ownData) ||
            (known && miss.gaveBefore && (closed || attempt == 1)))
            break;
        active = false;
        key = std::max(index.previousKey(startKey), 0);
        if (attempt == 1)
            key = 0;
    }
    noteDead(miss);
    return {};
}

bool VideoReader::Impl::canGoOn(int pres) const {
    const int d = index.decodeIndex(pres);
    return active && pres > lastOutPres && index.keyFor(d) <= nextDec &&
           (startKey == 0 || index.packet(d).order >= index.packet(startKey).order);
}

// Frame 0 while opening: under `decM`, with both threads idle.
QImage VideoReader::Impl::firstFrame() {
    const int real = index.shows(0);
    if (real < 0)
        return {};
    ff::FramePtr f = decodeTo(real);
    lastRequest = real;
    if (!f)
        return {};
    QImage img = convert(converter, f.get());
    if (!img.isNull())
        remember(real, img, kShown);
    return img;
}

void VideoReader::Impl::release(int real) {
    {
        std::lock_guard<std::mutex> lk(m);
        std::erase(claims, real);
    }
    done.notify_all();
}

// A request from the caller's thread. Forward steps of up to aheadFrames frames keep the threads ahead
// (playback that falls behind skips frames); anything else stops them. The picture comes from the
// cache when a thread made it; a frame being decoded or converted by them is waited for, else the
// caller decodes (taking the decoder over between two of the read-ahead's frames) and converts.
QImage VideoReader::Impl::askedFor(int pres) {
    if (!open || pres < 0 || pres >= count())
        return {};
    if (!still.isNull())
        return still;
    const int real = index.shows(pres);
    if (real < 0 || knownUndecodable(real))
        return {};
    int keep = kShown;
    {
        std::lock_guard<std::mutex> lk(m);
        noteRequest(pres, true);
        if (aheadOn || behindOn)
            keep = kShown + aheadFrames;
    }
    wake.notify_all();
    constexpr auto kFrame = FrameCache::Client::Kind::Frame;
    for (;;) {
        if (QImage hit = cache.picture(kFrame, real); !hit.isNull()) {
            ++cacheHits;
            lastRequest = real;
            return hit;
        }
        std::unique_lock<std::mutex> lk(m);
        if (decoding == real || std::find(claims.begin(), claims.end(), real) != claims.end()) {
            // While the preparing thread converts this one, the caller converts the next one
            // decoded: a caller asking as fast as it can gets two converters. Not stepping back:
            // a held key waits for its own picture alone.
            if (const int next = decoding == real || behindOn ? -1 : prepTarget(); next >= 0) {
                claims.push_back(next);
                lk.unlock();
                if (ff::FramePtr f = cache.find(next, false)) {
                    const QImage img = convert(converter, f.get());
                    if (!img.isNull())
                        remember(next, img, kShown + aheadFrames);
                }
                release(next);
                continue;
            }
            done.wait(lk, [&] {
                return decoding != real && std::find(claims.begin(), claims.end(), real) == claims.end();
            });
            continue; // made, or given up on
        }
        if (cache.containsPicture(kFrame, real))
            continue;
        claims.push_back(real);
        break;
    }
    // A reference of our own: the read-ahead may evict the cached one while this converts.
    ff::FramePtr f = cache.find(real, false);
    if (f) {
        ++cacheHits;
    } else {
        CallerLock lock(*this);
        // The read-ahead's last frame may have brought this one out meanwhile: a decoder that has
        // passed it would have to seek back.
        f = cache.find(real, false);
        if (!f)
            f = decodeTo(real);
    }
    lastRequest = real;
    QImage img = f ? convert(converter, f.get()) : QImage();
    if (!img.isNull())
        remember(real, img, keep);
    release(real);
    return img;
}

// What a request tells the threads, whether it comes for a picture, a decoded frame or playback's
// look: a step back of up to aheadFrames has them prepare the frames before this one (a held key
// finds them made), anything else the frames after it (playing from a frame just reached finds its
// first pictures made); the same frame again changes nothing. `pictures`: the caller wants pictures
// (else decoded frames only, and nothing is converted ahead).
void VideoReader::Impl::noteRequest(int pres, bool pictures) {
    const int step = pres - lastAsked;
    if (step > aheadFrames || step < -aheadFrames)
        aheadFailed = -1;
    if (step != 0) {
        const bool back = step < 0 && step >= -aheadFrames;
        aheadOn = !back && aheadAffordable();
        behindOn = back && behindAffordable();
        jumped = step > aheadFrames || step < -aheadFrames;
        // The pace of steps back: a faster one counts at once, a slower one by a quarter.
        const auto now = std::chrono::steady_clock::now();
        const double gap = std::chrono::duration<double>(now - lastStepBack).count();
        const double rate = back && behindOn && gap < 1 ? std::min(1 / std::max(gap, 1e-3), 1000.0) : 0;
        stepRate = rate >= stepRate ? rate : back ? (3 * stepRate + rate) / 4 : 0;
        lastStepBack = now;
    }
    lastAsked = pres;
    decodedOnly = !pictures;
    if (aheadOn || behindOn) {
        if (!ahead.joinable())
            ahead = std::thread([this] { aheadLoop(); });
        if (pictures && !prep.joinable())
            prep = std::thread([this] { prepLoop(); });
    }
}

bool VideoReader::Impl::ready(int pres) {
    if (!open || pres < 0 || pres >= count())
        return false;
    if (!still.isNull())
        return true;
    const int real = index.shows(pres);
    if (real < 0)
        return false;
    const bool made = cache.containsPicture(FrameCache::Client::Kind::Frame, real);
    bool threads = false;
    {
        std::lock_guard<std::mutex> lk(m);
        noteRequest(pres, true);
        // Made: the threads go on from it. Not yet: they make it first.
        if (!made)
            lastAsked = behindOn ? pres + 1 : pres - 1;
        threads = (aheadOn || behindOn) && aheadStuckAt != lastAsked && aheadFailed != real;
    }
    wake.notify_all();
    if (made || threads)
        return made;
    return !shown(pres).isNull();
}

ff::FramePtr VideoReader::Impl::decoded(int pres) {
    if (!open || pres < 0 || pres >= count() || !still.isNull())
        return {};
    const int real = index.shows(pres);
    if (real < 0 || knownUndecodable(real))
        return {};
    {
        std::lock_guard<std::mutex> lk(m);
        noteRequest(pres, false);
    }
    wake.notify_all();
    ff::FramePtr f;
    for (;;) {
        if ((f = cache.find(real)))
            break;
        std::unique_lock<std::mutex> lk(m);
        if (decoding != real)
            break;
        done.wait(lk, [&] { return decoding != real; });
    }
    if (!f) {
        CallerLock lock(*this);
        f = cache.find(real);
        if (!f)
            f = decodeTo(real);
    }
    lastRequest = real;
    return f;
}

bool VideoReader::Impl::knownUndecodable(int real) {
    std::lock_guard<std::mutex> lk(m);
    const auto run = dead.upper_bound(real);
    return run != dead.begin() && std::prev(run)->second >= real;
}

// Keeps the pictures a decode run went past without giving them out, when the file's data is why:
// every picture from the last one out before the target to the first one after it (to the end of
// the stream when it ended).
void VideoReader::Impl::noteDead(const Miss& why) {
    if (why.target < 0 || !why.ownData)
        return;
    int first = std::min(why.first, why.target);
    int last = why.after >= 0 ? why.after - 1 : index.pictureCount() - 1;
    std::lock_guard<std::mutex> lk(m);
    // Joined with the runs it touches.
    auto run = dead.upper_bound(first);
    if (run != dead.begin() && std::prev(run)->second >= first - 1)
        --run;
    while (run != dead.end() && run->first <= last + 1) {
        first = std::min(first, run->first);
        last = std::max(last, run->second);
        run = dead.erase(run);
    }
    dead.emplace(first, last);
}

// A frame the file cannot give (its data damaged or lost, or cut off since it was opened) shows the
// nearest one it can, the earlier at equal distance; the first such frame is noted for the user.
QImage VideoReader::Impl::shown(int pres) {
    QImage img = askedFor(pres);
    if (!open || pres < 0 || pres >= count() || (!img.isNull() && (!still.isNull() || !index.lost(pres))))
        return img;
    {
        std::lock_guard<std::mutex> lk(m);
        if (damagedAt < 0)
            damagedAt = pres;
    }
    if (!img.isNull())
        return img; // a lost picture's frame: the index gave it the nearest picture already
    if (const int real = index.shows(pres); real >= 0 && index.decodeIndex(real) >= dataEnd)
        endUnreadable = true;
    // The decode run that failed kept the pictures it gave out next to the target, and the pictures it
    // went past are known: the nearest is usually made. A frame neither made nor known is decoded
    // once at most, so that a damaged frame costs about a jump and not a decode per neighbour.
    constexpr int kNearest = 2 * kMaxAhead;
    constexpr auto kFrame = FrameCache::Client::Kind::Frame;
    int decodes = 1;
    for (int step = 1; step <= kNearest; ++step)
        for (const int near : {pres - step, pres + step}) {
            const int real = near >= 0 && near < count() ? index.shows(near) : -1;
            if (real < 0 || knownUndecodable(real))
                continue;
            if (!cache.contains(real) && !cache.containsPicture(kFrame, real) && decodes-- <= 0)
                continue;
            if (!(img = askedFor(near)).isNull())
                return img;
        }
    return {};
}

// Frames decoded and made ahead must stay in the cache until they are asked for: in the room other
// videos leave (with several videos playing under a small budget, frames read ahead for one would
// push out those read ahead for another before either is shown, and both decode again). Under `m`.
bool VideoReader::Impl::aheadAffordable() const {
    const qint64 others = cache.cache().bytes() - cache.bytes();
    return budget() - others >=
               forwardFrames() * frameBytes() + qint64(kShown + aheadFrames) * width * height * 4 &&
           aheadFrames < forwardFrames();
}

// Stepping back, the frames kept behind must stay in the room other videos leave, as those read ahead.
// Under `m`.
bool VideoReader::Impl::behindAffordable() const {
    const qint64 others = cache.cache().bytes() - cache.bytes();
    return budget() - others >= 4 * frameBytes() + qint64(kShown + aheadFrames) * width * height * 4;
}

// Stepping back: the frame the next run behind decodes up to, or -1; the run keeps the frames from
// `keepFrom` on. Under `m`. Each frame is wanted once the frame asked for is within its window
// (behindWindow: the farther a frame from its key frame, the longer the run to it, and the sooner
// it is wanted). The nearest wanted frame not there is the target, once a held key would reach it
// before twice its run (or half the frames wanted are missing): the run decodes again from its key
// frame and keeps the wanted frames.
int VideoReader::Impl::behindTarget(int* keepFrom) const {
    if (lastAsked < 1 || aheadStuckAt == lastAsked || callerWaiting.load() > 0)
        return -1;
    const int reach = std::min(behindCap(), 1024);
    int target = -1, at = -1, lowest = -1, wanted = 0, missing = 0;
    for (int p = lastAsked - 1; p >= 0 && lastAsked - p <= reach; --p) {
        const int real = index.shows(p);
        if (real < 0 || lastAsked - p > behindWindow(real))
            continue;
        ++wanted;
        lowest = real;
        if (real == aheadFailed || cache.contains(real) ||
            std::find(claims.begin(), claims.end(), real) != claims.end() ||
            cache.containsPicture(FrameCache::Client::Kind::Frame, real))
            continue;
        ++missing;
        if (target < 0) {
            target = real;
            at = p;
        }
    }
    if (target < 0 || (lastAsked - 1 - at >= 2 * heldFrames(target) + 2 && 2 * missing < wanted))
        return -1;
    *keepFrom = std::min(lowest, target);
    return target;
}

// The next frame to decode ahead (or behind), or -1; under `m`. Ahead, the decoder must be able to go
// on without seeking (the read-ahead thread checks under `decM`): a seek belongs to the caller's next
// request, which may well go elsewhere.
int VideoReader::Impl::aheadTarget() const {
    if (!aheadOn || aheadStuckAt == lastAsked || callerWaiting.load() > 0)
        return -1;
    const int end = std::min(count(), lastAsked + 1 + aheadFrames);
    for (int p = lastAsked + 1; p < end; ++p) {
        const int real = index.shows(p);
        if (real < 0 || real == aheadFailed || cache.contains(real) ||
            std::find(claims.begin(), claims.end(), real) != claims.end() ||
            cache.containsPicture(FrameCache::Client::Kind::Frame, real))
            continue;
        return real;
    }
    return -1;
}

// The next decoded frame ahead (or behind) to convert, or -1; under `m`. The nearest first.
int VideoReader::Impl::prepTarget() const {
    if ((!aheadOn && !behindOn) || decodedOnly)
        return -1;
    // After a jump the two frames before it too, in turn with those after: steps either way find
    // their pictures.
    const int dir = behindOn ? -1 : 1;
    for (int k = 1; k <= aheadFrames; ++k)
        for (const int p : {lastAsked + dir * k, jumped && aheadOn && k <= 2 ? lastAsked - k : -1}) {
            if (p < 0 || p >= count())
                continue;
            const int real = index.shows(p);
            if (real < 0 || std::find(claims.begin(), claims.end(), real) != claims.end() ||
                cache.containsPicture(FrameCache::Client::Kind::Frame, real))
                continue;
            if (cache.contains(real))
                return real;
        }
    return -1;
}

// The read-ahead thread: decodes one frame at a time into the cache, through the same path as a
// request, so a frame found there is exactly the one a request would have decoded.
void VideoReader::Impl::aheadLoop() {
    std::unique_lock<std::mutex> lk(m);
    for (;;) {
        int target = -1, keepFrom = -1;
        wake.wait(lk, [&] {
            target = quit ? -1 : behindOn ? behindTarget(&keepFrom) : aheadTarget();
            return quit || target >= 0;
        });
        if (quit)
            return;
        decoding = target;
        const int asked = lastAsked;
        lk.unlock();
        bool tried = false, got = false;
        {
            std::lock_guard<std::mutex> dl(decM);
            if (cache.contains(target)) { // the caller decoded it meanwhile
                tried = got = true;
            } else if (keepFrom >= 0 || canGoOn(target)) {
                tried = true;
                got = decodeTo(target, keepFrom) != nullptr;
            }
        }
        lk.lock();
        decoding = -1;
        // Behind, a frame that did not stay (no room) is not decoded again before the next request.
        if (!tried || (keepFrom >= 0 && got && !cache.contains(target)))
            aheadStuckAt = asked;
        else if (!got)
            aheadFailed = target;
        done.notify_all();
        wake.notify_all(); // the preparing thread has a frame to convert
    }
}

// The preparing thread: converts the frames decoded ahead into the pictures the caller will ask for,
// with a converter of its own (the same conversion as the caller's).
void VideoReader::Impl::prepLoop() {
    std::unique_lock<std::mutex> lk(m);
    for (;;) {
        int target = -1;
        wake.wait(lk, [&] {
            target = quit ? -1 : prepTarget();
            return quit || target >= 0;
        });
        if (quit)
            return;
        claims.push_back(target);
        prepBusy = true;
        lk.unlock();
        if (ff::FramePtr f = cache.find(target, false)) {
            const QImage img = convert(prepConverter, f.get());
            if (!img.isNull())
                remember(target, img, kShown + aheadFrames);
        }
        lk.lock();
        std::erase(claims, target);
        prepBusy = false;
        done.notify_all();
    }
}

// ==================================================================== public

VideoReader::VideoReader() : d(std::make_unique<Impl>()) {}
VideoReader::~VideoReader() = default;

int32_t VideoReader::open(const QString& path, int32_t modeWord) {
    d->quiesce();
    Impl::CallerLock lock(*d);
    return d->openFile(path, modeWord);
}

void VideoReader::close() {
    d->quiesce();
    Impl::CallerLock lock(*d);
    d->reset();
    d->error.clear();
}

bool VideoReader::isOpen() const {
    return d->open;
}
QString VideoReader::fileName() const {
    return d->path;
}
int32_t VideoReader::mode() const {
    return d->mode;
}
QString VideoReader::errorText() const {
    return d->error;
}

int32_t VideoReader::frameCount() const {
    return d->open ? d->count() * picturesPerFrame(d->mode) : 0;
}

double VideoReader::frameRate() const {
    if (!d->open)
        return 0;
    if (d->forcedRate > 0)
        return d->forcedRate;
    return d->rate * picturesPerFrame(d->mode);
}

int VideoReader::width() const {
    return d->open ? pictureSize(d->mode, QSize(d->width, d->height)).width() : 0;
}
int VideoReader::height() const {
    return d->open ? pictureSize(d->mode, QSize(d->width, d->height)).height() : 0;
}

double VideoReader::pixelAspect() const {
    if (!d->open)
        return 1;
    const int r = rotationOf(d->mode);
    return r == 90 || r == 270 ? 1 / d->sampleAspect : d->sampleAspect;
}

void VideoReader::setForcedFrameRate(double fps) {
    d->forcedRate = fps > 0 ? fps : 0;
}
double VideoReader::forcedFrameRate() const {
    return d->forcedRate;
}

QImage VideoReader::frame(int n) {
    if (!d->open || n < 0 || n >= frameCount())
        return {};
    if (d->mode == VXAVIMODE_NORMAL)
        return d->shown(n);
    // Repaints ask for the same picture again and again: keep the last one made.
    constexpr auto kMode = FrameCache::Client::Kind::ModePicture;
    if (QImage last = d->cache.picture(kMode, n); !last.isNull())
        return last;
    const int per = picturesPerFrame(d->mode);
    const QImage src = d->shown(n / per);
    if (src.isNull())
        return {};
    QImage pic = picture(src, d->mode, n % per, fieldsBottomFirst());
    d->cache.insertPicture(kMode, n, pic, 1);
    return pic;
}

bool VideoReader::framesArePackets() const {
    return d->open && d->still.isNull() && d->index.framesArePackets();
}

int32_t VideoReader::sourceFrameCount() const {
    return d->open ? d->count() : 0;
}
QSize VideoReader::sourceSize() const {
    return d->open ? QSize(d->width, d->height) : QSize();
}
double VideoReader::sourceFrameRate() const {
    return d->open ? d->rate : 0;
}
QImage VideoReader::sourceFrame(int n) {
    return d->shown(n);
}

DecodedFrame VideoReader::decodedFrame(int n) {
    if (!d->open || n < 0 || n >= frameCount() || d->mode != VXAVIMODE_NORMAL || d->turn != 0 || d->mirror)
        return {};
    ff::FramePtr f = d->decoded(n);
    return f ? DecodedFrame(f.release(),
                            [](const AVFrame* p) {
                                AVFrame* q = const_cast<AVFrame*>(p);
                                av_frame_free(&q);
                            })
             : DecodedFrame();
}

bool VideoReader::frameReady(int n) {
    if (!d->open || n < 0 || n >= frameCount())
        return false;
    if (d->mode == VXAVIMODE_NORMAL)
        return d->ready(n);
    return d->cache.containsPicture(FrameCache::Client::Kind::ModePicture, n) ||
           d->ready(n / picturesPerFrame(d->mode));
}

int32_t VideoReader::damagedFrame() const {
    std::lock_guard<std::mutex> lk(d->m);
    return d->open && d->damagedAt >= 0 ? d->damagedAt * picturesPerFrame(d->mode) : -1;
}

bool VideoReader::endUnreadable() const {
    return d->endUnreadable;
}

void VideoReader::setCacheBudget(qint64 bytes) {
    // The threads stop; the next step forwards starts them again if the budget affords them.
    d->quiesce();
    Impl::CallerLock lock(*d);
    d->ownBudget = std::max<qint64>(bytes, 0);
    d->cache.trim(d->budget());
}
qint64 VideoReader::cacheBudget() const {
    return d->budget();
}
qint64 VideoReader::cacheBytes() const {
    return d->cache.bytes();
}

void VideoReader::setSharedCacheBudget(qint64 bytes) {
    FrameCache::shared().setBudget(bytes);
}
qint64 VideoReader::sharedCacheBudget() {
    return FrameCache::shared().budget();
}
qint64 VideoReader::sharedCacheBytes() {
    return FrameCache::shared().bytes();
}
qint64 VideoReader::sharedCachePeakBytes() {
    return FrameCache::shared().peakBytes();
}
void VideoReader::resetSharedCachePeak() {
    FrameCache::shared().resetPeak();
}

void VideoReader::setDecodeThreads(int threads) {
    d->quiesce();
    d->threads = std::max(threads, 0);
    d->converter.setMaxThreads(d->threads);
    d->prepConverter.setMaxThreads(d->threads);
}

VideoReader::Stats VideoReader::stats() const {
    Impl::CallerLock lock(*d);
    Stats s = d->stats;
    s.cacheHits = d->cacheHits.load();
    return s;
}

bool VideoReader::fieldsBottomFirst() const {
    Impl::CallerLock lock(*d);
    return d->bottomFirst;
}

bool VideoReader::interlaced() const {
    Impl::CallerLock lock(*d);
    return d->interlaced;
}

} // namespace vxavi
