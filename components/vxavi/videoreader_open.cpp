// Opening a file: its streams, the display matrix, the decoder and the index of its packets.
#include "components/vxavi/rawenum_p.h"
#include "components/vxavi/videomodes.h"
#include "components/vxavi/videoreader_p.h"

#include <QFileInfo>
#include <QImageReader>
#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vxavi {

namespace {

using detail::rawEnum;

static_assert(PacketIndex::kNoTime == AV_NOPTS_VALUE);

// The next picture out of the decoder, the error of a damaged packet passed over (while opening no
// picture is wanted but their order) and counted in `*passed`.
int receivePicture(AVCodecContext* dec, AVFrame* frame, int* passed = nullptr) {
    constexpr int kMaxErrors = 64;
    for (int errors = 0;; ++errors) {
        const int err = avcodec_receive_frame(dec, frame);
        if (err == 0 || err == AVERROR(EAGAIN) || err == AVERROR_EOF || err == AVERROR(ENOMEM) ||
            errors >= kMaxErrors)
            return err;
        if (passed)
            ++*passed;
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

// FFmpeg 6.1 moved a stream's side data into its parameters.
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

int32_t resolvedMode(int32_t m, bool interlaced) {
    if ((m & VXAVIMODE_FIELDS_IF_INTERLACED) && (m & 0xff) == VXAVIMODE_NORMAL && interlaced)
        m |= VXAVIMODE_FIELDS;
    return m & ~VXAVIMODE_FIELDS_IF_INTERLACED;
}

// Bytes a demuxer went past without a packet. Matroska, WebM and FLV are read from end to end, each
// packet after a few bytes of headers: a longer stretch no packet covers is data the demuxer skipped as
// damaged, resyncing after it. Every stream's packets count (frames laced into one block share its
// position).
class SkippedBytes {
public:
    explicit SkippedBytes(bool watch) : watch_(watch) {}
    // A packet the demuxer gave; true when bytes were skipped before it.
    bool before(int64_t pos, int size) {
        if (!watch_ || pos < 0 || size < 0)
            return false;
        if (pos == lastPos_) {
            groupEnd_ += size;
            end_ = std::max(end_, groupEnd_);
            return false;
        }
        const bool skipped = end_ >= 0 && pos > end_ + kHeaders;
        lastPos_ = pos;
        groupEnd_ = pos + size;
        end_ = std::max(end_, groupEnd_);
        return skipped;
    }

private:
    static constexpr int64_t kHeaders = 4096; // more than any headers between two packets
    bool watch_;
    int64_t end_ = -1, lastPos_ = -1, groupEnd_ = -1;
};

// A Matroska track's own duration in seconds (its "DURATION" tag, HH:MM:SS.nnnnnnnnn); 0 when it has none.
double taggedDuration(const AVStream* st) {
    const AVDictionaryEntry* e = av_dict_get(st->metadata, "DURATION", nullptr, 0);
    int h = 0, m = 0;
    double sec = 0;
    if (!e || std::sscanf(e->value, "%d:%d:%lf", &h, &m, &sec) != 3 || h < 0 || m < 0 || sec < 0)
        return 0;
    return h * 3600.0 + m * 60.0 + sec;
}

} // namespace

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
    main.fmt = ff::openLocalInput(QFile::encodeName(file).toStdString(), &err);
    if (!main.fmt) {
        return fail(
            err == AVERROR(ENOENT) ? VXAVI_E_NOTFOUND : VXAVI_E_FORMAT,
            QStringLiteral("cannot read %1: %2").arg(file, QString::fromStdString(ff::errorText(err))));
    }
    err = avformat_find_stream_info(main.fmt.get(), nullptr);
    if (err < 0)
        return fail(VXAVI_E_FORMAT, QStringLiteral("cannot read the streams of %1: %2")
                                        .arg(file, QString::fromStdString(ff::errorText(err))));
    // The tty demuxer turns any text file into a "video".
    if (std::strcmp(main.fmt->iformat->name, "tty") == 0)
        return fail(VXAVI_E_FORMAT, QStringLiteral("not a video: %1").arg(file));
    stream = av_find_best_stream(main.fmt.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream >= 0 && (main.fmt->streams[stream]->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
        stream = -1; // cover art is no video; take another video stream if there is one
        for (unsigned i = 0; i < main.fmt->nb_streams && stream < 0; ++i)
            if (main.fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
                !(main.fmt->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC))
                stream = int(i);
    }
    if (stream < 0)
        return fail(VXAVI_E_NOVIDEO, QStringLiteral("no video in %1").arg(file));
    for (unsigned i = 0; i < main.fmt->nb_streams; ++i)
        main.fmt->streams[i]->discard = int(i) == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

    const AVStream* st = main.fmt->streams[stream];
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
    const AVRational sar = av_guess_sample_aspect_ratio(main.fmt.get(), main.fmt->streams[stream], nullptr);
    sampleAspect = sar.num > 0 && sar.den > 0 ? av_q2d(sar) : 1.0;
    if (turn == 90 || turn == 270)
        sampleAspect = 1 / sampleAspect;

    params.reset(avcodec_parameters_alloc());
    if (!params || avcodec_parameters_copy(params.get(), st->codecpar) < 0)
        return fail(VXAVI_E_CODEC, QStringLiteral("cannot set up the decoder"));
    timeBase = st->time_base;
    QString why;
    if (!openDecoder(main, &why))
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
    // The first frame decoded has told whether its fields are pictures of their own (from now on the
    // field order is read without a lock: it never changes); its picture was converted as a whole frame.
    fieldOrderKnown = true;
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

int32_t VideoReader::Impl::buildIndex() {
    // What the stream tells of its times, before anything opens the file again (which reads no more
    // than the headers).
    const AVStream* vs = main.fmt->streams[stream];
    const AVRational timeBase = vs->time_base, guess = vs->r_frame_rate;
    const int id = vs->codecpar->codec_id;
    const bool disconts = main.fmt->iformat->flags & AVFMT_TS_DISCONT;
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
    avi = std::strcmp(main.fmt->iformat->name, "avi") == 0;
    std::vector<AviChunk> chunks;
    if (avi) {
        AVStream* own = main.fmt->streams[stream];
        for (int i = 0, n = avformat_index_get_entries_count(own); i < n; ++i)
            if (const AVIndexEntry* e = avformat_index_get_entry(own, i); e->size > 0 && e->pos >= 0)
                chunks.push_back({e->pos + 8, e->timestamp});
        std::sort(chunks.begin(), chunks.end());
    }
    std::vector<PacketIndex::Packet> got;
    ff::PacketPtr pkt = ff::makePacket();
    if (main.unpack)
        av_bsf_flush(main.unpack.get());
    const char* format = main.fmt->iformat->name;
    const bool matroska = std::strncmp(format, "matroska", 8) == 0;
    SkippedBytes skipped(matroska || std::strcmp(format, "flv") == 0);
    bool skippedSince = false; // bytes skipped since the last video packet
    if (matroska || std::strcmp(format, "flv") == 0)
        for (unsigned i = 0; i < main.fmt->nb_streams; ++i)
            main.fmt->streams[i]->discard = AVDISCARD_DEFAULT; // every stream's packets place the bytes
    for (;;) {
        const int err = av_read_frame(main.fmt.get(), pkt.get());
        if (err < 0)
            break; // end of file, or the rest is unreadable: the index holds what is there
        skippedSince = skipped.before(pkt->pos, pkt->size) || skippedSince;
        if (pkt->stream_index == stream) {
            PacketIndex::Packet p;
            p.pos = pkt->pos;
            p.dts = pkt->dts;
            p.pts = pkt->pts;
            p.duration = pkt->duration;
            p.key = pkt->flags & AV_PKT_FLAG_KEY;
            p.discard = pkt->flags & AV_PKT_FLAG_DISCARD;
            const bool whole = !(pkt->flags & AV_PKT_FLAG_CORRUPT);
            unpacked(main, pkt.get());
            p.size = pkt->size;
            if (main.unpack)
                p.key = p.key && firstVopIntra(pkt.get());
            if (nals && p.key)
                p.refreshes = refreshes(pkt.get(), id, lengthSize);
            p.skippedBefore = skippedSince;
            skippedSince = false;
            got.push_back(p);
            if (whole)
                dataEnd = int(got.size());
        }
        av_packet_unref(pkt.get());
    }
    for (unsigned i = 0; i < main.fmt->nb_streams; ++i)
        main.fmt->streams[i]->discard = int(i) == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    const int64_t tail = matroska ? unreachedTail(got) : PacketIndex::kNoTime;
    bool placed = false;
    std::vector<int64_t> counted(got.size());
    for (size_t i = 0; i < got.size(); ++i)
        counted[i] = got[i].dts;
    got = placeByIndex(std::move(got), chunks, &dataEnd, &placed);
    // Bytes cut out or repeated move the index where the demuxer does not find it.
    if (avi && !placed) {
        const std::vector<AviChunk> moved = movedIndex(got.size());
        got = placeByIndex(std::move(got), moved, &dataEnd, &placed);
    }
    // The index put packets at other frames than the demuxer counted them, or lost ones between.
    renumbered = got.size() != counted.size();
    for (size_t i = 0; i < got.size() && !renumbered; ++i)
        renumbered = got[i].dts != counted[i];
    for (const PacketIndex::Packet& p : got)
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
    if (!timed && !orderByDecoding(placed))
        return fail(VXAVI_E_DECODE, QStringLiteral("cannot decode %1").arg(path));
    if (!index.finish())
        return fail(VXAVI_E_NOFRAMES, QStringLiteral("no frames in %1").arg(path));
    // Times that contradict the order in which the decoder shows the pictures (a recorder that wrote
    // decode times as presentation times): the decoder's order holds.
    if (timed && !decoderAgrees() && (!orderByDecoding(placed) || !index.finish()))
        return fail(VXAVI_E_DECODE, QStringLiteral("cannot decode %1").arg(path));
    // Frame k is what the file shows at time k / rate, so that every time the program computes from a
    // frame number is true: a variable frame rate goes on a grid, and evenly spaced pictures whose
    // stream declares another rate (an AVI muxed with a doubled rate) take the rate of their spacing.
    // A stream (no index: what the demuxer does not find is gone without a trace) whose pictures lie
    // on its rate's grid lost the pictures of the empty places.
    // Only MPEG's program and transport streams lose pictures without a trace where their rate's grid
    // has empty places: elsewhere (Ogg among them) an empty place holds the picture before, as players
    // show it, unless the demuxer skipped damaged bytes there.
    const bool mpegStream = std::strcmp(format, "mpeg") == 0 || std::strcmp(format, "mpegts") == 0;
    const double gridRate =
        index.spreadOnGrid(av_q2d(timeBase), rate, guess.num > 0 && guess.den > 0 ? av_q2d(guess) : 0,
                           std::max(kMaxGridRate, rate), mpegStream);
    if (gridRate > 0)
        rate = gridRate;
    // The frames of a stream's end its demuxer could not reach (they stand in as lost pictures).
    if (tail != PacketIndex::kNoTime) {
        const double first = double(index.packet(index.decodeIndex(0)).order);
        for (int k = 0; k < index.frameCount() && tailFrom < 0; ++k)
            if (index.lost(k) &&
                first + k / (rate * av_q2d(timeBase)) >= double(tail) - 0.5 / (rate * av_q2d(timeBase)))
                tailFrom = k;
    }
    refusedKey = std::make_unique<std::atomic<bool>[]>(size_t(index.packetCount()));
    main.active = false;
    main.nextDec = index.packetCount();
    return 0;
}

// A Matroska track whose own duration lies well beyond its last packet: its demuxer stopped at damage
// it could not resync past (a player shows as much). The frames up to the duration become lost
// pictures at the stream's rate, so its time line stays the file's and the damage is said when they
// are shown. Returns the time of the first of them, or kNoTime.
int64_t VideoReader::Impl::unreachedTail(std::vector<PacketIndex::Packet>& got) {
    constexpr int64_t kNoTime = PacketIndex::kNoTime;
    const AVStream* st = main.fmt->streams[stream];
    double duration = taggedDuration(st);
    if (duration <= 0 && main.fmt->nb_streams == 1 && main.fmt->duration > 0)
        duration = double(main.fmt->duration) / AV_TIME_BASE;
    const double tick = av_q2d(timeBase);
    if (duration <= 0 || !(rate > 0) || !(tick > 0))
        return kNoTime;
    int64_t first = kNoTime, last = kNoTime;
    for (const PacketIndex::Packet& p : got)
        if (p.pts != kNoTime && p.size > 0) {
            first = first == kNoTime ? p.pts : std::min(first, p.pts);
            last = last == kNoTime ? p.pts : std::max(last, p.pts);
        }
    if (first == kNoTime)
        return kNoTime;
    const int64_t step = std::max<int64_t>(1, std::llround(1 / (rate * tick)));
    const int64_t end = first + std::llround(duration / tick);
    // Well before: half a second and two frames at least.
    if (end - (last + step) < std::max<int64_t>(std::llround(0.5 / tick), 2 * step))
        return kNoTime;
    const int64_t beyond = std::max<int64_t>(avio_size(main.fmt->pb), 0); // positions no packet has
    int64_t k = 0;
    for (int64_t t = last + step; t + step / 2 < end && k < (int64_t(1) << 24); t += step, ++k) {
        PacketIndex::Packet q;
        q.pos = beyond + k;
        q.dts = q.pts = t;
        q.duration = step;
        q.size = 1;
        q.lost = true;
        got.push_back(q);
    }
    return last + step;
}

// The chunks of the video stream that an AVI file's index lists where bytes cut out or repeated moved
// it; it is looked for in as many bytes at the end as the index of `packets` chunks with up to seven
// more of other streams for each could take.
std::vector<AviChunk> VideoReader::Impl::movedIndex(size_t packets) {
    ff::InputPtr in = ff::openLocalInput(QFile::encodeName(path).toStdString());
    if (!in || !in->pb)
        return {};
    AVIOContext* pb = in->pb;
    const int64_t size = avio_size(pb);
    auto read = [pb](int64_t at, uint8_t* to, int64_t n) -> int64_t {
        if (avio_seek(pb, at, SEEK_SET) != at)
            return -1;
        int64_t done = 0;
        while (done < n) {
            const int got = avio_read(pb, to + done, int(std::min<int64_t>(n - done, 1 << 20)));
            if (got <= 0)
                break;
            done += got;
        }
        return done;
    };
    const int64_t reach = 16 * 8 * (int64_t(packets) + 16) + (int64_t(1) << 20);
    return findMovedIdx1(read, size, stream, reach);
}

// For streams without usable presentation times: decode everything once and take the order in
// which the decoder gives the pictures out. `framesByIndex`: each packet is a frame the file's index
// numbers; in a damaged file one that gives no picture is then a lost picture.
bool VideoReader::Impl::orderByDecoding(bool framesByIndex) {
    if (!reopenAtStart(main))
        return false;
    ff::PacketPtr pkt = ff::makePacket();
    ff::FramePtr frame = ff::makeFrame();
    std::vector<int64_t> rank(index.packetCount(), PacketIndex::kNoTime);
    int64_t n = 0;
    int errors = 0;
    auto drain = [&] {
        while (receivePicture(main.dec.get(), frame.get(), &errors) == 0) {
            const int64_t d = frame->pts;
            if (d >= 0 && d < int64_t(rank.size()) && rank[d] == PacketIndex::kNoTime)
                rank[d] = n++;
            av_frame_unref(frame.get());
        }
    };
    for (;;) {
        const int d = readPacket(main, pkt.get());
        if (d < 0)
            break;
        if (pkt->size > 0) {
            pkt->pts = d;
            pkt->dts = AV_NOPTS_VALUE;
            int err = 0;
            while ((err = avcodec_send_packet(main.dec.get(), pkt.get())) == AVERROR(EAGAIN))
                drain();
            errors += err < 0;
            drain();
        }
        av_packet_unref(pkt.get());
    }
    avcodec_send_packet(main.dec.get(), nullptr);
    drain();
    avcodec_flush_buffers(main.dec.get());
    main.pending.reset();
    main.active = false;
    bool damaged = errors > 0;
    for (int d = 0; d < index.packetCount() && !damaged; ++d)
        damaged = index.packet(d).lost;
    index.setDecodedOrder(rank, framesByIndex && damaged);
    return n > 0;
}

// Decodes the first pictures and tells whether they come out in the order the index gives them.
bool VideoReader::Impl::decoderAgrees() {
    constexpr int kPictures = 8, kPackets = 64;
    if (!reopenAtStart(main))
        return true; // the first request finds out
    ff::PacketPtr pkt = ff::makePacket();
    ff::FramePtr frame = ff::makeFrame();
    int out = 0, last = -1;
    bool agrees = true;
    auto drain = [&] {
        while (agrees && receivePicture(main.dec.get(), frame.get()) == 0) {
            const int64_t d = frame->pts;
            const int p = d >= 0 && d < index.packetCount() ? index.presentation(int(d)) : -1;
            agrees = p > last;
            last = std::max(last, p);
            ++out;
            av_frame_unref(frame.get());
        }
    };
    for (int sent = 0; agrees && out < kPictures && sent < kPackets;) {
        const int d = readPacket(main, pkt.get());
        if (d < 0) {
            avcodec_send_packet(main.dec.get(), nullptr);
            drain();
            break;
        }
        if (pkt->size > 0) {
            pkt->pts = d;
            pkt->dts = AV_NOPTS_VALUE;
            while (avcodec_send_packet(main.dec.get(), pkt.get()) == AVERROR(EAGAIN) && agrees)
                drain();
            ++sent;
            drain();
        }
        av_packet_unref(pkt.get());
    }
    avcodec_flush_buffers(main.dec.get());
    main.pending.reset();
    main.active = false;
    return agrees;
}

} // namespace vxavi
