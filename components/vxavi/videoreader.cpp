#include "components/vxavi/videoreader.h"

#include "components/ffmpeg/ffwrap.h"
#include "components/vxavi/videomodes.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <QFileInfo>
#include <QImageReader>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace vxavi {
namespace {

// One packet of the video stream, in decode order.
struct Pkt {
    int64_t pos = -1;
    int64_t dts = AV_NOPTS_VALUE;
    int64_t pts = AV_NOPTS_VALUE;
    int64_t order = 0; // presentation sort key (pts, or the decoded order when the file has none)
    int size = 0;
    bool key = false;
    bool discard = false; // decoded for reference only (cut by an edit list)
};

// An enum field as FFmpeg left it: a damaged stream can leave a value outside the enum, which must
// not be loaded as the enum type.
template <class E> int rawEnum(const E& e) {
    static_assert(sizeof(E) == sizeof(int));
    int v;
    std::memcpy(&v, &e, sizeof v);
    return v;
}

// How a packet read after a seek is recognised in the index.
enum class Identify { ByPos, ByDts, None };

} // namespace

struct VideoReader::Impl {
    // Locking. `m` guards what a decode touches: the demuxer and decoder and their position, the
    // cache and its byte counts, `shown`, `stats`, the field order, `budget` and the read-ahead
    // fields. The caller's thread takes it (through CallerLock) for every call that reaches them; the
    // read-ahead thread holds it while it decodes one frame. What open and close set (the file, its
    // mode, sizes and index) is written only by the caller's thread under `m`, so that thread reads it
    // freely. Only the caller's thread touches `sws`, `spare` and `lastPicture`, and converts outside
    // the lock.
    std::mutex m;

    // ---- settings
    qint64 budget = kDefaultCacheBudget;
    int threads = 0;
    double forcedRate = 0;

    // ---- the open file
    bool open = false;
    QString path;
    int32_t mode = 0;
    QString error;
    int width = 0, height = 0; // of the source frames
    double rate = 0;           // of the source frames
    bool bottomFirst = false;
    bool fieldOrderKnown = false;
    QImage still; // a picture only Qt reads: the whole video

    ff::InputPtr fmt;
    int stream = -1;
    ff::CodecContextPtr dec;
    ff::SwsPtr sws;
    int swsFormat = -1, swsW = 0, swsH = 0, swsSpace = -1, swsRange = -1;

    std::vector<Pkt> pkts;      // decode order
    std::vector<int> presToDec; // presentation index -> decode index
    std::vector<int> decToPres; // decode index -> presentation index, -1 for packets that show nothing
    std::vector<int> alias;     // presentation index -> the presentation index whose picture it shows
    std::vector<int> keys;      // decode indices of key packets, ascending
    Identify identify = Identify::None;
    std::unordered_map<int64_t, int> byPos, byDts;

    // ---- decoder position. Guarded by nothing: one thread at a time.
    bool active = false;   // the decoder has been fed from startKey on and can go on
    int startKey = 0;      // decode index it started from
    int nextDec = 0;       // decode index of the next packet the demuxer gives
    int lastOutPres = -1;  // highest presentation index that came out since startKey
    bool draining = false; // end of stream sent
    int lastRequest = -1;

    // ---- decoded-frame cache: the frames as the decoder gave them out (compact, least recently
    // used first) and, converted for painting, the pictures of the last few frames asked for.
    struct Entry {
        ff::FramePtr frame;
        qint64 bytes;
        std::list<int>::iterator it;
    };
    std::unordered_map<int, Entry> cache;
    std::list<int> lru;
    qint64 decodedBytes = 0;
    qint64 lastFrameBytes = 0;
    // What a decode run may fill the cache to: the budget when stepping back; going forward only
    // the last kForwardFrames, since every new frame kept costs fresh memory (page faults) and
    // stepping back finds them while the rest is decoded again on demand.
    static constexpr int kForwardFrames = 16;
    qint64 insertCap = 0;
    struct Shown {
        int pres;
        QImage img;
    };
    static constexpr size_t kShown = 3;
    std::deque<Shown> shown;
    qint64 shownBytes = 0;
    // A picture that left `shown` and that nobody else holds, reused for the next one: a fresh
    // picture of a large video costs thousands of page faults.
    QImage spare;
    // The picture last converted outside the lock, remembered the next time the caller's thread holds
    // `m` (taking the lock once a request instead of twice). Caller's thread only.
    int pendingPres = -1;
    QImage pendingPicture;
    void rememberPending() {
        if (pendingPres < 0)
            return;
        remember(pendingPres, pendingPicture);
        pendingPres = -1;
        pendingPicture = QImage();
    }
    // The last picture made in a mode other than full frames.
    QImage lastPicture;
    int lastPictureIndex = -1;

    Stats stats;

    // ---- read-ahead, guarded by `m`
    static constexpr int kAhead = 6; // frames decoded ahead of the last one asked for
    std::condition_variable wake;    // the read-ahead thread waits on it
    // The caller's thread wants `m`: the read-ahead thread steps aside after the frame in hand.
    std::atomic<int> callerWaiting{0};
    std::thread ahead; // started at the first step forwards, ended by the destructor
    bool quit = false;
    bool aheadOn = false; // the last request was the frame after the one before it
    int lastAsked = -1;   // the last source frame asked for (presentation index, before aliases)
    int aheadFailed = -1; // a frame the read-ahead could not decode: the caller's own request decides

    ~Impl() {
        {
            std::lock_guard<std::mutex> lk(m);
            quit = true;
        }
        wake.notify_all();
        if (ahead.joinable())
            ahead.join();
    }

    void reset() {
        open = false;
        path.clear();
        mode = 0;
        width = height = 0;
        rate = 0;
        bottomFirst = false;
        fieldOrderKnown = false;
        still = QImage();
        dec.reset();
        fmt.reset();
        sws.reset();
        swsFormat = -1;
        stream = -1;
        pkts.clear();
        presToDec.clear();
        decToPres.clear();
        alias.clear();
        keys.clear();
        byPos.clear();
        byDts.clear();
        identify = Identify::None;
        active = false;
        draining = false;
        lastRequest = -1;
        aheadOn = false;
        lastAsked = -1;
        aheadFailed = -1;
        clearCache();
    }

    void clearCache() {
        cache.clear();
        lru.clear();
        decodedBytes = 0;
        lastFrameBytes = 0;
        shown.clear();
        shownBytes = 0;
        spare = QImage();
        lastPicture = QImage();
        lastPictureIndex = -1;
        pendingPres = -1;
        pendingPicture = QImage();
    }

    qint64 totalBytes() const { return decodedBytes + shownBytes; }

    void evictOldest() {
        auto old = cache.find(lru.front());
        decodedBytes -= old->second.bytes;
        cache.erase(old);
        lru.pop_front();
    }

    int32_t fail(int32_t code, const QString& why) {
        reset();
        error = why;
        return code;
    }

    int count() const { return still.isNull() ? int(presToDec.size()) : 1; }

    // ---------------------------------------------------------------- cache
    const AVFrame* cachedFrame(int pres) {
        auto f = cache.find(pres);
        if (f == cache.end())
            return nullptr;
        lru.splice(lru.end(), lru, f->second.it);
        return f->second.frame.get();
    }

    // Keeps a reference to the decoder's frame (no copy of the pixels).
    void insert(int pres, const AVFrame* frame) {
        if (cachedFrame(pres))
            return;
        ff::FramePtr ref(av_frame_clone(frame));
        if (!ref)
            return;
        const int size =
            av_image_get_buffer_size(AVPixelFormat(frame->format), frame->width, frame->height, 1);
        const qint64 bytes = size > 0 ? size : qint64(frame->width) * frame->height * 4;
        lastFrameBytes = bytes;
        while (!lru.empty() && totalBytes() + bytes > insertCap)
            evictOldest();
        lru.push_back(pres);
        cache.emplace(pres, Entry{std::move(ref), bytes, std::prev(lru.end())});
        decodedBytes += bytes;
    }

    const QImage* shownPicture(int pres) const {
        for (const Shown& s : shown)
            if (s.pres == pres)
                return &s.img;
        return nullptr;
    }

    void remember(int pres, const QImage& img) {
        if (shownPicture(pres))
            return;
        while (shown.size() >= kShown) {
            QImage old = std::move(shown.front().img);
            shownBytes -= old.sizeInBytes();
            shown.pop_front();
            if (old.isDetached() && old.width() == width && old.height() == height)
                spare = std::move(old);
        }
        shown.push_back(Shown{pres, img});
        shownBytes += img.sizeInBytes();
        trimCache();
    }

    void trimCache() {
        while (!lru.empty() && totalBytes() > budget)
            evictOldest();
    }

    // How many frames one decode run keeps: stepping backwards through a group of pictures should
    // find the frames before the target already decoded.
    int window(int pres) const {
        const qint64 frameBytes = lastFrameBytes > 0 ? lastFrameBytes : qint64(width) * height * 4;
        const qint64 room = budget - qint64(kShown) * width * height * 4;
        const int fit = int(std::clamp<qint64>(room / std::max<qint64>(frameBytes, 1), 1, 4096));
        // A quarter of the budget stays with the frames just seen, for stepping forward again.
        return lastRequest > pres ? std::max(1, fit * 3 / 4) : std::min(fit, 2);
    }

    // ---------------------------------------------------------------- opening
    int32_t openFile(const QString& file, int32_t modeWord);
    int32_t openVideo(const QString& file, int32_t m);
    int32_t openStill(const QString& file);
    bool openDecoder(QString* why);
    int32_t buildIndex();
    bool orderByDecoding();
    bool orderMpegReferences();

    // ---------------------------------------------------------------- decoding
    int keyFor(int decIdx) const;
    bool canGoOn(int pres) const;
    bool seekTo(int key);
    int readUpTo(int key);
    bool reopenAtStart();
    int readPacket(AVPacket* pkt); // decode index, or -1 at the end
    ff::FramePtr decodeTo(int pres);
    ff::FramePtr runUntil(int pres, int win, bool* passed);
    QImage convert(const AVFrame* f);
    struct CallerLock;
    QImage sourceFrame(int pres, CallerLock* lock);
    QImage askedFor(int pres);

    // ---------------------------------------------------------------- read-ahead
    bool aheadAffordable() const;
    int aheadTarget() const;
    void aheadLoop();
};

// The caller's hold on `m`. The read-ahead thread gives way to it between frames, and is woken when
// it lets go.
struct VideoReader::Impl::CallerLock {
    Impl& d;
    std::unique_lock<std::mutex> lk;
    explicit CallerLock(Impl& impl) : d(impl), lk(d.m, std::defer_lock) { lock(); }
    ~CallerLock() { unlock(); }
    CallerLock(const CallerLock&) = delete;
    CallerLock& operator=(const CallerLock&) = delete;
    void lock() {
        ++d.callerWaiting;
        lk.lock();
        --d.callerWaiting;
        d.rememberPending();
    }
    void unlock() {
        if (lk.owns_lock()) {
            lk.unlock();
            d.wake.notify_one();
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
        mode = m;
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
    if (pictureSize(m, QSize(width, height)).isEmpty())
        return fail(VXAVI_E_MODE, QStringLiteral("the pictures of mode %1 would be empty").arg(m));
    // The second letter is the field shown first. Without a word from the container the first
    // decoded frame's own flags decide.
    const int order = rawEnum(st->codecpar->field_order);
    fieldOrderKnown =
        order == AV_FIELD_TT || order == AV_FIELD_BB || order == AV_FIELD_TB || order == AV_FIELD_BT;
    bottomFirst = order == AV_FIELD_BB || order == AV_FIELD_TB;
    AVRational r = st->avg_frame_rate;
    if (r.num <= 0 || r.den <= 0)
        r = st->r_frame_rate;
    rate = (r.num > 0 && r.den > 0) ? av_q2d(r) : 25.0;

    QString why;
    if (!openDecoder(&why))
        return fail(VXAVI_E_CODEC, why);
    path = file;
    const int32_t rc = buildIndex();
    if (rc != 0)
        return rc;
    mode = m;
    open = true;
    // A file whose first frame does not decode is refused now rather than showing nothing later.
    if (sourceFrame(0, nullptr).isNull())
        return fail(VXAVI_E_DECODE, QStringLiteral("the first frame of %1 cannot be decoded").arg(file));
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
    const int err = avcodec_open2(dec.get(), codec, nullptr);
    if (err < 0) {
        *why = QStringLiteral("the decoder refused the stream: %1")
                   .arg(QString::fromStdString(ff::errorText(err)));
        return false;
    }
    return true;
}

int32_t VideoReader::Impl::buildIndex() {
    ff::PacketPtr pkt = ff::makePacket();
    bool missingPts = false;
    for (;;) {
        const int err = av_read_frame(fmt.get(), pkt.get());
        if (err < 0)
            break; // end of file, or the rest is unreadable: the index holds what is there
        if (pkt->stream_index == stream) {
            Pkt p;
            p.pos = pkt->pos;
            p.dts = pkt->dts;
            p.pts = pkt->pts;
            p.size = pkt->size;
            p.key = pkt->flags & AV_PKT_FLAG_KEY;
            p.discard = pkt->flags & AV_PKT_FLAG_DISCARD;
            if (p.pts == AV_NOPTS_VALUE && !p.discard && p.size > 0)
                missingPts = true;
            p.order = p.pts;
            pkts.push_back(p);
        }
        av_packet_unref(pkt.get());
    }
    // A stream of only empty packets shows nothing.
    if (std::none_of(pkts.begin(), pkts.end(), [](const Pkt& p) { return p.size > 0; }))
        return fail(VXAVI_E_NOFRAMES, QStringLiteral("no frames in %1").arg(path));

    for (int i = 0; i < int(pkts.size()); ++i)
        if (pkts[i].key && pkts[i].size > 0)
            keys.push_back(i);
    if (keys.empty() || keys.front() != 0)
        keys.insert(keys.begin(), 0); // the stream's start is always a place to decode from

    // Recognising packets after a seek: by byte position when every packet has its own.
    bool posUnique = true, dtsUnique = true;
    for (int i = 0; i < int(pkts.size()); ++i) {
        if (pkts[i].pos < 0 || !byPos.emplace(pkts[i].pos, i).second)
            posUnique = false;
        if (pkts[i].dts == AV_NOPTS_VALUE || !byDts.emplace(pkts[i].dts, i).second)
            dtsUnique = false;
    }
    identify = posUnique ? Identify::ByPos : dtsUnique ? Identify::ByDts : Identify::None;
    if (identify != Identify::ByPos)
        byPos.clear();
    if (identify != Identify::ByDts)
        byDts.clear();

    // Duplicate presentation times leave the order open too.
    if (!missingPts) {
        std::vector<int64_t> seen;
        for (const Pkt& p : pkts)
            if (!p.discard && p.size > 0)
                seen.push_back(p.pts);
        std::sort(seen.begin(), seen.end());
        missingPts = std::adjacent_find(seen.begin(), seen.end()) != seen.end();
    }

    if (missingPts && !orderMpegReferences()) {
        if (!orderByDecoding())
            return fail(VXAVI_E_DECODE, QStringLiteral("cannot decode %1").arg(path));
    }

    // Presentation order: the shown packets sorted by their time; empty packets repeat the picture
    // before them (a dropped frame in an AVI file).
    std::vector<int> shown;
    for (int i = 0; i < int(pkts.size()); ++i)
        if (!pkts[i].discard && (pkts[i].size > 0 || pkts[i].order != AV_NOPTS_VALUE))
            shown.push_back(i);
    std::stable_sort(shown.begin(), shown.end(),
                     [this](int a, int b) { return pkts[a].order < pkts[b].order; });
    presToDec = shown;
    decToPres.assign(pkts.size(), -1);
    alias.resize(shown.size());
    int lastReal = -1;
    for (int p = 0; p < int(shown.size()); ++p) {
        decToPres[shown[p]] = p;
        if (pkts[shown[p]].size > 0)
            lastReal = p;
        alias[p] = pkts[shown[p]].size > 0 ? p : lastReal;
    }
    // Leading empty packets show the first real picture.
    int firstReal = -1;
    for (int p = 0; p < int(alias.size()); ++p)
        if (alias[p] == p) {
            firstReal = p;
            break;
        }
    for (int p = 0; p < int(alias.size()) && alias[p] < 0; ++p)
        alias[p] = firstReal;
    if (presToDec.empty() || firstReal < 0)
        return fail(VXAVI_E_NOFRAMES, QStringLiteral("no frames in %1").arg(path));
    active = false;
    nextDec = int(pkts.size());
    return 0;
}

// MPEG-1, -2 and -4 video in a container that keeps only decode times (AVI): the demuxer gives the
// times of B-pictures, which are shown as they are decoded, but not those of reference pictures, each
// of which is shown at the decode time of the next reference (or after the last picture). Saves
// decoding the whole file; false when the packets do not fit that pattern.
bool VideoReader::Impl::orderMpegReferences() {
    const int id = fmt->streams[stream]->codecpar->codec_id;
    if (id != AV_CODEC_ID_MPEG1VIDEO && id != AV_CODEC_ID_MPEG2VIDEO && id != AV_CODEC_ID_MPEG4)
        return false;
    std::vector<int> shownPkts;
    int64_t lastDts = INT64_MIN;
    for (int i = 0; i < int(pkts.size()); ++i) {
        if (pkts[i].discard || pkts[i].size == 0)
            continue;
        if (pkts[i].dts == AV_NOPTS_VALUE || pkts[i].dts <= lastDts)
            return false;
        lastDts = pkts[i].dts;
        shownPkts.push_back(i);
    }
    std::vector<int64_t> order(pkts.size(), AV_NOPTS_VALUE);
    int64_t nextRef = lastDts + 1;
    for (auto it = shownPkts.rbegin(); it != shownPkts.rend(); ++it) {
        Pkt& p = pkts[*it];
        if (p.pts != AV_NOPTS_VALUE) {
            order[*it] = p.pts;
        } else {
            order[*it] = nextRef;
            nextRef = p.dts;
        }
    }
    std::vector<int64_t> seen;
    for (int i : shownPkts)
        seen.push_back(order[i]);
    std::sort(seen.begin(), seen.end());
    if (std::adjacent_find(seen.begin(), seen.end()) != seen.end())
        return false;
    for (int i : shownPkts)
        pkts[i].order = order[i];
    return true;
}

// For streams without usable presentation times: decode everything once and take the order in
// which the decoder gives the pictures out.
bool VideoReader::Impl::orderByDecoding() {
    if (!reopenAtStart())
        return false;
    ff::PacketPtr pkt = ff::makePacket();
    ff::FramePtr frame = ff::makeFrame();
    int64_t n = 0;
    for (Pkt& p : pkts)
        p.order = AV_NOPTS_VALUE;
    auto drain = [&] {
        while (avcodec_receive_frame(dec.get(), frame.get()) == 0) {
            const int64_t d = frame->pts;
            if (d >= 0 && d < int64_t(pkts.size()) && pkts[d].order == AV_NOPTS_VALUE)
                pkts[d].order = n++;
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
    active = false;
    // Packets that gave no picture show nothing; empty ones keep their place after their neighbour.
    int64_t last = -1;
    for (Pkt& p : pkts) {
        if (p.size == 0 && !p.discard)
            p.order = last; // stable sort keeps it right after the picture it repeats
        else if (p.order == AV_NOPTS_VALUE)
            p.discard = true;
        else
            last = p.order;
    }
    return n > 0;
}

// ==================================================================== decoding

int VideoReader::Impl::keyFor(int d) const {
    auto it = std::upper_bound(keys.begin(), keys.end(), d);
    while (it != keys.begin()) {
        --it;
        // A key frame shown after the target cannot lead to it (leading pictures of an open group).
        if (*it == 0 || pkts[*it].order <= pkts[d].order)
            return *it;
    }
    return 0;
}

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
    nextDec = 0;
    startKey = 0;
    lastOutPres = -1;
    draining = false;
    active = true;
    return true;
}

bool VideoReader::Impl::seekTo(int key) {
    avcodec_flush_buffers(dec.get());
    active = false;
    draining = false;
    if (identify == Identify::None)
        return reopenAtStart(); // decoding then runs from the start, which reaches any frame
    // Aim at the key packet's time; a seek that lands after the packet is tried again from the time
    // of an earlier key packet (index entries and packet times do not always agree).
    auto it = std::lower_bound(keys.begin(), keys.end(), key);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const Pkt& k = pkts[it != keys.end() ? *it : key];
        int64_t ts = k.dts != AV_NOPTS_VALUE ? k.dts : k.pts;
        if (k.pts != AV_NOPTS_VALUE && k.pts < ts)
            ts = k.pts;
        ++stats.seeks;
        if (ts == AV_NOPTS_VALUE || av_seek_frame(fmt.get(), stream, ts, AVSEEK_FLAG_BACKWARD) < 0)
            return false;
        switch (readUpTo(key)) {
        case 1:
            return true;
        case -1:
            return false;
        default:
            break; // landed after the key packet
        }
        if (it == keys.begin())
            return false;
        --it;
    }
    return false;
}

// After a seek: reads up to the key packet and feeds it. 1 when fed, 0 when the demuxer is already
// past it, -1 at the end of the file.
int VideoReader::Impl::readUpTo(int key) {
    ff::PacketPtr pkt = ff::makePacket();
    for (;;) {
        if (av_read_frame(fmt.get(), pkt.get()) < 0)
            return -1;
        if (pkt->stream_index != stream) {
            av_packet_unref(pkt.get());
            continue;
        }
        int d = -1;
        if (identify == Identify::ByPos) {
            auto f = byPos.find(pkt->pos);
            d = f == byPos.end() ? -1 : f->second;
        } else {
            auto f = byDts.find(pkt->dts);
            d = f == byDts.end() ? -1 : f->second;
        }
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
        if (av_read_frame(fmt.get(), pkt) < 0)
            return -1;
        if (pkt->stream_index != stream) {
            av_packet_unref(pkt);
            continue;
        }
        int d = nextDec;
        if (identify == Identify::ByPos) {
            auto f = byPos.find(pkt->pos);
            if (f == byPos.end()) {
                av_packet_unref(pkt);
                continue;
            }
            d = f->second;
        } else if (identify == Identify::ByDts) {
            auto f = byDts.find(pkt->dts);
            if (f == byDts.end()) {
                av_packet_unref(pkt);
                continue;
            }
            d = f->second;
        }
        if (d >= int(pkts.size())) {
            av_packet_unref(pkt);
            return -1;
        }
        nextDec = d + 1;
        return d;
    }
}

QImage VideoReader::Impl::convert(const AVFrame* f) {
    if (f->width <= 0 || f->height <= 0 || f->format < 0 || f->format >= AV_PIX_FMT_NB)
        return {};
    int space = rawEnum(f->colorspace), range = rawEnum(f->color_range);
    if (space < 0 || space >= AVCOL_SPC_NB)
        space = AVCOL_SPC_UNSPECIFIED;
    if (range < 0 || range >= AVCOL_RANGE_NB)
        range = AVCOL_RANGE_UNSPECIFIED;
    // The JPEG formats are their plain twins in full range; swscale warns about them and takes the
    // slow path.
    int format = f->format;
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
        format = AV_PIX_FMT_YUV420P;
        break;
    case AV_PIX_FMT_YUVJ422P:
        format = AV_PIX_FMT_YUV422P;
        break;
    case AV_PIX_FMT_YUVJ444P:
        format = AV_PIX_FMT_YUV444P;
        break;
    case AV_PIX_FMT_YUVJ440P:
        format = AV_PIX_FMT_YUV440P;
        break;
    case AV_PIX_FMT_YUVJ411P:
        format = AV_PIX_FMT_YUV411P;
        break;
    default:
        break;
    }
    ff::FramePtr twin;
    if (format != f->format) {
        range = AVCOL_RANGE_JPEG;
        twin.reset(av_frame_clone(f)); // shares the pixels
        if (!twin)
            return {};
        twin->format = format;
        twin->color_range = AVCOL_RANGE_JPEG;
        f = twin.get();
    }
    if (!sws || swsFormat != f->format || swsW != f->width || swsH != f->height || swsSpace != space ||
        swsRange != range) {
        sws.reset(sws_alloc_context());
        if (!sws)
            return {};
        av_opt_set_int(sws.get(), "srcw", f->width, 0);
        av_opt_set_int(sws.get(), "srch", f->height, 0);
        av_opt_set_int(sws.get(), "src_format", f->format, 0);
        av_opt_set_int(sws.get(), "dstw", width, 0);
        av_opt_set_int(sws.get(), "dsth", height, 0);
        av_opt_set_int(sws.get(), "dst_format", AV_PIX_FMT_BGRA, 0);
        // Same size: only the chroma is interpolated, where the fast filter is as good.
        const bool sameSize = f->width == width && f->height == height;
        av_opt_set_int(sws.get(), "sws_flags", sameSize ? SWS_FAST_BILINEAR : SWS_BICUBIC, 0);
        // The conversion runs beside the decoding: slices of a small picture cost more to hand out to
        // threads than they save. One thread per million pixels.
        const qint64 pixels = qint64(width) * height;
        int swsThreads = int(std::clamp<qint64>((pixels + 999999) / 1000000, 1, 4));
        if (threads > 0)
            swsThreads = std::min(swsThreads, threads);
        av_opt_set_int(sws.get(), "threads", swsThreads, 0);
        if (sws_init_context(sws.get(), nullptr, nullptr) < 0) {
            sws.reset();
            return {};
        }
        const int* coeffs = sws_getCoefficients(space == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : space);
        sws_setColorspaceDetails(sws.get(), coeffs, range == AVCOL_RANGE_JPEG,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        swsFormat = f->format;
        swsW = f->width;
        swsH = f->height;
        swsSpace = space;
        swsRange = range;
    }
    // Straight into the picture Qt paints: BGRA in memory is Format_RGB32 on little-endian machines.
    QImage img = spare.isNull() ? QImage(width, height, QImage::Format_RGB32) : std::move(spare);
    spare = QImage();
    if (img.isNull())
        return {};
    // The frame API lets swscale use its slice threads; the destination is the picture's own memory.
    ff::FramePtr dst = ff::makeFrame();
    dst->format = AV_PIX_FMT_BGRA;
    dst->width = width;
    dst->height = height;
    dst->data[0] = img.bits();
    dst->linesize[0] = int(img.bytesPerLine());
    dst->buf[0] = av_buffer_create(
        img.bits(), size_t(img.sizeInBytes()), [](void*, uint8_t*) {}, nullptr, 0);
    if (!dst->buf[0] || sws_scale_frame(sws.get(), dst.get(), f) < 0)
        return {};
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(f->format));
    if (desc && (desc->flags & AV_PIX_FMT_FLAG_ALPHA)) {
        // RGB32 needs opaque pixels; transparency has no meaning in a replayed frame.
        for (int y = 0; y < height; ++y) {
            QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < width; ++x)
                line[x] |= 0xff000000u;
        }
    }
    return img;
}

// Feeds the decoder until picture `pres` comes out. Pictures within `win` before it are kept.
ff::FramePtr VideoReader::Impl::runUntil(int pres, int win, bool* passed) {
    ff::PacketPtr pkt = ff::makePacket();
    ff::FramePtr frame = ff::makeFrame();
    const int64_t minOrder = startKey == 0 ? INT64_MIN : pkts[startKey].order;
    ff::FramePtr result;
    *passed = false;
    auto receive = [&]() -> bool { // true when the target came out or was passed
        for (;;) {
            const int err = avcodec_receive_frame(dec.get(), frame.get());
            if (err == AVERROR_EOF) {
                active = false;
                return true;
            }
            if (err < 0)
                return false;
            ++stats.decodedFrames;
            if (!fieldOrderKnown) {
                fieldOrderKnown = true;
                if (frame->interlaced_frame)
                    bottomFirst = !frame->top_field_first;
            }
            const int64_t d = frame->pts;
            if (d >= 0 && d < int64_t(pkts.size()) && decToPres[d] >= 0 && pkts[d].order >= minOrder) {
                const int p = decToPres[d];
                lastOutPres = std::max(lastOutPres, p);
                // A frame after the target is kept too: when the target never comes (damaged
                // data), the next step forwards finds its frame here.
                if (p > pres - win)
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
        int err;
        while ((err = avcodec_send_packet(dec.get(), pkt.get())) == AVERROR(EAGAIN)) {
            if (receive()) {
                // The packet is not taken yet; the next call starts with it lost, so stop continuing.
                av_packet_unref(pkt.get());
                active = false;
                return result;
            }
        }
        av_packet_unref(pkt.get());
        // A packet the decoder refuses (damaged data) is passed over.
    }
}

ff::FramePtr VideoReader::Impl::decodeTo(int pres) {
    const int d = presToDec[pres];
    int key = keyFor(d);
    const int win = window(pres);
    const qint64 frameBytes = lastFrameBytes > 0 ? lastFrameBytes : qint64(width) * height * 4;
    insertCap = lastRequest > pres ? budget : std::min(budget, shownBytes + kForwardFrames * frameBytes);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const bool goOn = active && pres > lastOutPres && key <= nextDec &&
                          (startKey == 0 || pkts[d].order >= pkts[startKey].order);
        if (!goOn && !seekTo(key)) {
            // The container's seek did not land on the key packet: read from the start.
            if (!reopenAtStart())
                return {};
        }
        bool passed = false;
        ff::FramePtr got = runUntil(pres, win, &passed);
        if (got)
            return got;
        // The picture did not come out from there (a key flag that lies, damaged data): go back further.
        active = false;
        if (startKey == 0)
            break;
        auto it = std::lower_bound(keys.begin(), keys.end(), startKey);
        key = it == keys.begin() ? 0 : *std::prev(it);
        if (attempt == 1)
            key = 0;
    }
    return {};
}

bool VideoReader::Impl::canGoOn(int pres) const {
    const int d = presToDec[pres];
    return active && pres > lastOutPres && keyFor(d) <= nextDec &&
           (startKey == 0 || pkts[d].order >= pkts[startKey].order);
}

// Under `lock` when the caller's thread asks (let go while converting), or with `m` held throughout.
QImage VideoReader::Impl::sourceFrame(int pres, CallerLock* lock) {
    if (!open || pres < 0 || pres >= count())
        return {};
    if (!still.isNull())
        return still;
    const int real = alias[pres];
    if (real < 0)
        return {};
    if (const QImage* hit = shownPicture(real)) {
        ++stats.cacheHits;
        lastRequest = real;
        return *hit;
    }
    // A reference of our own: the read-ahead may evict the cached one while this converts.
    ff::FramePtr f;
    if (const AVFrame* c = cachedFrame(real)) {
        f.reset(av_frame_clone(c));
        if (f)
            ++stats.cacheHits;
    }
    if (!f)
        f = decodeTo(real);
    lastRequest = real;
    if (!f)
        return {};
    if (lock) {
        lock->unlock();
        QImage img = convert(f.get());
        if (!img.isNull()) {
            pendingPres = real;
            pendingPicture = img;
        }
        return img;
    }
    QImage img = convert(f.get());
    if (!img.isNull())
        remember(real, img);
    return img;
}

// A request from the caller's thread: notes whether access goes forwards one frame at a time.
QImage VideoReader::Impl::askedFor(int pres) {
    CallerLock lock(*this);
    if (open && still.isNull() && pres >= 0 && pres < count()) {
        if (pres == lastAsked + 1) {
            aheadOn = aheadAffordable();
        } else if (pres != lastAsked) {
            aheadOn = false;
            aheadFailed = -1;
        }
        lastAsked = pres;
        if (aheadOn && !ahead.joinable())
            ahead = std::thread([this] { aheadLoop(); });
    }
    return sourceFrame(pres, &lock);
}

// Frames decoded ahead must stay in the cache until they are asked for.
bool VideoReader::Impl::aheadAffordable() const {
    const qint64 frameBytes = lastFrameBytes > 0 ? lastFrameBytes : qint64(width) * height * 4;
    return budget >= kForwardFrames * frameBytes + qint64(kShown) * width * height * 4 &&
           kAhead < kForwardFrames;
}

// The next frame to decode ahead, or -1. Only a decoder that can go on without seeking is used:
// a seek belongs to the caller's next request, which may well go elsewhere.
int VideoReader::Impl::aheadTarget() const {
    if (!open || !aheadOn || !still.isNull())
        return -1;
    const int end = std::min(count(), lastAsked + 1 + kAhead);
    for (int p = lastAsked + 1; p < end; ++p) {
        const int real = alias[p];
        if (real < 0 || real == aheadFailed || cache.count(real) || shownPicture(real))
            continue;
        return canGoOn(real) ? real : -1;
    }
    return -1;
}

// The read-ahead thread: decodes one frame at a time into the cache, through the same path as a
// request, so a frame found there is exactly the one a request would have decoded.
void VideoReader::Impl::aheadLoop() {
    std::unique_lock<std::mutex> lk(m);
    for (;;) {
        int target = -1;
        wake.wait(lk, [&] {
            if (quit)
                return true;
            if (callerWaiting.load() > 0)
                return false;
            target = aheadTarget();
            return target >= 0;
        });
        if (quit)
            return;
        if (!decodeTo(target))
            aheadFailed = target;
    }
}

// ==================================================================== public

VideoReader::VideoReader() : d(std::make_unique<Impl>()) {}
VideoReader::~VideoReader() = default;

int32_t VideoReader::open(const QString& path, int32_t modeWord) {
    Impl::CallerLock lock(*d);
    return d->openFile(path, modeWord);
}

void VideoReader::close() {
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
        return d->askedFor(n);
    // Repaints ask for the same picture again and again: keep the last one made.
    if (d->lastPictureIndex == n && !d->lastPicture.isNull())
        return d->lastPicture;
    const int per = picturesPerFrame(d->mode);
    const QImage src = d->askedFor(n / per);
    if (src.isNull())
        return {};
    d->lastPicture = picture(src, d->mode, n % per, fieldsBottomFirst());
    d->lastPictureIndex = n;
    return d->lastPicture;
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
    return d->askedFor(n);
}

void VideoReader::setCacheBudget(qint64 bytes) {
    Impl::CallerLock lock(*d);
    d->budget = std::max<qint64>(bytes, 0);
    d->aheadOn = d->aheadOn && d->aheadAffordable();
    d->trimCache();
}
qint64 VideoReader::cacheBudget() const {
    return d->budget;
}
qint64 VideoReader::cacheBytes() const {
    Impl::CallerLock lock(*d);
    return d->totalBytes();
}

void VideoReader::setDecodeThreads(int threads) {
    d->threads = std::max(threads, 0);
}

VideoReader::Stats VideoReader::stats() const {
    Impl::CallerLock lock(*d);
    return d->stats;
}

bool VideoReader::fieldsBottomFirst() const {
    Impl::CallerLock lock(*d);
    return d->bottomFirst;
}

} // namespace vxavi
