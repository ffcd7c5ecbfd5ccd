#include "components/vxavi/mergecut.h"

#include "components/ffmpeg/ffwrap.h"
#include "components/vxavi/aviio_p.h"
#include "components/vxavi/videoreader.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMetaObject>
#include <QScopeGuard>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <sys/stat.h>

namespace vxavi {
namespace {

// Guards g_openFiles, which holds one entry per open replay (a file open twice is there twice).
std::mutex g_openLock;
QStringList g_openFiles;

// Counts the calls of MergeCut::abortAll(); lock-free, so that a signal handler may count.
std::atomic<unsigned> g_abortAllCalls{0};
static_assert(std::atomic<unsigned>::is_always_lock_free);

// Whether a merge is to stop: asked by its owner, or by abortAll() since the merge started.
struct Stop {
    const std::atomic<bool>& cancel;
    unsigned abortAllSeen;
    explicit operator bool() const {
        return cancel || g_abortAllCalls.load(std::memory_order_relaxed) != abortAllSeen;
    }
};

// Not a failure: the sources cannot be copied packet by packet after all, so they are re-encoded.
constexpr int32_t kNotCopyable = 1;

// Runs are read front to back, so the readers need little cache.
constexpr qint64 kMergeCacheBudget = qint64(32) << 20;

struct Input {
    ff::InputPtr fmt;
    AVStream* stream = nullptr;
    int64_t next = 0;             // packets of `stream` read so far
    bool framesArePackets = true; // frame n is packet n (in an AVI an empty packet repeats a picture)
};

bool isAvi(const Input& in) {
    return std::strcmp(in.fmt->iformat->name, "avi") == 0;
}

int32_t openInput(const QString& path, Input& out) {
    out.next = 0;
    out.stream = nullptr;
    out.fmt = ff::openLocalInput(QFile::encodeName(path).toStdString());
    if (!out.fmt || avformat_find_stream_info(out.fmt.get(), nullptr) < 0)
        return kMergeSourceUnreadable;
    const int si = av_find_best_stream(out.fmt.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (si < 0)
        return kMergeSourceUnreadable;
    out.stream = out.fmt->streams[si];
    return kWriteOk;
}

// Packets can be copied frame-exactly when every frame stands alone and is one packet, and all sources
// share one coding: an intra-only codec, or FFV1 whose every packet in the runs is a key frame (checked
// while copying), in an AVI file (whose empty packets repeat the picture before them, as the reader
// counts them) or in any file whose frames are its packets.
// Whether every frame of the coding may stand alone: an intra-only codec, or FFV1 (whose packets are
// then checked to be key frames while copying).
bool standsAlone(AVCodecID id) {
    const AVCodecDescriptor* desc = avcodec_descriptor_get(id);
    return desc && ((desc->props & AV_CODEC_PROP_INTRA_ONLY) || id == AV_CODEC_ID_FFV1);
}

bool copyable(const std::map<QString, Input>& inputs) {
    const Input& first = inputs.begin()->second;
    const AVCodecParameters* ref = first.stream->codecpar;
    for (const auto& [path, in] : inputs) {
        const AVCodecParameters* p = in.stream->codecpar;
        if (!standsAlone(p->codec_id) || !in.framesArePackets)
            return false;
        // Tags of other containers are given again when written.
        const bool tagsDiffer = isAvi(in) && isAvi(first) && p->codec_tag != ref->codec_tag;
        if (p->codec_id != ref->codec_id || tagsDiffer || p->width != ref->width ||
            p->height != ref->height || p->format != ref->format ||
            p->bits_per_coded_sample != ref->bits_per_coded_sample ||
            p->extradata_size != ref->extradata_size ||
            (p->extradata_size > 0 && std::memcmp(p->extradata, ref->extradata, p->extradata_size) != 0))
            return false;
    }
    return true;
}

struct Output {
    std::unique_ptr<detail::OutFile> file;
    ff::IoContextPtr io;
    ff::OutputPtr oc;
    bool failed() const { return detail::outputFailed(io, *file); }
};

// Frame n of an AVI source is its n-th video packet, as the reader counts them (an empty packet
// repeats the picture before it). Runs are read front to back; a run going back starts the file again.
int32_t copyRun(const QString& path, Input& src, const MergeRun& run, Output& out, AVStream* ost,
                int64_t& outIndex, const Stop& stop) {
    if (run.first < src.next) {
        if (const int32_t rc = openInput(path, src); rc < 0)
            return rc;
    }
    const int si = src.stream->index;
    ff::PacketPtr pkt = ff::makePacket();
    for (;;) {
        if (stop)
            return kMergeAborted;
        if (av_read_frame(src.fmt.get(), pkt.get()) < 0)
            return kMergeRangeOutside; // the file ends (or breaks off) before the run does
        if (pkt->stream_index != si) {
            av_packet_unref(pkt.get());
            continue;
        }
        const int64_t n = src.next++;
        if (n < run.first) {
            av_packet_unref(pkt.get());
            continue;
        }
        // An empty packet at the start of a run would repeat the previous run's picture.
        if ((pkt->size > 0 && !(pkt->flags & AV_PKT_FLAG_KEY)) || (n == run.first && pkt->size == 0)) {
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
            return out.file->writeFailure();
        if (n == run.last)
            return kWriteOk;
    }
}

// `reason` gets the system's words for a failure of the file.
int32_t copyAll(std::map<QString, Input>& inputs, const std::vector<MergeRun>& runs, const QString& target,
                const Stop& stop, QString& reason) {
    Output out;
    out.file = std::make_unique<detail::OutFile>(target);
    const auto keepReason = qScopeGuard([&] { reason = out.file->reason(); });
    if (!out.file->open())
        return out.file->openFailure();
    if (!detail::openAviOutput(out.file.get(), out.io, out.oc))
        return kWriteCannotCreate;
    const AVStream* ref = inputs.at(runs.front().source).stream;
    const Input& in = inputs.at(runs.front().source);
    AVStream* ost = avformat_new_stream(out.oc.get(), nullptr);
    if (!ost || avcodec_parameters_copy(ost->codecpar, ref->codecpar) < 0)
        return kWriteIoFailed;
    // Another container's tag, where AVI has no such tag for the codec: the muxer gives its own.
    if (!isAvi(in) &&
        av_codec_get_id(out.oc->oformat->codec_tag, ost->codecpar->codec_tag) != ref->codecpar->codec_id)
        ost->codecpar->codec_tag = 0;
    // One tick a frame (another container's time base counts milliseconds).
    const AVRational rate = av_guess_frame_rate(in.fmt.get(), in.stream, nullptr);
    ost->time_base = isAvi(in) || rate.num <= 0 || rate.den <= 0 ? ref->time_base : av_inv_q(rate);
    ost->avg_frame_rate = av_inv_q(ost->time_base);
    if (avformat_write_header(out.oc.get(), nullptr) < 0 || out.failed())
        return out.file->writeFailure();
    int64_t outIndex = 0;
    for (const MergeRun& run : runs)
        if (const int32_t rc = copyRun(run.source, inputs.at(run.source), run, out, ost, outIndex, stop);
            rc != kWriteOk)
            return rc;
    if (av_write_trailer(out.oc.get()) < 0 || out.failed())
        return out.file->writeFailure();
    avio_flush(out.io.get());
    return !out.failed() && out.file->commit() ? kWriteOk : out.file->writeFailure();
}

// A lossless source stays lossless: FFV1 in the decoder's own pixel format keeps the very pictures
// decoded. Lossy sources get Motion JPEG at its finest quantiser with full colour, so that a copy adds
// less loss than the source carries. Either takes the decoder's frames where they are what the user
// sees (one conversion at most, as FFmpeg's own command line makes), else the reader's pictures.
bool anyLossless(const std::map<QString, Input>& inputs) {
    for (const auto& [path, in] : inputs) {
        const AVCodecDescriptor* desc = avcodec_descriptor_get(in.stream->codecpar->codec_id);
        if (desc && (desc->props & AV_CODEC_PROP_LOSSLESS) && !(desc->props & AV_CODEC_PROP_LOSSY))
            return true;
    }
    return false;
}

// Frames come from the engine's reader, so frame n here is frame n as the user saw and chose it
// (presentation order, edit lists, repeated empty packets).
int32_t reencodeAll(const std::vector<MergeRun>& runs, const QString& target, bool lossless, const Stop& stop,
                    QString& reason) {
    std::map<QString, std::unique_ptr<VideoReader>> readers;
    for (const MergeRun& run : runs) {
        auto& r = readers[run.source];
        if (!r) {
            if (stop)
                return kMergeAborted;
            r = std::make_unique<VideoReader>();
            r->setCacheBudget(kMergeCacheBudget);
            if (r->open(run.source, VXAVIMODE_NORMAL) != VXAVI_OK)
                return kMergeSourceUnreadable;
        }
        if (run.last >= r->frameCount())
            return kMergeRangeOutside;
    }
    const VideoReader& first = *readers.at(runs.front().source);
    AVRational fps = av_d2q(first.sourceFrameRate(), 1001000);
    if (fps.num <= 0 || fps.den <= 0)
        fps = AVRational{25, 1};
    AviWriter writer;
    const auto keepReason = qScopeGuard([&] { reason = writer.systemReason(); });
    if (const int32_t rc = writer.open(target, first.width(), first.height(), fps.den, fps.num); rc < 0)
        return rc;
    // A lossy copy keeps the colour resolution of decoded YUV frames, which then need no resampling
    // (only a change of range), and the finest otherwise (RGB pictures: subsampling their colour
    // again would blur it twice).
    std::optional<AviChroma> chroma;
    if (const DecodedFrame f = readers.at(runs.front().source)->decodedFrame(runs.front().first)) {
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(f->format));
        if (desc && !(desc->flags & AV_PIX_FMT_FLAG_RGB) && desc->nb_components >= 3)
            chroma =
                desc->log2_chroma_w == 1 && desc->log2_chroma_h == 1   ? std::optional(AviChroma::Half420)
                : desc->log2_chroma_w == 1 && desc->log2_chroma_h == 0 ? std::optional(AviChroma::Half422)
                : desc->log2_chroma_w == 0 && desc->log2_chroma_h == 0 ? std::optional(AviChroma::Full444)
                                                                       : std::nullopt;
    }
    const int32_t set = lossless ? writer.setCodec(AviCodec::Ffv1)
                                 : writer.setLossyQuality(2, chroma.value_or(AviChroma::Full444));
    if (set < 0)
        return set;
    // Whether the encoder takes a decoded frame as the user sees it: losslessly, or with its colour
    // resolution as it is.
    const auto takesDecoded = [&](const AVFrame* f) {
        if (lossless)
            return true;
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(f->format));
        const AviChroma c = !desc ? AviChroma::Full444
                            : desc->log2_chroma_w == 1
                                ? (desc->log2_chroma_h == 1 ? AviChroma::Half420 : AviChroma::Half422)
                                : AviChroma::Full444;
        return chroma && desc && !(desc->flags & AV_PIX_FMT_FLAG_RGB) && desc->nb_components >= 3 &&
               desc->log2_chroma_w <= 1 && desc->log2_chroma_h <= 1 && c == *chroma;
    };
    // This thread decodes and converts the next frames while the writer's thread encodes; a stop
    // does not wait for room behind a slow frame.
    if (const int32_t rc = writer.setPipelined(true); rc < 0)
        return rc;
    if (const int32_t rc = writer.setStopCheck([&stop] { return bool(stop); }); rc < 0)
        return rc;
    for (const MergeRun& run : runs) {
        VideoReader& r = *readers.at(run.source);
        for (int32_t n = run.first; n <= run.last; ++n) {
            if (stop)
                return kMergeAborted;
            int32_t rc = kWriteOk;
            if (const DecodedFrame decoded = r.decodedFrame(n); decoded && takesDecoded(decoded.get())) {
                rc = writer.appendFrame(decoded);
            } else {
                const QImage img = r.frame(n);
                if (img.isNull())
                    return kMergeSourceUnreadable;
                rc = writer.appendFrame(img);
            }
            if (rc < 0)
                return rc == kWriteCancelled ? kMergeAborted : rc;
        }
    }
    return writer.close();
}

int32_t runJob(const std::vector<MergeRun>& runs, const QString& target, const Stop& stop,
               MergeCut::Method& method, QString& reason) {
    bool lossless = false;
    {
        std::map<QString, Input> inputs;
        for (const MergeRun& run : runs) {
            if (inputs.count(run.source))
                continue;
            if (stop)
                return kMergeAborted;
            Input& in = inputs[run.source];
            if (const int32_t rc = openInput(run.source, in); rc < 0)
                return rc;
            // Only a coding that could be copied is worth indexing here.
            if (standsAlone(in.stream->codecpar->codec_id)) {
                VideoReader r;
                in.framesArePackets =
                    r.open(run.source, VXAVIMODE_NORMAL) == VXAVI_OK && r.framesArePackets();
            }
        }
        if (copyable(inputs)) {
            method = MergeCut::Method::StreamCopy;
            const int32_t rc = copyAll(inputs, runs, target, stop, reason);
            if (rc != kNotCopyable)
                return rc;
        }
        lossless = anyLossless(inputs);
    }
    method = MergeCut::Method::Reencode;
    reason.clear();
    return reencodeAll(runs, target, lossless, stop, reason);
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

void MergeCut::abortAll() {
    g_abortAllCalls.fetch_add(1, std::memory_order_relaxed);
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
    const unsigned abortAllSeen = g_abortAllCalls.load(std::memory_order_relaxed);
    m_worker = std::thread([this, runs, target, abortAllSeen] {
        m_doneMethod = Method::None;
        m_doneReason.clear();
        m_doneResult = runJob(runs, target, Stop{m_cancel, abortAllSeen}, m_doneMethod, m_doneReason);
        QMetaObject::invokeMethod(
            this, [this] { workerDone(); }, Qt::QueuedConnection);
    });
    return kWriteOk;
}

void MergeCut::workerDone() {
    // The worker's results are read once it is joined.
    if (m_worker.joinable())
        m_worker.join();
    m_running = false;
    m_lastMethod = m_doneMethod;
    m_lastReason = m_doneResult < 0 ? m_doneReason : QString();
    emit finished(m_doneResult);
}

} // namespace vxavi
