// The mixer through its interface, as the view controller and the agent call it.
#include "components/vxvidmix/vxvidmix.h"
#include "platform/com/factory.h"

#include <QPainter>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <random>

namespace {

using namespace com;
using namespace vxvidmix;

// Smooth gradients, a few blocks and noise: every algorithm sees edges, flat parts and texture.
QImage pattern(int w, int h, unsigned seed) {
    QImage img(w, h, QImage::Format_RGB32);
    // A fixed seed gives the same picture on each call within one build. The order in which the
    // three noise draws below are evaluated is left open by C++, so compare results with pictures
    // made here, not with stored pixel values.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-20, 20);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Blocks of 8 by 8 pixels, one in three along a row or column brightened by 90. With
            // seed 1, x = 16 and y = 0 give (2 + 0 + 1) % 3 = 0, a bright block; x = 8 gives 2, a
            // plain one. Another seed shifts the blocks.
            const int blockOn = ((x / 8 + y / 8 + int(seed)) % 3 == 0) ? 90 : 0;
            // Noise can push a value outside 0 to 255, and qRgb keeps just the low eight bits:
            // without the clamp -5 would turn into 251.
            img.setPixel(x, y,
                         qRgb(std::clamp(x * 255 / w + noise(rng), 0, 255),
                              std::clamp(y * 255 / h + blockOn + noise(rng), 0, 255),
                              std::clamp(128 + blockOn - x + noise(rng), 0, 255)));
        }
    return img;
}

QImage filled(int w, int h, QRgb c) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

QImage imageOf(IUnknown* p) {
    // QImage's comparison also fails on different formats, so the result is brought to the format
    // the expected pictures are made in.
    return pictureImage(p).convertToFormat(QImage::Format_RGB32);
}

Ptr<IVxVidMix> mixer() {
    // Registers on each call, so that every test can run alone. EXPECT is used because the ASSERT
    // macros return without a value and do not compile in a function that returns one.
    EXPECT_EQ(registerVxVidMix(), S_OK);
    HRESULT hr = E_FAIL;
    Ptr<IVxVidMix> m = createInstance<IVxVidMix>(CLSID_VxVidMix, &hr);
    EXPECT_EQ(hr, S_OK);
    return m;
}

QImage mix(IVxVidMix* m, const QImage& a, const QImage& b) {
    Ptr<IUnknown> result;
    // The two temporary pictures live until the end of the full expression, so the raw pointers
    // taken from them stay valid during the call.
    EXPECT_EQ(m->mixPictures(createPicture(a).get(), createPicture(b).get(), result.put()), S_OK);
    return imageOf(result.get());
}

// Answers the picture's automation interface but has no image.
class NotAPicture final : public Object<IPictureDisp> {
public:
    HRESULT GetIDsOfNames(const QString*, uint32_t, int32_t, DispId*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DispId, uint16_t, std::span<const Variant>, Variant*, ExcepInfo*) override {
        return DISP_E_MEMBERNOTFOUND;
    }
};

int channelSpread(QRgb p) {
    // Measures how colourful a pixel is: a grey gives 0, the red (200, 40, 40) gives 160.
    return std::max({qRed(p), qGreen(p), qBlue(p)}) - std::min({qRed(p), qGreen(p), qBlue(p)});
}

double meanDistance(const QImage& a, const QImage& b) {
    // Adds the differences of the three channels and averages over the pixels, so the range is 0
    // to 765. The loops follow the size of `a`; `b` must be at least as large and `a` must not be
    // empty.
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum +=
                std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (a.width() * a.height());
}

TEST(VxVidMix, IsCreatedByProgIdAndTakesTheProgramsSetUp) {
    ASSERT_EQ(registerVxVidMix(), S_OK);
    HRESULT hr = E_FAIL;
    Ptr<IVxVidMix> m = createByProgId<IVxVidMix>(QString::fromLatin1(kVersionIndependentProgId), &hr);
    ASSERT_EQ(hr, S_OK);
    // These are the values the set-up calls accept. The test of bad inputs passes others to five
    // of them and expects a refusal.
    EXPECT_EQ(m->InitFlagA(1), S_OK);
    EXPECT_EQ(m->InitFlagB(1), S_OK);
    EXPECT_EQ(m->InitFlagC(1), S_OK);
    EXPECT_EQ(m->InitByte(0), S_OK);
    EXPECT_EQ(m->InitQuad1(0, 0, 1, 1), S_OK);
    EXPECT_EQ(m->InitQuad2(0, 0, 1, 1), S_OK);
    EXPECT_EQ(m->InitPair(0, 0), S_OK);
    EXPECT_EQ(m->InitValue(0), S_OK);
    EXPECT_EQ(m->Blend(0.5), S_OK);
    EXPECT_EQ(m->BlendAlg(1), S_OK);
    EXPECT_EQ(m->Color(0.5), S_OK);
}

TEST(VxVidMix, IntensityZeroAndOneGiveOneInputEachAndValuesBetweenLieBetween) {
    Ptr<IVxVidMix> m = mixer();
    // Mirrored, so both have one colour balance and matching leaves them as they are.
    const QImage a = pattern(67, 45, 1);
    const QImage b = pattern(67, 45, 2).mirrored(true, true);
    const QImage c = filled(67, 45, qRgb(40, 90, 200)); // another balance: matching acts between
    for (int alg = 1; alg <= 3; ++alg) {
        SCOPED_TRACE(alg);
        ASSERT_EQ(m->BlendAlg(alg), S_OK);
        for (double color : {0.0, 0.5, 1.0}) {
            ASSERT_EQ(m->Color(color), S_OK);
            ASSERT_EQ(m->Blend(0), S_OK);
            // An intensity of 0 or 1 must give the input bit for bit, whatever the colour choice.
            // `c` is used here because its balance differs: a colour matching that still acted at
            // the ends would show.
            EXPECT_EQ(mix(m.get(), a, c), a);
            ASSERT_EQ(m->Blend(1), S_OK);
            EXPECT_EQ(mix(m.get(), a, c), c);
        }
        ASSERT_EQ(m->Color(0.5), S_OK);
        // The first intensity is 0 and gives `a` itself, at distance 0; so the check below allows
        // equality.
        double lastDistance = 0;
        for (double t : {0.0, 0.1, 0.3, 0.5, 0.7, 0.9, 1.0}) {
            SCOPED_TRACE(t);
            ASSERT_EQ(m->Blend(t), S_OK);
            const QImage out = mix(m.get(), a, b);
            ASSERT_EQ(out.size(), a.size());
            for (int y = 0; y < a.height(); ++y)
                for (int x = 0; x < a.width(); ++x) {
                    const QRgb p = a.pixel(x, y), q = b.pixel(x, y), o = out.pixel(x, y);
                    // QRgb is laid out as 0xAARRGGBB, so the shifts 0, 8 and 16 pick blue, green
                    // and red, and alpha is left out. From 0xFF2850C8 a shift of 8 picks 0x50.
                    for (int shift : {0, 8, 16}) {
                        auto ch = [shift](QRgb v) { return int(v >> shift) & 0xFF; };
                        // Each channel must lie between those of the two inputs, whichever is
                        // larger. ASSERT ends the test at the first bad pixel, instead of
                        // reporting up to 67 * 45 * 3 failures for each intensity.
                        ASSERT_TRUE(ch(o) >= std::min(ch(p), ch(q)) && ch(o) <= std::max(ch(p), ch(q)))
                            << x << "," << y;
                    }
                }
            // Further from the first picture as the intensity grows.
            const double d = meanDistance(out, a);
            EXPECT_GE(d, lastDistance);
            lastDistance = d;
        }
        // The intensity is still 1 from the last round of the loop.
        EXPECT_EQ(mix(m.get(), a, b), b);
    }
}

TEST(VxVidMix, TinyAndOddPicturesKeepTheirEnds) {
    Ptr<IVxVidMix> m = mixer();
    // Single pixels, single rows and columns, and odd sides: here a pixel lacks neighbours on some
    // side, or halving the picture leaves a remainder.
    for (QSize size : {QSize(1, 1), QSize(2, 3), QSize(9, 1), QSize(1, 17), QSize(33, 35)}) {
        const QImage a = pattern(size.width(), size.height(), 3), b = pattern(size.width(), size.height(), 4);
        for (int alg = 1; alg <= 3; ++alg) {
            ASSERT_EQ(m->BlendAlg(alg), S_OK);
            ASSERT_EQ(m->Blend(0), S_OK);
            EXPECT_EQ(mix(m.get(), a, b), a) << alg << " " << size.width() << "x" << size.height();
            ASSERT_EQ(m->Blend(1), S_OK);
            EXPECT_EQ(mix(m.get(), a, b), b) << alg << " " << size.width() << "x" << size.height();
        }
    }
}

TEST(VxVidMix, ColorMatchingMovesTheBalanceTowardsTheChosenPicture) {
    Ptr<IVxVidMix> m = mixer();
    // The two have red and blue swapped and the same green, so the sign of red minus blue tells
    // whose balance won: +120 for the warm one, -120 for the cold one.
    const QImage warm = filled(8, 8, qRgb(160, 100, 40)), cold = filled(8, 8, qRgb(40, 100, 160));
    ASSERT_EQ(m->Blend(0.5), S_OK);
    struct Case {
        double color;
        int redMinusBlue; // sign of red - blue in the blend
    };
    // Color 0 takes the first picture's balance, 1 the second's and 0.5 the middle.
    for (const Case& c : {Case{0.0, 1}, Case{0.5, 0}, Case{1.0, -1}}) {
        ASSERT_EQ(m->Color(c.color), S_OK);
        const QRgb p = mix(m.get(), warm, cold).pixel(4, 4);
        // Multiplying by the expected sign lets one comparison serve both ends: a difference of
        // -80 at Color 1 becomes 80 and passes the bound of 30.
        const int diff = qRed(p) - qBlue(p);
        if (c.redMinusBlue == 0)
            EXPECT_LE(std::abs(diff), 8) << c.color; // the warmer is brighter: it gains a little
        else
            EXPECT_GT(diff * c.redMinusBlue, 30) << c.color;
    }
}

TEST(VxVidMix, TheBrighterPictureGainsAndSaturationIsKept) {
    Ptr<IVxVidMix> m = mixer();
    ASSERT_EQ(m->Blend(0.5), S_OK);
    ASSERT_EQ(m->Color(0.5), S_OK);
    // A red and a grey of about one brightness, in swapped halves so that both pictures share one
    // colour balance.
    QImage a(16, 8, QImage::Format_RGB32), b(16, 8, QImage::Format_RGB32);
    QPainter pa(&a), pb(&b);
    // The two halves cover all 16 columns, which matters because a new QImage has undefined
    // pixels. With the usual luma weights the red is 0.299 * 200 + 0.587 * 40 + 0.114 * 40, about
    // 88, the same as the grey beside it.
    pa.fillRect(0, 0, 8, 8, QColor(200, 40, 40));
    pa.fillRect(8, 0, 8, 8, QColor(88, 88, 88));
    pb.fillRect(0, 0, 8, 8, QColor(88, 88, 88));
    pb.fillRect(8, 0, 8, 8, QColor(200, 40, 40));
    // The painters stay in scope until the test ends, so painting is closed by hand before the
    // images are read.
    pa.end();
    pb.end();
    ASSERT_EQ(m->BlendAlg(1), S_OK);
    // Pixel (2, 2) is red in `a` and grey in `b`.
    const QRgb plain = mix(m.get(), a, b).pixel(2, 2);
    ASSERT_EQ(m->BlendAlg(2), S_OK);
    const QRgb saturated = mix(m.get(), a, b).pixel(2, 2);
    // The spreads of the inputs are 160 and 0. Algorithm 1 lands near their mean, 80, while
    // algorithm 2 has to keep clearly more of the red's colour.
    EXPECT_NEAR(channelSpread(plain), 80, 8);
    EXPECT_GT(channelSpread(saturated), 120);

    // A dark grey under white: the white wins more than half at intensity one half.
    ASSERT_EQ(m->BlendAlg(1), S_OK);
    const QRgb grey =
        mix(m.get(), filled(4, 4, qRgb(50, 50, 50)), filled(4, 4, qRgb(250, 250, 250))).pixel(1, 1);
    // An even mean of 50 and 250 would be exactly 150, so a larger value shows that the brighter
    // picture has more weight.
    EXPECT_GT(qRed(grey), 150);
}

TEST(VxVidMix, ThePyramidKeepsTheSharperDetailOfEach) {
    Ptr<IVxVidMix> m = mixer();
    ASSERT_EQ(m->Blend(0.5), S_OK);
    // Each picture a flat grey with one thin dark line of its own.
    QImage a = filled(64, 64, qRgb(128, 128, 128)), b = a.copy();
    for (int y = 0; y < 64; ++y) {
        a.setPixel(20, y, qRgb(20, 20, 20));
        b.setPixel(44, y, qRgb(20, 20, 20));
    }
    ASSERT_EQ(m->BlendAlg(1), S_OK);
    const QImage gain = mix(m.get(), a, b);
    ASSERT_EQ(m->BlendAlg(3), S_OK);
    const QImage pyramid = mix(m.get(), a, b);
    for (int x : {20, 44}) {
        EXPECT_LT(qRed(pyramid.pixel(x, 32)), qRed(gain.pixel(x, 32)) - 20) << x;
        // An even mean of line and grey would be (20 + 128) / 2 = 74. Staying under 60 means that
        // the line of one picture is kept rather than averaged with the flat grey of the other.
        EXPECT_LT(qRed(pyramid.pixel(x, 32)), 60) << x;
    }
    // Far from both lines the inputs agree on 128; a small rounding error is allowed.
    EXPECT_NEAR(qRed(pyramid.pixel(5, 5)), 128, 2);
}

TEST(VxVidMix, BackgroundMedianRemovesWhatOneFrameAloneShows) {
    Ptr<IVxVidMix> m = mixer();
    const QImage bg = pattern(40, 30, 7);
    QImage frames[3] = {bg.copy(), bg.copy(), bg.copy()};
    // An object that moves: in each frame somewhere else, never twice at one pixel.
    for (int i = 0; i < 3; ++i) {
        QPainter p(&frames[i]);
        // The columns are 2 to 11, 14 to 23 and 26 to 35, so they do not overlap. At each pixel at
        // least two of the three frames hold the background's value, and the median of three
        // values with two equal ones is that value. This is why the check below can ask for an
        // exact match.
        p.fillRect(2 + i * 12, 5 + i * 6, 10, 8, QColor(255, 0, 255));
    }
    Ptr<IUnknown> result;
    ASSERT_EQ(m->makeBackgroundPicture(createPicture(frames[0]).get(), createPicture(frames[1]).get(),
                                       createPicture(frames[2]).get(), result.put()),
              S_OK);
    EXPECT_EQ(imageOf(result.get()), bg);
}

struct StroboFixture {
    static constexpr int kThreshold = 10;
    QImage bg = filled(32, 8, qRgb(100, 100, 100));
    // Column x of the frame shows the object at block `at` (8 pixels wide), plus pixels just at and
    // just above the threshold in row 0.
    QImage frame(int at) const {
        QImage f = bg.copy();
        // `at` runs from 0 to 3 in the 32 columns. The object starts at row 2, which keeps row 0
        // free for the threshold pixels and row 1 as plain background.
        QPainter(&f).fillRect(at * 8, 2, 8, 6, QColor(250, 30, 30));
        // Two channels differ by 10 in opposite directions: a rule that added up the differences
        // would get 20 and paste the pixel, one that takes each channel alone does not.
        f.setPixel(0, 0, qRgb(100 + kThreshold, 100, 100 - kThreshold)); // at the threshold: not pasted
        f.setPixel(1, 0, qRgb(100, 100 + kThreshold + 1, 100));          // beyond: pasted
        return f;
    }
    bool objectAt(const QImage& out, int block) const {
        // Looks at one pixel inside the block and asks for the exact colour, so an object blended
        // with the background does not count as shown.
        return out.pixel(block * 8 + 3, 4) == qRgb(250, 30, 30);
    }
};

TEST(VxVidMix, StroboscopePastesOnlyPixelsBeyondTheThresholdOverTheBackground) {
    Ptr<IVxVidMix> m = mixer();
    StroboFixture fx;
    // Black occurs neither in the background nor in the frames, so a pixel the mixer failed to
    // draw would stand out.
    Ptr<IPictureDisp> output = createPicture(filled(32, 8, qRgb(0, 0, 0)));
    // A borrowed pointer, without a reference of its own; `output` owns the picture. That holds as
    // long as the mixer leaves `out` as it was, which is checked after the start.
    IUnknown* out = output.get();
    ASSERT_EQ(m->stroboStart(createPicture(fx.frame(0)).get(), &out, createPicture(fx.bg).get(), 1000, 1,
                             uint8_t(StroboFixture::kThreshold)),
              S_OK);
    ASSERT_EQ(out, output.get()); // drawn into the caller's picture
    QImage img = imageOf(output.get());
    EXPECT_EQ(img.pixel(0, 0), qRgb(100, 100, 100));
    EXPECT_EQ(img.pixel(1, 0), qRgb(100, 111, 100));
    EXPECT_TRUE(fx.objectAt(img, 0));
    // Column 12 belongs to block 1, where no object has been yet.
    EXPECT_EQ(img.pixel(12, 4), qRgb(100, 100, 100));

    for (int at = 1; at < 4; ++at)
        ASSERT_EQ(m->stroboNext(createPicture(fx.frame(at)).get(), &out), S_OK);
    img = imageOf(output.get());
    for (int at = 0; at < 4; ++at)
        EXPECT_TRUE(fx.objectAt(img, at)) << at;
    EXPECT_EQ(img.pixel(0, 1), qRgb(100, 100, 100));

    // A new start forgets the old accumulation.
    ASSERT_EQ(m->stroboStart(createPicture(fx.frame(2)).get(), &out, createPicture(fx.bg).get(), 1000, 1,
                             uint8_t(StroboFixture::kThreshold)),
              S_OK);
    // The same output picture is used again, so block 0 must have been painted over with the
    // background.
    img = imageOf(output.get());
    EXPECT_FALSE(fx.objectAt(img, 0));
    EXPECT_TRUE(fx.objectAt(img, 2));
}

TEST(VxVidMix, StroboscopeFillIntervalAndOpacity) {
    Ptr<IVxVidMix> m = mixer();
    StroboFixture fx;
    Ptr<IUnknown> out; // no picture yet: the mixer makes one
    // Every second frame stays; the current one always shows.
    ASSERT_EQ(
        m->stroboStart(createPicture(fx.frame(0)).get(), out.put(), createPicture(fx.bg).get(), 1000, 2, 10),
        S_OK);
    ASSERT_TRUE(out);
    // Passes the address of the pointer itself, so that the mixer finds the picture it made
    // before. The cast relies on Ptr holding a single raw pointer and nothing else.
    ASSERT_EQ(m->stroboNext(createPicture(fx.frame(1)).get(), reinterpret_cast<IUnknown**>(&out)), S_OK);
    QImage img = imageOf(out.get());
    EXPECT_TRUE(fx.objectAt(img, 0));
    EXPECT_TRUE(fx.objectAt(img, 1));
    ASSERT_EQ(m->stroboNext(createPicture(fx.frame(2)).get(), reinterpret_cast<IUnknown**>(&out)), S_OK);
    img = imageOf(out.get());
    EXPECT_TRUE(fx.objectAt(img, 0));
    // With an interval of 2, frames 0 and 2 stay. Frame 1 was visible while it was the current one
    // and disappears when frame 2 takes its place.
    EXPECT_FALSE(fx.objectAt(img, 1));
    EXPECT_TRUE(fx.objectAt(img, 2));

    // Half opacity: halfway between the background and the object, rounded.
    ASSERT_EQ(m->stroboStart(createPicture(fx.frame(0)).get(), reinterpret_cast<IUnknown**>(&out),
                             createPicture(fx.bg).get(), 500, 1, 10),
              S_OK);
    // The scale 500 is half of 1000: red is (100 + 250) / 2 = 175, green and blue are (100 + 30) /
    // 2 = 65.
    EXPECT_EQ(imageOf(out.get()).pixel(3, 4), qRgb(175, 65, 65));
}

TEST(VxVidMix, BadInputsGiveErrorsAndLeaveTheResultAlone) {
    Ptr<IVxVidMix> m = mixer();
    const Ptr<IPictureDisp> a = createPicture(pattern(16, 8, 1));
    const Ptr<IPictureDisp> small = createPicture(pattern(8, 8, 1));
    const Ptr<IPictureDisp> empty = createPicture();
    const Ptr<NotAPicture> notAPicture = make<NotAPicture>();
    IPictureDisp* np = notAPicture.get();
    // Stands in the result before each failing call; finding it there afterwards proves that the
    // call left the result alone.
    Ptr<IUnknown> before = createPicture(pattern(4, 4, 3)).query<IUnknown>();

    struct Case {
        IPictureDisp* first;
        IPictureDisp* second;
        HRESULT expected;
    };
    const Case cases[] = {{nullptr, a.get(), E_POINTER},        {a.get(), nullptr, E_POINTER},
                          {a.get(), small.get(), E_INVALIDARG}, {empty.get(), empty.get(), E_INVALIDARG},
                          {a.get(), empty.get(), E_INVALIDARG}, {np, a.get(), E_NOINTERFACE}};
    for (const Case& c : cases) {
        IUnknown* result = before.get();
        EXPECT_EQ(m->mixPictures(c.first, c.second, &result), c.expected);
        // The same pair goes through three methods, each of which must give the same error. In
        // stroboStart the second picture takes the place of the background.
        EXPECT_EQ(m->makeBackgroundPicture(c.first, c.second, a.get(), &result), c.expected);
        EXPECT_EQ(result, before.get());
        EXPECT_EQ(m->stroboStart(c.first, &result, c.second, 1000, 1, 10), c.expected);
        EXPECT_EQ(result, before.get());
    }
    EXPECT_EQ(m->mixPictures(a.get(), a.get(), nullptr), E_POINTER);
    EXPECT_EQ(m->makeBackgroundPicture(a.get(), a.get(), a.get(), nullptr), E_POINTER);
    EXPECT_EQ(m->stroboStart(a.get(), nullptr, a.get(), 1000, 1, 10), E_POINTER);

    IUnknown* result = before.get();
    // The failed starts above count as no start, so there is still no background to paste on.
    EXPECT_EQ(m->stroboNext(a.get(), &result), E_UNEXPECTED); // nothing started
    // Just outside the limits: the scale may be 0 to 1000, and the interval must be at least 1.
    for (auto [scale, fill] : {std::pair{1001, 1}, {-1, 1}, {1000, 0}})
        EXPECT_EQ(m->stroboStart(a.get(), &result, a.get(), scale, fill, 10), E_INVALIDARG);
    // This start fixes the size at 16 by 8, so the 8 by 8 frame that follows is refused for its
    // size.
    ASSERT_EQ(m->stroboStart(a.get(), &result, a.get(), 1000, 1, 10), S_OK);
    EXPECT_EQ(m->stroboNext(small.get(), &result), E_INVALIDARG);
    EXPECT_EQ(m->stroboNext(empty.get(), &result), E_INVALIDARG);
    EXPECT_EQ(m->stroboNext(nullptr, &result), E_POINTER);
    EXPECT_EQ(m->stroboNext(a.get(), nullptr), E_POINTER);

    // Comparisons with NaN are false, so a check written as `v < 0 || v > 1` would let it through;
    // it has to be refused as well.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double v : {-0.01, 1.01, nan}) {
        EXPECT_EQ(m->Blend(v), E_INVALIDARG);
        EXPECT_EQ(m->Color(v), E_INVALIDARG);
    }
    for (int32_t alg : {0, 4, -1})
        EXPECT_EQ(m->BlendAlg(alg), E_INVALIDARG);
    EXPECT_EQ(m->InitFlagA(0), E_INVALIDARG);
    EXPECT_EQ(m->InitByte(1), E_INVALIDARG);
    EXPECT_EQ(m->InitQuad1(0, 0, 2, 2), E_INVALIDARG);
    EXPECT_EQ(m->InitPair(1, 0), E_INVALIDARG);
    EXPECT_EQ(m->InitValue(3), E_INVALIDARG);
    // A refused value leaves the one set before: blend 1 still gives the second picture.
    ASSERT_EQ(m->Blend(1), S_OK);
    EXPECT_EQ(m->Blend(2), E_INVALIDARG);
    const QImage second = pattern(16, 8, 5);
    EXPECT_EQ(mix(m.get(), pattern(16, 8, 1), second), second);
}

} // namespace
