#pragma once
// The video view control's composition figure: a 1080p frame with a hundred drawn items, composed
// the way every repaint does, beside the FFmpeg command line decoding the same video.
#include <QString>

namespace viewbench {

// Runs the figure when the program was started for it (its own process, because the composition
// needs a GUI application); returns the exit code, or -1 when it was not asked for.
int runIfAsked(int argc, char** argv);
// Starts the figure for the video in `dir` in a child process and waits for it.
void measure(const QString& dir);

} // namespace viewbench
