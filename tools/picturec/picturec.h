#pragma once
// Renders the program's pictures from SVG sources and writes them in the file formats the program
// loads: 32-bit BMP with alpha, ICO and CUR (several sizes, 32-bit entries), GIF and PNG.
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QSize>
#include <QString>

namespace picturec {

// The SVG scaled to size, as ARGB32 (not premultiplied); a null image when it cannot be read.
QImage render(const QByteArray& svg, QSize size);

// The greyed picture of a button that cannot be used: grey, lighter and half transparent.
QImage disabled(const QImage& img);
// The picture under the mouse: a soft light glow around the shape, colours a little livelier.
QImage hot(const QImage& img);

// File contents. A BMP keeps the alpha channel (BITMAPV4HEADER, BI_BITFIELDS); ICO and CUR hold
// one 32-bit entry per picture, in the given order (a cursor's hot spot applies to every entry); a
// GIF is flattened onto the background and reduced to at most 256 colours.
QByteArray bmp(const QImage& img);
QByteArray ico(const QList<QImage>& imgs);
QByteArray cur(const QList<QImage>& imgs, QPoint hotSpot);
QByteArray gif(const QImage& img, QColor background);

} // namespace picturec
