#pragma once
// The picture FFmpeg's converters write into, shared by the replay engine and the capture component.
// Engine sources only.
#include <QImage>
#include <QSize>

namespace pixelmemory {

// A picture (Format_RGB32) for FFmpeg's converters to write into, laid out as FFmpeg's own frames are:
// each line padded to a multiple of 64 bytes, and room after the last one. On a line whose end is not
// so aligned the converters' vector code writes up to 32 bytes past it (past the whole buffer on the
// last line), or leaves the last few pixels unwritten. Its memory is a block of take(), given back
// when the picture's last copy goes. Any thread.
QImage scalerPicture(QSize size);

} // namespace pixelmemory
