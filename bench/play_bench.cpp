// The playback figure: four 1080p H.264 videos (two at 25, two at 30 fps) in four views of the view
// controller, offscreen, played under the real clock at 1x and at 2x: frames shown against frames due,
// frames shown later than one frame time, processor time; then the processor time while paused. Run
// twice: on the machine as it is, and with a competing load of one busy thread per core that the
// bench starts in its own process (the player runs in a child). Beside it the FFmpeg command line's
// decode+convert rate of the same files, the rate playback would need.
#include "bench/play_bench.h"

#include "app/services/m_rc.h"
#include "app/viewctrl/cvwctrl.h"
#include "bench/benchutil.h"
#include "components/measure/interfaces.h"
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
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace playbench {
namespace {

constexpr const char* kFlag = "--play-bench-child";
constexpr const char* kHeldFlag = "--held-key-view-child";

using benchutil::Clock;

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

class StderrBoxes final : public win::MessageBoxPresenter {
public:
    int32_t show(const QString& text, int32_t style, const QString& title) override {
        return win::answerOnStderr(text, style, title);
    }
};

class SpeedForm final : public forms::Form, public FrmMainIface {
public:
    float speed = 1;
    void ctrls_enable() override {}
    float m_sldTbMainVidSpeed_valScale() override { return speed; }
};

// A view that notes when each new frame is shown.
struct Shown {
    int frame;
    Clock::time_point at;
};

class TimedVw final : public CVw {
public:
    std::vector<Shown>* log = nullptr;
    bool vidShowFra(int32_t f) override {
        const bool changed = CVw::vidShowFra(f);
        if (changed && log)
            log->push_back({vxVVw_AVIFrame(), Clock::now()});
        return changed;
    }
};

void runEventLoop(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// What the program sets up before its views: boxes on standard error, the classes, the view control.
bool setUpProgram() {
    win::setMessageBoxPresenter(std::make_unique<StderrBoxes>());
    measure::registerMeasureClasses();
    vxavi::registerVxAVICtrl();
    vxvidmix::registerVxVidMix();
    vxtimeline::registerVxTimeLineCtrl();
    vxdia::registerVxDiaCtrl();
    forms::installComponentControls();
    if (!benchutil::registerFromLibrary(vxvview::kServerFileName, vxvview::CLSID_VXVView, vxvview::kProgId))
        return false;
    M_Rc::rcOffset = 4000;
    return true;
}

int run(const QStringList& files, int seconds) {
    if (!setUpProgram())
        return 1;

    const int n = int(files.size());
    std::vector<std::vector<Shown>> logs(static_cast<std::size_t>(files.size()));
    std::vector<TimedVw*> vws;
    int made = 0;
    SpeedForm form;
    form.resize(1920, 1080);
    form.show();
    {
        CVwCtrl ctrl;
        ctrl.vwFactory = [&] {
            auto v = std::make_unique<TimedVw>();
            if (made < n) {
                v->log = &logs[std::size_t(made++)];
                vws.push_back(v.get());
            }
            return v;
        };
        ctrl.ctrls_load(&form, nullptr, nullptr);
        ctrl.setXYWH(0, 0, 1920, 1080);
        for (const QString& f : files)
            ctrl.vws_vidLoadFile(f, 0);
        if (ctrl.m_NumVws != n) {
            std::printf("  could not open the videos\n");
            ctrl.preTerminate();
            return 1;
        }
        runEventLoop(500);

        for (const double speed : {1.0, 2.0}) {
            ctrl.vidTimeGotoRangesMin(true);
            runEventLoop(300);
            for (auto& l : logs)
                l.clear();
            form.speed = float(speed);
            const double cpu0 = cpuSeconds();
            const auto t0 = Clock::now();
            ctrl.vidOp_do(true, false);
            runEventLoop(seconds * 1000);
            const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
            const double cpu = cpuSeconds() - cpu0;
            ctrl.vidOp_do(false);
            std::printf("  %.0fx for %.1f s:\n", speed, wall);
            for (int i = 0; i < n; ++i) {
                const double fps = vws[std::size_t(i)]->m_AviFrameRate;
                const double period = 1.0 / (fps * speed);
                // Frames 1 .. due came due while playing (frame 0 was shown before the start), at least
                // one frame time before the end, the time a frame may take before it counts as late.
                const int due =
                    std::min(vws[std::size_t(i)]->m_AviNumFrames - 1, int(std::floor(wall / period)) - 1);
                int shown = 0, late = 0;
                double worst = 0;
                for (const Shown& s : logs[std::size_t(i)]) {
                    if (s.frame < 1 || s.frame > due)
                        continue;
                    ++shown;
                    const double lateBy = std::chrono::duration<double>(s.at - t0).count() - s.frame * period;
                    worst = std::max(worst, lateBy);
                    if (lateBy > period)
                        ++late;
                }
                std::printf(
                    "    view %d (%.2f fps): shown %d of %d due, skipped %d (%.2f %%), late %d, latest by "
                    "%.1f ms\n",
                    i + 1, fps, shown, due, due - shown, due ? 100.0 * (due - shown) / due : 0.0, late,
                    worst * 1000);
            }
            std::printf("    processor time %.2f s = %.1f %% of one core\n", cpu, 100 * cpu / wall);
        }

        ctrl.vidTimeGotoRangesMin(true);
        runEventLoop(300);
        const double cpu0 = cpuSeconds();
        const auto t0 = Clock::now();
        runEventLoop(5000);
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        std::printf("  paused for %.1f s: processor time %.1f %% of one core\n", wall,
                    100 * (cpuSeconds() - cpu0) / wall);
        ctrl.preTerminate();
    }
    return 0;
}

// A held step key in the program: one view of `file` in the view controller, offscreen; frame 0, a
// jump to `target` through the timeline's time, a pause, then `steps` steps every 40 ms towards `dir` as
// the main window's arrow key steps (all source views by one frame). Each step's time runs from the
// command to the view's picture painted (the events it posted handled).
int runHeldKey(const QString& file, int32_t mode, int target, int dir, int steps) {
    if (!setUpProgram())
        return 1;
    std::vector<Shown> log;
    TimedVw* vw = nullptr;
    SpeedForm form;
    form.resize(1920, 1080);
    form.show();
    CVwCtrl ctrl;
    ctrl.vwFactory = [&] {
        auto v = std::make_unique<TimedVw>();
        if (!vw) {
            v->log = &log;
            vw = v.get();
        }
        return v;
    };
    ctrl.ctrls_load(&form, nullptr, nullptr);
    ctrl.setXYWH(0, 0, 1920, 1080);
    ctrl.vws_vidLoadFile(file, mode);
    if (ctrl.m_NumVws != 1 || !vw) {
        std::printf("  could not open %s\n", qPrintable(file));
        ctrl.preTerminate();
        return 1;
    }
    runEventLoop(500);
    const double rate = vw->m_AviFrameRate;
    // Until the view shows `frame` and its events are handled; the time it took.
    auto shown = [&](int frame) {
        const auto t0 = Clock::now();
        for (int i = 0; i < 10000 && (log.empty() || log.back().frame != frame); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::processEvents();
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    };
    ctrl.vidTimeGotoRangesMin(true);
    runEventLoop(300);
    log.clear();
    auto t0 = Clock::now();
    ctrl.vidTimeGoto(target / rate, true);
    const double jump = std::chrono::duration<double, std::milli>(Clock::now() - t0).count() + shown(target);
    runEventLoop(300);
    std::vector<std::pair<double, int>> each;
    const auto start = Clock::now();
    for (int k = 1; k <= steps && target + dir * k >= 0 && target + dir * k < vw->m_AviNumFrames; ++k) {
        std::this_thread::sleep_until(start + k * std::chrono::milliseconds(40));
        t0 = Clock::now();
        ctrl.vidTimeInc(dir / rate, true);
        each.emplace_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count() +
                              shown(target + dir * k),
                          target + dir * k);
    }
    // For the parent: the jump, then each step as milliseconds and frame.
    std::printf("%.1f", jump);
    for (const auto& [ms, n] : each)
        std::printf(" %.1f %d", ms, n);
    std::printf("\n");
    std::fflush(stdout);
    ctrl.preTerminate();
    return 0;
}

} // namespace

int runIfAsked(int argc, char** argv) {
    if (argc == 7 && std::strcmp(argv[1], kHeldFlag) == 0) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return runHeldKey(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
                          std::atoi(argv[5]), std::atoi(argv[6]));
    }
    if (argc < 4 || std::strcmp(argv[1], kFlag) != 0)
        return -1;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList files;
    for (int i = 3; i < argc; ++i)
        files << QString::fromLocal8Bit(argv[i]);
    return run(files, std::atoi(argv[2]));
}

void measure(const QString& dir, int seconds) {
    std::printf("\n== playback: four 1080p H.264 views (two at 25, two at 30 fps), offscreen, %d s each\n",
                seconds);
    std::fflush(stdout);
    QStringList files;
    const struct {
        const char* name;
        const char* source;
        int rate;
    } specs[] = {{"play_a25.mp4", "testsrc2", 25},
                 {"play_b25.mp4", "testsrc", 25},
                 {"play_a30.mp4", "testsrc2", 30},
                 {"play_b30.mp4", "testsrc", 30}};
    for (const auto& s : specs) {
        const QString path = QDir(dir).filePath(QLatin1String(s.name));
        files << path;
        if (QFileInfo::exists(path))
            continue;
        // Long enough for the 2x run; made with three encoder threads, the machine is shared.
        const QStringList args{"-f",
                               "lavfi",
                               "-i",
                               QStringLiteral("%1=size=1920x1080:rate=%2:duration=%3")
                                   .arg(QLatin1String(s.source))
                                   .arg(s.rate)
                                   .arg(2 * seconds + 2),
                               "-c:v",
                               "libx264",
                               "-preset",
                               "veryfast",
                               "-g",
                               "250",
                               "-bf",
                               "3",
                               "-pix_fmt",
                               "yuv420p",
                               "-threads",
                               "3",
                               path};
        if (!benchutil::ffmpeg(args)) {
            std::printf("  (ffmpeg could not make %s)\n", s.name);
            return;
        }
    }
    // FFmpeg's decode+convert rate of one of them, its start (probing and the first frame) measured
    // with -frames:v 1 and taken off.
    auto timed = [&](const QStringList& extra) {
        return benchutil::runMs(QStringList{"ffmpeg", "-hide_banner", "-loglevel", "error", "-i", files[0]} +
                                extra);
    };
    const double startMs = timed({"-frames:v", "1", "-f", "null", "-"});
    const double fullMs = timed({"-vf", "format=bgra", "-f", "null", "-"});
    const int frames = 25 * (2 * seconds + 2);
    const double ffFps = startMs > 0 && fullMs > startMs ? (frames - 1) * 1000.0 / (fullMs - startMs) : 0;
    std::printf(
        "  needed: %d pictures/s at 1x, %d at 2x; ffmpeg -vf format=bgra -f null of one of them: %.1f fps "
        "(its start of %.0f ms taken off)\n",
        2 * 25 + 2 * 30, 2 * (2 * 25 + 2 * 30), ffFps, startMs);
    std::fflush(stdout);
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    for (const bool loaded : {false, true}) {
        if (loaded)
            std::printf(" with a competing load: %d busy threads (one per core) in the bench's process\n",
                        cores);
        else
            std::printf(" without a load of the bench's own (the machine as it is)\n");
        std::fflush(stdout);
        std::atomic<bool> stop{false};
        std::vector<std::thread> load;
        for (int i = 0; loaded && i < cores; ++i)
            load.emplace_back([&stop] {
                volatile unsigned long x = 0;
                while (!stop.load(std::memory_order_relaxed))
                    x = x + 1;
            });
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    QStringList{QString::fromLatin1(kFlag), QString::number(seconds)} + files);
        if (!child.waitForFinished(-1) || child.exitCode() != 0)
            std::printf("  (the playback figure failed)\n");
        stop = true;
        for (std::thread& t : load)
            t.join();
    }
}

HeldKeyRun measureHeldKey(const QString& file, int32_t mode, int target, int dir, int steps) {
    HeldKeyRun run;
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(),
                QStringList{QString::fromLatin1(kHeldFlag), file, QString::number(mode),
                            QString::number(target), QString::number(dir), QString::number(steps)});
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        return run;
    const QStringList got = QString::fromLatin1(child.readAllStandardOutput()).trimmed().split(' ');
    if (got.size() < 3)
        return run;
    run.jump = got[0].toDouble();
    for (int i = 1; i + 1 < got.size(); i += 2) {
        const double ms = got[i].toDouble();
        const int n = got[i + 1].toInt();
        ++run.steps;
        run.worst.emplace_back(ms, n);
        if (ms > run.slowest) {
            run.slowest = ms;
            run.at = n;
        }
    }
    std::sort(run.worst.begin(), run.worst.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    run.worst.resize(std::min<size_t>(run.worst.size(), 5));
    run.ok = run.steps > 0;
    return run;
}

} // namespace playbench
