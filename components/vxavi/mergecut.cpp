#include "components/vxavi/mergecut.h"

#include "components/ffmpeg/ffwrap.h"
#include "components/vxavi/aviio_p.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMetaObject>
#include <cstring>
#include <map>
#include <mutex>
#include <sys/stat.h>

namespace vxavi {
namespace {

// Guards g_openFiles, which holds one entry per open replay (a file open twice is there twice).
std::mutex g_openLock;
QStringList g_openFiles;

// Not a failure: the sources cannot be copied packet by packet after all, so they are re-encoded.
constexpr int32_t kNotCopyable = 1;

struct Input {
    ff::InputPtr fmt;
    AVStream* stream = nullptr;
};

int32_t openInput(const QString& path, Input& out) {
    out.fmt = ff::openLocalInput(QFile::encodeName(path).toStdString());
    if (!out.fmt || avformat_find_stream_info(out.fmt.get(), nullptr) < 0)
        return kMergeSourceUnreadable;
    const int si = av_find_best_stream(out.fmt.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (si < 0)
        return kMergeSourceUnreadable;
    out.stream = out.fmt->streams[si];
    return kWriteOk;
}

// Packets can be copied frame-exactly when every frame stands alone, AVI numbers the packets of a
// video stream by frame (its time stamps count frames), and all sources share one coding.
bool copyable(const std::map<QString, Input>& inputs) {
    const AVCodecParameters* ref = inputs.begin()->second.stream->codecpar;
    for (const auto& [path, in] : inputs) {
        const AVCodecParameters* p = in.stream->codecpar;
        const AVCodecDescriptor* desc = avcodec_descriptor_get(p->codec_id);
        if (std::strcmp(in.fmt->iformat->name, "avi") != 0 || !desc ||
            !(desc->props & AV_CODEC_PROP_INTRA_ONLY))
            return false;
        if (p->codec_id != ref->codec_id || p->codec_tag != ref->codec_tag || p->width != ref->width ||
            p->height != ref->height || p->format != ref->format ||
            p->bits_per_coded_sample != ref->bits_per_coded_sample ||
            p->extradata_size != ref->extradata_size ||
            (p->extradata_size > 0 && std::memcmp(p->extradata, ref->extradata, p->extradata_size) != 0))
            return false;
    }
    return true;
}

struct Output {
    std::unique_ptr<QSaveFile> file;
    ff::IoContextPtr io;
    ff::OutputPtr oc;
    bool failed() const { return detail::outputFailed(io, *file); }
};

int32_t copyRun(Input& src, const MergeRun& run, Output& out, AVStream* ost, int64_t& outIndex,
                const std::atomic<bool>& cancel) {
    const int si = src.stream->index;
    const int64_t start = src.stream->start_time != AV_NOPTS_VALUE ? src.stream->start_time : 0;
    if (av_seek_frame(src.fmt.get(), si, start + run.first, AVSEEK_FLAG_BACKWARD) < 0)
        return kNotCopyable;
    ff::PacketPtr pkt = ff::makePacket();
    for (;;) {
        if (cancel)
            return kMergeAborted;
        const int rc = av_read_frame(src.fmt.get(), pkt.get());
        if (rc < 0)
            return kMergeRangeOutside; // the file ends (or breaks off) before the run does
        if (pkt->stream_index != si) {
            av_packet_unref(pkt.get());
            continue;
        }
        const int64_t ts = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
        if (ts == AV_NOPTS_VALUE) {
            av_packet_unref(pkt.get());
            return kNotCopyable;
        }
        const int64_t n = ts - start;
        if (n < run.first) {
            av_packet_unref(pkt.get());
            continue;
        }
        if (n > run.last) {
            av_packet_unref(pkt.get());
            return kMergeRangeOutside;
        }
        if (pkt->size > 0 && !(pkt->flags & AV_PKT_FLAG_KEY)) {
            av_packet_unref(pkt.get());
            return kNotCopyable;
        }
        pkt->stream_index = ost->index;
        pkt->pts = pkt->dts = outIndex++;
        pkt->duration = 1;
        pkt->pos = -1;
        const int wrc = av_write_frame(out.oc.get(), pkt.get());
        av_packet_unref(pkt.get());
        if (wrc < 0 || out.failed())
            return kWriteIoFailed;
        if (n == run.last)
            return kWriteOk;
    }
}

int32_t copyAll(std::map<QString, Input>& inputs, const std::vector<MergeRun>& runs, const QString& target,
                const std::atomic<bool>& cancel) {
    Output out;
    out.file = std::make_unique<QSaveFile>(target);
    if (!out.file->open(QIODevice::WriteOnly))
        return kWriteCannotCreate;
    if (!detail::openAviOutput(out.file.get(), out.io, out.oc))
        return kWriteCannotCreate;
    const AVStream* ref = inputs.at(runs.front().source).stream;
    AVStream* ost = avformat_new_stream(out.oc.get(), nullptr);
    if (!ost || avcodec_parameters_copy(ost->codecpar, ref->codecpar) < 0)
        return kWriteIoFailed;
    ost->time_base = ref->time_base;
    ost->avg_frame_rate = av_inv_q(ref->time_base);
    if (avformat_write_header(out.oc.get(), nullptr) < 0 || out.failed())
        return kWriteIoFailed;
    int64_t outIndex = 0;
    for (const MergeRun& run : runs)
        if (const int32_t rc = copyRun(inputs.at(run.source), run, out, ost, outIndex, cancel);
            rc != kWriteOk)
            return rc;
    if (av_write_trailer(out.oc.get()) < 0 || out.failed())
        return kWriteIoFailed;
    avio_flush(out.io.get());
    return !out.failed() && out.file->commit() ? kWriteOk : kWriteIoFailed;
}

// Decodes one source from its start; frames come in presentation order and are counted from 0.
class Decoder {
public:
    int32_t open(const QString& path) {
        m_next = 0;
        m_flushed = false;
        m_dec.reset();
        if (const int32_t rc = openInput(path, m_in); rc < 0)
            return rc;
        const AVCodec* codec = avcodec_find_decoder(m_in.stream->codecpar->codec_id);
        m_dec.reset(codec ? avcodec_alloc_context3(codec) : nullptr);
        if (!m_dec || avcodec_parameters_to_context(m_dec.get(), m_in.stream->codecpar) < 0)
            return kMergeSourceUnreadable;
        m_dec->thread_count = 0;
        m_dec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        if (avcodec_open2(m_dec.get(), codec, nullptr) < 0)
            return kMergeSourceUnreadable;
        m_frame = ff::makeFrame();
        m_pkt = ff::makePacket();
        return kWriteOk;
    }

    // 1 with the next frame in frame(), 0 at the end, negative on a decoding error.
    int32_t next() {
        for (;;) {
            const int rc = avcodec_receive_frame(m_dec.get(), m_frame.get());
            if (rc == 0) {
                ++m_next;
                return 1;
            }
            if (rc == AVERROR_EOF)
                return 0;
            if (rc != AVERROR(EAGAIN) || m_flushed)
                return kMergeSourceUnreadable;
            if (av_read_frame(m_in.fmt.get(), m_pkt.get()) < 0) {
                // The end, or where a damaged file breaks off: what was decoded so far counts.
                avcodec_send_packet(m_dec.get(), nullptr);
                m_flushed = true;
                continue;
            }
            if (m_pkt->stream_index == m_in.stream->index) {
                const int src = avcodec_send_packet(m_dec.get(), m_pkt.get());
                av_packet_unref(m_pkt.get());
                if (src < 0)
                    return kMergeSourceUnreadable;
            } else {
                av_packet_unref(m_pkt.get());
            }
        }
    }

    // The number the next frame from next() will have.
    int64_t position() const { return m_next; }
    const AVFrame* frame() const { return m_frame.get(); }
    const AVStream* stream() const { return m_in.stream; }

private:
    Input m_in;
    ff::CodecContextPtr m_dec;
    ff::FramePtr m_frame;
    ff::PacketPtr m_pkt;
    int64_t m_next = 0;
    bool m_flushed = false;
};

// Converts decoded frames to QImage::Format_RGB32. The "J" formats name full-range YUV in a way that
// defeats sws_getCachedContext, so the range is passed separately and the context kept while it fits.
class RgbConverter {
public:
    bool convert(const AVFrame* f, QImage& dst) {
        auto fmt = static_cast<AVPixelFormat>(f->format);
        bool full = f->color_range == AVCOL_RANGE_JPEG;
        switch (fmt) {
        case AV_PIX_FMT_YUVJ420P:
            fmt = AV_PIX_FMT_YUV420P, full = true;
            break;
        case AV_PIX_FMT_YUVJ422P:
            fmt = AV_PIX_FMT_YUV422P, full = true;
            break;
        case AV_PIX_FMT_YUVJ444P:
            fmt = AV_PIX_FMT_YUV444P, full = true;
            break;
        case AV_PIX_FMT_YUVJ440P:
            fmt = AV_PIX_FMT_YUV440P, full = true;
            break;
        default:
            break;
        }
        if (!m_sws || f->width != m_w || f->height != m_h || fmt != m_fmt || full != m_full ||
            dst.size() != m_dst) {
            m_sws.reset(sws_getContext(f->width, f->height, fmt, dst.width(), dst.height(), AV_PIX_FMT_RGB32,
                                       SWS_BICUBIC, nullptr, nullptr, nullptr));
            if (!m_sws)
                return false;
            const int* coef = sws_getCoefficients(SWS_CS_ITU601);
            sws_setColorspaceDetails(m_sws.get(), coef, full ? 1 : 0, coef, 1, 0, 1 << 16, 1 << 16);
            m_w = f->width, m_h = f->height, m_fmt = fmt, m_full = full, m_dst = dst.size();
        }
        uint8_t* out[4] = {dst.bits(), nullptr, nullptr, nullptr};
        const int stride[4] = {static_cast<int>(dst.bytesPerLine()), 0, 0, 0};
        sws_scale(m_sws.get(), f->data, f->linesize, 0, f->height, out, stride);
        return true;
    }

private:
    ff::SwsPtr m_sws;
    int m_w = 0, m_h = 0;
    AVPixelFormat m_fmt = AV_PIX_FMT_NONE;
    bool m_full = false;
    QSize m_dst;
};

int32_t reencodeAll(const std::vector<MergeRun>& runs, const QString& target,
                    const std::atomic<bool>& cancel) {
    std::map<QString, Decoder> decoders;
    auto decoderOf = [&decoders](const QString& path, int32_t first, int32_t& rc) -> Decoder* {
        auto [it, fresh] = decoders.try_emplace(path);
        // Runs going backwards in a file start it again from its beginning.
        if (fresh || it->second.position() > first)
            rc = it->second.open(path);
        return &it->second;
    };
    int32_t rc = kWriteOk;
    Decoder* d = decoderOf(runs.front().source, runs.front().first, rc);
    if (rc < 0)
        return rc;
    const AVCodecParameters* par = d->stream()->codecpar;
    const int width = par->width;
    const int height = par->height;
    AVRational fps = d->stream()->avg_frame_rate;
    if (fps.num <= 0 || fps.den <= 0)
        fps = d->stream()->r_frame_rate;
    if (fps.num <= 0 || fps.den <= 0)
        fps = AVRational{25, 1};

    AviWriter writer;
    if (const int32_t orc = writer.open(target, width, height, fps.den, fps.num); orc < 0)
        return orc;
    QImage image(width, height, QImage::Format_RGB32);
    RgbConverter toRgb;
    for (const MergeRun& run : runs) {
        d = decoderOf(run.source, run.first, rc);
        if (rc < 0)
            return rc;
        for (;;) {
            if (cancel)
                return kMergeAborted;
            const int64_t n = d->position();
            const int32_t got = d->next();
            if (got < 0)
                return got;
            if (got == 0)
                return kMergeRangeOutside;
            if (n < run.first)
                continue;
            if (!toRgb.convert(d->frame(), image))
                return kMergeSourceUnreadable;
            if (const int32_t arc = writer.appendFrame(image); arc < 0)
                return arc;
            if (n == run.last)
                break;
        }
    }
    return writer.close();
}

int32_t runJob(const std::vector<MergeRun>& runs, const QString& target, const std::atomic<bool>& cancel,
               MergeCut::Method& method) {
    {
        std::map<QString, Input> inputs;
        for (const MergeRun& run : runs) {
            if (inputs.count(run.source))
                continue;
            if (const int32_t rc = openInput(run.source, inputs[run.source]); rc < 0)
                return rc;
        }
        if (copyable(inputs)) {
            method = MergeCut::Method::StreamCopy;
            const int32_t rc = copyAll(inputs, runs, target, cancel);
            if (rc != kNotCopyable)
                return rc;
        }
    }
    method = MergeCut::Method::Reencode;
    return reencodeAll(runs, target, cancel);
}

// The canonical path of an existing file; for a file still to be made, that of its folder and its name.
QString canonicalName(const QString& path) {
    const QFileInfo fi(path);
    const QString c = fi.canonicalFilePath();
    if (!c.isEmpty())
        return c;
    const QString dir = QFileInfo(fi.absolutePath()).canonicalFilePath();
    return (dir.isEmpty() ? fi.absolutePath() : dir) + QLatin1Char('/') + fi.fileName();
}

} // namespace

std::optional<std::vector<MergeRun>> runsFromArrays(const QStringList& sources,
                                                    const std::vector<int32_t>& cuts) {
    if (cuts.size() % 2 != 0 || cuts.size() / 2 != static_cast<size_t>(sources.size()))
        return std::nullopt;
    std::vector<MergeRun> runs;
    for (qsizetype i = 0; i < sources.size(); ++i)
        runs.push_back({sources[i], cuts[2 * i], cuts[2 * i + 1]});
    return runs;
}

bool sameFile(const QString& a, const QString& b) {
    struct stat sa {};
    struct stat sb {};
    if (::stat(QFile::encodeName(a).constData(), &sa) == 0 &&
        ::stat(QFile::encodeName(b).constData(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return canonicalName(a) == canonicalName(b);
}

void noteFileOpened(const QString& path) {
    std::lock_guard lock(g_openLock);
    g_openFiles.append(path);
}

void noteFileClosed(const QString& path) {
    std::lock_guard lock(g_openLock);
    g_openFiles.removeOne(path);
}

QStringList openFiles() {
    std::lock_guard lock(g_openLock);
    return g_openFiles;
}

MergeCut::MergeCut(QObject* parent) : QObject(parent) {}

MergeCut::~MergeCut() {
    m_cancel = true;
    if (m_worker.joinable())
        m_worker.join();
}

int32_t MergeCut::start(const std::vector<MergeRun>& runs, const QString& target,
                        const QStringList& alsoRefused) {
    if (m_running)
        return kMergeBusy;
    if (runs.empty() || target.isEmpty())
        return kWriteBadArgument;
    for (const MergeRun& r : runs)
        if (r.source.isEmpty() || r.first < 0 || r.last < r.first)
            return kWriteBadArgument;
    for (const MergeRun& r : runs) {
        if (sameFile(r.source, target))
            return kMergeTargetInUse;
        if (!QFileInfo(r.source).isFile())
            return kMergeSourceUnreadable;
    }
    for (const QString& f : alsoRefused + openFiles())
        if (sameFile(f, target))
            return kMergeTargetInUse;

    if (m_worker.joinable())
        m_worker.join();
    m_cancel = false;
    m_running = true;
    m_worker = std::thread([this, runs, target] {
        Method method = Method::None;
        const int32_t rc = runJob(runs, target, m_cancel, method);
        QMetaObject::invokeMethod(
            this, [this, rc, method] { workerDone(rc, method); }, Qt::QueuedConnection);
    });
    return kWriteOk;
}

void MergeCut::workerDone(int32_t result, Method method) {
    if (m_worker.joinable())
        m_worker.join();
    m_running = false;
    m_lastMethod = method;
    emit finished(result);
}

} // namespace vxavi
