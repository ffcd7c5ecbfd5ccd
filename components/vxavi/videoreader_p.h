#pragma once
// The reader's inside, shared by its sources: opening and the index (videoreader_open.cpp), a
// decoder's position and its decode runs (videoreader_decode.cpp), the work of its threads
// (videoreader_work.cpp, where the lock rules are told whole) and the requests (videoreader.cpp).
#include "components/ffmpeg/ffwrap.h"
#include "components/vxavi/aviindex.h"
#include "components/vxavi/framecache.h"
#include "components/vxavi/frameconverter.h"
#include "components/vxavi/packetindex.h"
#include "components/vxavi/videoreader.h"

#include <QImage>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vxavi {

// A decoder over the file: a demuxer of its own, the decoder, and its position in the index. The
// reader has two: `main`, the caller's and the read-ahead thread's (under `decM`), and `back`, the
// read-behind thread's own (opened when first needed).
struct Decoder {
    ff::InputPtr fmt;
    ff::CodecContextPtr dec;
    // MPEG-4 Part 2 as DivX and Xvid write it puts a B-picture in the packet of the picture after it
    // and leaves an empty placeholder in the next: unpacked, every packet holds its own picture, which
    // the index and the decoder's output are keyed by. It follows the demuxer: every seek resets it.
    ff::BsfPtr unpack;
    bool active = false;   // fed from startKey on: can go on
    int startKey = 0;      // decode index it started from
    int nextDec = 0;       // decode index of the next packet the demuxer gives
    int lastOutPres = -1;  // highest presentation index that came out since startKey
    bool draining = false; // end of stream sent
    ff::PacketPtr pending; // read, not yet taken by the decoder: the next run sends it first
    int readError = 0;     // what the demuxer last said when it gave no packet
    // Seeks and new starts so far: where the decoder is changes only with them or by decoding on (read
    // by the read-ahead under `m`, which decides on `main` before it takes `decM`).
    std::atomic<int> moves{0};
    // The last decode run that ended without its target: the first picture it went by without giving
    // it out and the one that came out after (-1: the stream ended), whether one came out before the
    // target since the decoder started, and whether the file's own data is why.
    struct Miss {
        int target = -1, first = -1, after = -1;
        bool gaveBefore = false, ownData = false;
    };
    Miss miss;
    // The run in hand: what it may fill this video's share of the cache to, when it started and the
    // packets it fed the decoder.
    qint64 insertCap = 0;
    std::chrono::steady_clock::time_point runStart;
    qint64 runSent = 0;
    qint64 runWhole = 0; // of them, decoded whole (not passed over as no other picture refers to them)

    void reset();
};

// A decode run's answer to "go on?" after each frame that comes out; false stops it there (the
// decoder keeps its position).
struct RunGate {
    virtual ~RunGate() = default;
    virtual bool goOn(int presOut) = 0;
};

struct VideoReader::Impl {
    // Locks, threads and who touches what: see videoreader_work.cpp. In short: `decM` guards `main`
    // (the caller's thread and the read-ahead thread), `back` is the read-behind thread's alone, `m`
    // guards the hand-over (`work`), the cache has its own lock, taken inside any of them or alone.
    std::mutex decM;
    std::mutex m;

    // ---- settings (the caller's thread, while the threads are quiet)
    qint64 ownBudget = kDefaultCacheBudget;
    int threads = 0;
    double forcedRate = 0;

    // ---- the open file: set while opening, then only read (the threads start after it)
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
    // The field order and whether the frames are interlaced: known once opened (the container's word,
    // else the first decoded frame's flags), never changed after.
    bool bottomFirst = false;
    bool fieldOrderKnown = false;
    bool interlaced = false;
    QImage still; // a picture only Qt reads: the whole video
    int stream = -1;
    AVRational timeBase{0, 1};
    ff::CodecParametersPtr params; // the stream's, for every decoder opened
    bool clockJoined = false;      // the stream's clock restarts somewhere: seek by position
    bool avi = false;              // an AVI file: its demuxer counts empty packets as frames
    bool renumbered = false;       // an AVI's index placed its packets otherwise than they were read
    bool intraOnly = false;        // every picture coded on its own: no decoding before one mends it
    PacketIndex index;
    int dataEnd = 0; // decode index after the last packet whole when opened (a file cut short ends in a part)
    int tailFrom = -1; // the first frame of the stream's end its demuxer could not reach (-1: none)
    // Key packets whose picture the decoder says is not coded on its own (the container marked it
    // wrongly): decoding starts at an earlier key. Any thread; set where a run finds it out.
    std::unique_ptr<std::atomic<bool>[]> refusedKey;

    Decoder main;                 // under `decM`
    Decoder back;                 // the read-behind thread's
    FrameConverter converter;     // the caller's thread's
    FrameConverter prepConverter; // the preparing thread's

    // ---- the caller's requests. Guarded by `decM`, but lastRequest (any thread).
    std::atomic<int> lastRequest{-1}; // the last frame the caller asked for: the direction of access
    // A run that is no step back (a jump) keeps the frames a held key would pass while the first run
    // behind decodes; until the requests go on past them (jumpedTo + forwardFrames()) the cap going
    // forwards leaves them their room.
    int keptBehind = 0;
    int jumpedTo = -1;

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
    // The highest rate of the grid a variable-rate file is shown on (above the file's mean rate):
    // closer pictures share a place.
    static constexpr double kMaxGridRate = 240;
    // Stepping back through a group of pictures decodes it again from its key frame, a run that takes
    // as long as a jump there. A held step key goes on meanwhile (its auto-repeat steps 25 times a
    // second): the frames behind the one asked for are kept, and decoded again on the read-behind
    // thread, far enough ahead of the key that the next run ends before the key gets there.
    static constexpr double kHeldKeyRate = 25;
    std::atomic<qint64> usPerFrame{0}; // one frame's share of the last run of several (seek included)
    // Damage met: runs decode every picture from then on (any thread).
    std::atomic<bool> damageSeen{false};
    // Steps back that come faster (a held button, a caller asking as fast as it can) are kept pace with:
    // their rate, when above the key's. Set under `m`, read anywhere.
    std::atomic<double> stepRate{0};
    // The converted pictures of the last frames asked for, and the last picture made in a mode other
    // than full frames, are kept in the cache too (counted in the budget). The memory of one that
    // leaves them is used again once nobody else holds it (pixelmemory).
    static constexpr int kShown = 3;
    // Frames decoded and converted ahead of the last one asked for: up to kMaxAhead, fewer of large
    // pictures (each one kept costs fresh memory; a few absorb a late frame as well). Set on open.
    static constexpr int kMaxAhead = 12;
    static constexpr qint64 kAheadBytes = qint64(128) << 20;
    int aheadFrames = kMaxAhead;

    // ---- counters (any thread)
    std::atomic<qint64> decodedFrames{0}, seeks{0}, cacheHits{0}, stalls{0}, lockWaits{0};

    // ---- the threads' work and its hand-over: guarded by `m` (videoreader_work.cpp)
    struct Work {
        std::condition_variable wake; // the threads wait on it for work
        std::condition_variable done; // a frame decoded or converted, a run over, or a thread idle
        std::thread ahead, behind, prep;
        bool quit = false;
        bool aheadOn = false;     // the last request went forwards, or jumped: the read-ahead works after it
        bool behindOn = false;    // the last request stepped back by up to aheadFrames
        bool jumped = false;      // the last request went farther than that
        bool decodedOnly = false; // the last request wanted the decoded frame: nothing to convert ahead
        int lastAsked = -1;       // the last source frame asked for (presentation index, before aliases)
        int jumps = 0;            // jumps so far: a run behind started before the last one is stale
        std::chrono::steady_clock::time_point lastStepBack;
        int aheadFailed = -1;   // a frame the read-ahead could not decode: the caller's own request decides
        int aheadStuckAt = -1;  // main.moves when the main decoder could not go on without a seek
        int behindFailed = -1;  // the same behind
        int behindStuckAt = -1; // lastAsked when a run behind could not keep its frames (no room)
        int decoding = -1;      // the frame the read-ahead thread is decoding
        // The run behind in hand: from its key frame to `target`, keeping the frames from `keepFrom`
        // on; `out`, the last picture that came out; `asked` and `jumps`, the request it was started
        // for. `keeping`: the frames behind the last request that runs behind keep, for the cap of the
        // runs going forwards.
        struct Behind {
            int target = -1, keepFrom = -1, out = -1, asked = -1, jumps = 0;
        } run;
        int keeping = 0, keepingAt = -1;
        int callerFrom = -1, callerTo = -1; // the frames the caller's own decode run keeps
        bool openBehind = false;            // the read-behind thread is to open its decoder
        bool opening = false;               // and is opening it
        bool behindReady = false;           // its decoder is open (for the file open now)
        bool prepBusy = false;              // the preparing thread is converting
        std::vector<int> claims;            // frames being converted (by any thread): the others wait for it
    } work;
    // The caller's thread wants `decM`: the read-ahead thread steps aside after the frame in hand.
    std::atomic<int> callerWaiting{0};

    // ---- damage. `dead` and `damagedAt` guarded by `m`.
    // Pictures the file's own data cannot give (presentation indices), as runs first -> last: the
    // decoder went past them, or the stream ended, without giving them out. A failure of the moment
    // (memory, reading) is not kept: the next request tries again.
    std::map<int, int> dead;
    int damagedAt = -1;                     // the first frame asked for that could not be given
    std::atomic<bool> endUnreadable{false}; // the file ended before its index did

    Impl();
    ~Impl();

    void quiesce();
    void reset();
    void clearCache();
    qint64 budget() const { return std::min(ownBudget, cache.cache().budget()); }
    int32_t fail(int32_t code, const QString& why);
    int count() const { return still.isNull() ? index.frameCount() : 1; }

    // ---------------------------------------------------------------- cache
    void insert(const Decoder& c, int pres, const AVFrame* frame) {
        lastFrameBytes = cache.insert(pres, frame, c.insertCap);
    }
    // `keep`: kShown, or with the pictures made ahead kShown + aheadFrames.
    void remember(int pres, const QImage& img, int keep);
    qint64 frameBytes() const;
    int forwardFrames() const;
    int heldFrames(int real) const;
    int behindCap() const;
    int behindWindow(int real) const;
    bool steppingBack(int real) const;

    // ---------------------------------------------------------------- opening (videoreader_open.cpp)
    int32_t openFile(const QString& file, int32_t modeWord);
    int32_t openVideo(const QString& file, int32_t m);
    int32_t openStill(const QString& file);
    bool openDecoder(Decoder& c, QString* why);
    int32_t buildIndex();
    int64_t unreachedTail(std::vector<PacketIndex::Packet>& got);
    std::vector<AviChunk> movedIndex(size_t packets);
    bool orderByDecoding(bool framesByIndex);
    bool decoderAgrees();

    // ---------------------------------------------------------------- decoding (videoreader_decode.cpp)
    bool openBack(); // the read-behind thread's decoder, when first needed
    // Where decoding starts for packet d: the index's key, or an earlier one where the decoder refused it.
    int keyFor(int d) const;
    int deadUntil(int real); // the last picture of the known run of undecodable ones `real` is in, or -1
    bool canGoOn(const Decoder& c, int pres) const;
    bool seekTo(Decoder& c, int key);
    int readUpTo(Decoder& c, int key);
    bool reopenAtStart(Decoder& c);
    int readPacket(Decoder& c, AVPacket* pkt); // decode index, or -1 at the end
    void unpacked(Decoder& c, AVPacket* pkt);
    // Decodes picture `pres`; `keepFrom`: the run keeps the frames from there on (a run behind), else
    // as many as the request's direction wants. `gate`, for the threads' runs: asked after each frame;
    // *stopped tells that it said no.
    ff::FramePtr decodeTo(Decoder& c, int pres, int keepFrom = -1, RunGate* gate = nullptr,
                          bool* stopped = nullptr);
    // How a run ended without its picture, besides damage: a gate stopped it, or its key packet proved
    // to be no key.
    // Unsure: it passed over pictures no other refers to, and then met damage, which the decoder
    // conceals from the pictures decoded before it: what it made from there is dropped.
    enum class RunStop { Done, Stopped, FalseKey, Unsure };
    ff::FramePtr runUntil(Decoder& c, int pres, int win, bool held, RunGate* gate, bool* passed,
                          RunStop* how);
    void noteDead(const Decoder::Miss& why); // takes `m`
    QImage convert(FrameConverter& with, const AVFrame* f);
    struct CallerLock;

    // ---------------------------------------------------------------- requests (videoreader.cpp)
    QImage firstFrame(); // under `decM`, the threads idle
    QImage askedFor(int pres);
    QImage shown(int pres);
    bool ready(int pres);
    ff::FramePtr decoded(int pres);
    bool knownUndecodable(int real);
    void release(int real);       // drops a claim; takes `m`
    void markCallerRun(int real); // under `m`
    void releaseCallerRun();      // takes `m`

    // ---------------------------------------------------------------- the threads (videoreader_work.cpp)
    void noteRequest(int pres, bool pictures); // under `m`: direction, threads
    bool busyWith(int real) const;             // under `m`: a thread makes it now
    bool aheadAffordable() const;
    bool behindAffordable() const;
    int aheadTarget() const;
    int behindTarget(int* keepFrom) const;
    int prepTarget() const;
    void aheadLoop();
    void behindLoop();
    void prepLoop();
    bool settle(int timeoutMs);
    struct YieldToCaller;
    struct BehindGate;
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
        if (lk.try_lock())
            return;
        ++d.lockWaits;
        ++d.callerWaiting;
        lk.lock();
        --d.callerWaiting;
    }
    void unlock() {
        if (lk.owns_lock()) {
            lk.unlock();
            // Under `m`: the read-ahead thread may be between its test of callerWaiting and its wait.
            std::lock_guard<std::mutex> g(d.m);
            d.work.wake.notify_all();
        }
    }
};

} // namespace vxavi
