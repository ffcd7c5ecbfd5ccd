// vxavi-bench: speed and memory of the replay engine beside the FFmpeg command line, measured in the
// same run on videos it makes itself with the ffmpeg command. Not a test: it prints figures.
#include "bench/audiotrack_bench.h"
#include "bench/benchutil.h"
#include "bench/heldkey_bench.h"
#include "bench/play_bench.h"
#include "bench/save_bench.h"
#include "bench/viewctl_bench.h"
#include "components/vxavi/aviwriter.h"
#include "components/vxavi/videoreader.h"

extern "C" {
#include <libavutil/log.h>
}

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// vidmix_bench.cpp
void benchVidMix(const QString& video1080p, const QDir& dir, int repeat);
// audiotrack_bench.cpp
void benchAudioTrack(const QDir& dir);
void benchSplit(const QString& video1080p, const QDir& dir, int repeat); // split_bench.cpp

namespace {

using benchutil::ChildRun;
using benchutil::Clock;
using benchutil::ffmpeg;
using benchutil::msSince;
using benchutil::peakMb;
using benchutil::runChild;

struct Options {
    int seconds = 20;      // length of the 1080p, MJPEG and DV videos
    int seconds4k = 8;     // length of the 4K video
    int longMinutes = 20;  // length of the small video whose open time is measured
    int threads = 0;       // decoder threads for both sides; 0: automatic
    int writeFrames = 100; // frames written per AVI write measurement
    int steps = 50;        // single steps measured each way
    int randomSamples = 30;
    int baselineSamples = 10; // ffmpeg runs per random-access baseline
    int repeat = 3;           // rounds of the throughput measurements; the best counts
    QString workDir;          // empty: a temporary folder, removed at the end
    bool keep = false;
    int playSeconds = 20; // playback at each speed
    QString only;         // "videos" or "play": that part alone
    QStringList heldKey;  // files whose held key figures alone are measured
};

struct Stats {
    double median = 0, p95 = 0;
};
Stats stats(std::vector<double> v) {
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    auto at = [&](double q) {
        return v[std::min(v.size() - 1, static_cast<size_t>(q * (v.size() - 1) + 0.5))];
    };
    return {at(0.5), at(0.95)};
}

QString threadsArg(const Options& o) {
    return QString::number(o.threads);
}

struct Video {
    QString name;
    QString path;
    QStringList makeArgs; // ffmpeg arguments after -y
};

void benchVideo(const Video& v, const Options& o) {
    std::printf("\n== %s\n", qPrintable(v.name));
    benchutil::clearPeak();
    const double before = benchutil::selfStatusMb("VmRSS");
    vxavi::VideoReader::resetSharedCachePeak();
    vxavi::VideoReader r;
    r.setDecodeThreads(o.threads);
    auto t0 = Clock::now();
    if (const int32_t rc = r.open(v.path); rc != 0) {
        std::printf("  cannot open: %d %s\n", rc, qPrintable(r.errorText()));
        return;
    }
    const double openMs = msSince(t0);
    const int n = r.frameCount();
    std::printf("  %dx%d, %d frames at %.3f fps, opened in %.1f ms\n", r.width(), r.height(), n,
                r.frameRate(), openMs);

    // Sequential decode+convert of the whole file into the picture format Qt paints, beside FFmpeg's
    // own figures, both from the file's name to its last picture. Ours: open (probing, the packet
    // index, frame 0), then frame(0..n-1): demuxing, decoding, converting to a Format_RGB32 QImage.
    // FFmpeg's, with the same decoder and filter threads: decode only (`-f null`) and decode plus
    // conversion into the same format (`-vf format=bgra -f null`), each less its start (process,
    // probing and the first frame, measured with `-frames:v 1`), so both sides count frames 1..n-1 of
    // work after opening. The machine may be shared: both sides run in turn, and the best of the
    // rounds counts.
    const double rate = r.frameRate();
    r.close(); // one reader at a time, so the peak shows one cache
    int decoded = 0;
    double ourMs = 0, ourOpenMs = 0, startMs = 0;
    ChildRun base, decodeOnly;
    const QStringList ffIn{"ffmpeg",          "-hide_banner", "-threads", threadsArg(o),
                           "-filter_threads", threadsArg(o),  "-i",       v.path};
    for (int round = 0; round < o.repeat; ++round) {
        vxavi::VideoReader seq;
        seq.setDecodeThreads(o.threads);
        t0 = Clock::now();
        seq.open(v.path);
        seq.frame(0);
        const double opened = msSince(t0);
        decoded = 1;
        for (int i = 1; i < n; ++i)
            decoded += seq.frame(i).isNull() ? 0 : 1;
        const double ms = msSince(t0);
        if (round == 0 || ms < ourMs) {
            ourMs = ms;
            ourOpenMs = opened;
        }
        seq.close();
        const ChildRun c = runChild(ffIn + QStringList{"-vf", "format=bgra", "-f", "null", "-"});
        if (c.ok && (base.ms == 0 || c.ms < base.ms))
            base = c;
        const ChildRun d = runChild(ffIn + QStringList{"-f", "null", "-"});
        if (d.ok && (decodeOnly.ms == 0 || d.ms < decodeOnly.ms))
            decodeOnly = d;
        const ChildRun e =
            runChild(ffIn + QStringList{"-frames:v", "1", "-vf", "format=bgra", "-f", "null", "-"});
        if (e.ok && (startMs == 0 || e.ms < startMs))
            startMs = e.ms;
    }
    const double ffMs = std::max(base.ms - startMs, 1.0);
    const double ffDecMs = std::max(decodeOnly.ms - startMs, 1.0);
    const double ourFps = (decoded - 1) * 1000.0 / std::max(ourMs - ourOpenMs, 1.0);
    const double ffFps = base.ok ? (n - 1) * 1000.0 / ffMs : 0;
    const double ffDecFps = decodeOnly.ok ? (n - 1) * 1000.0 / ffDecMs : 0;
    std::printf(
        "  decode+convert       vxavi %8.1f fps (%d/%d frames; open and frame 0 %.0f ms left out)\n"
        "    ffmpeg -f null (decode only) %8.1f fps   ffmpeg -vf format=bgra -f null %8.1f fps   (start "
        "with -frames:v 1 of %.0f ms left out)   ratio to decode+convert %.2f, to decode only %.2f\n",
        ourFps, decoded, n, ourOpenMs, ffDecFps, ffFps, startMs, ffFps > 0 ? ourFps / ffFps : 0.0,
        ffDecFps > 0 ? ourFps / ffDecFps : 0.0);
    const double ffFrameMs = ffFps > 0 ? 1000.0 / ffFps : 0;

    // Single steps from the middle: forward, then backward through what was just passed.
    const int mid = n / 2;
    const int steps = std::min(o.steps, std::max(1, n / 2 - 1));
    vxavi::VideoReader s;
    s.setDecodeThreads(o.threads);
    s.open(v.path);
    s.frame(mid);
    std::vector<double> fwd, back;
    for (int k = 1; k <= steps; ++k) {
        t0 = Clock::now();
        s.frame(mid + k);
        fwd.push_back(msSince(t0));
    }
    s.close();
    // Backward from a frame reached directly, as after a jump: the first step may decode its group of
    // pictures, the later ones should come from the cache.
    vxavi::VideoReader bk;
    bk.setDecodeThreads(o.threads);
    bk.open(v.path);
    const int from = std::min(n - 1, mid + steps);
    bk.frame(from);
    double firstBack = 0;
    for (int k = 1; k <= 2 * steps && from - k >= 0; ++k) {
        t0 = Clock::now();
        bk.frame(from - k);
        const double ms = msSince(t0);
        if (k == 1)
            firstBack = ms;
        else
            back.push_back(ms);
    }
    bk.close();
    const Stats f = stats(fwd), b = stats(back);

    // Random access: frames in a fixed pseudo-random order, each converted. The command line's way
    // to one exact frame: an accurate seek (`-ss` before `-i`: to the key frame before it, then
    // decoding up to it), converted as ours (`-vf format=bgra`); asked for the first of the same
    // frames, less its start (process, probing, frame 0: the same command without -ss), since ours
    // is open already.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> pick(0, n - 1);
    std::vector<int> targets;
    for (int i = 0; i < o.randomSamples; ++i)
        targets.push_back(pick(rng));
    vxavi::VideoReader ra;
    ra.setDecodeThreads(o.threads);
    ra.open(v.path);
    std::vector<double> rnd;
    for (const int target : targets) {
        t0 = Clock::now();
        ra.frame(target);
        rnd.push_back(msSince(t0));
    }
    const Stats rs = stats(rnd);
    auto ffOne = [&](std::optional<int> target) {
        QStringList args{"ffmpeg", "-hide_banner", "-threads", threadsArg(o)};
        if (target)
            args << "-ss" << QString::number(*target / std::max(1.0, rate), 'f', 6);
        return runChild(args +
                        QStringList{"-i", v.path, "-frames:v", "1", "-vf", "format=bgra", "-f", "null", "-"});
    };
    double startFf = 0;
    for (int i = 0; i < 3; ++i) {
        const ChildRun c = ffOne(std::nullopt);
        if (c.ok && (startFf == 0 || c.ms < startFf))
            startFf = c.ms;
    }
    // Measured whole, and less its start: with pictures coded on their own the seek costs about what
    // its start's first frame does, and the difference is noise either side of zero.
    std::vector<double> ffRnd, ffWhole;
    for (int i = 0; i < std::min<int>(o.baselineSamples, int(targets.size())); ++i) {
        const ChildRun c = ffOne(targets[std::size_t(i)]);
        if (c.ok) {
            ffWhole.push_back(c.ms);
            ffRnd.push_back(c.ms - startFf);
        }
    }
    const Stats fr = stats(ffRnd), fw = stats(ffWhole);
    std::printf(
        "  forward step         median %7.2f ms  p95 %7.2f ms     ffmpeg decode+convert per frame %7.2f ms\n",
        f.median, f.p95, ffFrameMs);
    std::printf(
        "  backward step        median %7.2f ms  p95 %7.2f ms  first %7.2f ms   ffmpeg -ss (seek+decode) "
        "median %7.2f ms\n",
        b.median, b.p95, firstBack, fr.median);
    std::printf("  random access        median %7.2f ms  p95 %7.2f ms     ffmpeg -ss -vf format=bgra (the "
                "first %d of the "
                "same frames) measured median %7.2f ms p95 %7.2f ms, less its start, open and frame 0 alone "
                "(%.2f ms): "
                "median %7.2f ms p95 %7.2f ms",
                rs.median, rs.p95, int(ffRnd.size()), fw.median, fw.p95, startFf, fr.median, fr.p95);
    if (fr.median > 0)
        std::printf("   ratio of medians %.2f, of p95 %.2f\n", rs.median / fr.median,
                    fr.p95 > 0 ? rs.p95 / fr.p95 : 0.0);
    else
        std::printf("   (the seek costs no more than its start: no ratio)\n");
    heldkeybench::measure(v.path, {o.threads, 1, true});
    const double peak = peakMb();
    std::printf(
        "  peak memory          vxavi %7.1f MB, %.1f MB over the %.1f MB before; shared cache budget %lld MB,"
        " kept at most %.1f MB (the rest: the decoders' own working sets)   ffmpeg -vf format=bgra -f null"
        " %7.1f MB\n",
        peak, peak - before, before, static_cast<long long>(vxavi::VideoReader::sharedCacheBudget() >> 20),
        vxavi::VideoReader::sharedCachePeakBytes() / 1048576.0, base.maxRssKb / 1024.0);
}

// Nine views of the 4K video, as nine readers stepped forward in turn (synchronised stepping), then
// one of them stepped back: the process's peak memory beside the budget, for the shared budget, for
// 256 MB, and with no budget at all (nothing kept: what the decoders need by themselves).
void benchNineViews(const Video& v, const Options& o) {
    const qint64 budgets[] = {vxavi::VideoReader::sharedCacheBudget(), qint64(256) << 20, 0};
    std::printf("\n== nine views: %s\n", qPrintable(v.name));
    for (const qint64 budget : budgets) {
        std::fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0) {
            vxavi::VideoReader::setSharedCacheBudget(budget);
            benchutil::clearPeak();
            const double before = benchutil::selfStatusMb("VmRSS");
            vxavi::VideoReader::resetSharedCachePeak();
            std::vector<std::unique_ptr<vxavi::VideoReader>> views;
            for (int i = 0; i < 9; ++i) {
                views.push_back(std::make_unique<vxavi::VideoReader>());
                views.back()->setDecodeThreads(o.threads);
                if (views.back()->open(v.path) != 0)
                    _exit(1);
            }
            const int n = std::min(views.front()->frameCount(), 50);
            const auto t0 = Clock::now();
            int shown = 0;
            for (int k = 0; k < n; ++k)
                for (auto& r : views)
                    shown += r->frame(k).isNull() ? 0 : 1;
            // The first view steps back (nothing to step back into without a budget).
            for (int k = n - 2; budget > 0 && k >= std::max(0, n - 11); --k)
                shown += views.front()->frame(k).isNull() ? 0 : 1;
            const double ms = msSince(t0);
            const double peak = peakMb();
            std::printf(
                "  budget %5lld MB   peak memory %7.1f MB over the %.1f MB before, kept at most %6.1f MB"
                "   (%d pictures, %.0f ms)\n",
                static_cast<long long>(budget >> 20), peak - before, before,
                vxavi::VideoReader::sharedCachePeakBytes() / 1048576.0, shown, ms);
            std::fflush(stdout);
            _exit(0);
        }
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            std::printf("  (measuring with a budget of %lld MB failed)\n",
                        static_cast<long long>(budget >> 20));
    }
    std::printf(
        "  (budget 0 keeps nothing: its peak is the decoders' own working sets and the pictures in hand)\n");
}

void benchOpen(const Video& v, const Options& o) {
    std::printf("\n== open time: %s\n", qPrintable(v.name));
    // Both sides read the file once before, so both find it in the page cache.
    runChild({"ffprobe", "-v", "error", "-count_packets", "-select_streams", "v:0", "-show_entries",
              "stream=nb_read_packets", v.path});
    std::vector<double> ours, theirs;
    int frames = 0;
    for (int i = 0; i < 3; ++i) {
        vxavi::VideoReader r;
        r.setDecodeThreads(o.threads);
        const auto t0 = Clock::now();
        if (r.open(v.path) != 0) {
            std::printf("  cannot open: %s\n", qPrintable(r.errorText()));
            return;
        }
        ours.push_back(msSince(t0));
        frames = r.frameCount();
        const ChildRun c = runChild({"ffprobe", "-v", "error", "-count_packets", "-select_streams", "v:0",
                                     "-show_entries", "stream=nb_read_packets", v.path});
        if (c.ok)
            theirs.push_back(c.ms);
    }
    const double a = stats(ours).median, b = stats(theirs).median;
    std::printf("  open (index %d frames)  vxavi %8.1f ms   ffprobe -count_packets %8.1f ms   ratio %.2f\n",
                frames, a, b, b > 0 ? a / b : 0.0);
}

void benchWrite(const Video& source, const Options& o, QDir dir) {
    // The frames: the first 25 of the 1080p video, written over and over.
    vxavi::VideoReader r;
    if (r.open(source.path) != 0)
        return;
    std::vector<QImage> frames;
    for (int i = 0; i < std::min(25, r.frameCount()); ++i)
        frames.push_back(r.frame(i).convertToFormat(QImage::Format_RGB32));
    r.close();
    if (frames.empty())
        return;
    const int w = frames[0].width(), h = frames[0].height();
    const QString raw = dir.filePath(QStringLiteral("frames.bgra"));
    {
        QFile f(raw);
        if (!f.open(QIODevice::WriteOnly))
            return;
        for (const QImage& img : frames)
            for (int y = 0; y < h; ++y)
                f.write(reinterpret_cast<const char*>(img.constScanLine(y)), w * 4);
    }
    const int loops = (o.writeFrames + static_cast<int>(frames.size()) - 1) / static_cast<int>(frames.size());
    struct Case {
        vxavi::AviCodec codec;
        const char* name;
        QStringList ffArgs;
    };
    const Case cases[] = {
        {vxavi::AviCodec::Mjpeg, "MJPEG", {"-c:v", "mjpeg", "-q:v", "3", "-pix_fmt", "yuvj420p"}},
        {vxavi::AviCodec::Ffv1, "FFV1", {"-c:v", "ffv1", "-level", "3", "-pix_fmt", "bgr0"}},
    };
    std::printf("\n== AVI write: %d frames of %dx%d\n", o.writeFrames, w, h);
    for (const Case& c : cases) {
        const QString ours = dir.filePath(QStringLiteral("ours.avi"));
        double ourFps = 0, ffFps = 0;
        for (int round = 0; round < o.repeat; ++round) {
            vxavi::AviWriter wr;
            const auto t0 = Clock::now();
            bool ok = wr.open(ours, w, h, 1, 25) == 0 && wr.setCodec(c.codec) == 0;
            for (int i = 0; i < o.writeFrames && ok; ++i)
                ok = wr.appendFrame(frames[i % frames.size()]) == 0;
            ok = wr.close() == 0 && ok;
            if (ok)
                ourFps = std::max(ourFps, o.writeFrames * 1000.0 / msSince(t0));
            const ChildRun base = runChild(
                QStringList{"ffmpeg", "-hide_banner", "-y", "-stream_loop", QString::number(loops - 1), "-f",
                            "rawvideo", "-pix_fmt", "bgra", "-s", QStringLiteral("%1x%2").arg(w).arg(h), "-r",
                            "25", "-i", raw, "-frames:v", QString::number(o.writeFrames)} +
                c.ffArgs + QStringList{dir.filePath(QStringLiteral("theirs.avi"))});
            if (base.ok)
                ffFps = std::max(ffFps, o.writeFrames * 1000.0 / base.ms);
        }
        std::printf("  %-6s  vxavi %7.1f fps   ffmpeg %7.1f fps   ratio %.2f\n", c.name, ourFps, ffFps,
                    ffFps > 0 ? ourFps / ffFps : 0.0);
        QFile::remove(ours);
        QFile::remove(dir.filePath(QStringLiteral("theirs.avi")));
    }
    QFile::remove(raw);
}

void usage() {
    std::printf(
        "usage: vxavi-bench [--seconds N] [--seconds-4k N] [--long-minutes N] [--threads N]\n"
        "                   [--write-frames N] [--steps N] [--random N] [--repeat N]\n"
        "                   [--play-seconds N] [--workdir DIR] [--keep] [--only videos|play|save]\n"
        "       vxavi-bench [--repeat N] [--threads N] --held-key FILE [--held-key FILE ...]\n"
        "Makes its test videos with the ffmpeg command in a temporary folder (or DIR, reusing videos\n"
        "already there) and prints each figure beside an FFmpeg command-line baseline. --held-key: only the\n"
        "steps of a held key after a jump, on the given files.\n");
}

std::optional<Options> parse(const QStringList& args) {
    Options o;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        auto next = [&](int& out) {
            bool ok = false;
            out = i + 1 < args.size() ? args[++i].toInt(&ok) : 0;
            return ok && out >= 0;
        };
        bool ok = true;
        if (a == "--seconds")
            ok = next(o.seconds) && o.seconds > 0;
        else if (a == "--seconds-4k")
            ok = next(o.seconds4k);
        else if (a == "--long-minutes")
            ok = next(o.longMinutes);
        else if (a == "--threads")
            ok = next(o.threads);
        else if (a == "--write-frames")
            ok = next(o.writeFrames) && o.writeFrames > 0;
        else if (a == "--steps")
            ok = next(o.steps) && o.steps > 0;
        else if (a == "--repeat")
            ok = next(o.repeat) && o.repeat > 0;
        else if (a == "--random")
            ok = next(o.randomSamples) && o.randomSamples > 0;
        else if (a == "--workdir" && i + 1 < args.size())
            o.workDir = args[++i];
        else if (a == "--play-seconds")
            ok = next(o.playSeconds) && o.playSeconds > 0;
        else if (a == "--held-key" && i + 1 < args.size())
            o.heldKey << args[++i];
        else if (a == "--keep")
            o.keep = true;
        else if (a == "--only" && i + 1 < args.size())
            ok = (o.only = args[++i]) == "videos" || o.only == "play" || o.only == "save";
        else
            ok = false;
        if (!ok)
            return std::nullopt;
    }
    return o;
}

} // namespace

int main(int argc, char** argv) {
    if (const int rc = viewbench::runIfAsked(argc, argv); rc >= 0)
        return rc;
    if (const int rc = playbench::runIfAsked(argc, argv); rc >= 0)
        return rc;
    if (const int rc = audiobench::runIfAsked(argc, argv); rc >= 0)
        return rc;
    if (const int rc = savebench::runIfAsked(argc, argv); rc >= 0)
        return rc;
    QCoreApplication app(argc, argv);
    av_log_set_level(AV_LOG_ERROR);
    const std::optional<Options> parsed = parse(app.arguments());
    if (!parsed) {
        usage();
        return 2;
    }
    const Options o = *parsed;
    if (!o.heldKey.isEmpty()) {
        for (const QString& path : o.heldKey)
            heldkeybench::measure(path, {o.threads, o.repeat, true});
        return 0;
    }
    QTemporaryDir tmp(QDir::tempPath() + QStringLiteral("/vxavi-bench-XXXXXX"));
    tmp.setAutoRemove(!o.keep);
    const QString root = o.workDir.isEmpty() ? tmp.path() : o.workDir;
    QDir dir(root);
    if (!dir.mkpath(QStringLiteral(".")) || (o.workDir.isEmpty() && !tmp.isValid())) {
        std::fprintf(stderr, "cannot make the work folder %s\n", qPrintable(root));
        return 1;
    }
    auto src = [](const char* size, int seconds) {
        return QStringList{"-f", "lavfi", "-i",
                           QStringLiteral("testsrc2=size=%1:rate=25:duration=%2").arg(size).arg(seconds)};
    };
    // Made with three encoder threads: the machine is shared.
    const QStringList x264{"-c:v", "libx264", "-preset",  "veryfast", "-g",       "250",
                           "-bf",  "3",       "-pix_fmt", "yuv420p",  "-threads", "3"};
    std::vector<Video> videos = {
        {"1080p H.264, GOP 250, B-frames (MP4)", dir.filePath("h264_1080p_gop250.mp4"),
         src("1920x1080", o.seconds) + x264},
        {"2160p H.264, GOP 250, B-frames (MP4)", dir.filePath("h264_2160p.mp4"),
         src("3840x2160", o.seconds4k) + x264},
        {"720p MJPEG (AVI)", dir.filePath("mjpeg_720p.avi"),
         src("1280x720", o.seconds) + QStringList{"-c:v", "mjpeg", "-q:v", "3", "-pix_fmt", "yuvj420p"}},
        {"PAL DV (AVI)", dir.filePath("dv_pal.avi"),
         src("720x576", o.seconds) + QStringList{"-c:v", "dvvideo", "-pix_fmt", "yuv420p"}},
        // No exact unscaled path: swscale's full conversion, as FFmpeg's own.
        {"1080p H.264 4:4:4 10-bit, GOP 250 (MKV)", dir.filePath("h264_1080p_444p10.mkv"),
         src("1920x1080", o.seconds) + QStringList{"-c:v", "libx264", "-preset", "veryfast", "-g", "250",
                                                   "-bf", "3", "-pix_fmt", "yuv444p10le", "-threads", "3"}},
    };
    const Video longVideo{
        QStringLiteral("%1 min 320x240 H.264 (MP4)").arg(o.longMinutes), dir.filePath("long.mp4"),
        src("320x240", o.longMinutes * 60) +
            QStringList{"-c:v", "libx264", "-preset", "ultrafast", "-g", "250", "-threads", "3"}};

    std::printf("vxavi-bench: work folder %s, decoder threads %s, shared frame cache budget %lld MB\n",
                qPrintable(root), o.threads ? qPrintable(QString::number(o.threads)) : "auto",
                static_cast<long long>(vxavi::VideoReader::sharedCacheBudget() >> 20));
    if (o.seconds4k == 0)
        videos.erase(videos.begin() + 1);
    std::vector<Video> all = videos;
    if (o.longMinutes > 0)
        all.push_back(longVideo);
    for (const Video& v : all) {
        if (QFileInfo::exists(v.path))
            continue;
        std::printf("making %s ...\n", qPrintable(v.name));
        std::fflush(stdout);
        if (!ffmpeg(v.makeArgs + QStringList{v.path})) {
            std::fprintf(stderr, "ffmpeg could not make %s\n", qPrintable(v.path));
            return 1;
        }
    }
    if (o.only == "play") {
        playbench::measure(root, o.playSeconds);
        return 0;
    }
    if (o.only == "save") {
        savebench::measure(root, o.repeat);
        return 0;
    }
    // Each video in a process of its own, so that its peak memory is not the last one's leftovers.
    for (const Video& v : videos) {
        std::fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0) {
            benchVideo(v, o);
            std::fflush(stdout);
            _exit(0);
        }
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            std::printf("  (measuring %s failed)\n", qPrintable(v.name));
    }
    if (o.only == "videos")
        return 0;
    if (o.seconds4k > 0)
        benchNineViews(videos[1], o);
    if (o.longMinutes > 0)
        benchOpen(longVideo, o);
    benchWrite(videos.front(), o, dir);
    viewbench::measure(root);
    benchVidMix(videos.front().path, dir, o.repeat);
    benchAudioTrack(dir);
    benchSplit(videos.front().path, dir, o.repeat);
    savebench::measure(root, o.repeat);
    playbench::measure(root, o.playSeconds);
    std::printf("\npeak memory of the open and write measurements: %.1f MB\n", peakMb());
    return 0;
}
