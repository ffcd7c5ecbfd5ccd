#pragma once
// A view controller on a window with the mixer and the background agent registered, and the small
// lossless videos its derived-video tests use.
#include "app/viewctrl/cvwctrl.h"
#include "components/vxvidmix/vxvidmix.h"
#include "platform/com/server.h"
#include "platform/forms/kinds.h"
#include "platform/win/registry.h"
#include "tests/app/view/viewfakes.h"
#include "tests/support/agent.h"

#include <QPainter>

namespace vidoptest {

// A window that counts the state refreshes the controller asks for.
class RefreshForm final : public forms::Form, public FrmMainIface {
public:
    int refreshes = 0;
    void ctrls_enable() override { ++refreshes; }
    float m_sldTbMainVidSpeed_valScale() override { return 1; }
};

struct Registered : vwtest::Registered {
    Registered() {
        vxavi::registerVxAVICtrl();
        vxvidmix::registerVxVidMix();
        if (!testsupport::registerAgentOnce(QString::fromUtf8(VXAGENT_PATH)))
            qFatal("cannot register the agent");
    }
};

// A mixer that sets up and blends nothing; tests override the one step they make succeed or fail.
class StubMixer : public com::Object<vxvidmix::IVxVidMix> {
public:
    com::HRESULT InitByte(uint8_t) override { return com::S_OK; }
    com::HRESULT InitFlagA(int32_t) override { return com::S_OK; }
    com::HRESULT InitFlagB(int32_t) override { return com::S_OK; }
    com::HRESULT InitFlagC(int32_t) override { return com::S_OK; }
    com::HRESULT mixPictures(com::IPictureDisp*, com::IPictureDisp*, com::IUnknown**) override {
        return com::E_FAIL;
    }
    com::HRESULT InitQuad1(int32_t, int32_t, int32_t, int32_t) override { return com::S_OK; }
    com::HRESULT InitQuad2(int32_t, int32_t, int32_t, int32_t) override { return com::S_OK; }
    com::HRESULT InitPair(int32_t, int32_t) override { return com::S_OK; }
    com::HRESULT Color(double) override { return com::S_OK; }
    com::HRESULT Blend(double) override { return com::S_OK; }
    com::HRESULT BlendAlg(int32_t) override { return com::S_OK; }
    com::HRESULT InitValue(int32_t) override { return com::S_OK; }
    com::HRESULT stroboNext(com::IPictureDisp*, com::IUnknown**) override { return com::E_FAIL; }
    com::HRESULT makeBackgroundPicture(com::IPictureDisp*, com::IPictureDisp*, com::IPictureDisp*,
                                       com::IUnknown**) override {
        return com::E_FAIL;
    }
    com::HRESULT stroboStart(com::IPictureDisp*, com::IUnknown**, com::IPictureDisp*, int32_t, int32_t,
                             uint8_t) override {
        return com::E_FAIL;
    }
};

// Frames exactly as made: FFV1 in RGB.
inline QString lossless(const QString& name, testsupport::VideoSpec spec) {
    const QString path = testsupport::hermeticRoot() + QLatin1Char('/') + name;
    if (!QFileInfo::exists(path)) {
        spec.outputArgs = {QStringLiteral("-c:v"), QStringLiteral("ffv1"), QStringLiteral("-pix_fmt"),
                           QStringLiteral("bgr0")};
        const QString err = testsupport::makeVideo(path, spec);
        if (!err.isEmpty())
            qFatal("makeVideo: %s", qPrintable(err));
    }
    return path;
}

inline QString numbered(const QString& name, int frames, QSize size,
                        const QString& rate = QStringLiteral("25")) {
    testsupport::VideoSpec spec;
    spec.frames = frames;
    spec.size = size;
    spec.rate = rate;
    return lossless(name, spec);
}

// A still scene with a flat grey patch, a ball crossing it and, in frames 1 and 2 only, a change of 5
// in the grey patch.
constexpr QRgb kBall = 0xFFFFFF00;
inline const QRect kFaint(60, 44, 8, 8);
inline QRgb faintColour() {
    return qRgb(105, 105, 105);
}
inline QRect ballRect(int n) {
    return QRect(4 + 9 * n, 16, 8, 8);
}
inline QImage ballScene() {
    QImage img(96, 64, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, qRgb(x * 2, 40 + y * 3, 150));
    QPainter(&img).fillRect(kFaint.adjusted(-4, -4, 4, 4), QColor(100, 100, 100));
    return img;
}
inline QString ball(const QString& name) {
    testsupport::VideoSpec spec;
    spec.frames = 10;
    spec.size = {96, 64};
    spec.frame = [](int n) {
        QImage img = ballScene();
        QPainter p(&img);
        p.fillRect(ballRect(n), QColor::fromRgb(kBall));
        if (n == 1 || n == 2)
            p.fillRect(kFaint, QColor::fromRgb(faintColour()));
        return img;
    };
    return lossless(name, spec);
}

// Pixels in the area that are not of the colour.
inline int countNot(const QImage& img, const QRect& area, QRgb colour) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += (img.pixel(x, y) & 0xFFFFFF) != (colour & 0xFFFFFF) ? 1 : 0;
    return n;
}

struct Rig : Registered {
    Rig() {
        M_Rc::rcOffset = 4000;
        form.resize(1200, 800);
        ctrl.ctrls_load(&form, nullptr, nullptr);
        ctrl.setXYWH(0, 0, 1000, 600);
    }
    ~Rig() {
        ctrl.preTerminate();
        M_Rc::rcOffset = 0;
    }
    void add(int n, const QString& file) {
        for (int i = 0; i < n; ++i)
            ctrl.vws_vidLoadFile(file, 0);
    }
    vwtest::ReaderViewCtl& vv(int i) const {
        return *static_cast<vwtest::ReaderViewCtl*>(ctrl.Vws(i)->vxVVw());
    }
    // Frame n of view i as its view control gives it.
    QImage frame(int i, int n) const {
        return com::pictureImage(vv(i).Picture(n, 100, false, false).get())
            .convertToFormat(QImage::Format_RGB32);
    }
    // The output picture and what the output view shows.
    QImage out() const {
        return com::pictureImage(ctrl.Vws(ctrl.m_VwIdxOp)->m_picOp.get())
            .convertToFormat(QImage::Format_RGB32);
    }
    QImage shown() const {
        return ctrl.Vws(ctrl.m_VwIdxOp)->m_imgVid->picture().toImage().convertToFormat(QImage::Format_RGB32);
    }

    RefreshForm form;
    CVwCtrl ctrl;
};

} // namespace vidoptest
