// The background image agent with the real mixer: the stroboscope's background as the program gets it.
#include "agent/vxagent.h"
#include "components/vxvidmix/vxvidmix.h"
#include "platform/com/factory.h"
#include "platform/com/server.h"
#include "platform/win/registry.h"

#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace com;

// A replay object whose frames show a still scene with a ball that moves across it.
class BallReplay final : public Dispatchable<BallReplay, IDispatch> {
public:
    static QImage scene() {
        QImage img(48, 32, QImage::Format_RGB32);
        // With 48 columns and 32 rows the largest values are 47 * 5 = 235 and 60 + 31 * 4 = 184,
        // so no channel wraps past 255 and each position has its own colour.
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                img.setPixel(x, y, qRgb(x * 5, 60 + y * 4, 120));
        return img;
    }
    static QImage frameImage(int32_t n) {
        QImage img = scene();
        // The temporary painter ends with this statement, so painting is over before the image is
        // returned. The ball is 6 wide and moves 4 a frame: frames 0 and 1 share columns 4 and 5,
        // while frames two or more apart share none.
        QPainter(&img).fillRect(n * 4, 10, 6, 6, Qt::yellow);
        return img;
    }
    static const DispatchTable<BallReplay>& dispatchTable() {
        using T = DispatchTable<BallReplay>;
        static const T t{
            T::property("NumberOfFrames", 1, [](BallReplay&) { return int32_t(10); }),
            T::property("PicturePart", 2,
                        [](BallReplay&, int32_t frame, int32_t, int32_t, int32_t, int32_t, int32_t)
                            -> Variant { return Variant(createPicture(BallReplay::frameImage(frame))); }),
        };
        return t;
    }
};

TEST(VxVidMixWithAgent, TheBackgroundOfAVideoHasNoMovingBall) {
    QTemporaryDir dir;
    // Set before both registrations, so that they go into the temporary folder's store.
    win::reg::setStorePath(dir.filePath(QStringLiteral("registry.tsv")));
    ASSERT_EQ(registerServer(QString::fromUtf8(VXAGENT_PATH)), S_OK);
    ASSERT_EQ(vxvidmix::registerVxVidMix(), S_OK);
    {
        HRESULT hr = E_FAIL;
        Ptr<vxagent::IVxVidMixAgent> agent =
            createInstance<vxagent::IVxVidMixAgent>(vxagent::CLSID_VxVidMixAgent, &hr);
        ASSERT_EQ(hr, S_OK);
        Ptr<vxvidmix::IVxVidMix> mixer = createInstance<vxvidmix::IVxVidMix>(vxvidmix::CLSID_VxVidMix, &hr);
        ASSERT_EQ(hr, S_OK);
        Ptr<BallReplay> replay = make<BallReplay>();
        Ptr<IUnknown> background;
        ASSERT_EQ(agent->buildBackgroundImage(replay->unknown(), mixer.get(), background.put()), S_OK);
        EXPECT_EQ(pictureImage(background.get()), BallReplay::scene());
    }
    // The block above has released the agent, the mixer, the replay and the background by now; a
    // server library can be unloaded only when none of its objects is alive.
    freeUnusedLibraries();
    win::reg::setStorePath(QString());
}

} // namespace
