#pragma once
// The audio track figure: showing the track of a long video in a view's diagram (an hour of stereo
// AAC, an hour and a half of 5.1) beside the FFmpeg command line decoding the same audio to nothing.

namespace audiobench {

// `vxavi-bench --audio [--workdir DIR] [--minutes N] [--minutes-51 N]` runs this figure alone; the
// figure also starts the program again for each file, so that the track is shown in a process of its
// own (its peak memory is its own). Returns the exit code, or -1 when the program was started for
// something else.
int runIfAsked(int argc, char** argv);

} // namespace audiobench
