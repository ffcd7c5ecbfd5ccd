/*
 * Turns one decoded frame into the pictures a mode packs into it: two fields, a grid of tiles, or
 * the frame itself. The low byte of the mode selects the layout, and higher bits add rotation and
 * a horizontal flip. tiling is the base that the picture count, picture size and tile rectangles
 * are derived from, so these agree with what picture() cuts.
 */
#include "components/vxavi/videomodes.h"

#include "components/vxavi/videoreader.h"

#include <QTransform>
#include <algorithm>
#include <cstring>

namespace vxavi {
namespace {
// A field at full height: each field line doubled, the bottom field one line lower.
QImage fieldPicture(const QImage& frame, bool bottom) {
    const int h = frame.height();
    QImage out(frame.width(), h, frame.format());
    // The frame's lines may be padded beyond the picture's.
    const size_t bytes = size_t(std::min(frame.bytesPerLine(), out.bytesPerLine()));
    for (int y = 0; y < h; ++y) {
        int src = bottom ? (y == 0 ? 1 : ((y - 1) | 1)) : (y & ~1);
        if (src >= h)
            src = bottom && h > 1 ? ((h - 1) & 1 ? h - 1 : h - 2) : (h - 1) & ~1;
        std::memcpy(out.scanLine(y), frame.constScanLine(src), bytes);
    }
    return out;
}
} // namespace

// When several rotation bits are set, the first tested wins.
int rotationOf(int32_t m) {
    if (m & VXAVIMODE_ROTATE_90)
        return 90;
    if (m & VXAVIMODE_ROTATE_180)
        return 180;
    if (m & VXAVIMODE_ROTATE_270)
        return 270;
    return 0;
}

bool modeValid(int32_t m) {
    return (m & 0xff) <= VXAVIMODE_JVC9X00_200;
}

bool splitsFields(int32_t m) {
    switch (m & 0xff) {
    case VXAVIMODE_FIELDS:
    case VXAVIMODE_JVC9X00:
    case VXAVIMODE_JVC9X00_VERT:
    case VXAVIMODE_JVC9X00_200:
        return true;
    default:
        return false;
    }
}

// Columns by rows. Field mode counts as one tile, as its pictures keep the full frame height.
QSize tiling(int32_t m) {
    switch (m & 0xff) {
    case VXAVIMODE_TRIVO100:
        return {4, 1};
    case VXAVIMODE_JVC9X00:
        return {2, 2};
    case VXAVIMODE_JVC9X00_VERT:
        return {1, 4};
    case VXAVIMODE_JVC9X00_200:
        return {4, 2};
    default:
        return {1, 1};
    }
}

int picturesPerFrame(int32_t m) {
    if ((m & 0xff) == VXAVIMODE_FIELDS)
        return 2;
    const QSize t = tiling(m);
    return t.width() * t.height();
}

QSize pictureSize(int32_t m, QSize frameSize) {
    const QSize t = tiling(m);
    // Division drops remainders: width 722 in four columns gives 180, leaving two pixels outside
    // the tiles.
    QSize s(frameSize.width() / t.width(), frameSize.height() / t.height());
    if (s.width() <= 0 || s.height() <= 0)
        return {0, 0};
    const int r = rotationOf(m);
    return r == 90 || r == 270 ? s.transposed() : s;
}

QRect tileRect(int32_t m, QSize frameSize, int index) {
    const QSize t = tiling(m);
    const int w = frameSize.width() / t.width(), h = frameSize.height() / t.height();
    // Row by row: index 5 in a 4 x 2 grid is column 1, row 1. `index` must be below
    // picturesPerFrame.
    return QRect((index % t.width()) * w, (index / t.width()) * h, w, h);
}

QImage picture(const QImage& frame, int32_t m, int index, bool bottomFieldFirst) {
    if (frame.isNull())
        return {};
    QImage pic;
    // Index 0 is the top field, or the bottom one with bottomFieldFirst.
    if ((m & 0xff) == VXAVIMODE_FIELDS)
        pic = fieldPicture(frame, (index & 1) != int(bottomFieldFirst));
    else if ((m & 0xff) == VXAVIMODE_NORMAL)
        pic = frame;
    else
        pic = frame.copy(tileRect(m, frame.size(), index));
    if (const int r = rotationOf(m))
        pic = pic.transformed(QTransform().rotate(r));
    // Flipped after rotating; before a quarter turn it would mirror the result vertically instead.
    if (m & VXAVIMODE_HORIZONTAL_FLIP)
        pic = pic.mirrored(true, false);
    return pic;
}

} // namespace vxavi
