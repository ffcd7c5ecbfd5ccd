// Any bytes as a video file: opening it and reading its frames forwards and backwards must not crash.
#include "components/vxavi/videoreader.h"

extern "C" {
#include <libavutil/log.h>
}

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (av_log_set_level(AV_LOG_QUIET), true);
    (void)quiet;
    static QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/input");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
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
