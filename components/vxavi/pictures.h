#pragma once
// Picture operations of the replay control on QImages. Engine code: QtGui only.
#include <QImage>
#include <QString>
#include <cstdint>

class QPainter;

namespace vxavi {

// An OLE colour (0x00BBGGRR) as a QRgb.
QRgb rgbFromOle(uint32_t oleColor);
uint32_t oleFromRgb(QRgb rgb);

// A picture of width x height filled with the OLE colour; a null image for sizes below 1.
QImage createPicture(int width, int height, uint32_t oleColor);

// The part (left, top, width, height) of `frame` scaled by zoom percent; left, top, width and height
// all 0 take the whole frame. What lies outside the frame is `back`. Null for zoom < 1 or an empty part.
QImage picturePart(const QImage& frame, int zoom, int left, int top, int width, int height, QRgb back);

// Draws `frame` scaled by zoom percent so that its pixel (srcX, srcY) lands at (shiftX, shiftY);
// frameW x frameH is the video's size. Nearest-neighbour: enlarged pixels stay sharp squares.
void drawFrame(QPainter& painter, const QImage& frame, int zoom, int srcX, int srcY, int frameW, int frameH,
               int shiftX, int shiftY);

// Draws the part (left, top, width, height) of `frame` scaled by zoom percent at (destX, destY).
void drawFramePart(QPainter& painter, const QImage& frame, int zoom, int left, int top, int width, int height,
                   int destX, int destY);

// Per pixel and channel, the median of three pictures of one size; null if the sizes differ.
QImage buildBackground(const QImage& a, const QImage& b, const QImage& c);

// Flag of mixPicture: paint the moving pixels in the given colour instead of copying them.
constexpr int32_t kMixMarkColor = 1;

// `first` with the pixels of `second` that differ from `background` by more than `threshold` (the
// largest difference of the three channels, 0 to 255) laid over it. Null if the sizes differ.
QImage mixPicture(const QImage& background, const QImage& first, const QImage& second, int32_t flags,
                  float threshold, uint32_t oleColor);

// Writes `picture` to `path` in the format its extension names (png when it names none we write),
// under a temporary name renamed on success. Returns 0 or a negative WriteResult (for a failed file the
// result of its errno, as writeResultOfErrno gives it); `error` gets the reason, in the system's words
// when the file failed.
int32_t savePicture(const QString& path, const QImage& picture, QString* error = nullptr);

} // namespace vxavi
