// The saving figures of vxavi-bench.
//
// Range: frames 0..249 (10 s) of the 1080p H.264 video through vxavi::MergeCut, which re-encodes a
// lossy source as Motion JPEG at quantiser 2 in full range, keeping the decoded frames' colour
// resolution (4:2:0 here). Ours counts from start() to the
// finished() signal: opening the source (probing, the packet index), decoding, converting, encoding,
// writing and renaming the file. FFmpeg's: `ffmpeg -i <video> -frames:v 250 -c:v mjpeg -q:v 2
// -pix_fmt yuvj420p <file>.avi` less the same command with `-frames:v 1` (process start, probing, the
// first frame).
//
// Mix: two 10 s 1080p H.264 videos in two views of the view controller, mixed (gain of maximum
// intensity at 0.5, colour matching 0.5, the defaults) and saved through the output view's replay
// object as Motion JPEG at its defaults (quantiser 3, 4:2:0 full range). Ours counts the save alone
// (vw_saveVidOpVw: writer open, every frame decoded, drawn, mixed, encoded and written, close); the
// views were opened before. FFmpeg's: both inputs decoded, blended by its `blend` filter at opacity 0.5
// and encoded with `-c:v mjpeg -q:v 3 -pix_fmt yuvj420p`, less the same command with `-frames:v 1`;
// once blending in YUV (its shortest way) and once in planar RGB, as our mixer blends (RGB in, RGB out).
#include "bench/save_bench.h"

#include "agent/vxagent.h"
#include "app/services/m_rc.h"
#include "app/viewctrl/cvwctrl.h"
#include "bench/benchutil.h"
#include "components/measure/interfaces.h"
#include "components/vxavi/mergecut.h"
#include "components/vxavi/videoreader.h"
#include "components/vxavi/vxavictrl.h"
#include "components/vxdia/vxdiactrl.h"
#include "components/vxtimeline/vxtimelinectrl.h"
#include "components/vxvidmix/vxvidmix.h"
#include "platform/com/factory.h"
#include "platform/com/server.h"
#include "platform/forms/componentcontrol.h"
#include "platform/forms/form.h"
#include "platform/win/msgbox.h"
#include "viewctl/vxvview.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavutil/log.h>
}

namespace savebench {
namespace {

constexpr const char* kMixChildFlag = "--save-mix-child";
constexpr int kRangeFrames = 250;

using benchutil::Clock;
using benchutil::msSince;

// Made with three encoder threads: the machine is shared.
bool makeVideo(const QString& path, const char* source, int seconds) {
    if (QFileInfo::exists(path))
        return true;
    std::printf("making %s ...\n", qPrintable(QFileInfo(path).fileName()));
    std::fflush(stdout);
    return benchutil::ffmpeg(
        {"-f", "lavfi", "-i",
         QStringLiteral("%1=size=1920x1080:rate=25:duration=%2").arg(QLatin1String(source)).arg(seconds),
         "-c:v", "libx264", "-preset", "veryfast", "-g", "250", "-bf", "3", "-pix_fmt", "yuv420p", "-threads",
         "3", path});
}

// The best of `repeat` runs of the command, less the best of its run with -frames:v 1 (process start,
// probing and the first frame; given last, so that it overrides a count in `work`); 0 when it fails.
double ffmpegNetMs(const QStringList& inputs, const QStringList& work, const QString& out, int repeat) {
    const QStringList head = QStringList{"ffmpeg", "-hide_banner", "-nostdin", "-y"} + inputs;
    double full = 0, start = 0;
    for (int r = 0; r < repeat; ++r) {
        const double f = benchutil::runMs(head + work + QStringList{out});
        const double s = benchutil::runMs(head + work + QStringList{"-frames:v", "1", out});
        if (f > 0 && (full == 0 || f < full))
            full = f;
        if (s > 0 && (start == 0 || s < start))
            start = s;
    }
    QFile::remove(out);
    return full > start && start > 0 ? full - start : 0;
}

int framesIn(const QString& file) {
    vxavi::VideoReader r;
    return r.open(file) == 0 ? r.frameCount() : -1;
}

void benchRange(const QString& video, const QDir& dir, int repeat) {
    std::printf("\n== saving a 10 s range of a 1080p H.264 video (frames 0..%d) as Motion JPEG, quantiser 2, "
                "4:2:0 full range\n",
                kRangeFrames - 1);
    const QString ours = dir.filePath(QStringLiteral("range_ours.avi"));
    double best = 0;
    int32_t result = 0;
    vxavi::MergeCut::Method method = vxavi::MergeCut::Method::None;
    for (int r = 0; r < repeat; ++r) {
        vxavi::MergeCut merge;
        QEventLoop loop;
        QObject::connect(&merge, &vxavi::MergeCut::finished, &loop, [&](int32_t rc) {
            result = rc;
            loop.quit();
        });
        const auto t0 = Clock::now();
        result = merge.start({{video, 0, kRangeFrames - 1}}, ours);
        if (result == 0)
            loop.exec();
        const double ms = msSince(t0);
        method = merge.lastMethod();
        if (result != 0)
            break;
        if (best == 0 || ms < best)
            best = ms;
    }
    const int written = result == 0 ? framesIn(ours) : -1;
    QFile::remove(ours);
    const double ff = ffmpegNetMs({"-i", video},
                                  {"-frames:v", QString::number(kRangeFrames), "-an", "-c:v", "mjpeg", "-q:v",
                                   "2", "-pix_fmt", "yuvj420p"},
                                  dir.filePath(QStringLiteral("range_theirs.avi")), repeat);
    if (result != 0 || written != kRangeFrames || method != vxavi::MergeCut::Method::Reencode) {
        std::printf("  (the merge-cut failed: %d, %d frames written)\n", result, written);
        return;
    }
    // Per frame on both sides: FFmpeg's run counts frames 1..249 once its start is taken off.
    const double ourFps = kRangeFrames * 1000.0 / best;
    const double ffFps = ff > 0 ? (kRangeFrames - 1) * 1000.0 / ff : 0;
    std::printf("  merge-cut                vxavi %7.0f ms (%5.1f fps, opening and index included)\n"
                "  ffmpeg -c:v mjpeg        %7.0f ms (%5.1f fps, its start with -frames:v 1 taken off)   "
                "ratio %.2f\n",
                best, ourFps, ff, ffFps, ffFps > 0 ? ourFps / ffFps : 0.0);
}

class StderrBoxes final : public win::MessageBoxPresenter {
public:
    int32_t show(const QString& text, int32_t style, const QString& title) override {
        return win::answerOnStderr(text, style, title);
    }
};

class BenchForm final : public forms::Form, public FrmMainIface {
public:
    void ctrls_enable() override {}
    float m_sldTbMainVidSpeed_valScale() override { return 1; }
};

int runMixChild(const QString& a, const QString& b, const QString& target, int repeat) {
    win::setMessageBoxPresenter(std::make_unique<StderrBoxes>());
    measure::registerMeasureClasses();
    vxavi::registerVxAVICtrl();
    vxvidmix::registerVxVidMix();
    vxtimeline::registerVxTimeLineCtrl();
    vxdia::registerVxDiaCtrl();
    forms::installComponentControls();
    if (!benchutil::registerFromLibrary(vxvview::kServerFileName, vxvview::CLSID_VXVView, vxvview::kProgId) ||
        !benchutil::registerFromLibrary("libVxAgent.so", vxagent::CLSID_VxVidMixAgent, vxagent::kProgId))
        return 1;
    M_Rc::rcOffset = 4000;
    BenchForm form;
    form.resize(1600, 1000);
    form.show();
    CVwCtrl ctrl;
    ctrl.ctrls_load(&form, nullptr, nullptr);
    ctrl.setXYWH(0, 0, 1600, 900);
    ctrl.vws_vidLoadFile(a, 0);
    ctrl.vws_vidLoadFile(b, 0);
    ctrl.setVidOp(VIDOP_MIX);
    if (ctrl.m_NumVws != 3 || ctrl.m_VwIdxOp != 2 || !ctrl.m_VidMixer) {
        std::printf("  (the mix could not be set up)\n");
        ctrl.preTerminate();
        return 1;
    }
    double best = 0;
    bool ok = true;
    for (int r = 0; r < repeat && ok; ++r) {
        QFile::remove(target);
        const auto t0 = Clock::now();
        ok = ctrl.vw_saveVidOpVw(ctrl.m_VwIdxOp, target);
        const double ms = msSince(t0);
        if (ok && (best == 0 || ms < best))
            best = ms;
    }
    ctrl.preTerminate();
    std::printf("%s %.1f %d\n", ok ? "ok" : "failed", best, ok ? framesIn(target) : -1);
    return ok ? 0 : 1;
}

void benchMix(const QString& a, const QString& b, const QDir& dir, int repeat) {
    std::printf("\n== saving a mix of two 10 s 1080p H.264 videos as Motion JPEG, quantiser 3, 4:2:0 full "
                "range\n");
    std::fflush(stdout);
    const QString target = dir.filePath(QStringLiteral("mix_ours.avi"));
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.setProcessEnvironment([] {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }());
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(kMixChildFlag), a, b, target, QString::number(repeat)});
    child.waitForFinished(-1);
    QFile::remove(target);
    const QStringList answer = QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed().split(' ');
    const int frames = 10 * 25;
    if (child.exitCode() != 0 || answer.size() != 3 || answer[0] != QLatin1String("ok") ||
        answer[2].toInt() != frames) {
        std::printf("  (the mix save failed: %s %s)\n", qPrintable(answer.join(' ')),
                    child.readAllStandardError().constData());
        return;
    }
    const double ours = answer[1].toDouble();
    const QStringList inputs{"-i", a, "-i", b};
    const QStringList codec{"-an", "-c:v", "mjpeg", "-q:v", "3", "-pix_fmt", "yuvj420p"};
    const QString out = dir.filePath(QStringLiteral("mix_theirs.avi"));
    const double yuv = ffmpegNetMs(
        inputs,
        QStringList{"-filter_complex", "[0][1]blend=all_mode=normal:all_opacity=0.5[v]", "-map", "[v]"} +
            codec,
        out, repeat);
    const double rgb = ffmpegNetMs(inputs,
                                   QStringList{"-filter_complex",
                                               "[0]format=gbrp[a];[1]format=gbrp[b];"
                                               "[a][b]blend=all_mode=normal:all_opacity=0.5[v]",
                                               "-map", "[v]"} +
                                       codec,
                                   out, repeat);
    const double ourFps = frames * 1000.0 / ours;
    auto fps = [&](double ms) { return ms > 0 ? (frames - 1) * 1000.0 / ms : 0.0; };
    std::printf("  mix save                 vxavi %7.0f ms (%5.1f fps, views opened before)\n"
                "  ffmpeg blend (YUV)       %7.0f ms (%5.1f fps, its start with -frames:v 1 taken off)   "
                "ratio %.2f\n"
                "  ffmpeg blend (RGB)       %7.0f ms (%5.1f fps, the same)                             "
                "ratio %.2f\n",
                ours, ourFps, yuv, fps(yuv), fps(yuv) > 0 ? ourFps / fps(yuv) : 0.0, rgb, fps(rgb),
                fps(rgb) > 0 ? ourFps / fps(rgb) : 0.0);
}

} // namespace

void measure(const QString& dir, int repeat) {
    const QDir d(dir);
    const QString video = d.filePath(QStringLiteral("h264_1080p_gop250.mp4"));
    const QString mixA = d.filePath(QStringLiteral("mix_a10.mp4")),
                  mixB = d.filePath(QStringLiteral("mix_b10.mp4"));
    if (!makeVideo(video, "testsrc2", 20) || !makeVideo(mixA, "testsrc2", 10) ||
        !makeVideo(mixB, "testsrc", 10)) {
        std::printf("  (ffmpeg could not make the videos of the saving figures)\n");
        return;
    }
    benchRange(video, d, repeat);
    benchMix(mixA, mixB, d, repeat);
}

int runIfAsked(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], kMixChildFlag) == 0) {
        QApplication app(argc, argv);
        return runMixChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                           QString::fromLocal8Bit(argv[4]), std::max(1, std::atoi(argv[5])));
    }
    if (argc < 2 || std::strcmp(argv[1], "--save") != 0)
        return -1;
    QCoreApplication app(argc, argv);
    QString workDir;
    int repeat = 3;
    const QStringList args = app.arguments();
    for (int i = 2; i < args.size(); ++i) {
        bool ok = i + 1 < args.size();
        if (ok && args[i] == QLatin1String("--workdir"))
            workDir = args[++i];
        else if (ok && args[i] == QLatin1String("--repeat"))
            repeat = args[++i].toInt(&ok);
        else
            ok = false;
        if (!ok || repeat < 1) {
            std::printf(
                "usage: vxavi-bench --save [--workdir DIR] [--repeat N]\n"
                "Saves a range and a mix of videos made with the ffmpeg command in DIR (kept) or a "
                "temporary folder,\nbeside the FFmpeg command line doing the same; the best of N runs "
                "(3) counts.\n");
            return 2;
        }
    }
    QTemporaryDir tmp(QDir::tempPath() + QStringLiteral("/vxavi-bench-XXXXXX"));
    const QString root = workDir.isEmpty() ? tmp.path() : workDir;
    if (!QDir(root).mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot make the work folder %s\n", qPrintable(root));
        return 1;
    }
    av_log_set_level(AV_LOG_ERROR);
    measure(root, repeat);
    return 0;
}

} // namespace savebench
