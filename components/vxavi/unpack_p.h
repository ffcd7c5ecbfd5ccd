#pragma once
// Private to the reading side: MPEG-4 Part 2 as DivX and Xvid write it puts a B-picture in the packet
// of the picture after it and leaves an empty placeholder in the next; FFmpeg's filter unpacks it.
// Engine sources and their tests only (FFmpeg types).
struct AVBSFContext;
struct AVPacket;

namespace vxavi::detail {

// `pkt` through `filter`: its own picture, or empty when the filter gives nothing for it. A packet
// without data passes as it is (to the filter it would end the stream).
void unpack(AVBSFContext* filter, AVPacket* pkt);

} // namespace vxavi::detail
