#pragma once
// The playback figure: four 1080p views played under the view controller's clock at 1x and 2x, and
// paused.
#include <QString>

namespace playbench {

// Runs the figure when the program was started for it (its own process: it needs a GUI
// application); returns the exit code, or -1 when it was not asked for.
int runIfAsked(int argc, char** argv);
// Makes the videos in `dir` when missing and runs the figure for `seconds` a speed in a child process.
void measure(const QString& dir, int seconds);
// A held step key after a jump to `target`, back and forwards, in one view of the view controller, each
// round in a child process; the best of `repeat` rounds (by the slowest step) counts.
void measureHeldKey(const QString& file, int target, int repeat);

} // namespace playbench
