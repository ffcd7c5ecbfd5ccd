#pragma once
// The memory of pixels: the decoders' frames, the converted pictures of the replay engine and the
// capture component's pictures (scalerpicture.h). Engine sources only.
//
// A fresh block of a large video costs thousands of page faults (on a virtual machine tens of
// microseconds each: 50 ms for one 4K frame), more than decoding the frame. So large blocks are
// mapped on their own, aligned and advised to use huge pages, and those that went are kept for the
// next of their size, up to a bound. Every block is guarded before and after its bytes: a guard found
// overwritten when the block comes back stops the process with a message, as the C library's heap
// check does for its own blocks (which never sees these: they are not freed while kept). At exit the
// blocks kept are checked and given back.
//
// Threads: any thread; one mutex guards the blocks kept.
#include "components/ffmpeg/ffwrap.h"

#include <cstddef>
#include <cstdint>

namespace pixelmemory {

// A block of at least `bytes`, aligned to 64 bytes; null when there is no memory. Its content is
// what the last user left.
uint8_t* take(size_t bytes);
// Gives a block of take() back; checks its guards first.
void give(uint8_t* block);
// The bytes a block of take() may hold, past which its guard starts.
size_t usable(const uint8_t* block);

// AVCodecContext::get_buffer2 for video decoders: the frame's planes in one block of take(), given
// back when the frame's last reference goes. Formats it does not lay out (palettes, hardware
// frames) and decoders that take no buffers from outside get FFmpeg's own.
int decoderBuffer(AVCodecContext* dec, AVFrame* frame, int flags);

} // namespace pixelmemory
