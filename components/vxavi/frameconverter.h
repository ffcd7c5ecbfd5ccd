#pragma once
// Converts decoded frames into the picture Qt paints (Format_RGB32), giving the colours FFmpeg's own
// conversion gives for the same frame (the command line's `-vf format=bgra`).
//
// Threads: one thread at a time; the reader converts on the caller's thread, outside its lock.
#include "components/ffmpeg/ffwrap.h"

#include <QImage>
#include <QSize>

namespace vxavi {

// A picture (Format_RGB32) for FFmpeg's converters to write into, laid out as FFmpeg's own frames are:
// each line padded to a multiple of 64 bytes, and room after the last one. On a line whose end is not
// so aligned the converters' vector code writes up to 32 bytes past it (past the whole buffer on the
// last line), or leaves the last few pixels unwritten. Its memory is pixelmemory's, given back when the
// picture's last copy goes. Any thread.
QImage scalerPicture(QSize size);

class FrameConverter {
public:
    // Caps the scaler's slice threads (0: no cap). Takes effect at the next change of source format.
    void setMaxThreads(int threads);

    // `frame` converted to `size` (scaled when the frame's own size differs) into a scalerPicture. A
    // null image when the frame cannot be converted. `byFields`: each field (the even lines, the odd lines)
    // is converted on its own, so that its colours come from its own lines only (the chroma lines of an
    // interlaced 4:2:0 frame alternate between the fields); only where the frame keeps its size.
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
