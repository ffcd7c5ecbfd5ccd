#include "components/pixelmemory/pixelmemory.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace pixelmemory {
namespace {

// A block: its head (what it is, then guard bytes), the bytes asked for (64-byte aligned), the tail
// guard. Blocks from kMapped bytes on are mappings of their own, aligned to a huge page when they hold
// one; smaller ones come from the allocator and are not kept.
constexpr size_t kAlign = 64;
constexpr size_t kHead = 64;
constexpr size_t kTail = 64;
constexpr uint8_t kGuard = 0xa5;
constexpr uint64_t kMagic = 0x7678706978656c73; // "vxpixels"
constexpr size_t kMapped = size_t(1) << 20;
constexpr size_t kHuge = size_t(2) << 20;
// What is kept of the blocks that went, the most recent first: enough for the frames and pictures a
// reader turns over, not the peak of a long step back.
constexpr size_t kKeepBlocks = 16;
constexpr size_t kKeepBytes = size_t(256) << 20;

constexpr size_t kMost = SIZE_MAX / 2; // bytes asked for; more is never there

struct Head {
    uint64_t magic;
    size_t bytes;  // asked for
    size_t mapped; // the mapping's length; 0 for the allocator's blocks
    uint64_t seal; // of the fields above (sealOf): the size finds the tail guard, the length is unmapped
};
static_assert(sizeof(Head) <= kHead);

uint64_t sealOf(const Head& h) {
    return ~(h.magic ^ (uint64_t(h.bytes) * 0x9e3779b97f4a7c15u) ^
             (uint64_t(h.mapped) * 0xc2b2ae3d27d4eb4fu));
}

size_t roundUp(size_t v, size_t to) {
    return (v + to - 1) / to * to;
}

// The whole block of `bytes` (at most kMost), head and tail included. take() and make() decide by it
// alike whether it is a mapping of its own, so every mapping given back is found again.
size_t wholeOf(size_t bytes) {
    return kHead + roundUp(bytes, kAlign) + kTail;
}

Head* headOf(const uint8_t* block) {
    return reinterpret_cast<Head*>(const_cast<uint8_t*>(block) - kHead);
}

[[noreturn]] void overwritten(const char* where, size_t bytes) {
    if (bytes)
        std::fprintf(stderr, "pixelmemory: pixel memory written %s its block of %zu bytes\n", where, bytes);
    else
        std::fprintf(stderr, "pixelmemory: pixel memory written %s its block (its head)\n", where);
    std::fflush(stderr);
    std::abort();
}

bool allGuard(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != kGuard)
            return false;
    return true;
}

void check(const uint8_t* block) {
    const Head* h = headOf(block);
    // The head as a whole first: a stray write over the size would send the tail's check elsewhere.
    if (h->magic != kMagic || h->seal != sealOf(*h) || h->bytes > kMost ||
        !allGuard(reinterpret_cast<const uint8_t*>(h) + sizeof(Head), kHead - sizeof(Head)))
        overwritten("before", 0);
    if (!allGuard(block + roundUp(h->bytes, kAlign), kTail))
        overwritten("past", h->bytes);
}

uint8_t* make(size_t bytes) {
    if (bytes > kMost)
        return nullptr;
    const size_t payload = roundUp(bytes, kAlign);
    const size_t whole = wholeOf(bytes);
    uint8_t* base = nullptr;
    size_t mapped = 0;
    if (whole >= kMapped) {
        mapped = roundUp(whole, size_t(sysconf(_SC_PAGESIZE)));
        const size_t slack = mapped >= kHuge ? kHuge : 0;
        void* p = mmap(nullptr, mapped + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return nullptr;
        base = static_cast<uint8_t*>(p);
        if (slack) {
            // Huge pages only back whole aligned stretches: the block starts on one.
            uint8_t* aligned = reinterpret_cast<uint8_t*>(roundUp(reinterpret_cast<uintptr_t>(base), kHuge));
            if (aligned > base)
                munmap(base, size_t(aligned - base));
            if (const size_t after = size_t(base + mapped + slack - (aligned + mapped)))
                munmap(aligned + mapped, after);
            base = aligned;
            madvise(base, mapped, MADV_HUGEPAGE);
        }
    } else {
        base = static_cast<uint8_t*>(av_malloc(whole));
        if (!base)
            return nullptr;
    }
    Head h{kMagic, bytes, mapped, 0};
    h.seal = sealOf(h);
    std::memcpy(base, &h, sizeof h);
    std::memset(base + sizeof h, kGuard, kHead - sizeof h);
    std::memset(base + kHead + payload, kGuard, kTail);
    return base + kHead;
}

void release(uint8_t* block) {
    Head* h = headOf(block);
    if (h->mapped)
        munmap(h, h->mapped);
    else
        av_free(h);
}

// The blocks kept. Never destroyed (a picture may go after static destruction); at exit the blocks
// are checked and given back, and any that comes back later is given back at once.
class Kept {
public:
    static Kept& shared() {
        static Kept* k = [] {
            auto* kept = new Kept;
            std::atexit([] { Kept::shared().close(); });
            return kept;
        }();
        return *k;
    }

    uint8_t* take(size_t bytes) {
        std::lock_guard<std::mutex> lk(lock_);
        for (auto it = blocks_.rbegin(); it != blocks_.rend(); ++it) {
            if (headOf(*it)->bytes != bytes)
                continue;
            uint8_t* b = *it;
            blocks_.erase(std::next(it).base());
            bytes_ -= headOf(b)->mapped;
            check(b); // written while nobody had it
            return b;
        }
        return nullptr;
    }

    // False when the block is not kept (the caller gives it back).
    bool keep(uint8_t* block) {
        const size_t len = headOf(block)->mapped;
        std::lock_guard<std::mutex> lk(lock_);
        if (closed_ || len == 0 || len > kKeepBytes)
            return false;
        blocks_.push_back(block);
        bytes_ += len;
        while (blocks_.size() > kKeepBlocks || bytes_ > kKeepBytes) {
            uint8_t* old = blocks_.front();
            blocks_.pop_front();
            check(old); // written while nobody had it; its length is unmapped
            bytes_ -= headOf(old)->mapped;
            release(old);
        }
        return true;
    }

private:
    void close() {
        std::lock_guard<std::mutex> lk(lock_);
        closed_ = true;
        for (uint8_t* b : blocks_) {
            check(b);
            release(b);
        }
        blocks_.clear();
        bytes_ = 0;
    }

    std::mutex lock_;
    // Guarded by lock_.
    std::deque<uint8_t*> blocks_; // the oldest first
    size_t bytes_ = 0;
    bool closed_ = false;
};

void giveBuffer(void*, uint8_t* data) {
    give(data);
}

} // namespace

uint8_t* take(size_t bytes) {
    if (bytes > kMost)
        return nullptr;
    if (wholeOf(bytes) >= kMapped)
        if (uint8_t* b = Kept::shared().take(bytes))
            return b;
    return make(bytes);
}

void give(uint8_t* block) {
    if (!block)
        return;
    check(block);
    if (!Kept::shared().keep(block))
        release(block);
}

size_t usable(const uint8_t* block) {
    return roundUp(headOf(block)->bytes, kAlign);
}

int decoderBuffer(AVCodecContext* dec, AVFrame* f, int flags) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(f->format));
    if (dec->codec_type != AVMEDIA_TYPE_VIDEO || !dec->codec ||
        !(dec->codec->capabilities & AV_CODEC_CAP_DR1) || !desc ||
        (desc->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM)) ||
        f->width <= 0 || f->height <= 0)
        return avcodec_default_get_buffer2(dec, f, flags);
    // Laid out as FFmpeg's own buffers: the decoder's aligned size, each line a multiple of the
    // alignment the decoder needs, each plane with room for the vector code's overreads.
    int w = f->width, h = f->height;
    int align[AV_NUM_DATA_POINTERS] = {};
    avcodec_align_dimensions2(dec, &w, &h, align);
    int lines[4] = {};
    for (int attempt = 0;; ++attempt) {
        if (attempt == 16 || av_image_fill_linesizes(lines, AVPixelFormat(f->format), w) < 0)
            return avcodec_default_get_buffer2(dec, f, flags);
        bool aligned = true;
        for (int i = 0; i < 4; ++i)
            aligned = aligned && (align[i] <= 0 || lines[i] % align[i] == 0);
        if (aligned)
            break;
        w += w & ~(w - 1);
    }
    ptrdiff_t strides[4];
    for (int i = 0; i < 4; ++i)
        strides[i] = lines[i];
    size_t sizes[4] = {};
    if (av_image_fill_plane_sizes(sizes, AVPixelFormat(f->format), h, strides) < 0)
        return avcodec_default_get_buffer2(dec, f, flags);
    size_t offsets[4] = {}, total = 0;
    for (int i = 0; i < 4; ++i) {
        offsets[i] = total;
        if (sizes[i])
            total += roundUp(sizes[i] + 16 + kAlign - 1, kAlign);
    }
    uint8_t* block = take(total);
    if (!block)
        return AVERROR(ENOMEM);
    f->buf[0] = av_buffer_create(block, total, giveBuffer, nullptr, 0);
    if (!f->buf[0]) {
        give(block);
        return AVERROR(ENOMEM);
    }
    for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
        const bool plane = i < 4 && sizes[i];
        f->data[i] = plane ? block + offsets[i] : nullptr;
        f->linesize[i] = plane ? lines[i] : 0;
    }
    f->extended_data = f->data;
    return 0;
}

} // namespace pixelmemory
