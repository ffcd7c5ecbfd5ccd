#pragma once
// The playback figure: four 1080p views played under the view controller's clock at 1x and 2x, and
// paused.
#include <QString>
#include <cstdint>
#include <utility>
#include <vector>

namespace playbench {

// Runs the figure when the program was started for it (its own process: it needs a GUI
// application); returns the exit code, or -1 when it was not asked for.
int runIfAsked(int argc, char** argv);
// Makes the videos in `dir` when missing and runs the figure for `seconds` a speed in a child process.
void measure(const QString& dir, int seconds);
// A held step key after a jump to `target` (a picture of `mode`), `steps` steps towards `dir`, in one
// view of the view controller, in a child process.
struct HeldKeyRun {
    bool ok = false;
    double jump = 0, slowest = -1;
    int at = -1, steps = 0;
    std::vector<std::pair<double, int>> worst; // the slowest steps and their frames, slowest first
};
HeldKeyRun measureHeldKey(const QString& file, int32_t mode, int target, int dir, int steps);

} // namespace playbench
