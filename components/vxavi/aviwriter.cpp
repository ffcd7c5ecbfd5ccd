#include "components/vxavi/aviwriter.h"
#include "components/vxavi/aviio_p.h"
#include "components/vxavi/rawenum_p.h"

#include "components/ffmpeg/ffwrap.h"
#include "platform/win/savefile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace vxavi {
namespace {

struct CodecEntry {
    AviCodec codec;
    const char* title;
    const char* encoder;
    AVPixelFormat pixFmt;
    bool lossless;
};

// QImage::Format_RGB32 is B, G, R, X in memory on little-endian machines: the lossless RGB encoders take
// it as it is, so nothing is lost to a colour-space conversion.
const CodecEntry kCodecs[] = {
    {AviCodec::Mjpeg, "Motion JPEG", "mjpeg", AV_PIX_FMT_YUV420P, false},
    {AviCodec::Ffv1, "FFV1 (lossless)", "ffv1", AV_PIX_FMT_0RGB32, true},
    {AviCodec::HuffYuv, "HuffYUV (lossless)", "huffyuv", AV_PIX_FMT_RGB32, true},
    {AviCodec::Mpeg4, "MPEG-4 Part 2", "mpeg4", AV_PIX_FMT_YUV420P, false},
    {AviCodec::Raw, "Uncompressed RGB", "rawvideo", AV_PIX_FMT_BGR24, true},
};

const CodecEntry* entryOf(AviCodec c) {
    for (const CodecEntry& s : kCodecs)
        if (s.codec == c)
            return &s;
    return nullptr;
}

// Guards g_chooser; any thread may install or ask.
std::mutex g_chooserLock;
CodecChooser g_chooser;

// Converts QImage::Format_RGB32 pictures of `from` to the encoder's format, on several threads:
// at large sizes the conversion costs as much as the encoding.
SwsContext* makeConverter(QSize from, int width, int height, AVPixelFormat to, bool fullRange) {
    SwsContext* c = sws_alloc_context();
    if (!c)
        return nullptr;
    av_opt_set_int(c, "srcw", from.width(), 0);
    av_opt_set_int(c, "srch", from.height(), 0);
    av_opt_set_int(c, "src_format", AV_PIX_FMT_RGB32, 0);
    av_opt_set_int(c, "dstw", width, 0);
    av_opt_set_int(c, "dsth", height, 0);
    av_opt_set_int(c, "dst_format", to, 0);
    av_opt_set_int(c, "dst_range", fullRange ? 1 : 0, 0);
    av_opt_set_int(c, "sws_flags", SWS_BICUBIC, 0);
    av_opt_set_int(c, "threads", 0, 0);
    if (sws_init_context(c, nullptr, nullptr) < 0) {
        sws_freeContext(c);
        return nullptr;
    }
    return c;
}

} // namespace

std::vector<AviCodecInfo> availableAviCodecs() {
    std::vector<AviCodecInfo> out;
    for (const CodecEntry& s : kCodecs)
        if (avcodec_find_encoder_by_name(s.encoder))
            out.push_back(
                {s.codec, QString::fromLatin1(s.title), QString::fromLatin1(s.encoder), s.lossless});
    return out;
}

CodecChooser setCodecChooser(CodecChooser chooser) {
    std::lock_guard lock(g_chooserLock);
    std::swap(g_chooser, chooser);
    return chooser;
}

std::optional<AviCodec> chooseCodec(quintptr parentWindow, AviCodec current, const QString& title) {
    CodecChooser chooser;
    {
        std::lock_guard lock(g_chooserLock);
        chooser = g_chooser;
    }
    if (!chooser)
        return current;
    return chooser(parentWindow, current, title);
}

struct AviWriter::Impl {
    ~Impl() { stopPipe(); }

    // Declared so that the muxer goes before the I/O context and both before the file they write to.
    std::unique_ptr<detail::OutFile> file;
    ff::IoContextPtr io;
    ff::OutputPtr oc;
    ff::CodecContextPtr enc;
    ff::SwsPtr sws;
    QSize swsSource; // the picture size sws converts from
    // From decoded frames: their format and size, and the conversion into the encoder's.
    ff::SwsPtr decSws;
    int decFormat = -1;
    QSize decSize;
    ff::FramePtr frame;
    ff::BufferPoolPtr framePool; // buffers for `frame` while the encoder still holds the last ones
    ff::PacketPtr pkt;
    AVStream* stream = nullptr;
    // Once started, the pipe's thread alone uses the members above until it is joined.

    int width = 0;
    int height = 0;
    AVRational period{1, 25};
    AviCodec codec = kDefaultAviCodec;
    int qscale = 3;
    AviChroma chroma = AviChroma::Half420;
    bool started = false;
    bool failed = false; // the caller's thread only
    std::atomic<int64_t> frames{0};
    QString error;        // the caller's thread only
    QString systemReason; // the caller's thread only

    // The pipelined writer's thread and its queue of pictures still to write.
    bool pipelined = false;
    std::function<bool()> stopped; // the caller's thread only
    std::thread pipeThread;
    // Guards queue, stopping, cancelled, pipeFailure and pipeError; `wake` tells either thread that
    // the queue or the flags changed. The pipe's thread ends at its first failure, dropping the queue.
    std::mutex pipeLock;
    std::condition_variable wake;
    struct Item {
        QImage image;
        DecodedFrame decoded; // instead of the picture
    };
    std::deque<Item> queue;
    bool stopping = false;  // no more frames: write what is queued, then end
    bool cancelled = false; // drop what is queued and end
    int32_t pipeFailure = kWriteOk;
    QString pipeError;
    // Frames queued at most: enough to keep both threads busy, few enough to bound the memory.
    static constexpr size_t kQueueDepth = 3;

    int32_t fail(int32_t code, const QString& why) {
        failed = true;
        error = why;
        // Read after the pipe's thread stopped writing: its failure came through pipeLock.
        systemReason = file ? file->reason() : QString();
        return code;
    }

    // A failed write or seek of the muxer.
    int32_t ioFailure(const char* doing, QString& why) const {
        why = QStringLiteral("%1: %2").arg(QLatin1String(doing), file->reason());
        return file->writeFailure();
    }

    void reset() {
        stopPipe();
        enc.reset();
        oc.reset();
        io.reset();
        file.reset(); // an uncommitted QSaveFile removes its temporary file
        sws.reset();
        decSws.reset();
        decFormat = -1;
        frame.reset();
        framePool.reset();
        pkt.reset();
        stream = nullptr;
        pipelined = false;
        stopped = {};
        started = false;
        failed = false;
        frames = 0;
    }

    bool ioFailed() const { return detail::outputFailed(io, *file); }

    // `first`: the first frame when it comes from the decoder.
    int32_t start(const AVFrame* first = nullptr);
    // Converts, encodes and writes one picture; on failure the result is negative and `why` says why.
    int32_t encode(const QImage& image, QString& why);
    int32_t encode(const AVFrame* decoded, QString& why);
    int32_t encode(const Item& item, QString& why) {
        return item.decoded ? encode(item.decoded.get(), why) : encode(item.image, why);
    }
    // A buffer of its own for `frame` while the encoder still holds the last one.
    bool frameWritable(QString& why);
    int32_t send(AVFrame* f, QString& why);
    bool toFullRange(const AVFrame* src, QString& why);
    std::vector<uint8_t> rangeTable; // luma, then chroma: video range to full
    int32_t queued(Item item);
    int32_t drain(bool flush, QString& why);
    void pipeLoop();
    // Ends the pipe's thread: after the queued frames with `finish`, else dropping them. Returns the
    // first failure of a queued frame (kWriteOk when none), with its reason in `why`.
    int32_t stopPipe(bool finish = false, QString* why = nullptr);
};

// Whether the encoder takes pictures in `format`.
bool takes(const AVCodec* c, int format) {
    for (const AVPixelFormat* f = c->pix_fmts; f && *f != AV_PIX_FMT_NONE; ++f)
        if (*f == format)
            return true;
    return false;
}

int32_t AviWriter::Impl::start(const AVFrame* first) {
    const CodecEntry* entry = entryOf(codec);
    const AVCodec* c = entry ? avcodec_find_encoder_by_name(entry->encoder) : nullptr;
    if (!c)
        return fail(kWriteCodecUnavailable, QStringLiteral("encoder not available"));
    enc.reset(avcodec_alloc_context3(c));
    if (!enc)
        return fail(kWriteEncodeFailed, QStringLiteral("out of memory"));
    AVPixelFormat pixFmt = entry->pixFmt;
    if (codec == AviCodec::Mjpeg && chroma != AviChroma::Half420)
        pixFmt = chroma == AviChroma::Full444 ? AV_PIX_FMT_YUV444P : AV_PIX_FMT_YUV422P;
    enc->width = width;
    enc->height = height;
    enc->pix_fmt = pixFmt;
    enc->framerate = av_inv_q(period);
    enc->time_base = period;
    enc->thread_count = 0;
    if (codec == AviCodec::Mjpeg) {
        enc->color_range = AVCOL_RANGE_JPEG;
    }
    // A lossless copy of decoded frames keeps their format: no conversion can then change a pixel.
    if (first && entry->lossless && codec == AviCodec::Ffv1 && takes(c, first->format) &&
        first->width == width && first->height == height) {
        pixFmt = AVPixelFormat(first->format);
        enc->pix_fmt = pixFmt;
        enc->color_range = first->color_range;
        enc->colorspace = first->colorspace;
        enc->color_primaries = first->color_primaries;
        enc->color_trc = first->color_trc;
        enc->chroma_sample_location = first->chroma_location;
        enc->sample_aspect_ratio = first->sample_aspect_ratio;
    }
    if (codec == AviCodec::Mjpeg || codec == AviCodec::Mpeg4) {
        enc->flags |= AV_CODEC_FLAG_QSCALE;
        enc->global_quality = FF_QP2LAMBDA * qscale;
    }
    if (codec == AviCodec::Mpeg4) {
        // Its standard limits the time base; one tick stays one frame either way.
        av_reduce(&enc->time_base.num, &enc->time_base.den, period.num, period.den, 65535);
        enc->gop_size = 12;
        enc->max_b_frames = 0;
    }
    if (codec == AviCodec::Ffv1) {
        enc->level = 3; // slices, so it can use threads
    }
    int rc = avcodec_open2(enc.get(), c, nullptr);
    if (rc < 0)
        return fail(kWriteEncodeFailed, QString::fromStdString(ff::errorText(rc)));

    stream = avformat_new_stream(oc.get(), nullptr);
    if (!stream)
        return fail(kWriteEncodeFailed, QStringLiteral("out of memory"));
    avcodec_parameters_from_context(stream->codecpar, enc.get());
    stream->time_base = period;
    stream->avg_frame_rate = av_inv_q(period);
    rc = avformat_write_header(oc.get(), nullptr);
    if (rc < 0 || ioFailed()) {
        QString why;
        const int32_t code = ioFailure("cannot write", why);
        return fail(code, why);
    }

    frame = ff::makeFrame();
    pkt = ff::makePacket();
    frame->format = pixFmt;
    frame->width = width;
    frame->height = height;
    frame->color_range = enc->color_range;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return fail(kWriteEncodeFailed, QStringLiteral("out of memory"));
    started = true;
    if (pipelined) {
        stopping = cancelled = false;
        pipeFailure = kWriteOk;
        pipeThread = std::thread([this] { pipeLoop(); });
    }
    return kWriteOk;
}

void AviWriter::Impl::pipeLoop() {
    for (;;) {
        Item item;
        {
            std::unique_lock lock(pipeLock);
            wake.wait(lock, [this] { return !queue.empty() || stopping || cancelled; });
            if (cancelled || queue.empty())
                return;
            item = std::move(queue.front());
            queue.pop_front();
        }
        wake.notify_all(); // room in the queue
        QString why;
        const int32_t rc = encode(item, why);
        item = Item(); // the caller may paint into its picture again without a copy
        if (rc < 0) {
            {
                std::lock_guard lock(pipeLock);
                pipeFailure = rc;
                pipeError = why;
                queue.clear(); // the file is dropped: nothing more is written
            }
            // A caller waiting for room learns of the failure now.
            wake.notify_all();
            return;
        }
    }
}

int32_t AviWriter::Impl::stopPipe(bool finish, QString* why) {
    if (!pipeThread.joinable())
        return kWriteOk;
    {
        std::lock_guard lock(pipeLock);
        (finish ? stopping : cancelled) = true;
    }
    wake.notify_all();
    pipeThread.join();
    std::lock_guard lock(pipeLock);
    queue.clear();
    if (why)
        *why = pipeError;
    const int32_t rc = pipeFailure;
    pipeFailure = kWriteOk;
    pipeError.clear();
    return rc;
}

// Writes every packet the encoder has ready; with `flush`, also what it still holds back.
int32_t AviWriter::Impl::drain(bool flush, QString& why) {
    if (flush && avcodec_send_frame(enc.get(), nullptr) < 0) {
        why = QStringLiteral("encoder flush failed");
        return kWriteEncodeFailed;
    }
    for (;;) {
        int rc = avcodec_receive_packet(enc.get(), pkt.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return kWriteOk;
        if (rc < 0) {
            why = QString::fromStdString(ff::errorText(rc));
            return kWriteEncodeFailed;
        }
        // One tick of the encoder is one frame; the muxer may count in another time base.
        if (pkt->duration <= 0)
            pkt->duration = 1;
        av_packet_rescale_ts(pkt.get(), enc->time_base, stream->time_base);
        pkt->stream_index = stream->index;
        rc = av_write_frame(oc.get(), pkt.get());
        av_packet_unref(pkt.get());
        if (rc < 0 || ioFailed())
            return ioFailure("cannot write", why);
    }
}

AviWriter::AviWriter() : d(std::make_unique<Impl>()) {}

AviWriter::~AviWriter() = default;

int32_t AviWriter::open(const QString& fileName, int width, int height, int32_t scale, int32_t rate) {
    if (isOpen())
        return kWriteAlreadyOpen;
    d->reset();
    d->error.clear();
    d->systemReason.clear();
    if (fileName.isEmpty() || width <= 0 || height <= 0 || width > 16384 || height > 16384 || scale <= 0 ||
        rate <= 0) {
        d->error = QStringLiteral("bad argument");
        return kWriteBadArgument;
    }
    auto file = std::make_unique<detail::OutFile>(fileName);
    if (!file->open()) {
        d->error = d->systemReason = file->reason();
        return file->openFailure();
    }
    if (!detail::openAviOutput(file.get(), d->io, d->oc)) {
        d->error = QStringLiteral("out of memory");
        return kWriteCannotCreate;
    }
    d->file = std::move(file);
    d->width = width;
    d->height = height;
    av_reduce(&d->period.num, &d->period.den, scale, rate, INT_MAX);
    d->codec = kDefaultAviCodec;
    d->qscale = 3;
    d->chroma = AviChroma::Half420;
    return kWriteOk;
}

int32_t AviWriter::setCodec(AviCodec codec) {
    if (!isOpen())
        return kWriteNotOpen;
    if (d->started)
        return kWriteTooLate;
    const CodecEntry* entry = entryOf(codec);
    if (!entry || !avcodec_find_encoder_by_name(entry->encoder))
        return kWriteCodecUnavailable;
    d->codec = codec;
    return kWriteOk;
}

int32_t AviWriter::setLossyQuality(int qscale, AviChroma chroma) {
    if (!isOpen())
        return kWriteNotOpen;
    if (d->started)
        return kWriteTooLate;
    if (qscale < 2 || qscale > 31)
        return kWriteBadArgument;
    d->qscale = qscale;
    d->chroma = chroma;
    return kWriteOk;
}

int32_t AviWriter::setPipelined(bool on) {
    if (!isOpen())
        return kWriteNotOpen;
    if (d->started)
        return kWriteTooLate;
    d->pipelined = on;
    return kWriteOk;
}

int32_t AviWriter::setStopCheck(std::function<bool()> stopped) {
    if (!isOpen())
        return kWriteNotOpen;
    if (d->started)
        return kWriteTooLate;
    d->stopped = std::move(stopped);
    return kWriteOk;
}

int32_t AviWriter::chooseCodec(quintptr parentWindow, const QString& title) {
    if (!isOpen())
        return kWriteNotOpen;
    if (d->started)
        return kWriteTooLate;
    const std::optional<AviCodec> c = vxavi::chooseCodec(parentWindow, d->codec, title);
    // A cancelled choice ends the write: closing then drops the file instead of keeping an empty one.
    if (!c)
        return d->fail(kWriteCancelled, QStringLiteral("cancelled"));
    return setCodec(*c);
}

int32_t AviWriter::Impl::encode(const QImage& image, QString& why) {
    const QImage src = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
                           ? image
                           : image.convertToFormat(QImage::Format_RGB32);
    if (!sws || src.size() != swsSource) {
        sws.reset(makeConverter(src.size(), width, height, static_cast<AVPixelFormat>(frame->format),
                                codec == AviCodec::Mjpeg));
        swsSource = src.size();
        if (!sws) {
            why = QStringLiteral("no conversion");
            return kWriteEncodeFailed;
        }
    }
    if (!frameWritable(why))
        return kWriteEncodeFailed;
    // The picture is lent to the converter without a copy; it is released before this call returns.
    ff::FramePtr in = ff::makeFrame();
    in->format = AV_PIX_FMT_RGB32;
    in->width = src.width();
    in->height = src.height();
    in->data[0] = const_cast<uint8_t*>(src.constBits());
    in->linesize[0] = static_cast<int>(src.bytesPerLine());
    in->buf[0] = av_buffer_create(
        in->data[0], static_cast<int>(src.sizeInBytes()), [](void*, uint8_t*) {}, nullptr,
        AV_BUFFER_FLAG_READONLY);
    if (!in->buf[0] || sws_scale_frame(sws.get(), frame.get(), in.get()) < 0) {
        why = QStringLiteral("conversion failed");
        return kWriteEncodeFailed;
    }
    return send(frame.get(), why);
}

int32_t AviWriter::Impl::encode(const AVFrame* src, QString& why) {
    // The decoder's own frame where the encoder takes it as it is.
    if (src->format == enc->pix_fmt && src->width == width && src->height == height &&
        (codec != AviCodec::Mjpeg || src->color_range == AVCOL_RANGE_JPEG)) {
        ff::FramePtr f(av_frame_clone(src));
        if (!f) {
            why = QStringLiteral("out of memory");
            return kWriteEncodeFailed;
        }
        // The source's picture types would force the encoder's (an I picture of the source starts a
        // new group of pictures in MPEG-4): it chooses its own, as FFmpeg's command line lets it.
        f->pict_type = AV_PICTURE_TYPE_NONE;
        f->key_frame = 0;
        return send(f.get(), why);
    }
    if (toFullRange(src, why))
        return send(frame.get(), why);
    if (!why.isEmpty())
        return kWriteEncodeFailed;
    if (!decSws || src->format != decFormat || QSize(src->width, src->height) != decSize) {
        decSws.reset(sws_alloc_context());
        if (!decSws) {
            why = QStringLiteral("out of memory");
            return kWriteEncodeFailed;
        }
        // As FFmpeg's own scale filter converts: the frame's matrix and range, bicubic, into the
        // encoder's range. The ranges go in before the set-up, which chooses its way by them.
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(src->format));
        const bool srcFull =
            src->color_range == AVCOL_RANGE_JPEG || (desc && std::strncmp(desc->name, "yuvj", 4) == 0);
        const bool dstFull = enc->color_range == AVCOL_RANGE_JPEG;
        av_opt_set_int(decSws.get(), "srcw", src->width, 0);
        av_opt_set_int(decSws.get(), "srch", src->height, 0);
        av_opt_set_int(decSws.get(), "src_format", src->format, 0);
        av_opt_set_int(decSws.get(), "src_range", srcFull, 0);
        av_opt_set_int(decSws.get(), "dstw", width, 0);
        av_opt_set_int(decSws.get(), "dsth", height, 0);
        av_opt_set_int(decSws.get(), "dst_format", enc->pix_fmt, 0);
        av_opt_set_int(decSws.get(), "dst_range", dstFull, 0);
        av_opt_set_int(decSws.get(), "sws_flags", SWS_BICUBIC, 0);
        av_opt_set_int(decSws.get(), "threads", 0, 0);
        if (sws_init_context(decSws.get(), nullptr, nullptr) < 0) {
            decSws.reset();
            why = QStringLiteral("no conversion");
            return kWriteEncodeFailed;
        }
        const int space = detail::rawEnum(src->colorspace);
        const int* matrix =
            sws_getCoefficients(space < 1 || space > 10 || space == AVCOL_SPC_YCGCO ? SWS_CS_DEFAULT : space);
        sws_setColorspaceDetails(decSws.get(), matrix, srcFull, matrix, dstFull, 0, 1 << 16, 1 << 16);
        decFormat = src->format;
        decSize = QSize(src->width, src->height);
    }
    if (!frameWritable(why))
        return kWriteEncodeFailed;
    if (sws_scale_frame(decSws.get(), frame.get(), src) < 0) {
        why = QStringLiteral("conversion failed");
        return kWriteEncodeFailed;
    }
    return send(frame.get(), why);
}

// 8-bit video range into the full range of an encoder of the same layout (Motion JPEG from most
// decoders): a table a sample, where swscale would take its general way, which cost a quarter of a
// range save. False when the frame is of another kind (`why` empty) or on failure (`why` says why).
bool AviWriter::Impl::toFullRange(const AVFrame* src, QString& why) {
    // Only the layouts whose three components lie in three planes: two-plane chroma (NV12, NV21) looks
    // planar to the pixel format's flags, but has no third plane.
    const auto threePlanes = [](int format) {
        return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUV422P || format == AV_PIX_FMT_YUV444P;
    };
    const AVPixFmtDescriptor* in = av_pix_fmt_desc_get(AVPixelFormat(src->format));
    const AVPixFmtDescriptor* out = av_pix_fmt_desc_get(enc->pix_fmt);
    const bool fits = in && out && threePlanes(src->format) && threePlanes(enc->pix_fmt) &&
                      src->width == width && src->height == height && src->color_range != AVCOL_RANGE_JPEG &&
                      enc->color_range == AVCOL_RANGE_JPEG && in->log2_chroma_w == out->log2_chroma_w &&
                      in->log2_chroma_h == out->log2_chroma_h;
    if (!fits)
        return false;
    if (rangeTable.empty()) {
        // As swscale widens the ranges: luma 16..235 and chroma 16..240 onto 0..255, rounded.
        rangeTable.resize(512);
        for (int v = 0; v < 256; ++v) {
            rangeTable[size_t(v)] = uint8_t(std::clamp(std::lround((v - 16) * 255.0 / 219.0), 0L, 255L));
            rangeTable[size_t(256 + v)] =
                uint8_t(std::clamp(std::lround((v - 128) * 255.0 / 224.0 + 128), 0L, 255L));
        }
    }
    if (!frameWritable(why))
        return false;
    for (int plane = 0; plane < 3; ++plane) {
        const uint8_t* table = rangeTable.data() + (plane ? 256 : 0);
        const int w = plane ? AV_CEIL_RSHIFT(width, in->log2_chroma_w) : width;
        const int h = plane ? AV_CEIL_RSHIFT(height, in->log2_chroma_h) : height;
        for (int y = 0; y < h; ++y) {
            const uint8_t* from = src->data[plane] + ptrdiff_t(y) * src->linesize[plane];
            uint8_t* to = frame->data[plane] + ptrdiff_t(y) * frame->linesize[plane];
            for (int x = 0; x < w; ++x)
                to[x] = table[from[x]];
        }
    }
    frame->color_range = AVCOL_RANGE_JPEG;
    return true;
}

int32_t AviWriter::Impl::send(AVFrame* f, QString& why) {
    f->pts = frames;
    if (avcodec_send_frame(enc.get(), f) < 0) {
        why = QStringLiteral("encoder refused the frame");
        return kWriteEncodeFailed;
    }
    if (const int32_t rc = drain(false, why); rc < 0)
        return rc;
    ++frames;
    return kWriteOk;
}

// A frame the encoder still holds (its frame threads do) gets another buffer rather than a copy of
// pixels about to be overwritten: from a pool, so that the pages are not faulted in afresh for every
// frame. Laid out as av_frame_get_buffer does (rows and height padded for SIMD reads).
bool AviWriter::Impl::frameWritable(QString& why) {
    if (!av_frame_is_writable(frame.get())) {
        constexpr int kAlign = 64;
        const AVPixelFormat fmt = enc->pix_fmt;
        const int paddedW = FFALIGN(width, kAlign), paddedH = FFALIGN(height, 32);
        const AVColorRange range = frame->color_range;
        av_frame_unref(frame.get());
        frame->format = fmt;
        frame->width = width;
        frame->height = height;
        frame->color_range = range;
        if (!framePool) {
            const int size = av_image_get_buffer_size(fmt, paddedW, paddedH, kAlign);
            if (size > 0)
                framePool.reset(av_buffer_pool_init(size_t(size) + 16 + kAlign, nullptr));
        }
        frame->buf[0] = framePool ? av_buffer_pool_get(framePool.get()) : nullptr;
        if (!frame->buf[0] || av_image_fill_arrays(frame->data, frame->linesize, frame->buf[0]->data, fmt,
                                                   paddedW, paddedH, kAlign) < 0) {
            why = QStringLiteral("out of memory");
            return false;
        }
    }
    return true;
}

int32_t AviWriter::appendFrame(const QImage& image) {
    if (!isOpen())
        return kWriteNotOpen;
    if (d->failed)
        return kWriteFailedBefore;
    if (image.isNull())
        return d->fail(kWriteBadArgument, QStringLiteral("no picture"));
    if (!d->started) {
        if (const int32_t rc = d->start(); rc < 0)
            return rc;
    }
    return d->queued({image, {}});
}

int32_t AviWriter::appendFrame(const DecodedFrame& frame) {
    if (!isOpen())
        return kWriteNotOpen;
    if (d->failed)
        return kWriteFailedBefore;
    if (!frame || frame->width <= 0 || frame->height <= 0)
        return d->fail(kWriteBadArgument, QStringLiteral("no picture"));
    if (!d->started) {
        if (const int32_t rc = d->start(frame.get()); rc < 0)
            return rc;
    }
    return d->queued({{}, frame});
}

// Encodes `item` now, or hands it to the pipe's thread once its queue has room.
int32_t AviWriter::Impl::queued(Item item) {
    if (!pipelined) {
        QString why;
        const int32_t rc = encode(item, why);
        return rc < 0 ? fail(rc, why) : rc;
    }
    std::unique_lock lock(pipeLock);
    const auto room = [this] { return queue.size() < kQueueDepth || pipeFailure < 0; };
    if (!stopped) {
        wake.wait(lock, room);
    } else {
        // A stop cannot wake the wait (it may be asked from a signal handler): it is looked at.
        while (!wake.wait_for(lock, std::chrono::milliseconds(20), room)) {
            if (stopped()) {
                // Not fail(): the pipe's thread may still be writing to the file, whose reason it keeps.
                failed = true;
                error = QStringLiteral("stopped");
                return kWriteCancelled;
            }
        }
    }
    if (pipeFailure < 0)
        return fail(pipeFailure, pipeError);
    queue.push_back(std::move(item));
    lock.unlock();
    wake.notify_all();
    return kWriteOk;
}

int32_t AviWriter::close() {
    if (!isOpen())
        return kWriteOk;
    int32_t rc = kWriteOk;
    if (d->failed)
        rc = kWriteFailedBefore;
    if (rc == kWriteOk && !d->started)
        rc = d->start();
    if (rc == kWriteOk) {
        QString why;
        rc = d->stopPipe(true, &why);
        if (rc < 0)
            d->fail(rc, why);
    }
    if (rc == kWriteOk) {
        QString why;
        rc = d->drain(true, why);
        if (rc < 0)
            d->fail(rc, why);
    }
    if (rc == kWriteOk && (av_write_trailer(d->oc.get()) < 0 || d->ioFailed())) {
        QString why;
        rc = d->ioFailure("cannot write", why);
        d->fail(rc, why);
    }
    if (rc == kWriteOk) {
        avio_flush(d->io.get());
        if (d->ioFailed() || !d->file->commit()) {
            QString why;
            rc = d->ioFailure("cannot finish", why);
            d->fail(rc, why);
        }
    }
    const QString why = d->error, reason = d->systemReason;
    d->reset();
    d->error = why;
    d->systemReason = reason;
    return rc;
}

void AviWriter::abort() {
    d->reset();
}

bool AviWriter::isOpen() const {
    return d->file != nullptr;
}

AviCodec AviWriter::codec() const {
    return d->codec;
}

int64_t AviWriter::framesWritten() const {
    return d->frames;
}

QString AviWriter::errorText() const {
    return d->error;
}

QString AviWriter::systemReason() const {
    return d->systemReason;
}

int32_t writeResultOfErrno(int err) {
    switch (err) {
    case ENOSPC:
        return kWriteDiskFull;
    case EFBIG:
        return kWriteFileTooLarge;
    case EACCES:
    case EPERM:
        return kWriteNoPermission;
    case EROFS:
        return kWriteReadOnly;
    case ENOENT:
        return kWriteNoFolder;
    case EDQUOT:
        return kWriteQuota;
    case EIO:
        return kWriteDeviceError;
    default:
        return kWriteIoFailed;
    }
}

} // namespace vxavi

namespace vxavi::detail {

bool OutFile::open() {
    errno = 0;
    if (m_file.open(QIODevice::WriteOnly))
        return true;
    m_failed = true;
    m_errno = win::openError(m_file);
    m_reason = m_file.errorString();
    return false;
}

bool OutFile::failWith(int err) {
    if (!m_failed) {
        m_failed = true;
        m_errno = err;
        m_reason = qt_error_string(err);
    }
    return false;
}

bool OutFile::write(const void* data, int64_t size) {
    if (m_failed)
        return false;
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(m_file.handle(), p, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return failWith(n < 0 ? errno : EIO);
        p += n;
        size -= n;
    }
    return true;
}

int64_t OutFile::seek(int64_t offset, int whence) {
    if (m_failed)
        return -1;
    const off_t pos = ::lseek(m_file.handle(), off_t(offset), whence);
    if (pos < 0)
        failWith(errno);
    return pos;
}

int64_t OutFile::size() {
    struct stat st {};
    if (m_failed)
        return -1;
    if (::fstat(m_file.handle(), &st) != 0) {
        failWith(errno);
        return -1;
    }
    return st.st_size;
}

bool OutFile::commit() {
    if (m_failed)
        return false;
    const int err = win::commitAll(m_file);
    return err == 0 || failWith(err);
}

int32_t OutFile::writeFailure() const {
    return writeResultOfErrno(m_errno);
}

int32_t OutFile::openFailure() const {
    switch (m_errno) {
    case ENOENT:
    case EROFS:
    case ENOSPC:
    case EDQUOT:
    case EIO:
        return writeResultOfErrno(m_errno);
    default:
        return kWriteCannotCreate; // the folder cannot be written to
    }
}

namespace {

int writeToFile(void* opaque, uint8_t* buf, int size) {
    auto* f = static_cast<OutFile*>(opaque);
    return f->write(buf, size) ? size : AVERROR(f->systemError() ? f->systemError() : EIO);
}

int64_t seekInFile(void* opaque, int64_t offset, int whence) {
    auto* f = static_cast<OutFile*>(opaque);
    int64_t pos = -1;
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        pos = f->size();
        break;
    case SEEK_SET:
    case SEEK_CUR:
    case SEEK_END:
        pos = f->seek(offset, whence & ~AVSEEK_FORCE);
        break;
    default:
        return AVERROR(EINVAL);
    }
    return pos >= 0 ? pos : AVERROR(f->systemError() ? f->systemError() : EIO);
}

} // namespace

bool openAviOutput(OutFile* file, ff::IoContextPtr& io, ff::OutputPtr& oc) {
    constexpr int kBufSize = 1 << 16;
    auto* buf = static_cast<unsigned char*>(av_malloc(kBufSize));
    if (!buf)
        return false;
    io.reset(avio_alloc_context(buf, kBufSize, 1, file, nullptr, writeToFile, seekInFile));
    if (!io) {
        av_free(buf);
        return false;
    }
    AVFormatContext* raw = nullptr;
    if (avformat_alloc_output_context2(&raw, nullptr, "avi", nullptr) < 0 || !raw) {
        io.reset();
        return false;
    }
    oc.reset(raw);
    oc->pb = io.get();
    oc->flags |= AVFMT_FLAG_CUSTOM_IO;
    return true;
}

bool outputFailed(const ff::IoContextPtr& io, const OutFile& file) {
    return (io && io->error < 0) || file.failed();
}

} // namespace vxavi::detail
