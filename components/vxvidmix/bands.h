#pragma once
// Splits work over rows into bands run on the mixer's own worker threads.
#include <functional>

namespace vxvidmix {

// Calls fn(firstRow, endRow) for bands covering 0..rows-1 and returns when all are done. The calling
// thread runs one band itself. Bands never overlap, so fn may write its rows without a lock; it must
// not throw. Small jobs (under minRows rows per band) stay on the calling thread.
void forEachBand(int rows, const std::function<void(int, int)>& fn, int minRows = 16);

} // namespace vxvidmix
