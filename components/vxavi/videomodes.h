#pragma once
// How the video mode word takes pictures from a decoded frame. Engine code: QtGui only.
//
// Fields (low byte 1): picture 2k is the field of frame k that comes first in time, 2k+1 the other.
// The top field (lines 0, 2, 4, ...) comes first unless the stream says bottom field first. A field is
// shown at full height by doubling each of its lines, the bottom field one line lower than the top
// field, so a still object keeps its place from field to field.
//
// Tilings: a frame holds several time-successive pictures of equal size, earliest first in row-major
// order (left to right, then top to bottom); remainder pixels at the right and bottom are unused.
//   TRIVO100 (2)      4 x 1: four pictures side by side
//   JVC9X00 (3)       2 x 2
//   JVC9X00_VERT (4)  1 x 4: four pictures stacked
//   JVC9X00_200 (5)   4 x 2
// Then the flags: rotation clockwise by 90, else 180, else 270 (the first bit set wins), then the
// horizontal flip of the rotated picture.
#include <QImage>
#include <QRect>
#include <QSize>
#include <cstdint>

namespace vxavi {

// True for a known low byte.
bool modeValid(int32_t modeWord);

// The clockwise rotation of the mode's flags: 0, 90, 180 or 270.
int rotationOf(int32_t modeWord);

// True for the modes that take each picture from one field of an interlaced frame (fields, and the
// JVC tilings of interlaced camera video): the frame is converted field by field, so that no
// picture carries the colours of the other field's moment.
bool splitsFields(int32_t modeWord);

// Columns and rows of the tiling of a mode (1 x 1 for full frames and fields).
QSize tiling(int32_t modeWord);

// The size of one picture of a frame of `frameSize` in the mode (0 x 0 if a tile would be empty).
QSize pictureSize(int32_t modeWord, QSize frameSize);

// The rectangle of tile `index` in a frame of `frameSize`.
QRect tileRect(int32_t modeWord, QSize frameSize, int index);

// Picture `index` (0 .. picturesPerFrame - 1) of `frame` in the mode.
QImage picture(const QImage& frame, int32_t modeWord, int index, bool bottomFieldFirst);

} // namespace vxavi
