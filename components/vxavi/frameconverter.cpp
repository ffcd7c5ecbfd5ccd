#include "components/vxavi/frameconverter.h"

#include "components/pixelmemory/scalerpicture.h"
#include "components/vxavi/rawenum_p.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>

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
    // threads than they save. One thread per million pixels where swscale has a way of its own for
    // the format (8-bit 4:2:0 and 4:2:2), four times as many elsewhere (deep or full-colour pictures
    // take its general way, several times as costly).
    const qint64 pixels = qint64(size.width()) * size.height();
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(f->format));
    const bool direct = desc && desc->comp[0].depth == 8 && desc->log2_chroma_w == 1 &&
                        (desc->flags & AV_PIX_FMT_FLAG_PLANAR) && !(desc->flags & AV_PIX_FMT_FLAG_RGB);
    const qint64 perThread = direct ? 1000000 : 250000;
    int threads = int(std::clamp<qint64>((pixels + perThread - 1) / perThread, 1, direct ? 4 : 8));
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

// Converts `src` into `img`, or with `field` 0 or 1 that field of `src` into the same field of `img`:
// every other line of both, seen as pictures of their own (sharing the pixels, no copy).
bool FrameConverter::scale(const AVFrame* src, int space, int range, QImage& img, int field) {
    ff::FramePtr view;
    const int lines = field < 0 ? img.height() : (src->height - field + 1) / 2;
    if (field >= 0) {
        view = ff::makeFrame();
        if (!view || av_frame_ref(view.get(), src) < 0)
            return false;
        view->height = lines;
        for (int i = 0; i < AV_NUM_DATA_POINTERS && view->data[i]; ++i) {
            view->data[i] += ptrdiff_t(field) * view->linesize[i];
            view->linesize[i] *= 2;
        }
        src = view.get();
    }
    if (!prepare(src, space, range, QSize(img.width(), lines)))
        return false;
    // The frame API lets swscale use its slice threads; the destination is the picture's own memory.
    ff::FramePtr dst = ff::makeFrame();
    if (!dst)
        return false;
    const int step = field < 0 ? 1 : 2;
    dst->format = AV_PIX_FMT_BGRA;
    dst->width = img.width();
    dst->height = lines;
    dst->data[0] = img.bits() + (field < 0 ? 0 : field) * img.bytesPerLine();
    dst->linesize[0] = int(img.bytesPerLine()) * step;
    dst->buf[0] = av_buffer_create(
        img.bits(), size_t(img.sizeInBytes()), [](void*, uint8_t*) {}, nullptr, 0);
    return dst->buf[0] && sws_scale_frame(sws_.get(), dst.get(), src) >= 0;
}

QImage FrameConverter::convert(const AVFrame* f, QSize size, bool byFields) {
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
    // Straight into the picture Qt paints: BGRA in memory is Format_RGB32 on little-endian machines.
    QImage img = pixelmemory::scalerPicture(size);
    if (img.isNull())
        return {};
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(f->format));
    // Only chroma shared by neighbouring lines (4:2:0) mixes the fields; every other layout converts
    // line by line anyway.
    if (byFields && desc && desc->log2_chroma_h > 0 && (desc->flags & AV_PIX_FMT_FLAG_PLANAR) &&
        f->height >= 2 && size == QSize(f->width, f->height)) {
        if (!scale(f, space, range, img, 0) || !scale(f, space, range, img, 1))
            return {};
    } else if (!scale(f, space, range, img, -1)) {
        return {};
    }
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
