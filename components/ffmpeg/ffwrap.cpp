#include "components/ffmpeg/ffwrap.h"

#include <cstring>
#include <sys/stat.h>

namespace ff {

FramePtr makeFrame() {
    FramePtr f(av_frame_alloc());
    if (!f)
        throw std::bad_alloc();
    return f;
}

PacketPtr makePacket() {
    PacketPtr p(av_packet_alloc());
    if (!p)
        throw std::bad_alloc();
    return p;
}

std::string errorText(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

namespace {
// Every file a demuxer opens goes through here: only the input itself may be opened, so playlists,
// segment lists, image sequences and external references never reach another file.
int openOnlyTheInput(AVFormatContext* s, AVIOContext** pb, const char* url, int flags,
                     AVDictionary** options) {
    if (!s->url || std::strcmp(url, s->url) != 0 || (flags & AVIO_FLAG_WRITE))
        return AVERROR(EPERM);
    AVDictionary* local = nullptr; // demuxers may pass no options at all
    AVDictionary** opts = options ? options : &local;
    av_dict_set(opts, "protocol_whitelist", "file", 0);
    const int rc = avio_open2(pb, url, flags, &s->interrupt_callback, opts);
    av_dict_free(&local);
    return rc;
}
} // namespace

InputPtr openLocalInput(const std::string& path, int* error) {
    auto fail = [error](int code) {
        if (error)
            *error = code;
        return InputPtr();
    };
    // A "protocol:" prefix would otherwise select another protocol; only plain paths are files.
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return fail(AVERROR(ENOENT));
    if (!S_ISREG(st.st_mode))
        return fail(AVERROR(EINVAL));
    const std::string url = "file:" + path;

    // A hostile file can make a demuxer ask for gigabytes (an 870-byte WAV whose INFO tag claims
    // 1.9 GB); no real packet, tag or picture needs more than this in one piece. Process-wide.
    static const bool capped = (av_max_alloc(kMaxSingleAllocation), true);
    (void)capped;
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw)
        return fail(AVERROR(ENOMEM));
    raw->io_open = openOnlyTheInput;
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "protocol_whitelist", "file", 0);
    // A '%' in a picture's name is part of the name, not a pattern for a sequence of files.
    av_dict_set(&opts, "pattern_type", "none", 0);
    const int rc = avformat_open_input(&raw, url.c_str(), nullptr, &opts);
    DictPtr left(opts);
    if (rc < 0)
        return fail(rc); // avformat_open_input frees the context on failure
    InputPtr in(raw);
    // Demuxers that open further files named inside the input.
    static const char* const kRefusing[] = {"hls", "concat", "ffconcat",          "dash",
                                            "mpd", "tee",    "webm_dash_manifest"};
    for (const char* name : kRefusing)
        if (std::strcmp(in->iformat->name, name) == 0)
            return fail(AVERROR_INVALIDDATA);
    if (error)
        *error = 0;
    return in;
}

} // namespace ff
