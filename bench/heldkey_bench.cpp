/*
 * Times how long single pictures take while a step key is held after a jump, and prints the
 * slowest step as a fraction of the jump into the middle of a group. Key frames come from ffprobe
 * as frame numbers, are scaled to the pictures of the opened mode, and fix both the jump targets
 * and the number of steps. The same target, direction and step count then go to a reader in this
 * process and, when asked, to a view in a child process, so the two printed lines compare. A round
 * without steps means failure all the way through: it is neither chosen nor printed.
 */
#include "bench/heldkey_bench.h"

#include "bench/benchutil.h"
#include "bench/play_bench.h"
#include "components/vxavi/videoreader.h"

#include <QProcess>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace heldkeybench {
namespace {

using benchutil::ChildRun;
using benchutil::Clock;
using benchutil::msSince;
using benchutil::runChild;

constexpr auto kPause = std::chrono::milliseconds(300); // a person clicks, then presses the key
constexpr auto kPace = std::chrono::milliseconds(40);   // a key's auto-repeat
// At 40 ms a step these bounds keep a run between about 4 s and 16 s, unless the file ends first.
constexpr int kMinSteps = 100;
constexpr int kMaxSteps = 400;

// ffprobe's answer, one value a line.
std::vector<double> probeTimes(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("ffprobe"), QStringList{"-v", "error", "-select_streams", "v:0"} + args);
    std::vector<double> times;
    // No time limit. A program that could not be started also ends here, so a missing ffprobe
    // gives an empty list.
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        return times;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        bool ok = false;
        // Only the first field of a line counts; the empty last line and text that is not a number
        // fail the conversion and are dropped.
        const double t = line.split(',').front().trimmed().toDouble(&ok);
        if (ok)
            times.push_back(t);
    }
    return times;
}

// The file's key frames as frame numbers (a constant rate), ascending.
std::vector<int> keyFrames(const QString& path, double rate) {
    const QStringList entry{"-show_entries", "frame=best_effort_timestamp_time", "-of", "csv=p=0"};
    // The first frame's timestamp is the zero point, since a file need not start at 0. With a
    // first time of 0.08 s and 25 fps, a key frame at 10.08 s becomes frame 250.
    const std::vector<double> first =
        probeTimes(QStringList{"-read_intervals", "%+#1"} + entry + QStringList{path});
    std::vector<double> keys = probeTimes(QStringList{"-skip_frame", "nokey"} + entry + QStringList{path});
    std::vector<int> frames;
    if (first.empty())
        return frames;
    for (const double t : keys)
        frames.push_back(int(std::lround((t - first.front()) * rate)));
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    return frames;
}

// The initial values mean that nothing was measured; slowest starts below 0 so that the first step
// replaces it.
struct Round {
    double jump = 0, slowest = -1;
    int at = -1, steps = 0;
    std::vector<std::pair<double, int>> worst; // the slowest steps and their frames
};

// Open, frame 0, a pause, the jump, a pause, then `steps` steps towards `dir` at a key's pace.
Round engineRound(const QString& path, int32_t mode, int target, int dir, int steps, const Options& o) {
    Round cur;
    vxavi::VideoReader r;
    r.setDecodeThreads(o.threads);
    if (r.open(path, mode) != 0 || target >= r.frameCount())
        return cur;
    // Fetched outside the timing, so the jump does not pay for the first picture.
    r.frame(0);
    std::this_thread::sleep_for(kPause);
    auto t0 = Clock::now();
    r.frame(target);
    cur.jump = msSince(t0);
    std::this_thread::sleep_for(kPause);
    const auto start = Clock::now();
    for (int k = 1; k <= steps; ++k) {
        const int n = target + dir * k;
        if (n < 0 || n >= r.frameCount())
            break;
        // Deadlines count from the start, not from the previous step, so one slow step does not
        // shift the rest. If step 1 starts at 40 ms and takes 100 ms, steps 2 and 3 (due at 80 and
        // 120) are already late and start without waiting.
        std::this_thread::sleep_until(start + k * kPace);
        t0 = Clock::now();
        r.frame(n);
        const double ms = msSince(t0);
        ++cur.steps;
        cur.worst.emplace_back(ms, n);
        if (ms > cur.slowest) {
            cur.slowest = ms;
            cur.at = n;
        }
    }
    std::sort(cur.worst.begin(), cur.worst.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    // The minimum keeps resize from padding a short run with empty entries.
    cur.worst.resize(std::min<size_t>(cur.worst.size(), 5));
    return cur;
}

// Keeps a round whole: its jump and its list of slowest steps belong to the chosen slowest step,
// even if another round had a faster jump.
Round best(int repeat, const std::function<Round()>& round) {
    Round b;
    for (int i = 0; i < repeat; ++i) {
        const Round r = round();
        if (r.steps > 0 && (b.steps == 0 || r.slowest < b.slowest))
            b = r;
    }
    return b;
}

struct Case {
    const char* what;
    int target = 0;
};

// FFmpeg's way to frame `target`: `-ss` before `-i`, a quarter frame early so that rounding never passes
// it, converted as ours; its start, probing and frame 0 measured alone and taken off.
void printFfmpeg(const QString& path, int frame, double rate, const Options& o) {
    const QString threads = QString::number(o.threads);
    double start = 0, seek = 0;
    for (int i = 0; i < 3; ++i) {
        const ChildRun s = runChild({"ffmpeg", "-hide_banner", "-threads", threads, "-i", path, "-frames:v",
                                     "1", "-vf", "format=bgra", "-f", "null", "-"});
        // Frame 125 at 25 fps gives 124.75 / 25 = 4.990000 s, just before that frame's own 5 s.
        // The lower bound of 1 avoids a division by a zero rate.
        const ChildRun c = runChild({"ffmpeg", "-hide_banner", "-threads", threads, "-ss",
                                     QString::number((frame - 0.25) / std::max(1.0, rate), 'f', 6), "-i",
                                     path, "-frames:v", "1", "-vf", "format=bgra", "-f", "null", "-"});
        if (s.ok && (start == 0 || s.ms < start))
            start = s.ms;
        if (c.ok && (seek == 0 || c.ms < seek))
            seek = c.ms;
    }
    std::printf(
        "      ffmpeg -ss to it: %.1f ms measured, less %.1f ms (its start, probing and frame 0): %.1f ms\n",
        seek, start, seek - start);
}

void printRound(const char* side, const char* dirName, const Case& c, const Round& b, double reference) {
    if (b.steps == 0)
        return;
    std::printf(
        "    %-7s %-8s %-15s jump to %6d %8.1f ms   slowest of %3d steps %7.1f ms at %6d, %.2f of the "
        "jump into a group\n      slowest steps (ms at frame):",
        side, dirName, c.what, c.target, b.jump, b.steps, b.slowest, b.at,
        reference > 0 ? b.slowest / reference : 0.0);
    for (const auto& [ms, n] : b.worst)
        std::printf(" %.1f@%d", ms, n);
    std::printf("\n");
    std::fflush(stdout);
}

// The steps that cross two group boundaries from `target` towards `dir`, within kMinSteps..kMaxSteps.
int stepsAcross(const std::vector<int>& keys, int target, int dir, int count) {
    // Without enough boundaries the end of the file in that direction, or the last boundary found,
    // sets the distance. With keys 0, 250, 500, 750 and target 625, going back ends at 248, two
    // pictures before the second key crossed: 377 steps. Forwards only 750 is left, so it ends at
    // 751: 126 steps. Key 0 is skipped because nothing lies before it.
    int crossed = 0, to = dir < 0 ? 0 : count - 1;
    if (dir < 0) {
        for (auto k = keys.rbegin(); k != keys.rend() && crossed < 2; ++k)
            if (*k <= target && *k > 0) {
                to = *k - 2;
                ++crossed;
            }
    } else {
        for (auto k = keys.begin(); k != keys.end() && crossed < 2; ++k)
            if (*k > target) {
                to = *k + 1;
                ++crossed;
            }
    }
    // The minimum may reach past the file's ends; the stepping loops stop there themselves.
    return std::clamp(std::abs(to - target), kMinSteps, kMaxSteps);
}

void measureMode(const QString& path, int32_t mode, const std::vector<int>& sourceKeys, double rate,
                 const Options& o) {
    vxavi::VideoReader probe;
    if (probe.open(path, mode) != 0)
        return;
    const int32_t opened = probe.mode();
    const int per = vxavi::picturesPerFrame(opened);
    const int count = probe.frameCount();
    std::vector<int> keys;
    // Key frames are counted in full frames, targets in pictures of the mode: with two pictures a
    // frame, key 250 becomes 500.
    for (const int k : sourceKeys)
        keys.push_back(k * per);
    probe.close();
    // A group with two before it and two after it, else the one nearest the middle.
    int g = -1;
    // The first key above 0 is taken at once, and a later one replaces it only when nearer the
    // middle. With keys 0, 250, 500, 750 and 1000 pictures, 250 is taken, then 500 replaces it and
    // 750 does not.
    for (int i = 0; i < int(keys.size()); ++i)
        if (keys[i] > 0 && (g < 0 || std::abs(keys[i] - count / 2) < std::abs(keys[g] - count / 2)) &&
            (i >= 2 || g < 0))
            g = i;
    if (g < 0) {
        std::printf("  %s: a single group of pictures, nothing to cross\n", mode ? "fields" : "full frames");
        return;
    }
    const int key = keys[g];
    const int next = g + 1 < int(keys.size()) ? keys[g + 1] : count;
    // The group from 500 to 750 gives targets 625, 500 and 502 in full frames. The middle must
    // stay first: its jump is the reference for the cases after it.
    const Case cases[] = {
        {"into a group", key + (next - key) / 2}, {"onto a key", key}, {"first frames", key + 2 * per}};
    std::printf(
        "  %s: %d pictures, key frames every %d (the jumps' group starts at %d); a pause of %lld ms after "
        "the jump, then a step every %lld ms\n",
        per == 1 ? "full frames" : "fields", count, g > 0 ? key - keys[g - 1] : key, key,
        static_cast<long long>(kPause.count()), static_cast<long long>(kPace.count()));
    // Back from pictures to full frames, which is what the seek time is computed from.
    printFfmpeg(path, cases[0].target / per, rate, o);
    for (const int dir : {-1, 1}) {
        const char* dirName = dir < 0 ? "back" : "forwards";
        // Separate references, so each side is compared with its own jump in the same direction.
        double reference = 0, programReference = 0;
        for (const Case& c : cases) {
            const int steps = stepsAcross(keys, c.target, dir, count);
            const Round e =
                best(o.repeat, [&] { return engineRound(path, opened, c.target, dir, steps, o); });
            if (&c == &cases[0])
                reference = e.jump;
            printRound("engine", dirName, c, e, reference);
            if (!o.program)
                continue;
            // Copied into a Round so that both sides share the choice and the printing; a failed
            // child leaves steps at 0 and is passed over.
            const Round p = best(o.repeat, [&] {
                const playbench::HeldKeyRun h = playbench::measureHeldKey(path, opened, c.target, dir, steps);
                Round r;
                r.jump = h.jump;
                r.slowest = h.slowest;
                r.at = h.at;
                r.steps = h.steps;
                r.worst = h.worst;
                return r;
            });
            if (&c == &cases[0])
                programReference = p.jump;
            printRound("program", dirName, c, p, programReference);
        }
    }
}

} // namespace

void measure(const QString& path, const Options& o) {
    std::printf("\n== held key: %s (shared frame cache budget %lld MB)\n", qPrintable(path),
                static_cast<long long>(vxavi::VideoReader::sharedCacheBudget() >> 20));
    double rate = 0;
    bool interlaced = false;
    {
        // The block ends this reader's life before ffprobe and the timed rounds run; only the rate
        // and the interlaced flag are carried on.
        vxavi::VideoReader r;
        if (const int32_t rc = r.open(path); rc != 0) {
            std::printf("  cannot open: %d %s\n", rc, qPrintable(r.errorText()));
            return;
        }
        rate = r.frameRate();
        interlaced = r.interlaced();
        std::printf("  %dx%d, %d frames at %.3f fps%s\n", r.width(), r.height(), r.frameCount(), rate,
                    interlaced ? ", interlaced" : "");
    }
    const std::vector<int> keys = keyFrames(path, rate);
    if (keys.empty()) {
        std::printf("  ffprobe found no key frames\n");
        return;
    }
    measureMode(path, vxavi::VXAVIMODE_NORMAL, keys, rate, o);
    if (interlaced)
        measureMode(path, vxavi::VXAVIMODE_FIELDS, keys, rate, o);
}

} // namespace heldkeybench
