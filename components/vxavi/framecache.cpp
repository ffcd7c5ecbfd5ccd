/*
 * Keeps decoded frames and converted pictures for several clients in one list ordered by use, and
 * drops from its front when the byte budget would be passed. An entry is reachable three ways:
 * from the shared list, from its owner's own list and from its owner's key map. add() and drop()
 * change all three together with the byte counters, and a use moves the entry to the end of both
 * lists. The clients' methods take the cache's mutex and then call the private helpers, which must
 * not lock it again because it is not recursive.
 */
#include "components/vxavi/framecache.h"

#include <QByteArray>
#include <QFile>
#include <algorithm>
#include <deque>
#include <unistd.h>
#include <unordered_map>

namespace vxavi {

namespace {
// What an entry holds.
enum class Item { Decoded, FramePicture, ModePicture };

// The kind fills the high 32 bits and the key the low ones, so frame 5 and its picture
// (4294967301) never collide. Without the unsigned cast a negative key would sign-extend over the
// kind.
int64_t keyOf(Item kind, int key) {
    return (int64_t(kind) << 32) | uint32_t(key);
}
} // namespace

struct FrameCache::Entry {
    Client::State* owner;
    Item kind;
    int key;
    ff::FramePtr frame; // Decoded
    QImage img;         // the others
    qint64 bytes;
    // The entry's place in its owner's list, so that moving or dropping it needs no search. List
    // iterators stay valid while other elements come and go.
    std::list<std::list<Entry>::iterator>::iterator ownIt;
};

struct FrameCache::Client::State {
    std::unordered_map<int64_t, std::list<Entry>::iterator> byKey;
    std::list<std::list<Entry>::iterator> own; // least recently used first
    // Ordered by insertion, not by use. drop() leaves its keys here, so they may name pictures
    // already gone until insertPicture() sweeps them.
    std::deque<int> pictureOrder[2];           // keys of each kind of picture, oldest first
    qint64 decoded = 0;
    qint64 pictures = 0;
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
    // 16 GiB of memory gives 2 GiB; 512 MiB would give 64 MiB and is raised to 128 MiB; 64 GiB
    // would give 8 GiB and is held to 4 GiB.
    return std::clamp<qint64>(physical / 8, 128 * MiB, 4096 * MiB);
}

qint64 FrameCache::defaultBudget() {
    bool ok = false;
    const qint64 mb = qEnvironmentVariable("VELMORA_FRAME_CACHE_MB").toLongLong(&ok);
    // Zero counts as a setting; an unset, malformed or negative value falls through to the
    // measured memory.
    if (ok && mb >= 0)
        return mb << 20;
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
    qint64 physical = pages > 0 && pageSize > 0 ? qint64(pages) * pageSize : qint64(4) << 30;
    // A container's memory limit counts, not the host's.
    QFile limit(QStringLiteral("/sys/fs/cgroup/memory.max"));
    if (limit.open(QIODevice::ReadOnly)) {
        // A cgroup without a limit holds the word "max", which fails to parse and leaves the
        // physical size standing.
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

qint64 FrameCache::peakBytes() const {
    std::lock_guard<std::mutex> lk(m_);
    return peak_;
}

void FrameCache::resetPeak() {
    std::lock_guard<std::mutex> lk(m_);
    peak_ = total_;
}

// The list node goes last, since the steps before it read the entry; `e` is invalid afterwards.
void FrameCache::drop(std::list<Entry>::iterator e) {
    Client::State& s = *e->owner;
    s.byKey.erase(keyOf(e->kind, e->key));
    s.own.erase(e->ownIt);
    (e->kind == Item::Decoded ? s.decoded : s.pictures) -= e->bytes;
    total_ -= e->bytes;
    lru_.erase(e);
}

// The caller has made room and checked that the key is absent: emplace() would not replace an
// older entry. Size and key are read before `e` is moved from.
void FrameCache::add(Client::State& s, Entry e) {
    const qint64 bytes = e.bytes;
    const int64_t key = keyOf(e.kind, e.key);
    (e.kind == Item::Decoded ? s.decoded : s.pictures) += bytes;
    total_ += bytes;
    peak_ = std::max(peak_, total_);
    const auto it = lru_.insert(lru_.end(), std::move(e));
    it->ownIt = s.own.insert(s.own.end(), it);
    s.byKey.emplace(key, it);
}

void FrameCache::evictOldest() {
    drop(lru_.begin());
}

void FrameCache::evictOwn(Client::State& s) {
    drop(s.own.front());
}

// Passes over pictures, however old. False means that only pictures are left, which ends the loop
// in insert() even if the cap is still passed.
bool FrameCache::evictOwnFrame(Client::State& s) {
    for (auto it = s.own.begin(); it != s.own.end(); ++it)
        if ((*it)->kind == Item::Decoded) {
            drop(*it);
            return true;
        }
    return false;
}

// With a budget of 100, 90 kept and 30 incoming, items go until at most 70 remain. An item larger
// than the budget would empty the cache, so callers turn it away first.
void FrameCache::fitBudget(qint64 incoming) {
    while (!lru_.empty() && total_ + incoming > budget_)
        evictOldest();
}

FrameCache::Client::Client(FrameCache& cache) : cache_(cache), s_(std::make_unique<State>()) {}

// Entries point back to this client's State, so they must leave the shared list before it is
// freed. The cache must therefore outlive its clients.
FrameCache::Client::~Client() {
    clear();
}

ff::FramePtr FrameCache::Client::find(int key, bool use) {
    std::lock_guard<std::mutex> lk(cache_.m_);
    auto f = s_->byKey.find(keyOf(Item::Decoded, key));
    if (f == s_->byKey.end())
        return {};
    const auto e = f->second;
    if (use) {
        cache_.lru_.splice(cache_.lru_.end(), cache_.lru_, e);
        s_->own.splice(s_->own.end(), s_->own, e->ownIt);
    }
    // The caller's own reference keeps the pixels alive if the entry is evicted once the lock is
    // released.
    return ff::FramePtr(av_frame_clone(e->frame.get()));
}

bool FrameCache::Client::contains(int key) const {
    std::lock_guard<std::mutex> lk(cache_.m_);
    return s_->byKey.count(keyOf(Item::Decoded, key)) > 0;
}

qint64 FrameCache::Client::insert(int key, const AVFrame* frame, qint64 cap) {
    const int size = av_image_get_buffer_size(AVPixelFormat(frame->format), frame->width, frame->height, 1);
    const qint64 bytes = size > 0 ? size : qint64(frame->width) * frame->height * 4;
    std::lock_guard<std::mutex> lk(cache_.m_);
    // A key already kept holds on to its first frame and merely becomes the most recently used.
    if (auto f = s_->byKey.find(keyOf(Item::Decoded, key)); f != s_->byKey.end()) {
        cache_.lru_.splice(cache_.lru_.end(), cache_.lru_, f->second);
        s_->own.splice(s_->own.end(), s_->own, f->second->ownIt);
        return bytes;
    }
    if (bytes > cap || bytes > cache_.budget_)
        return bytes; // a frame that cannot fit is not kept
    // Taken before anything is evicted, so a failed clone costs no kept frames.
    ff::FramePtr ref(av_frame_clone(frame));
    if (!ref)
        return bytes;
    // The cap leaves room for the pictures: its own frames make way.
    while (s_->decoded + s_->pictures + bytes > cap && cache_.evictOwnFrame(*s_)) {
    }
    cache_.fitBudget(bytes);
    cache_.add(*s_, Entry{s_.get(), Item::Decoded, key, std::move(ref), {}, bytes, {}});
    return bytes;
}

QImage FrameCache::Client::picture(Kind kind, int key) {
    const Item item = kind == Kind::Frame ? Item::FramePicture : Item::ModePicture;
    std::lock_guard<std::mutex> lk(cache_.m_);
    auto f = s_->byKey.find(keyOf(item, key));
    if (f == s_->byKey.end())
        return {};
    const auto e = f->second;
    cache_.lru_.splice(cache_.lru_.end(), cache_.lru_, e);
    s_->own.splice(s_->own.end(), s_->own, e->ownIt);
    return e->img;
}

bool FrameCache::Client::containsPicture(Kind kind, int key) const {
    const Item item = kind == Kind::Frame ? Item::FramePicture : Item::ModePicture;
    std::lock_guard<std::mutex> lk(cache_.m_);
    return s_->byKey.count(keyOf(item, key)) > 0;
}

void FrameCache::Client::insertPicture(Kind kind, int key, const QImage& img, int keep) {
    const Item item = kind == Kind::Frame ? Item::FramePicture : Item::ModePicture;
    const qint64 bytes = img.sizeInBytes();
    std::lock_guard<std::mutex> lk(cache_.m_);
    if (img.isNull() || s_->byKey.count(keyOf(item, key)))
        return;
    // The oldest pictures of the kind make way; what the budget took meanwhile is gone already.
    std::deque<int>& order = s_->pictureOrder[kind == Kind::Frame ? 0 : 1];
    // Keys of pictures dropped elsewhere must go first: they would count towards `keep`, and at()
    // below would throw on them.
    std::erase_if(order, [&](int k) { return !s_->byKey.count(keyOf(item, k)); });
    // Stops one short of `keep`, leaving a place for the new picture: with 3 kept and `keep` 3,
    // one goes.
    while (!order.empty() && int(order.size()) >= keep) {
        cache_.drop(s_->byKey.at(keyOf(item, order.front())));
        order.pop_front();
    }
    if (keep < 1 || bytes > cache_.budget_)
        return; // a picture that cannot fit is not kept
    cache_.fitBudget(bytes);
    cache_.add(*s_, Entry{s_.get(), item, key, {}, img, bytes, {}});
    order.push_back(key);
}

qint64 FrameCache::Client::pictureBytes() const {
    std::lock_guard<std::mutex> lk(cache_.m_);
    return s_->pictures;
}

void FrameCache::Client::trim(qint64 cap) {
    std::lock_guard<std::mutex> lk(cache_.m_);
    // Unlike insert(), this takes pictures as well as frames, in order of use.
    while (!s_->own.empty() && s_->decoded + s_->pictures > cap)
        cache_.evictOwn(*s_);
    cache_.fitBudget(0);
}

void FrameCache::Client::remove(int key) {
    std::lock_guard<std::mutex> lk(cache_.m_);
    // Mode pictures are keyed by picture number, not frame number, so an equal key there is
    // unrelated.
    for (const Item item : {Item::Decoded, Item::FramePicture})
        if (auto f = s_->byKey.find(keyOf(item, key)); f != s_->byKey.end())
            cache_.drop(f->second);
}

void FrameCache::Client::clear() {
    std::lock_guard<std::mutex> lk(cache_.m_);
    while (!s_->own.empty())
        cache_.evictOwn(*s_);
    s_->pictureOrder[0].clear();
    s_->pictureOrder[1].clear();
}

qint64 FrameCache::Client::bytes() const {
    std::lock_guard<std::mutex> lk(cache_.m_);
    return s_->decoded + s_->pictures;
}

} // namespace vxavi
