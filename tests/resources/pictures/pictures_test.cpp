// The pictures the program loads from its folder: every one the windows ask for is there after the
// build, loads through the forms layer, has its size, and its greyed and highlighted variants differ.
#include "platform/forms/picture.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

struct Set {
    QString folder;
    QString ext;
    QSize size;
    QStringList names;
    bool hot; // a highlighted variant of its own
};

const QList<Set>& sets() {
    static const QList<Set> s{
        {"Img\\_60x59",
         ".bmp",
         QSize(60, 59),
         {"open", "switch", "vidSplit", "vidMix", "vidStrobo", "draw", "measure", "rmLast", "rmAll"},
         false},
        {"Img\\_32x32",
         ".ico",
         QSize(32, 32),
         {"colorLine", "widthLine", "text", "freehand", "line", "rect", "circle", "cross", "distance",
          "angle3Pt", "angleHoriz", "angleVert", "angle2Line", "clock"},
         true},
        {"Img\\_24x24", ".bmp", QSize(24, 24), {"play", "gotoStart", "stepLft", "stepRgt", "gotoEnd"}, false},
    };
    return s;
}

QImage load(const QString& relative) {
    return forms::LoadPicture(forms::programPath(relative)).toImage().convertToFormat(QImage::Format_ARGB32);
}

QString hotName(const QString& name) {
    return name == QLatin1String("freehand") ? QStringLiteral("freeHand") : name;
}

TEST(Pictures, EveryButtonPictureLoadsAtItsSizeWithDistinctVariants) {
    for (const Set& s : sets())
        for (const QString& n : s.names) {
            SCOPED_TRACE((s.folder + QLatin1Char('\\') + n).toStdString());
            const QImage normal = load(s.folder + QLatin1Char('\\') + n + s.ext);
            const QImage dis = load(s.folder + QLatin1Char('\\') + n + QLatin1String("_dis") + s.ext);
            EXPECT_EQ(normal.size(), s.size);
            EXPECT_EQ(dis.size(), s.size);
            EXPECT_NE(normal, dis);
            EXPECT_TRUE(normal.hasAlphaChannel()) << "drawn on any button face";
            if (s.hot) {
                const QImage hot =
                    load(s.folder + QLatin1Char('\\') + hotName(n) + QLatin1String("_hot") + s.ext);
                EXPECT_EQ(hot.size(), s.size);
                EXPECT_NE(hot, normal);
                EXPECT_NE(hot, dis);
            }
        }
}

TEST(Pictures, PauseHasOnlyItsEnabledPicture) {
    EXPECT_EQ(load("Img\\_24x24\\pause.bmp").size(), QSize(24, 24));
    EXPECT_NE(load("Img\\_24x24\\pause.bmp"), load("Img\\_24x24\\play.bmp"));
}

TEST(Pictures, WindowIconHoldsTheUsualSizesLargestFirst) {
    EXPECT_EQ(load("Img\\_32x32\\velmora_256.ico").size(), QSize(256, 256));
    QImageReader r(forms::programPath("Img\\_32x32\\velmora_256.ico"));
    QList<QSize> sizes;
    for (int i = 0; i < r.imageCount(); ++i) {
        ASSERT_TRUE(r.jumpToImage(i));
        sizes.append(r.read().size());
    }
    EXPECT_EQ(sizes, (QList<QSize>{{256, 256}, {48, 48}, {32, 32}, {16, 16}}));
}

TEST(Pictures, HandCursorPointsWithTheTipOfItsFinger) {
    const QImage img = load("Img\\Cur\\hand.cur");
    ASSERT_EQ(img.size(), QSize(32, 32));
    QFile f(forms::programPath("Img\\Cur\\hand.cur"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray head = f.read(14);
    ASSERT_EQ(head.size(), 14);
    EXPECT_EQ(qFromLittleEndian<quint16>(head.constData() + 2), 2) << "a cursor, not an icon";
    const int x = qFromLittleEndian<quint16>(head.constData() + 10);
    const int y = qFromLittleEndian<quint16>(head.constData() + 12);
    // The hot spot is on the outline at the top of the hand: nothing of the hand above it.
    EXPECT_GT(qAlpha(img.pixel(x, y)), 128);
    for (int row = 0; row < y; ++row)
        EXPECT_LT(qAlpha(img.pixel(x, row)), 128) << row;
}

TEST(Pictures, LogoFitsBesideTheMainBarOnItsOwnBackground) {
    const QImage logo = load("Img\\vexaLogo_Velmora.gif");
    // The main bar ends at 695 of the narrowest window (910) and is 66 high; the logo keeps 5
    // pixels from the right edge and a gap from the bar.
    EXPECT_LE(logo.width(), 910 - 5 - 695 - 10);
    EXPECT_LE(logo.height(), 66);
    EXPECT_GT(logo.width(), 2 * logo.height());
    EXPECT_EQ(logo.pixel(logo.width() - 1, 0), qRgb(225, 225, 225));
}

TEST(Pictures, NamesKeepTheCaseTheWindowsAskFor) {
    for (const char* n :
         {"Img/_32x32/freehand.ico", "Img/_32x32/freehand_dis.ico", "Img/_32x32/freeHand_hot.ico"})
        EXPECT_TRUE(QFile::exists(forms::programPath(QLatin1String(n)))) << n;
    for (const char* n : {"Img/_32x32/freeHand.ico", "Img/_32x32/freehand_hot.ico"})
        EXPECT_FALSE(QFile::exists(forms::programPath(QLatin1String(n)))) << n;
}

} // namespace
