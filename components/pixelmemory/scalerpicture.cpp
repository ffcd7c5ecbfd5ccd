#include "components/pixelmemory/scalerpicture.h"

#include "components/pixelmemory/pixelmemory.h"

#include <climits>

namespace pixelmemory {
namespace {

constexpr int kLineAlign = 64;

} // namespace

QImage scalerPicture(QSize size) {
    if (size.isEmpty() || size.width() > (INT_MAX - kLineAlign) / 4)
        return {};
    const qint64 bpl = FFALIGN(qint64(size.width()) * 4, kLineAlign);
    const qint64 bytes = bpl * size.height() + kLineAlign;
    if (bytes > qint64(INT_MAX))
        return {};
    // The memory comes back when Qt drops the picture's last copy: the one way it is used again.
    uchar* block = take(size_t(bytes));
    if (!block)
        return {};
    return QImage(
        block, size.width(), size.height(), bpl, QImage::Format_RGB32,
        [](void* b) { give(static_cast<uint8_t*>(b)); }, block);
}

} // namespace pixelmemory
