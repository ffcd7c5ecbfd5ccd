#pragma once
// The saving figures: a 10 s range of a 1080p H.264 video saved by merge-cut (re-encoded as Motion
// JPEG), and a mix of two 1080p videos saved as Motion JPEG through the view controller, each beside
// the FFmpeg command line encoding the same frames with the same codec settings.
#include <QString>

namespace savebench {

// `vxavi-bench --save [--workdir DIR] [--repeat N]` runs these figures alone. The mix is saved in a
// child process of the program (a view controller on an offscreen window). Returns the exit code, or
// -1 when the program was started for something else.
int runIfAsked(int argc, char** argv);

// The figures, on videos made in `dir` (kept there for the next run).
void measure(const QString& dir, int repeat);

} // namespace savebench
