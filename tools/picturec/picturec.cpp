/*
 * Renders SVG data into pictures, derives greyed and glowing variants, and packs pictures into
 * BMP, ICO, CUR and GIF byte arrays. The writers build their bytes in memory with shared
 * little-endian helpers and leave saving to the caller. BMP and icon entries use the same row
 * writer, which relies on the image having been converted to 32-bit ARGB first. A GIF is instead
 * flattened, mapped to palette indexes and passed to an LZW encoder that appends to the array
 * already holding the header.
 */
#include "tools/picturec/picturec.h"

#include <QPainter>
#include <QSvgRenderer>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

namespace picturec {
namespace {

void put16(QByteArray& b, int v) {
    const quint16 le = qToLittleEndian(quint16(v));
    b.append(reinterpret_cast<const char*>(&le), 2);
}
void put32(QByteArray& b, quint32 v) {
    const quint32 le = qToLittleEndian(v);
    b.append(reinterpret_cast<const char*>(&le), 4);
}

QImage argb(const QImage& img) {
    return img.convertToFormat(QImage::Format_ARGB32);
}

// Rows bottom-up as B, G, R, A: the pixel layout of a 32-bit DIB.
void putBgraRows(QByteArray& b, const QImage& img) {
    for (int y = img.height() - 1; y >= 0; --y) {
        // A QRgb is 0xAARRGGBB, so the little-endian put32 yields the bytes B, G, R, A. The cast
        // holds only for a 32-bit image format. At four bytes per pixel the rows need no padding.
        const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            put32(b, row[x]);
    }
}

// A separable box blur of one 8-bit channel, edges clamped.
std::vector<float> blur(const std::vector<float>& src, int w, int h, int r) {
    std::vector<float> tmp(src.size()), out(src.size());
    // Rows are averaged into tmp first, then the columns of tmp into out. For r = 2 that reads 10
    // samples per pixel instead of the 25 of a full square, with the same result.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float s = 0;
            for (int k = -r; k <= r; ++k)
                s += src[y * w + std::clamp(x + k, 0, w - 1)];
            tmp[y * w + x] = s / float(2 * r + 1);
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float s = 0;
            for (int k = -r; k <= r; ++k)
                s += tmp[std::clamp(y + k, 0, h - 1) * w + x];
            out[y * w + x] = s / float(2 * r + 1);
        }
    return out;
}

// GIF's variable-length LZW, packed into sub-blocks of at most 255 bytes.
class LzwWriter {
public:
    LzwWriter(QByteArray& out, int minCodeSize) : m_out(out), m_min(minCodeSize) {}

    // Extends the current run while the dictionary knows it, and otherwise writes its code and
    // starts a new run at the current pixel. With a minimum size of 2, the pixels 1, 1, 1 give the
    // codes 4 (clear), 1, 6 (the pair 1, 1) and 5 (end).
    void encode(const std::vector<uchar>& px) {
        const int clear = 1 << m_min;
        reset();
        put(clear);
        if (px.empty()) {
            put(clear + 1);
            finish();
            return;
        }
        int prefix = px[0];
        for (size_t i = 1; i < px.size(); ++i) {
            // Codes stay below 4096 and pixels below 256, so each pair of prefix and pixel has its
            // own key.
            const int key = (prefix << 8) | px[i];
            const auto it = m_dict.find(key);
            if (it != m_dict.end()) {
                prefix = it->second;
                continue;
            }
            put(prefix);
            if (m_next < 4096) {
                // Starting from 3-bit codes, the width grows when m_next becomes 9, just after
                // code 8, the first to need four bits, was assigned. Twelve bits is the limit of
                // the format.
                m_dict.emplace(key, m_next++);
                // The reader widens its codes once the next free code no longer fits.
                if (m_next > (1 << m_codeSize) && m_codeSize < 12)
                    ++m_codeSize;
            } else {
                // The clear code must go out before reset, because the reader still expects it at
                // the old width.
                put(clear);
                reset();
            }
            prefix = px[i];
        }
        // The last run is still pending when the loop ends, whatever its length.
        put(prefix);
        put(clear + 1);
        finish();
    }

private:
    // The two codes after the pixel values are reserved for clear and end. With m_min = 2 these
    // are 4 and 5, so the first free code is 6 and codes start at 3 bits.
    void reset() {
        m_dict.clear();
        m_codeSize = m_min + 1;
        m_next = (1 << m_min) + 2;
    }
    // Codes are packed from the lowest bit up. At most 7 bits remain from the previous call, so
    // with a 12-bit code no more than 19 of the 32 bits are in use.
    void put(int code) {
        m_bits |= quint32(code) << m_nbits;
        m_nbits += m_codeSize;
        while (m_nbits >= 8) {
            byte(char(m_bits & 0xff));
            m_bits >>= 8;
            m_nbits -= 8;
        }
    }
    void byte(char c) {
        m_block.append(c);
        if (m_block.size() == 255)
            flushBlock();
    }
    // An empty block must not be written: its length byte would be zero, which marks the end of
    // the image data.
    void flushBlock() {
        if (m_block.isEmpty())
            return;
        m_out.append(char(m_block.size()));
        m_out.append(m_block);
        m_block.clear();
    }
    // Pads the last partial byte with zero bits, writes out the remaining block and adds the zero
    // length that ends the sub-blocks.
    void finish() {
        if (m_nbits > 0)
            byte(char(m_bits & 0xff));
        m_bits = 0;
        m_nbits = 0;
        flushBlock();
        m_out.append('\0');
    }

    QByteArray& m_out;
    QByteArray m_block;
    const int m_min;
    int m_codeSize = 0;
    // The next code to assign; it also decides when codes widen and when the dictionary is full.
    int m_next = 0;
    // Bits not yet written, the oldest lowest; m_nbits tells how many are valid.
    quint32 m_bits = 0;
    int m_nbits = 0;
    // Maps (prefix code << 8) | pixel to the code of the run extended by that pixel.
    std::unordered_map<int, int> m_dict;
};

// Builds the directory and the picture data side by side, since each directory entry needs the
// size and offset of its data. Type 1 is an icon and 2 a cursor.
QByteArray iconFile(const QList<QImage>& imgs, int type, QPoint hotSpot) {
    QByteArray head, data;
    put16(head, 0);
    put16(head, type);
    put16(head, int(imgs.size()));
    // The data starts after the 6-byte header and 16 bytes per entry: at 54 for three pictures.
    quint32 offset = 6 + 16 * quint32(imgs.size());
    for (const QImage& src : imgs) {
        const QImage img = argb(src);
        const int w = img.width(), h = img.height();
        // The mask has one bit per pixel, with rows padded to 32 bits: 4 bytes for a width of 16,
        // 8 for 48.
        const int maskStride = ((w + 31) / 32) * 4;
        QByteArray entry;
        put32(entry, 40);
        put32(entry, quint32(w));
        put32(entry, quint32(2 * h)); // the colour rows and the mask rows
        put16(entry, 1);
        put16(entry, 32);
        put32(entry, 0);
        // Colour plus mask bytes: a 32x32 picture has 4096 + 128 = 4224.
        put32(entry, quint32(w * h * 4 + maskStride * h));
        for (int i = 0; i < 4; ++i)
            put32(entry, 0);
        putBgraRows(entry, img);
        for (int y = h - 1; y >= 0; --y) {
            QByteArray row(maskStride, '\0');
            const auto* px = reinterpret_cast<const QRgb*>(img.constScanLine(y));
            // Only fully transparent pixels are masked out; partial alpha is left to the colour
            // rows. The leftmost pixel is the top bit, so x = 10 sets 0x20 in byte 1.
            for (int x = 0; x < w; ++x)
                if (qAlpha(px[x]) == 0)
                    row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
            entry.append(row);
        }
        // The directory has one byte per side, and 256 is written as 0.
        head.append(char(w >= 256 ? 0 : w));
        head.append(char(h >= 256 ? 0 : h));
        head.append('\0');
        head.append('\0');
        // These two words hold the hot spot in a cursor, but the colour planes and bits per pixel
        // in an icon.
        put16(head, type == 2 ? hotSpot.x() : 1);
        put16(head, type == 2 ? hotSpot.y() : 32);
        put32(head, quint32(entry.size()));
        put32(head, offset);
        offset += quint32(entry.size());
        data.append(entry);
    }
    return head + data;
}

} // namespace

QImage render(const QByteArray& svg, QSize size) {
    QSvgRenderer r(svg);
    if (!r.isValid() || size.isEmpty())
        return QImage();
    // QPainter works on premultiplied pixels here; argb converts them back at the end. A new
    // QImage has undefined contents, so it must be cleared before drawing.
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    r.render(&p, QRectF(QPointF(0, 0), QSizeF(size)));
    p.end();
    return argb(img);
}

QImage disabled(const QImage& src) {
    QImage img = argb(src);
    for (int y = 0; y < img.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = row[x];
            const double l = 0.299 * qRed(c) + 0.587 * qGreen(c) + 0.114 * qBlue(c);
            // Compresses brightness into a light band: black becomes 140 and white 237. Alpha
            // drops to 60 percent, so 255 becomes 153 and clear pixels stay clear.
            const int g = int(std::lround(140 + l * 0.38));
            row[x] = qRgba(g, g, g, int(std::lround(qAlpha(c) * 0.6)));
        }
    }
    return img;
}

QImage hot(const QImage& src) {
    const QImage img = argb(src);
    const int w = img.width(), h = img.height();
    std::vector<float> a(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            a[size_t(y * w + x)] = float(qAlpha(img.pixel(x, y))) / 255.0f;
    // A sixteenth of the shorter side, but at least 1: 32 pixels give 2. Blurring twice makes the
    // glow fade out smoothly, up to twice the radius from the shape.
    const int radius = std::max(1, std::min(w, h) / 16);
    const std::vector<float> glow = blur(blur(a, w, h, radius), w, h, radius);
    const QColor glowColour(255, 200, 64);
    QImage out(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The gain makes up for what blurring thins out; blurred coverage of 0.625 or more
            // gives a full glow.
            const float ga = std::min(1.0f, glow[size_t(y * w + x)] * 1.6f);
            QColor fg = QColor::fromRgba(img.pixel(x, y));
            float hh, s, v, fa;
            fg.getHsvF(&hh, &s, &v, &fa);
            // Greys and near-greys keep their colour, since a boost would tint them or has no real
            // hue to work on.
            if (s > 0.15f)
                fg.setHsvF(hh, std::min(1.0f, s * 1.1f), std::min(1.0f, v * 1.08f), fa);
            // The shape over its glow ("over" of non-premultiplied colours).
            const float oa = fa + ga * (1 - fa);
            // With neither shape nor glow here, mix would divide by zero.
            if (oa <= 0) {
                out.setPixel(x, y, 0);
                continue;
            }
            // Weights each colour by its visible share. With fa = 0.5 and ga = 1, oa is 1 and the
            // result is half shape, half glow.
            auto mix = [&](float f, float g) { return (f * fa + g * ga * (1 - fa)) / oa; };
            out.setPixel(x, y,
                         qRgba(int(std::lround(mix(float(fg.redF()), float(glowColour.redF())) * 255)),
                               int(std::lround(mix(float(fg.greenF()), float(glowColour.greenF())) * 255)),
                               int(std::lround(mix(float(fg.blueF()), float(glowColour.blueF())) * 255)),
                               int(std::lround(oa * 255))));
        }
    return out;
}

QByteArray bmp(const QImage& src) {
    const QImage img = argb(src);
    // A 14-byte file header and a 108-byte V4 header, so the pixels start at offset 122. A 16x16
    // picture makes a file of 122 + 1024 = 1146 bytes.
    const quint32 headers = 14 + 108;
    const quint32 pixels = quint32(img.width()) * quint32(img.height()) * 4;
    QByteArray b;
    b.append("BM");
    put32(b, headers + pixels);
    put32(b, 0);
    put32(b, headers);
    put32(b, 108);
    put32(b, quint32(img.width()));
    // A positive height declares the rows bottom-up, which must match putBgraRows.
    put32(b, quint32(img.height()));
    put16(b, 1);
    put16(b, 32);
    put32(b, 3); // BI_BITFIELDS
    put32(b, pixels);
    put32(b, 2835); // 72 dpi
    put32(b, 2835);
    put32(b, 0);
    put32(b, 0);
    // The masks for red, green, blue and alpha, in that order, describe a QRgb read as a
    // little-endian word.
    put32(b, 0x00ff0000);
    put32(b, 0x0000ff00);
    put32(b, 0x000000ff);
    put32(b, 0xff000000);
    put32(b, 0x73524742);        // 'sRGB'
    for (int i = 0; i < 12; ++i) // end points and gamma, unused with sRGB
        put32(b, 0);
    putBgraRows(b, img);
    return b;
}

QByteArray ico(const QList<QImage>& imgs) {
    return iconFile(imgs, 1, QPoint());
}

QByteArray cur(const QList<QImage>& imgs, QPoint hotSpot) {
    return iconFile(imgs, 2, hotSpot);
}

QByteArray gif(const QImage& src, QColor background) {
    QImage flat(src.size(), QImage::Format_RGB32);
    flat.fill(background);
    {
        // The inner block ends the painter before the pixels of flat are read.
        QPainter p(&flat);
        p.drawImage(0, 0, src);
    }
    // The 256 most frequent colours exactly (the flat areas, the background first among them);
    // any other colour, an anti-aliased edge as a rule, takes its nearest palette entry.
    std::unordered_map<QRgb, int> counts;
    for (int y = 0; y < flat.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(flat.constScanLine(y));
        for (int x = 0; x < flat.width(); ++x)
            ++counts[row[x] & 0xffffff];
    }
    std::vector<std::pair<int, QRgb>> byCount;
    for (const auto& [c, k] : counts)
        byCount.push_back({-k, c}); // most frequent first, ties by colour: the same file every build
    std::sort(byCount.begin(), byCount.end());
    if (byCount.size() > 256)
        byCount.resize(256);
    std::vector<QRgb> colours;
    std::unordered_map<QRgb, int> index;
    for (const auto& [k, c] : byCount) {
        index.emplace(c, int(colours.size()));
        colours.push_back(c);
    }
    // Compares squared RGB distances, at most 195075, so int is enough. The strict comparison
    // gives ties to the lower index, which is the more frequent colour.
    auto nearest = [&](QRgb c) {
        int best = 0, bestDist = INT32_MAX;
        for (int i = 0; i < int(colours.size()); ++i) {
            const int dr = qRed(c) - qRed(colours[size_t(i)]), dg = qGreen(c) - qGreen(colours[size_t(i)]),
                      db = qBlue(c) - qBlue(colours[size_t(i)]);
            const int d = dr * dr + dg * dg + db * db;
            if (d < bestDist) {
                best = i;
                bestDist = d;
            }
        }
        return best;
    };
    // A colour table must have a power of two entries: 5 colours need 3 bits and a table of 8. The
    // palette limit of 256 keeps sizeBits at 8 or less.
    const int n = int(colours.size());
    int sizeBits = 1;
    while ((1 << sizeBits) < n)
        ++sizeBits;
    std::vector<uchar> px;
    px.reserve(size_t(flat.width()) * size_t(flat.height()));
    for (int y = 0; y < flat.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(flat.constScanLine(y));
        for (int x = 0; x < flat.width(); ++x) {
            const QRgb c = row[x] & 0xffffff;
            auto it = index.find(c);
            // Storing the match means each colour outside the palette is searched for once. The
            // index can therefore outgrow colours, but its values remain palette positions below
            // 256 and fit a uchar.
            if (it == index.end())
                it = index.emplace(c, nearest(c)).first;
            px.push_back(uchar(it->second));
        }
    }
    QByteArray b("GIF89a");
    put16(b, flat.width());
    put16(b, flat.height());
    // The top bit announces a global colour table, and the low three bits hold its size as
    // sizeBits - 1: 2 stands for 8 entries.
    b.append(char(0x80 | (7 << 4) | (sizeBits - 1)));
    b.append('\0');
    b.append('\0');
    // Entries beyond the used colours stay black; no pixel refers to them.
    QByteArray table(3 * (1 << sizeBits), '\0');
    for (int i = 0; i < n; ++i) {
        table[3 * i] = char(qRed(colours[size_t(i)]));
        table[3 * i + 1] = char(qGreen(colours[size_t(i)]));
        table[3 * i + 2] = char(qBlue(colours[size_t(i)]));
    }
    b.append(table);
    b.append(',');
    put16(b, 0);
    put16(b, 0);
    put16(b, flat.width());
    put16(b, flat.height());
    b.append('\0');
    // GIF requires a minimum code size of 2 even for a two-colour picture, so this can exceed
    // sizeBits.
    const int minCodeSize = std::max(2, sizeBits);
    b.append(char(minCodeSize));
    LzwWriter(b, minCodeSize).encode(px);
    b.append(';');
    return b;
}

} // namespace picturec
