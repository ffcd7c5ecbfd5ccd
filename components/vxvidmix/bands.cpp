#include "components/vxvidmix/bands.h"

#include <QRunnable>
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

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

// One band on a worker of the pool. ThreadSanitizer cannot see Qt hand the task over (Qt is not built
// for it), so the hand-over is told to it, and it checks the bands themselves.
class Band final : public QRunnable {
public:
    Band(const std::function<void(int)>& band, std::latch& done, int i) : m_band(band), m_done(done), m_i(i) {
        setAutoDelete(true);
#if defined(__SANITIZE_THREAD__)
        __tsan_release(this);
#endif
    }
    void run() override {
#if defined(__SANITIZE_THREAD__)
        __tsan_acquire(this);
#endif
        m_band(m_i);
        m_done.count_down();
    }

private:
    const std::function<void(int)>& m_band;
    std::latch& m_done;
    const int m_i;
};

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
    const std::function<void(int)> band = [&](int i) {
        fn(static_cast<int>(int64_t(rows) * i / bands), static_cast<int>(int64_t(rows) * (i + 1) / bands));
    };
    for (int i = 1; i < bands; ++i)
        pool().start(new Band(band, done, i));
    band(0);
    done.wait();
}

} // namespace vxvidmix
