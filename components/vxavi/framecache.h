#pragma once
// Decoded frames and the pictures converted from them, kept for all open videos under one budget in
// bytes. Each reader is a client with frames and pictures of its own (keyed by its frame numbers);
// when the budget is full the item used least recently goes, whichever video it belongs to, so the
// video being stepped through keeps what it needs and idle ones give way. A client may also cap its
// own share. Everything a client keeps is counted, so the bytes never pass the budget.
//
// Threads: every member may be called from any thread; one mutex guards the whole cache, clients
// included. Nothing is called back.
#include "components/ffmpeg/ffwrap.h"

#include <QImage>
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
    qint64 bytes() const; // everything all clients keep
    // The most bytes kept at any moment since the last resetPeak (or since the start).
    qint64 peakBytes() const;
    void resetPeak();

    class Client {
    public:
        explicit Client(FrameCache& cache = shared());
        ~Client();
        Client(const Client&) = delete;
        Client& operator=(const Client&) = delete;

        FrameCache& cache() const { return cache_; }

        // ---- decoded frames, as the decoder gave them out
        // A new reference to frame `key`; null when it is not kept. `use`: it becomes the most recently
        // used. A frame taken to be converted keeps its place: frames go in the order they were
        // decoded, the oldest first, not those still to be converted (converting one was using it).
        ff::FramePtr find(int key, bool use = true);
        bool contains(int key) const;
        // Keeps a reference to `frame` (no copy of the pixels). Makes room first: this client's
        // least recently used decoded frames while its bytes would pass `cap`, then anyone's items while
        // the cache would pass its budget. Returns the frame's size in bytes.
        qint64 insert(int key, const AVFrame* frame, qint64 cap);

        // ---- converted pictures: of frames (by frame number), and one picture of a mode (by its
        // picture number)
        enum class Kind { Frame, ModePicture };
        // The picture kept under `key`, now the most recently used; null when none.
        QImage picture(Kind kind, int key);
        bool containsPicture(Kind kind, int key) const;
        // Keeps `img` (a reference to its pixels) under `key`; of each kind the client keeps at most
        // `keep`, its oldest picture going first.
        void insertPicture(Kind kind, int key, const QImage& img, int keep);
        qint64 pictureBytes() const; // this client's pictures

        // Forgets frame `key`: its decoded frame and its picture (a picture handed out stays valid).
        void remove(int key);
        // Drops this client's least recently used items down to `cap`, and anyone's down to the budget.
        void trim(qint64 cap);
        void clear();
        qint64 bytes() const; // everything this client keeps

    private:
        friend class FrameCache;
        FrameCache& cache_;
        struct State;
        std::unique_ptr<State> s_;
    };

private:
    struct Entry;
    void evictOldest();                      // the least recently used item of all; under m_
    void evictOwn(Client::State& s);         // the client's least recently used item; under m_
    bool evictOwnFrame(Client::State& s);    // the client's least recently used decoded frame; under m_
    void fitBudget(qint64 incoming);         // under m_
    void drop(std::list<Entry>::iterator e); // under m_
    // Puts `e` last in the order of use; under m_.
    void add(Client::State& s, Entry e);

    mutable std::mutex m_;
    // Guarded by m_.
    qint64 budget_;
    qint64 total_ = 0;
    qint64 peak_ = 0;
    std::list<Entry> lru_; // least recently used first
};

} // namespace vxavi
