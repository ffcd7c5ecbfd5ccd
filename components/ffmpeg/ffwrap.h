#pragma once
// RAII ownership of every FFmpeg object the engines use. Include only from engine sources:
// FFmpeg headers never appear in a header that user-interface code includes.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <cstddef>
#include <memory>
#include <string>

namespace ff {

struct FormatInputDeleter {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct FormatOutputDeleter {
    void operator()(AVFormatContext* c) const {
        // A custom I/O context belongs to its own IoContextPtr.
        if (c && c->pb && !(c->oformat->flags & AVFMT_NOFILE) && !(c->flags & AVFMT_FLAG_CUSTOM_IO))
            avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
struct CodecContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct CodecParametersDeleter {
    void operator()(AVCodecParameters* p) const { avcodec_parameters_free(&p); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct BsfDeleter {
    void operator()(AVBSFContext* b) const { av_bsf_free(&b); }
};
struct SwsDeleter {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct SwrDeleter {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct DictDeleter {
    void operator()(AVDictionary* d) const { av_dict_free(&d); }
};
struct DeviceListDeleter {
    void operator()(AVDeviceInfoList* l) const { avdevice_free_list_devices(&l); }
};
struct AvFreeDeleter {
    void operator()(void* p) const { av_free(p); }
};
// The pool goes when its last buffer comes back.
struct BufferPoolDeleter {
    void operator()(AVBufferPool* p) const { av_buffer_pool_uninit(&p); }
};
// A custom I/O context together with its buffer (the buffer may have been reallocated by FFmpeg).
struct IoContextDeleter {
    void operator()(AVIOContext* io) const {
        if (io)
            av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

using InputPtr = std::unique_ptr<AVFormatContext, FormatInputDeleter>;
using OutputPtr = std::unique_ptr<AVFormatContext, FormatOutputDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using CodecParametersPtr = std::unique_ptr<AVCodecParameters, CodecParametersDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using BsfPtr = std::unique_ptr<AVBSFContext, BsfDeleter>;
using SwsPtr = std::unique_ptr<SwsContext, SwsDeleter>;
using SwrPtr = std::unique_ptr<SwrContext, SwrDeleter>;
using DictPtr = std::unique_ptr<AVDictionary, DictDeleter>;
using IoContextPtr = std::unique_ptr<AVIOContext, IoContextDeleter>;
using BufferPoolPtr = std::unique_ptr<AVBufferPool, BufferPoolDeleter>;
using DeviceListPtr = std::unique_ptr<AVDeviceInfoList, DeviceListDeleter>;
template <class T> using AvBuffer = std::unique_ptr<T, AvFreeDeleter>;

FramePtr makeFrame();
PacketPtr makePacket();

// The text of an FFmpeg error code.
std::string errorText(int code);

// The most FFmpeg may allocate in one piece once a file was opened (an 8K 16-bit 4:4:4 picture is
// about 200 MB).
inline constexpr size_t kMaxSingleAllocation = size_t(512) << 20;

// Opens a local file for reading. A file name is outside input: only the "file" protocol is
// allowed (no network, no pipes), and demuxers that follow references to other files (playlists,
// concat lists) are refused; a demuxer may open no file but the input itself (no segments, image
// sequences or external references). Returns nullptr and sets `error` (an AVERROR) on failure.
InputPtr openLocalInput(const std::string& path, int* error = nullptr);

} // namespace ff
