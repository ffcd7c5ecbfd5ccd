#include "components/vxavi/frameconverter.h"

#include "components/vxavi/rawenum_p.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstring>

namespace vxavi {
namespace {

using detail::rawEnum;

// The JPEG formats are their plain twins in full range; swscale warns about them.
int plainTwin(int format) {
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
        return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
        return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
        return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
        return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
        return AV_PIX_FMT_YUV411P;
    default:
        return format;
    }
}

} // namespace

void FrameConverter::setMaxThreads(int threads) {
    maxThreads_ = std::max(threads, 0);
}

void FrameConverter::reset() {
    sws_.reset();
    format_ = -1;
}

bool FrameConverter::prepare(const AVFrame* f, int space, int range, QSize size) {
    if (sws_ && format_ == f->format && srcW_ == f->width && srcH_ == f->height && space_ == space &&
        range_ == range && size_ == size)
        return true;
    sws_.reset(sws_alloc_context());
    if (!sws_)
        return false;
    av_opt_set_int(sws_.get(), "srcw", f->width, 0);
    av_opt_set_int(sws_.get(), "srch", f->height, 0);
    av_opt_set_int(sws_.get(), "src_format", f->format, 0);
    av_opt_set_int(sws_.get(), "dstw", size.width(), 0);
    av_opt_set_int(sws_.get(), "dsth", size.height(), 0);
    av_opt_set_int(sws_.get(), "dst_format", AV_PIX_FMT_BGRA, 0);
    // The command line's flags. 8-bit 4:2:0 and 4:2:2 take swscale's exact unscaled path whatever
    // the flags; elsewhere the fast bilinear flag would also halve the chroma of 4:4:4 sources
    // (swscale interpolates full chroma only without it) and round 10-bit sources coarsely.
    av_opt_set_int(sws_.get(), "sws_flags", SWS_BICUBIC, 0);
    // The conversion runs beside the decoding: slices of a small picture cost more to hand out to
    // threads than they save. One thread per million pixels.
    const qint64 pixels = qint64(size.width()) * size.height();
    int threads = int(std::clamp<qint64>((pixels + 999999) / 1000000, 1, 4));
    if (maxThreads_ > 0)
        threads = std::min(threads, maxThreads_);
    av_opt_set_int(sws_.get(), "threads", threads, 0);
    if (sws_init_context(sws_.get(), nullptr, nullptr) < 0) {
        sws_.reset();
        return false;
    }
    // The matrix and range as FFmpeg's scale filter takes them from the frame: matrices swscale has
    // no table for (RGB, YCgCo, unknown) read as BT.601, an unknown range as swscale's own choice.
    int* inv = nullptr;
    int* table = nullptr;
    int srcFull = 0, dstFull = 0, brightness = 0, contrast = 0, saturation = 0;
    if (sws_getColorspaceDetails(sws_.get(), &inv, &srcFull, &table, &dstFull, &brightness, &contrast,
                                 &saturation) >= 0) {
        const int matrix = space < 1 || space > 10 || space == AVCOL_SPC_YCGCO ? SWS_CS_DEFAULT : space;
        if (range != AVCOL_RANGE_UNSPECIFIED)
            srcFull = range == AVCOL_RANGE_JPEG;
        sws_setColorspaceDetails(sws_.get(), sws_getCoefficients(matrix), srcFull, table, dstFull, brightness,
                                 contrast, saturation);
    }
    format_ = f->format;
    srcW_ = f->width;
    srcH_ = f->height;
    space_ = space;
    range_ = range;
    size_ = size;
    return true;
}

QImage FrameConverter::convert(const AVFrame* f, QSize size, QImage reuse) {
    if (!f || f->width <= 0 || f->height <= 0 || f->format < 0 || f->format >= AV_PIX_FMT_NB ||
        size.isEmpty())
        return {};
    int space = rawEnum(f->colorspace), range = rawEnum(f->color_range);
    if (space < 0 || space >= AVCOL_SPC_NB)
        space = AVCOL_SPC_UNSPECIFIED;
    if (range < 0 || range >= AVCOL_RANGE_NB)
        range = AVCOL_RANGE_UNSPECIFIED;
    const int format = plainTwin(f->format);
    ff::FramePtr twin;
    if (format != f->format) {
        range = AVCOL_RANGE_JPEG;
        twin.reset(av_frame_clone(f)); // shares the pixels
        if (!twin)
            return {};
        twin->format = format;
        twin->color_range = AVCOL_RANGE_JPEG;
        f = twin.get();
    }
    if (!prepare(f, space, range, size))
        return {};
    // Straight into the picture Qt paints: BGRA in memory is Format_RGB32 on little-endian machines.
    QImage img = reuse.size() == size && reuse.format() == QImage::Format_RGB32 && reuse.isDetached()
                     ? std::move(reuse)
                     : QImage(size, QImage::Format_RGB32);
    if (img.isNull())
        return {};
    // The frame API lets swscale use its slice threads; the destination is the picture's own memory.
    ff::FramePtr dst = ff::makeFrame();
    if (!dst)
        return {};
    dst->format = AV_PIX_FMT_BGRA;
    dst->width = size.width();
    dst->height = size.height();
    dst->data[0] = img.bits();
    dst->linesize[0] = int(img.bytesPerLine());
    dst->buf[0] = av_buffer_create(
        img.bits(), size_t(img.sizeInBytes()), [](void*, uint8_t*) {}, nullptr, 0);
    if (!dst->buf[0] || sws_scale_frame(sws_.get(), dst.get(), f) < 0)
        return {};
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(f->format));
    if (desc && (desc->flags & AV_PIX_FMT_FLAG_ALPHA)) {
        // RGB32 needs opaque pixels; transparency has no meaning in a replayed frame.
        for (int y = 0; y < img.height(); ++y) {
            QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x)
                line[x] |= 0xff000000u;
        }
    }
    return img;
}

} // namespace vxavi
