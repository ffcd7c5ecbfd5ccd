#pragma once
// Converts decoded frames into the picture Qt paints (Format_RGB32), giving the colours FFmpeg's own
// conversion gives for the same frame (the command line's `-vf format=bgra`).
//
// Threads: one thread at a time; the reader converts on the caller's thread, outside its lock.
#include "components/ffmpeg/ffwrap.h"

#include <QImage>
#include <QSize>

namespace vxavi {

class FrameConverter {
public:
    // Caps the scaler's slice threads (0: no cap). Takes effect at the next change of source format.
    void setMaxThreads(int threads);

    // `frame` converted to `size` (scaled when the frame's own size differs) into a scalerPicture
    // (components/pixelmemory). A null image when the frame cannot be converted. `byFields`: each
    // field (the even lines, the odd lines) is converted on its own, so that its colours come from its own
    // lines only (the chroma lines of an interlaced 4:2:0 frame alternate between the fields); only where the
    // frame keeps its size.
    QImage convert(const AVFrame* frame, QSize size, bool byFields = false);

    // Forgets the scaler (a new file).
    void reset();

private:
    bool prepare(const AVFrame* frame, int space, int range, QSize size);
    bool scale(const AVFrame* src, int space, int range, QImage& img, int field);

    ff::SwsPtr sws_;
    int maxThreads_ = 0;
    int format_ = -1, srcW_ = 0, srcH_ = 0, space_ = -1, range_ = -1;
    QSize size_;
};

} // namespace vxavi
