// The reader's threads: what each decodes or converts next, and who may hold which lock when.
//
// Threads
//   caller       the reader's user, one thread at a time: asks for frames (videoreader.cpp). Takes the
//                picture a thread made, or waits for the thread making it, or decodes on `main` and
//                converts it itself.
//   read-ahead   decodes the frames after the last one asked for on `main`, one target at a time,
//                continuing where the decoder is (it never seeks: that belongs to the caller's next
//                request, which may well go elsewhere). Started at the first request.
//   read-behind  decodes the frames before the last one asked for on `back`, a decoder of its own, in
//                runs from a key frame: at once after a jump (the first step back needs the end of the
//                group before) and one group ahead of a held key stepping back. Started with the first.
//   preparing    converts the decoded frames nearest the last one asked for, in its direction, into
//                the pictures the caller will ask for (none while the caller wants decoded frames).
//   FFmpeg's decoder threads (frame and slice) and swscale's slice threads run beneath them.
//
// Locks, in the order they may be taken (never the other way round)
//   decM     the main decoder `main` and the caller's request fields (keptBehind, jumpedTo). Held by
//            the caller while it decodes (CallerLock), and by the read-ahead thread for one target,
//            which it gives up after any frame a caller is waiting for the lock (callerWaiting): a
//            jump or a seek waits for one frame at most. Nothing else takes it: a picture that is made,
//            the field order, the counters are read without it.
//   m        the hand-over `work` (who works on what, the direction of the requests), the damage
//            record. Held briefly; never while decoding, converting or waiting for decM.
//   cache    the frame cache's own lock, inside either or alone.
//   `back` belongs to the read-behind thread: nobody else touches it while the threads work, and
//   open, close and the settings change it only after quiesce() has stopped them.
//
// A run behind gives way between frames: it stops when a later request made it stale (a jump, or the
// requests went on forwards past it), and the caller waits for a frame it will make rather than decode
// the same group again on `main`.
#include "components/vxavi/videoreader_p.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace vxavi {

// The read-ahead gives the decoder to a caller that waits for it.
struct VideoReader::Impl::YieldToCaller final : RunGate {
    VideoReader::Impl& d;
    explicit YieldToCaller(VideoReader::Impl& impl) : d(impl) {}
    bool goOn(int) override { return d.callerWaiting.load() == 0; }
};

// A run behind tells each frame that came out to the caller waiting for it and to the preparing
// thread, and stops once stale.
struct VideoReader::Impl::BehindGate final : RunGate {
    VideoReader::Impl& d;
    explicit BehindGate(VideoReader::Impl& impl) : d(impl) {}
    bool goOn(int presOut) override {
        auto& w = d.work;
        bool stale = false;
        {
            std::lock_guard<std::mutex> lk(d.m);
            w.run.out = presOut;
            stale = w.quit || w.jumps != w.run.jumps || w.lastAsked > w.run.asked + d.aheadFrames;
        }
        w.done.notify_all();
        w.wake.notify_all();
        return !stale;
    }
};

// What a request tells the threads, whether it comes for a picture, a decoded frame or playback's
// look: a step back of up to aheadFrames has them prepare the frames before this one (a held key
// finds them made), anything else the frames after it (playing from a frame just reached finds its
// first pictures made), and a jump the group before it too; the same frame again changes nothing.
// `pictures`: the caller wants pictures (else decoded frames only: nothing is converted ahead, and
// nothing is decoded behind).
void VideoReader::Impl::noteRequest(int pres, bool pictures) {
    auto& w = work;
    const int step = pres - w.lastAsked;
    if (step > aheadFrames || step < -aheadFrames) {
        w.aheadFailed = -1;
        w.behindFailed = -1;
    }
    if (step != 0) {
        const bool back = step < 0 && step >= -aheadFrames;
        w.jumped = step > aheadFrames || step < -aheadFrames;
        if (w.jumped) {
            ++w.jumps;
            w.keeping = 0;
        } else if (!back && pres > w.keepingAt + forwardFrames()) {
            w.keeping = 0; // gone on forwards past what the runs behind kept
        }
        w.aheadOn = !back && aheadAffordable();
        w.behindOn = back && behindAffordable();
        // The pace of steps back: a faster one counts at once, a slower one by a quarter.
        const auto now = std::chrono::steady_clock::now();
        const double gap = std::chrono::duration<double>(now - w.lastStepBack).count();
        const double r = back && w.behindOn && gap < 1 ? std::min(1 / std::max(gap, 1e-3), 1000.0) : 0;
        stepRate = r >= stepRate ? r : back ? (3 * stepRate + r) / 4 : 0;
        w.lastStepBack = now;
    }
    w.lastAsked = pres;
    w.decodedOnly = !pictures;
    if (w.aheadOn && !w.ahead.joinable())
        w.ahead = std::thread([this] { aheadLoop(); });
    // The read-behind thread starts with the first picture asked for and opens its decoder while the
    // reader is idle, so that the first jump onto a key frame does not wait for that too.
    if (pictures && !w.behindReady)
        w.openBehind = true;
    if (pictures && !w.behind.joinable())
        w.behind = std::thread([this] { behindLoop(); });
    if ((w.aheadOn || w.behindOn) && pictures && !w.prep.joinable())
        w.prep = std::thread([this] { prepLoop(); });
}

// Under `m`.
bool VideoReader::Impl::busyWith(int real) const {
    const auto& w = work;
    return w.decoding == real || std::find(w.claims.begin(), w.claims.end(), real) != w.claims.end() ||
           (w.run.target >= 0 && real >= w.run.keepFrom && real <= w.run.target && w.run.out < real);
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

// The frame the next run behind decodes up to, or -1; the run keeps the frames from `keepFrom` on.
// Under `m`. After a step back, or a jump that wanted pictures: each frame is wanted once the frame
// asked for is within its window (behindWindow: the farther a frame from its key frame, the longer the
// run to it, and the sooner it is wanted). The nearest wanted frame not there is the target, once a
// held key would reach it before twice its run (or half the frames wanted are missing): the run
// decodes again from its key frame and keeps the wanted frames. After a jump onto a key frame or its
// first frames that is at once.
int VideoReader::Impl::behindTarget(int* keepFrom) const {
    const auto& w = work;
    const bool wanted = w.behindOn || (w.jumped && !w.decodedOnly && behindAffordable());
    if (!wanted || w.lastAsked < 1 || w.behindStuckAt == w.lastAsked || w.run.target >= 0)
        return -1;
    const int reach = std::min(behindCap(), 1024);
    // After a jump the rest of its group behind it is wanted at once, whatever the windows say: the
    // run to it starts at that key frame anyway, and a held key goes through it first.
    const int asked = index.shows(w.lastAsked);
    const int groupFrom =
        w.jumped && asked >= 0 ? index.presentation(keyFor(index.decodeIndex(asked))) : INT_MAX;
    int target = -1, at = -1, lowest = -1, want = 0, missing = 0;
    for (int p = w.lastAsked - 1; p >= 0 && w.lastAsked - p <= reach; --p) {
        const int real = index.shows(p);
        if (real < 0 || (w.lastAsked - p > behindWindow(real) && real < groupFrom))
            continue;
        ++want;
        lowest = real;
        if (real == w.behindFailed || cache.contains(real) || busyWith(real) ||
            (real >= w.callerFrom && real <= w.callerTo) ||
            cache.containsPicture(FrameCache::Client::Kind::Frame, real))
            continue;
        ++missing;
        if (target < 0) {
            target = real;
            at = p;
        }
    }
    // After a jump at once: the frames behind it are the likeliest wanted next besides those after it,
    // which the decoder reaches on its own. Stepping back, once a held key would reach them soon.
    if (target < 0 || (!w.jumped && w.lastAsked - 1 - at >= 2 * heldFrames(target) + 2 && 2 * missing < want))
        return -1;
    int from = std::min(lowest, target);
    // Wanted now (a jump onto a key frame: the first step back needs the end of the group before): a
    // short run first, keeping what a held key steps through while the next run decodes the rest. The
    // pictures before what a run keeps that no other refers to need no decoding (most B-pictures), so
    // it ends far sooner than a run that keeps the whole window.
    // The same again while the key would reach the target within two such runs: each decodes the
    // group's references again, but only its own few pictures whole.
    const int shortRun = std::max(6, heldFrames(target) * 3 / 4 + 2);
    if (w.lastAsked - 1 - at < 2 * shortRun && target - from + 1 > 2 * shortRun)
        from = target - shortRun + 1;
    *keepFrom = from;
    return target;
}

// The next frame to decode ahead, or -1; under `m`. The main decoder must be able to go on without
// seeking (the read-ahead thread checks under `decM`).
int VideoReader::Impl::aheadTarget() const {
    const auto& w = work;
    if (!w.aheadOn || w.aheadStuckAt == main.moves.load() || callerWaiting.load() > 0)
        return -1;
    // After a jump the group behind comes first (the first step back needs its end); meanwhile only
    // the next frames for the first steps forwards.
    const int end = std::min(count(), w.lastAsked + 1 + (w.jumped && w.run.target >= 0 ? 2 : aheadFrames));
    for (int p = w.lastAsked + 1; p < end; ++p) {
        const int real = index.shows(p);
        if (real < 0 || real == w.aheadFailed || cache.contains(real) || busyWith(real) ||
            cache.containsPicture(FrameCache::Client::Kind::Frame, real))
            continue;
        return real;
    }
    return -1;
}

// The next decoded frame ahead (or behind) to convert, or -1; under `m`. The nearest first.
int VideoReader::Impl::prepTarget() const {
    const auto& w = work;
    if ((!w.aheadOn && !w.behindOn) || w.decodedOnly)
        return -1;
    // After a jump the two frames before it too, in turn with those after: steps either way find
    // their pictures.
    const int dir = w.behindOn ? -1 : 1;
    for (int k = 1; k <= aheadFrames; ++k)
        for (const int p : {w.lastAsked + dir * k, w.jumped && w.aheadOn && k <= 2 ? w.lastAsked - k : -1}) {
            if (p < 0 || p >= count())
                continue;
            const int real = index.shows(p);
            if (real < 0 || std::find(w.claims.begin(), w.claims.end(), real) != w.claims.end() ||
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
    auto& w = work;
    std::unique_lock<std::mutex> lk(m);
    for (;;) {
        int target = -1;
        w.wake.wait(lk, [&] {
            target = w.quit ? -1 : aheadTarget();
            return w.quit || target >= 0;
        });
        if (w.quit)
            return;
        w.decoding = target;
        const int asked = w.lastAsked;
        lk.unlock();
        bool tried = false, got = false, stopped = false;
        int at = -1; // where the decoder was when it could not go on
        {
            std::lock_guard<std::mutex> dl(decM);
            if (cache.contains(target)) { // the caller decoded it meanwhile
                tried = got = true;
            } else if (canGoOn(main, target)) {
                tried = true;
                YieldToCaller gate(*this);
                got = decodeTo(main, target, -1, &gate, &stopped) != nullptr;
            } else {
                at = main.moves; // a request in hand may still move it (it seeks after this)
            }
        }
        lk.lock();
        w.decoding = -1;
        // A request that came meanwhile took the decoder elsewhere: the target was for the one before,
        // and from where the decoder is now the next frames may well follow.
        if (!tried) {
            if (w.lastAsked == asked)
                w.aheadStuckAt = at;
        } else if (!got && !stopped) {
            w.aheadFailed = target;
        }
        w.done.notify_all();
        w.wake.notify_all(); // the preparing thread has a frame to convert
    }
}

// The read-behind thread: runs from a key frame to the frame behind the requests that is wanted
// next, on its own decoder, keeping the frames a held key will ask for.
void VideoReader::Impl::behindLoop() {
    auto& w = work;
    std::unique_lock<std::mutex> lk(m);
    for (;;) {
        int target = -1, keepFrom = -1;
        w.wake.wait(lk, [&] {
            target = w.quit || w.openBehind ? -1 : behindTarget(&keepFrom);
            return w.quit || w.openBehind || target >= 0;
        });
        if (w.quit)
            return;
        if (w.openBehind) {
            w.openBehind = false;
            w.opening = true;
            lk.unlock();
            const bool ready = openBack();
            lk.lock();
            w.opening = false;
            w.behindReady = ready;
            w.done.notify_all();
            continue;
        }
        w.run = {target, keepFrom, -1, w.lastAsked, w.jumps};
        w.keeping = std::max(w.keeping, w.lastAsked - keepFrom);
        w.keepingAt = w.lastAsked;
        const int asked = w.lastAsked;
        lk.unlock();
        bool tried = false, got = false, stopped = false;
        if (cache.contains(target)) {
            tried = got = true;
        } else if (openBack()) {
            tried = true;
            BehindGate gate(*this);
            got = decodeTo(back, target, keepFrom, &gate, &stopped) != nullptr;
            // The next run starts at another key frame: the decoder gives back the pictures it
            // holds meanwhile (with several views a held set of them each).
            avcodec_flush_buffers(back.dec.get());
            back.pending.reset();
            back.active = false;
        }
        lk.lock();
        w.run = {};
        // A frame that did not stay (no room) is not decoded again before the next request.
        if (!tried || (got && !cache.contains(target)))
            w.behindStuckAt = asked;
        else if (!got && !stopped)
            w.behindFailed = target;
        w.done.notify_all();
        w.wake.notify_all();
    }
}

// The preparing thread: converts the frames decoded ahead into the pictures the caller will ask for,
// with a converter of its own (the same conversion as the caller's).
void VideoReader::Impl::prepLoop() {
    auto& w = work;
    std::unique_lock<std::mutex> lk(m);
    for (;;) {
        int target = -1;
        w.wake.wait(lk, [&] {
            target = w.quit ? -1 : prepTarget();
            return w.quit || target >= 0;
        });
        if (w.quit)
            return;
        w.claims.push_back(target);
        w.prepBusy = true;
        lk.unlock();
        if (ff::FramePtr f = cache.find(target, false)) {
            const QImage img = convert(prepConverter, f.get());
            if (!img.isNull())
                remember(target, img, kShown + aheadFrames);
        }
        lk.lock();
        std::erase(w.claims, target);
        w.prepBusy = false;
        w.done.notify_all();
    }
}

bool VideoReader::Impl::settle(int timeoutMs) {
    auto& w = work;
    std::unique_lock<std::mutex> lk(m);
    return w.done.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] {
        int keepFrom = -1;
        return w.decoding < 0 && !w.prepBusy && w.run.target < 0 && !w.opening && !w.openBehind &&
               aheadTarget() < 0 && behindTarget(&keepFrom) < 0 && prepTarget() < 0;
    });
}

} // namespace vxavi
