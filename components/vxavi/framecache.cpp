#include "components/vxavi/framecache.h"

#include <QByteArray>
#include <QFile>
#include <algorithm>
#include <unistd.h>
#include <unordered_map>

namespace vxavi {

struct FrameCache::Entry {
    Client::State* owner;
    int key;
    ff::FramePtr frame;
    qint64 bytes;
    std::list<std::list<Entry>::iterator>::iterator ownIt;
};

struct FrameCache::Client::State {
    std::unordered_map<int, std::list<Entry>::iterator> byKey;
    std::list<std::list<Entry>::iterator> own; // least recently used first
    qint64 decoded = 0;
    qint64 pinned = 0;
};

FrameCache::FrameCache(qint64 budget) : budget_(std::max<qint64>(budget, 0)) {}
FrameCache::~FrameCache() = default;

FrameCache& FrameCache::shared() {
    // Never destroyed: a reader may outlive static destruction (a component released at exit).
    static FrameCache* cache = new FrameCache(defaultBudget());
    return *cache;
}

qint64 FrameCache::budgetFor(qint64 physical) {
    constexpr qint64 MiB = qint64(1) << 20;
    return std::clamp<qint64>(physical / 8, 128 * MiB, 4096 * MiB);
}

qint64 FrameCache::defaultBudget() {
    bool ok = false;
    const qint64 mb = qEnvironmentVariable("VELMORA_FRAME_CACHE_MB").toLongLong(&ok);
    if (ok && mb >= 0)
        return mb << 20;
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
    qint64 physical = pages > 0 && pageSize > 0 ? qint64(pages) * pageSize : qint64(4) << 30;
    // A container's memory limit counts, not the host's.
    QFile limit(QStringLiteral("/sys/fs/cgroup/memory.max"));
    if (limit.open(QIODevice::ReadOnly)) {
        const qint64 max = limit.readLine(64).trimmed().toLongLong(&ok);
        if (ok && max > 0)
            physical = std::min(physical, max);
    }
    return budgetFor(physical);
}

void FrameCache::setBudget(qint64 bytes) {
    std::lock_guard<std::mutex> lk(m_);
    budget_ = std::max<qint64>(bytes, 0);
    fitBudget(0);
}

qint64 FrameCache::budget() const {
    std::lock_guard<std::mutex> lk(m_);
    return budget_;
}

qint64 FrameCache::bytes() const {
    std::lock_guard<std::mutex> lk(m_);
    return total_;
}

void FrameCache::drop(std::list<Entry>::iterator e) {
    Client::State& s = *e->owner;
    s.byKey.erase(e->key);
    s.own.erase(e->ownIt);
    s.decoded -= e->bytes;
    total_ -= e->bytes;
    lru_.erase(e);
}

void FrameCache::evictOldest() {
    drop(lru_.begin());
}

void FrameCache::evictOwn(Client::State& s) {
    drop(s.own.front());
}

void FrameCache::fitBudget(qint64 incoming) {
    while (!lru_.empty() && total_ + incoming > budget_)
        evictOldest();
}

FrameCache::Client::Client(FrameCache& cache) : cache_(cache), s_(std::make_unique<State>()) {}

FrameCache::Client::~Client() {
    clear();
}

ff::FramePtr FrameCache::Client::find(int key) {
    std::lock_guard<std::mutex> lk(cache_.m_);
    auto f = s_->byKey.find(key);
    if (f == s_->byKey.end())
        return {};
    const auto e = f->second;
    cache_.lru_.splice(cache_.lru_.end(), cache_.lru_, e);
    s_->own.splice(s_->own.end(), s_->own, e->ownIt);
    return ff::FramePtr(av_frame_clone(e->frame.get()));
}

bool FrameCache::Client::contains(int key) const {
    std::lock_guard<std::mutex> lk(cache_.m_);
    return s_->byKey.count(key) > 0;
}

qint64 FrameCache::Client::insert(int key, const AVFrame* frame, qint64 cap) {
    const int size = av_image_get_buffer_size(AVPixelFormat(frame->format), frame->width, frame->height, 1);
    const qint64 bytes = size > 0 ? size : qint64(frame->width) * frame->height * 4;
    std::lock_guard<std::mutex> lk(cache_.m_);
    if (auto f = s_->byKey.find(key); f != s_->byKey.end()) {
        cache_.lru_.splice(cache_.lru_.end(), cache_.lru_, f->second);
        s_->own.splice(s_->own.end(), s_->own, f->second->ownIt);
        return bytes;
    }
    ff::FramePtr ref(av_frame_clone(frame));
    if (!ref)
        return bytes;
    while (!s_->own.empty() && s_->decoded + s_->pinned + bytes > cap)
        cache_.evictOwn(*s_);
    cache_.fitBudget(bytes);
    cache_.lru_.push_back(Entry{s_.get(), key, std::move(ref), bytes, {}});
    const auto e = std::prev(cache_.lru_.end());
    s_->own.push_back(e);
    e->ownIt = std::prev(s_->own.end());
    s_->byKey.emplace(key, e);
    s_->decoded += bytes;
    cache_.total_ += bytes;
    return bytes;
}

void FrameCache::Client::setPinned(qint64 bytes) {
    std::lock_guard<std::mutex> lk(cache_.m_);
    cache_.total_ += bytes - s_->pinned;
    s_->pinned = bytes;
    cache_.fitBudget(0);
}

void FrameCache::Client::trim(qint64 cap) {
    std::lock_guard<std::mutex> lk(cache_.m_);
    while (!s_->own.empty() && s_->decoded + s_->pinned > cap)
        cache_.evictOwn(*s_);
    cache_.fitBudget(0);
}

void FrameCache::Client::clear() {
    std::lock_guard<std::mutex> lk(cache_.m_);
    while (!s_->own.empty())
        cache_.evictOwn(*s_);
    cache_.total_ -= s_->pinned;
    s_->pinned = 0;
}

qint64 FrameCache::Client::bytes() const {
    std::lock_guard<std::mutex> lk(cache_.m_);
    return s_->decoded + s_->pinned;
}

} // namespace vxavi
