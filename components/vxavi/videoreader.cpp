#include "components/vxavi/videoreader.h"

#include "components/vxavi/videomodes.h"
#include "components/vxavi/videoreader_p.h"

#include <QScopeGuard>
#include <algorithm>
#include <cmath>

namespace vxavi {

// The reader composes the packet index (what is where, in which order), two decoders and their
// positions, the shared decoded-frame cache, its threads (videoreader_work.cpp) and the converter.
VideoReader::Impl::Impl() = default;

VideoReader::Impl::~Impl() {
    {
        std::lock_guard<std::mutex> lk(m);
        work.quit = true;
    }
    work.wake.notify_all();
    for (std::thread* t : {&work.ahead, &work.behind, &work.prep})
        if (t->joinable())
            t->join();
}

// Stops the threads' work: they finish what is in hand (a run behind stops at its next frame) and
// start nothing until the next request. Caller's thread.
void VideoReader::Impl::quiesce() {
    std::unique_lock<std::mutex> lk(m);
    work.aheadOn = work.behindOn = work.jumped = false;
    ++work.jumps;
    work.openBehind = false;
    work.done.wait(
        lk, [&] { return work.decoding < 0 && !work.prepBusy && work.run.target < 0 && !work.opening; });
}

// With the threads quiet (quiesce).
void VideoReader::Impl::reset() {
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
    stream = -1;
    timeBase = AVRational{0, 1};
    params.reset();
    clockJoined = false;
    avi = renumbered = false;
    intraOnly = false;
    main.reset();
    back.reset();
    converter.reset();
    prepConverter.reset();
    index.clear();
    lastRequest = -1;
    usPerFrame = 0;
    damageSeen = false;
    keptBehind = 0;
    jumpedTo = -1;
    {
        std::lock_guard<std::mutex> lk(m);
        auto& w = work;
        w.aheadOn = w.behindOn = w.jumped = false;
        stepRate = 0;
        w.lastAsked = -1;
        w.aheadFailed = w.aheadStuckAt = w.behindFailed = w.behindStuckAt = -1;
        w.keeping = 0;
        w.keepingAt = -1;
        w.behindReady = false;
        dead.clear();
        damagedAt = -1;
    }
    endUnreadable = false;
    dataEnd = 0;
    tailFrom = -1;
    refusedKey.reset();
    clearCache();
}

void VideoReader::Impl::clearCache() {
    cache.clear();
    lastFrameBytes = 0;
}

int32_t VideoReader::Impl::fail(int32_t code, const QString& why) {
    reset();
    error = why;
    return code;
}

void VideoReader::Impl::remember(int pres, const QImage& img, int keep) {
    cache.insertPicture(FrameCache::Client::Kind::Frame, pres, img, keep);
    cache.trim(budget());
}

qint64 VideoReader::Impl::frameBytes() const {
    const qint64 b = lastFrameBytes.load();
    return b > 0 ? b : qint64(width) * height * 4;
}

int VideoReader::Impl::forwardFrames() const {
    return int(std::clamp<qint64>(kForwardBytes / std::max<qint64>(frameBytes(), 1), aheadFrames + 2,
                                  kForwardFrames));
}

// The frames a held step key passes while a decode run reaches `real` from its key frame.
int VideoReader::Impl::heldFrames(int real) const {
    const int d = index.decodeIndex(real);
    const qint64 us = usPerFrame.load();
    if (d < 0 || us <= 0)
        return kMaxAhead;
    const double seconds = double(d - keyFor(d) + 1) * double(us) * 1e-6;
    return int(std::min(std::ceil(std::max(kHeldKeyRate, stepRate.load()) * seconds), 4096.0));
}

// The most frames kept behind the one asked for: three quarters of this video's budget (a quarter
// stays with the frames just seen, for stepping forward again).
int VideoReader::Impl::behindCap() const {
    const qint64 room = budget() - qint64(kShown) * width * height * 4;
    return int(std::clamp<qint64>(room / std::max<qint64>(frameBytes(), 1) * 3 / 4, 1, 4096));
}

// Stepping back: the frames kept before `real`. A run behind starts at the latest when twice
// heldFrames are left (then it decodes more than that many) and ends before the key passes half of
// them. Small frames are kept by the group (kForwardBytes of them): fewer runs.
int VideoReader::Impl::behindWindow(int real) const {
    const int small = int(std::min<qint64>(kForwardBytes / std::max<qint64>(frameBytes(), 1), 4096));
    return std::min(std::max(3 * heldFrames(real) + 2, small), behindCap());
}

bool VideoReader::Impl::steppingBack(int real) const {
    const int last = lastRequest;
    return last > real && last <= real + aheadFrames;
}

// ==================================================================== requests

// While opening (under `decM`, the threads idle): frame 0's picture, or where the file's first pictures
// are damaged the first one that can be decoded (frame 0 then shows it); none only when no picture can.
// A failed decode makes known every picture it went past, so each is tried once at most.
QImage VideoReader::Impl::firstFrame() {
    for (int n = 0; n < count(); ++n) {
        const int real = index.shows(n);
        if (real < 0 || knownUndecodable(real))
            continue;
        ff::FramePtr f = decodeTo(main, real);
        lastRequest = real;
        if (!f)
            continue;
        QImage img = convert(converter, f.get());
        if (!img.isNull())
            remember(real, img, kShown);
        return img;
    }
    return {};
}

void VideoReader::Impl::releaseCallerRun() {
    {
        std::lock_guard<std::mutex> lk(m);
        if (work.callerTo < 0)
            return;
        work.callerFrom = work.callerTo = -1;
    }
    work.wake.notify_all();
}

// The picture kept may have pushed out one the preparing thread made: it is woken to make it again.
void VideoReader::Impl::release(int real) {
    {
        std::lock_guard<std::mutex> lk(m);
        std::erase(work.claims, real);
    }
    work.done.notify_all();
    work.wake.notify_all();
}

// A request from the caller's thread. Forward steps of up to aheadFrames frames keep the threads ahead
// (playback that falls behind skips frames), steps back keep them behind. The picture comes from the
// cache when a thread made it; a frame a thread is decoding or converting is waited for, else the
// caller decodes (taking the main decoder over between two of the read-ahead's frames) and converts.
QImage VideoReader::Impl::askedFor(int pres) {
    if (!open || pres < 0 || pres >= count())
        return {};
    if (!still.isNull())
        return still;
    const int real = index.shows(pres);
    if (real < 0 || knownUndecodable(real))
        return {};
    auto& w = work;
    int keep = kShown;
    constexpr auto kFrame = FrameCache::Client::Kind::Frame;
    {
        std::lock_guard<std::mutex> lk(m);
        noteRequest(pres, true);
        if (w.aheadOn || w.behindOn)
            keep = kShown + aheadFrames;
        if (!cache.contains(real) && !cache.containsPicture(kFrame, real) && !busyWith(real))
            markCallerRun(real);
    }
    w.wake.notify_all();
    const auto unmark = qScopeGuard([this] { releaseCallerRun(); });
    bool stalled = false; // waited for a decode, or decoded
    for (;;) {
        if (QImage hit = cache.picture(kFrame, real); !hit.isNull()) {
            ++cacheHits;
            lastRequest = real;
            if (stalled)
                ++stalls;
            return hit;
        }
        std::unique_lock<std::mutex> lk(m);
        // A frame decoded already is converted here unless a thread converts it now (a run behind
        // that goes past it again is no reason to wait).
        const bool decodedYet = cache.contains(real);
        const bool converting = std::find(w.claims.begin(), w.claims.end(), real) != w.claims.end();
        if (decodedYet ? converting || w.decoding == real : busyWith(real)) {
            // While the preparing thread converts this one, the caller converts the next one
            // decoded: a caller asking as fast as it can gets two converters. Not stepping back:
            // a held key waits for its own picture alone.
            stalled = stalled || !decodedYet;
            if (const int next = !decodedYet || w.behindOn ? -1 : prepTarget(); next >= 0) {
                w.claims.push_back(next);
                lk.unlock();
                if (ff::FramePtr f = cache.find(next, false)) {
                    const QImage img = convert(converter, f.get());
                    if (!img.isNull())
                        remember(next, img, kShown + aheadFrames);
                }
                release(next);
                continue;
            }
            w.done.wait(lk, [&] {
                return decodedYet ? std::find(w.claims.begin(), w.claims.end(), real) == w.claims.end() &&
                                        w.decoding != real
                                  : !busyWith(real) || cache.contains(real);
            });
            continue; // made, or given up on
        }
        if (cache.containsPicture(kFrame, real))
            continue;
        w.claims.push_back(real);
        break;
    }
    // A reference of our own: the read-ahead may evict the cached one while this converts.
    ff::FramePtr f = cache.find(real, false);
    if (f) {
        ++cacheHits;
    } else {
        stalled = true;
        CallerLock lock(*this);
        // The read-ahead's last frame may have brought this one out meanwhile: a decoder that has
        // passed it would have to seek back.
        f = cache.find(real, false);
        if (!f)
            f = decodeTo(main, real);
    }
    if (stalled)
        ++stalls;
    lastRequest = real;
    QImage img = f ? convert(converter, f.get()) : QImage();
    if (!img.isNull())
        remember(real, img, keep);
    release(real);
    return img;
}

// The frames the caller's own decode run for `real` goes through, from its key frame: under `m`, before
// the threads are woken, while the caller may yet decode them itself. The read-behind thread leaves
// them (both would decode the same group at once) until releaseCallerRun(), and then decodes what the
// caller's run did not keep.
void VideoReader::Impl::markCallerRun(int real) {
    work.callerFrom = index.presentation(keyFor(index.decodeIndex(real)));
    work.callerTo = real;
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
        auto& w = work;
        noteRequest(pres, true);
        // Made: the threads go on from it. Not yet: they make it first.
        if (!made)
            w.lastAsked = w.behindOn ? pres + 1 : pres - 1;
        threads = w.behindOn ? w.behindStuckAt != w.lastAsked && w.behindFailed != real
                             : w.aheadOn && w.aheadStuckAt != main.moves.load() && w.aheadFailed != real;
    }
    work.wake.notify_all();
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
        if (!cache.contains(real) && work.decoding != real)
            markCallerRun(real);
    }
    work.wake.notify_all();
    const auto unmark = qScopeGuard([this] { releaseCallerRun(); });
    ff::FramePtr f;
    for (bool waited = false;; waited = true) {
        if ((f = cache.find(real))) {
            if (waited)
                ++stalls;
            break;
        }
        std::unique_lock<std::mutex> lk(m);
        if (work.decoding != real)
            break;
        work.done.wait(lk, [&] { return work.decoding != real; });
    }
    if (!f) {
        ++stalls;
        CallerLock lock(*this);
        f = cache.find(real);
        if (!f)
            f = decodeTo(main, real);
    }
    lastRequest = real;
    return f;
}

bool VideoReader::Impl::knownUndecodable(int real) {
    std::lock_guard<std::mutex> lk(m);
    const auto run = dead.upper_bound(real);
    return run != dead.begin() && std::prev(run)->second >= real;
}

// A frame the file cannot give (its data damaged or lost, or cut off since it was opened) shows the
// nearest one it can, the earlier at equal distance, however far; the first such frame is noted for
// the user.
QImage VideoReader::Impl::shown(int pres) {
    QImage img = askedFor(pres);
    if (!open || pres < 0 || pres >= count() || (!img.isNull() && (!still.isNull() || !index.lost(pres))))
        return img;
    {
        std::lock_guard<std::mutex> lk(m);
        if (damagedAt < 0)
            damagedAt = pres;
    }
    if (tailFrom >= 0 && pres >= tailFrom && index.lost(pres))
        endUnreadable = true; // beyond where the demuxer could read
    if (!img.isNull())
        return img; // a lost picture's frame: the index gave it the nearest picture already
    if (const int real = index.shows(pres); real >= 0 && index.decodeIndex(real) >= dataEnd)
        endUnreadable = true;
    // Outwards from the frame, so the answer is the same whatever was asked for before. A frame tried is
    // made or known undecodable, or decoded once: a run that fails makes known every picture it went
    // past, up to the next that came out, so a long damaged stretch costs a run or two, not one a frame.
    // A frame whose picture the file lost shows one farther away: only frames with their own count.
    for (int step = 1; step < count(); ++step)
        for (const int near : {pres - step, pres + step}) {
            const int real = near >= 0 && near < count() ? index.shows(near) : -1;
            if (real < 0 || index.lost(near) || knownUndecodable(real))
                continue;
            if (!(img = askedFor(near)).isNull())
                return img;
        }
    return {};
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
    if (!d->open || !d->still.isNull())
        return false;
    // An AVI's demuxer counts the packets it reads, empty ones too: they are its frames unless the
    // file's index had to place them.
    if (d->avi)
        return !d->renumbered && d->index.framesArePackets(true);
    return d->index.framesArePackets();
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
    d->back.reset(); // opened again with the new count when next needed
    {
        std::lock_guard<std::mutex> lk(d->m);
        d->work.behindReady = false;
    }
    d->converter.setMaxThreads(d->threads);
    d->prepConverter.setMaxThreads(d->threads);
}

VideoReader::Stats VideoReader::stats() const {
    Stats s;
    s.decodedFrames = d->decodedFrames.load();
    s.cacheHits = d->cacheHits.load();
    s.seeks = d->seeks.load();
    s.stalls = d->stalls.load();
    s.lockWaits = d->lockWaits.load();
    return s;
}

bool VideoReader::settle(int timeoutMs) {
    return d->settle(timeoutMs);
}

// Both known once the file is open and never changed after: read without a lock.
bool VideoReader::fieldsBottomFirst() const {
    return d->bottomFirst;
}

bool VideoReader::interlaced() const {
    return d->interlaced;
}

} // namespace vxavi
