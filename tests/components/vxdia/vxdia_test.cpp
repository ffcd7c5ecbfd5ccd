#include "components/measure/interfaces.h"
#include "components/vxdia/vxdiactrl.h"

#include "platform/com/factory.h"
#include "platform/forms/form.h"
#include "platform/win/errobject.h"
#include "tests/support/errorof.h"

#include <QImage>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>

namespace {

using namespace vxdia;

using testsupport::errorOf;

class DiagramTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerVxDiaCtrl();
        form = std::make_unique<forms::Form>();
        dia = qobject_cast<VxDiaCtrl*>(
            form->controls().Add(QString::fromLatin1(kVxDiaProgId), QStringLiteral("CVw_vxDia_1")));
        ASSERT_NE(dia, nullptr);
        dia->Move(3, 0, 400, 100);
    }
    std::unique_ptr<forms::Form> form;
    VxDiaCtrl* dia = nullptr;
};

TEST_F(DiagramTest, TakesTheSettingsTheViewGivesIt) {
    dia->set(QStringLiteral("Height"), 100);
    dia->set(QStringLiteral("DisplayValue18"), 0);
    for (int id : {20, 2, 4, 3, 71, 10, 12, 11})
        dia->set(QStringLiteral("DisplayFlag%1").arg(id), true);
    dia->set(QStringLiteral("DisplayFlag72"), false);
    dia->set(QStringLiteral("Visible"), false);
    EXPECT_TRUE(dia->get(QStringLiteral("DisplayFlag71")).toBool());
    EXPECT_FALSE(dia->DisplayFlag(72));
    EXPECT_TRUE(dia->DisplayFlag(11));
    dia->setByDispId(VxDiaCtrl::DispIdCursorTime, 1.5);
    EXPECT_EQ(dia->CursorTime(), 1.5f);
    EXPECT_EQ(dia->getByDispId(20).toBool(), true);
    EXPECT_EQ(errorOf([&] { dia->setByDispId(5, true); }), win::ErrNoSuchMember);
    EXPECT_EQ(errorOf([&] { dia->setDisplayFlag(13, true); }), win::ErrNoSuchMember);
}

TEST_F(DiagramTest, AddsChannelsFromDataObjectsInOrder) {
    ASSERT_TRUE(com::SUCCEEDED(measure::registerMeasureClasses()));
    auto factory = com::createInstance<measure::IDataFactory>(measure::CLSID_DataFactory);
    ASSERT_TRUE(factory);
    for (int ch = 0; ch < 2; ++ch) {
        com::Ptr<measure::IVexaData> data;
        ASSERT_TRUE(com::SUCCEEDED(factory->NewData(-1, 1, &data)));
        std::vector<float> s(ch == 0 ? 48000 : 24000, ch == 0 ? 0.5f : -0.25f);
        ASSERT_TRUE(com::SUCCEEDED(data->SetSamples(s, 48000)));
        dia->AddData(data.get());
    }
    ASSERT_EQ(dia->channelCount(), 2);
    EXPECT_EQ(dia->get(QStringLiteral("ChannelCount")).toInt(), 2);
    EXPECT_EQ(dia->channel(0).envelope.range(0, 48000).max, 0.5f);
    EXPECT_EQ(dia->channel(1).envelope.range(0, 24000).min, -0.25f);
    EXPECT_DOUBLE_EQ(dia->duration(), 1.0); // the longer channel
    EXPECT_DOUBLE_EQ(dia->timeToX(0.5), 200);
    EXPECT_DOUBLE_EQ(dia->xToTime(100), 0.25);
    // The diagram shares the data object's samples; a new signal in the object leaves it alone.
    std::shared_ptr<const measure::Samples> held;
    com::Ptr<measure::IVexaData> first;
    ASSERT_TRUE(com::SUCCEEDED(factory->NewData(-1, 1, &first)));
    ASSERT_TRUE(com::SUCCEEDED(first->SetSamples(std::vector<float>(100, 0.75f), 100)));
    dia->AddData(first.get());
    ASSERT_TRUE(com::SUCCEEDED(first->SharedSamples(&held, nullptr)));
    EXPECT_GE(held.use_count(), 3); // the object, the diagram and this test
    ASSERT_TRUE(com::SUCCEEDED(first->SetSamples(std::vector<float>(100, -1.f), 100)));
    EXPECT_EQ(dia->channel(2).envelope.range(0, 100).min, 0.75f);
    EXPECT_EQ(errorOf([&] { dia->AddData(nullptr); }), win::ErrObjectRequired);
    com::Ptr<measure::IVexaData> empty;
    ASSERT_TRUE(com::SUCCEEDED(factory->NewData(-1, 1, &empty)));
    EXPECT_EQ(errorOf([&] { dia->AddData(empty.get()); }), win::ErrInvalidCall); // no sample rate
    EXPECT_EQ(dia->channelCount(), 3);
}

TEST_F(DiagramTest, DrawsEachChannelInItsLaneWithTheCursorOnTop) {
    // Channel 0: silence, then a full-scale tone in its second half; channel 1: a tone all along.
    std::vector<float> a(8000, 0.f), b(8000);
    for (std::size_t i = 0; i < a.size(); ++i) {
        b[i] = 0.5f * float(std::sin(double(i) * 0.3));
        if (i >= 4000)
            a[i] = float(std::sin(double(i) * 0.3));
    }
    dia->addChannel(a, 8000);
    dia->addChannel(b, 8000);
    dia->setCursorTime(0.25f);
    const QImage img = dia->widget()->grab().toImage();
    const auto lit = [&](int x, int y) { return img.pixelColor(x, y).green() > 150; };
    // Lane 0 spans rows 0..49 with its zero line at 25; lane 1 rows 50..99 with its zero at 75.
    EXPECT_FALSE(lit(50, 5)); // silence: only the zero line
    EXPECT_TRUE(lit(50, 25));
    EXPECT_TRUE(lit(300, 5));  // the loud half reaches the lane's top
    EXPECT_TRUE(lit(300, 64)); // half scale in lane 1
    EXPECT_FALSE(lit(300, 60));
    const QColor cursor = img.pixelColor(100, 40);
    EXPECT_EQ(cursor, QColor(255, 86, 40));
    EXPECT_NE(img.pixelColor(101, 40), QColor(255, 86, 40));
}

// A long channel keeps only its envelope and still spans its length and shows its peaks.
TEST_F(DiagramTest, LongChannelKeepsItsEnvelopeAlone) {
    const std::size_t n = VxDiaCtrl::kKeepSamples + 1000;
    auto s = std::make_shared<measure::Samples>(n, 0.f);
    (*s)[n / 2 + n / 800] = 0.9f; // the middle of column 200 of 400
    dia->addChannel(std::shared_ptr<const measure::Samples>(s), 48000);
    dia->addChannel(std::vector<float>(4800, 0.5f), 48000);
    EXPECT_FALSE(dia->channel(0).envelope.hasSamples());
    EXPECT_TRUE(dia->channel(1).envelope.hasSamples());
    EXPECT_EQ(s.use_count(), 1); // the diagram let go of the samples
    EXPECT_DOUBLE_EQ(dia->duration(), double(n) / 48000);
    const std::vector<MinMax> cols = dia->channel(0).envelope.columns(400);
    EXPECT_EQ(cols[200].max, 0.9f);
    EXPECT_EQ(cols[199].max, 0.f);
    EXPECT_EQ(cols[201].max, 0.f);
}

TEST_F(DiagramTest, SamplesBeyondFullScaleClipAndNonNumbersDrawAsSilence) {
    const float inf = std::numeric_limits<float>::infinity();
    dia->addChannel({std::nanf(""), inf, -inf, 3.f, std::nanf("")}, 5);
    dia->Move(0, 0, 5, 21);
    dia->setCursorTime(10); // out of sight
    const QImage img = dia->widget()->grab().toImage();
    const auto lit = [&](int x, int y) { return img.pixelColor(x, y).green() > 150; };
    EXPECT_TRUE(lit(0, 10)); // silence on the zero line
    EXPECT_FALSE(lit(0, 2));
    EXPECT_TRUE(lit(1, 1));  // full scale up
    EXPECT_TRUE(lit(2, 20)); // full scale down
    EXPECT_TRUE(lit(3, 1));
}

} // namespace
