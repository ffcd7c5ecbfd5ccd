// Any bytes as a video file: opening it and reading its frames forwards and backwards must not crash.
#include "components/vxavi/videoreader.h"
#include "fuzz/fuzzinput.h"

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (av_log_set_level(AV_LOG_QUIET), true);
    (void)quiet;
    const QString path = fuzzinput::asFile(data, size);
    if (path.isEmpty())
        return 0;
    vxavi::VideoReader r;
    r.setCacheBudget(4 << 20);
    // The mode word comes from the first byte, so modes are explored too.
    const int32_t mode =
        size > 0 ? int32_t(data[0] % 6) | (data[0] & 0x80 ? vxavi::VXAVIMODE_ROTATE_90 : 0) : 0;
    if (r.open(path, mode) == 0) {
        const int n = std::min(r.frameCount(), 48);
        for (int i = 0; i < n; ++i)
            r.frame(i);
        for (int i = n - 1; i >= 0; i -= 3)
            r.frame(i);
    }
    return 0;
}
