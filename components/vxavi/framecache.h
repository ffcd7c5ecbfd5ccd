#pragma once
// Decoded frames kept for all open videos under one budget in bytes. Each reader is a client with
// frames of its own (keyed by its frame numbers); when the budget is full the frame used least recently
// goes, whichever video it belongs to, so the video being stepped through keeps what it needs and idle
// ones give way. A client may also cap its own share.
//
// Threads: every member may be called from any thread; one mutex guards the whole cache. A client
// is used by one thread at a time (its reader's lock), and is never called back.
#include "components/ffmpeg/ffwrap.h"

#include <QtGlobal>
#include <list>
#include <memory>
#include <mutex>

namespace vxavi {

class FrameCache {
public:
    explicit FrameCache(qint64 budget);
    ~FrameCache();
    FrameCache(const FrameCache&) = delete;
    FrameCache& operator=(const FrameCache&) = delete;

    // The one cache of the process, sized by defaultBudget() when first used.
    static FrameCache& shared();

    // A share of the machine's memory: an eighth of the physical memory (or of the process's memory
    // limit, when lower), between 128 MiB and 4 GiB; $VELMORA_FRAME_CACHE_MB, when set, instead.
    static qint64 defaultBudget();
    // The rule of defaultBudget for `physical` bytes of memory.
    static qint64 budgetFor(qint64 physical);

    void setBudget(qint64 bytes);
    qint64 budget() const;
    qint64 bytes() const; // all clients' frames and pinned bytes

    class Client {
    public:
        explicit Client(FrameCache& cache = shared());
        ~Client();
        Client(const Client&) = delete;
        Client& operator=(const Client&) = delete;

        FrameCache& cache() const { return cache_; }
        // A new reference to frame `key`, now the most recently used; null when it is not kept.
        ff::FramePtr find(int key);
        bool contains(int key) const;
        // Keeps a reference to `frame` (no copy of the pixels). Makes room first: this client's
        // least recently used frames while its bytes would pass `cap`, then anyone's while the cache
        // would pass its budget. Returns the frame's size in bytes.
        qint64 insert(int key, const AVFrame* frame, qint64 cap);
        // Bytes the client holds outside the cache (its converted pictures), counted in the budget.
        void setPinned(qint64 bytes);
        // Drops this client's least recently used frames down to `cap`, and anyone's down to the budget.
        void trim(qint64 cap);
        void clear();
        qint64 bytes() const; // this client's frames and pinned bytes

    private:
        friend class FrameCache;
        FrameCache& cache_;
        struct State;
        std::unique_ptr<State> s_;
    };

private:
    struct Entry;
    void evictOldest();                      // the least recently used frame of all; under m_
    void evictOwn(Client::State& s);         // the client's least recently used frame; under m_
    void fitBudget(qint64 incoming);         // under m_
    void drop(std::list<Entry>::iterator e); // under m_

    mutable std::mutex m_;
    // Guarded by m_.
    qint64 budget_;
    qint64 total_ = 0;
    std::list<Entry> lru_; // least recently used first
};

} // namespace vxavi
