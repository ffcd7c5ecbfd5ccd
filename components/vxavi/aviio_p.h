#pragma once
// Private to the writing side: FFmpeg writes through a QSaveFile, so a file only appears under its real
// name once it is complete, and a file name never selects an FFmpeg protocol.
#include "components/ffmpeg/ffwrap.h"

#include <QSaveFile>

namespace vxavi::detail {

// An AVI muxer writing into `file` (open, write-only) through `io`. False when out of memory.
bool openAviOutput(QSaveFile* file, ff::IoContextPtr& io, ff::OutputPtr& oc);

// True when the muxer or the file reported a write error.
bool outputFailed(const ff::IoContextPtr& io, const QSaveFile& file);

} // namespace vxavi::detail
