#pragma once
// The held step key figure: a jump (into a group of pictures, onto its key frame, onto its first
// frames), a pause, then a step every 40 ms across two group boundaries, back and forwards, in the
// engine and in one view of the view controller. The slowest step is printed beside the jump into the
// middle of a group, measured in the same run.
#include <QString>

namespace heldkeybench {

struct Options {
    int threads = 0; // decoder threads; 0: automatic
    int repeat = 1;  // rounds; the best (by the slowest step) counts
    bool program = true;
};

// All three jumps on `path`, in full frames and, when the file is interlaced, in fields.
void measure(const QString& path, const Options& o);

} // namespace heldkeybench
