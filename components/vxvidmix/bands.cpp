#include "components/vxvidmix/bands.h"

#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <latch>

namespace vxvidmix {
namespace {

// A pool of the mixer's own, so that a busy global pool never delays a frame. Thread-safe (Qt).
QThreadPool& pool() {
    static QThreadPool* p = [] {
        auto* tp = new QThreadPool; // lives until exit: workers may still park in it at shutdown
        tp->setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
        tp->setExpiryTimeout(5000);
        return tp;
    }();
    return *p;
}

} // namespace

void forEachBand(int rows, const std::function<void(int, int)>& fn, int minRows) {
    if (rows <= 0)
        return;
    const int workers = pool().maxThreadCount() + 1;
    const int bands = std::clamp(rows / std::max(1, minRows), 1, workers);
    if (bands == 1) {
        fn(0, rows);
        return;
    }
    std::latch done(bands - 1);
    auto band = [&](int i) {
        fn(static_cast<int>(int64_t(rows) * i / bands), static_cast<int>(int64_t(rows) * (i + 1) / bands));
    };
    for (int i = 1; i < bands; ++i)
        pool().start([&band, &done, i] {
            band(i);
            done.count_down();
        });
    band(0);
    done.wait();
}

} // namespace vxvidmix
