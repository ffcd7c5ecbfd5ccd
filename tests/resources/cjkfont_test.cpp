// The Chinese texts need a font with Han glyphs on the machine; without one Qt draws empty boxes.
#include "resources/stringtable.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>
#include <set>

namespace {

constexpr int32_t kChinese = 12000;

QImage render(const QString& text, const QFont& font) {
    QImage img(40 * (static_cast<int>(text.size()) + 1), 48, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(img.rect(), Qt::AlignLeft | Qt::AlignVCenter, text);
    return img;
}

bool blank(const QImage& img) {
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != qRgb(255, 255, 255))
                return false;
    return true;
}

QFont captionFont() {
    QFont f; // the application font, as the windows use it
    f.setPixelSize(24);
    return f;
}

TEST(CjkFont, EveryChineseTextHasGlyphsInTheFontsQtResolves) {
    ASSERT_FALSE(QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty())
        << "no font for Simplified Chinese installed";
    const QFontMetrics fm(captionFont()); // with Qt's fallback fonts for what the family lacks
    std::set<char32_t> missing;
    int han = 0;
    for (const auto& [id, text] : rc::StringTable::builtIn().texts()) {
        if (id < kChinese + 1000 || id > kChinese + 3999)
            continue;
        for (char32_t c : text.toUcs4()) {
            if (c < 0x80)
                continue;
            ++han;
            if (!fm.inFontUcs4(c))
                missing.insert(c);
        }
    }
    EXPECT_GT(han, 100);
    EXPECT_TRUE(missing.empty()) << missing.size() << " characters without a glyph";
}

TEST(CjkFont, ChineseCaptionRendersGlyphsNotBoxes) {
    const QString caption = *rc::StringTable::builtIn().get(kChinese + 1911); // "Open video"
    ASSERT_EQ(caption, QString::fromUtf8("打开视频"));
    const QFont font = captionFont();
    const QFontMetrics fm(font);
    for (char32_t c : caption.toUcs4())
        EXPECT_TRUE(fm.inFontUcs4(c)) << std::hex << static_cast<uint32_t>(c);

    // An unassigned code point has a glyph in no font: what Qt draws for it is the empty box.
    const char32_t unmapped = 0x0378;
    ASSERT_FALSE(fm.inFontUcs4(unmapped));
    const QImage box = render(QString::fromUcs4(&unmapped, 1), font);

    const QImage whole = render(caption, font);
    EXPECT_FALSE(blank(whole));
    EXPECT_NE(whole, render(QString(caption.size(), QChar(0x0378)), font));

    // Boxes all look alike; glyphs of different characters do not.
    std::vector<QImage> glyphs;
    for (QChar c : caption) {
        glyphs.push_back(render(QString(c), font));
        EXPECT_FALSE(blank(glyphs.back())) << std::hex << static_cast<int>(c.unicode());
        EXPECT_NE(glyphs.back(), box) << std::hex << static_cast<int>(c.unicode());
    }
    for (size_t i = 0; i < glyphs.size(); ++i)
        for (size_t j = i + 1; j < glyphs.size(); ++j)
            EXPECT_NE(glyphs[i], glyphs[j]) << i << " " << j;
}

} // namespace
