/*
 * Gives tests a CVw that runs without the real view control, or with it when a test asks for that.
 * registerControls puts ReaderViewCtl behind the view control's ProgID, so a view that loads its
 * controls on a form receives it; it reads real videos through the replay control but only
 * remembers frame, zoom and offsets. ViewRig builds form, controller fake and view in the order
 * they need and takes them down again. RealViewControl swaps the factory for the component library
 * during one test and then restores it, since factories are shared by the whole process.
 */
#pragma once
// A view control for the view's tests: a plain widget over the replay control, with the view
// control's zoom and offset limits; and a rig that puts one view on a form.
#include "app/services/m_rc.h"
#include "app/view/cvw.h"
#include "components/measure/interfaces.h"
#include "components/vxavi/vxavictrl.h"
#include "components/vxdia/vxdiactrl.h"
#include "components/vxtimeline/vxtimelinectrl.h"
#include "platform/com/server.h"
#include "platform/forms/componentcontrol.h"
#include "platform/forms/form.h"
#include "tests/app/timeline/fakes.h"
#include "tests/support/hermetic.h"
#include "tests/support/videofixture.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QWidget>
#include <gtest/gtest.h>
#include <set>

namespace vwtest {

class ReaderViewCtl final : public forms::Control, public ViewControl {
public:
    explicit ReaderViewCtl(const forms::ControlInit& init)
        : forms::Control(init, QStringLiteral("VXVView")), m_avi(com::make<vxavi::VxAVICtrl>()) {
        setWidget(new QWidget(init.parent));
    }

    // Word (with the open flag) that AVIOpen refuses.
    std::set<int32_t> refuse;
    // Counts attempts, refused ones included, so a test can tell whether a reopen took place.
    int opens = 0;

    int32_t AVIOpen(const QString& file, int32_t mode) override {
        ++opens;
        // The old video is closed and the frame forgotten before the refusal is looked up, so a
        // refused open leaves nothing loaded. After a successful open the frame is still -1 until
        // setAVIFrame is called.
        m_avi->aviReadClose();
        m_frame = -1;
        if (refuse.count(mode))
            return -99;
        return m_avi->aviReadOpen(file, mode);
    }
    void AVIClose() override {
        m_avi->aviReadClose();
        m_frame = -1;
    }
    QString AVIFilename() override { return m_avi->fileName(); }
    int32_t AVINumberOfFrames() override { return m_avi->isOpen() ? m_avi->numberOfFrames() : 0; }
    float AVIFrameRate() override { return m_avi->frameRate(); }
    int32_t AVIWidth() override { return m_avi->frameWidth(); }
    int32_t AVIHeight() override { return m_avi->frameHeight(); }
    int32_t AVIFrame() override { return m_frame; }
    void setAVIFrame(int32_t f) override {
        // An index outside the video is ignored, not clamped: with 25 frames, 24 is taken and 25
        // keeps the old frame. With no video open the count is 0 and every index is turned down.
        if (f >= 0 && f < AVINumberOfFrames())
            m_frame = f;
    }
    bool AVIFrameReady(int32_t) override { return true; }
    int32_t HorizontalOffset() override { return m_offX; }
    void setHorizontalOffset(int32_t v) override {
        // Both limits belong to the range, and a value beyond them leaves the old offset in place.
        if (v >= -1000 && v <= 4000)
            m_offX = v;
    }
    int32_t VerticalOffset() override { return m_offY; }
    void setVerticalOffset(int32_t v) override {
        if (v >= -1000 && v <= 4000)
            m_offY = v;
    }
    int32_t Zoom() override { return m_zoom; }
    void setZoom(int32_t z) override {
        // Values outside 1 to 1999 are dropped, so a zoom step beyond either end changes nothing.
        if (z >= 1 && z <= 1999)
            m_zoom = z;
    }
    void QuickRefresh() override {}
    void setBackColor(int32_t) override {}
    void setCollections(com::IUnknown* items, com::IUnknown*, com::IDispatch*) override { hasItems = items; }
    com::Ptr<com::IPictureDisp> Picture(int32_t frame, int32_t zoom, bool, bool) override {
        const QImage img = m_avi->reader().frame(frame);
        // The size is multiplied before it is divided, so 64x48 at zoom 50 gives 32x24.
        return com::createPicture(img.scaled(img.size() * zoom / 100));
    }
    com::Ptr<com::IDispatch> AVI() override { return m_avi.query<com::IDispatch>(); }
    // The shown frame at the control's zoom (offsets left out).
    bool Copy() override {
        // Without a shown frame the clipboard is left as it was and the caller gets false.
        if (m_frame < 0)
            return false;
        const QImage img = m_avi->reader().frame(m_frame);
        QGuiApplication::clipboard()->setImage(img.scaled(img.size() * m_zoom / 100));
        return true;
    }
    void setLCID(int32_t v) override { lcid = v; }

    bool hasItems = false;
    int32_t lcid = 0;

private:
    com::Ptr<vxavi::VxAVICtrl> m_avi;
    int32_t m_frame = -1;
    int32_t m_offX = 0, m_offY = 0, m_zoom = 100;
};

inline void registerControls() {
    // The static's initialiser runs once per process, however many rigs are built. A later call
    // therefore does not put the factory back if someone has replaced it.
    static const bool once = [] {
        measure::registerMeasureClasses();
        vxtimeline::registerVxTimeLineCtrl();
        vxdia::registerVxDiaCtrl();
        forms::registerControlFactory(QString::fromLatin1(kVXVViewProgId),
                                      [](const forms::ControlInit& init) { return new ReaderViewCtl(init); });
        return true;
    }();
    (void)once;
}

// A numbered video in the hermetic folder, made once per name.
inline QString video(const QString& name, int frames = 25, QString rate = QStringLiteral("25"),
                     QSize size = {64, 48}) {
    const QString path = testsupport::hermeticRoot() + QLatin1Char('/') + name;
    // Only the name decides whether a file is made. A second call with the same name but other
    // frames, rate or size returns the first file, so names must differ where the content does.
    if (!QFileInfo::exists(path)) {
        testsupport::VideoSpec spec;
        spec.frames = frames;
        spec.rate = rate;
        spec.size = size;
        const QString err = testsupport::makeVideo(path, spec);
        if (!err.isEmpty())
            qFatal("makeVideo: %s", qPrintable(err));
    }
    return path;
}

// Registers the classes before the members that need them are made.
struct Registered {
    Registered() { registerControls(); }
};

// One view on a form, laid out in a panel of the given size, captions in English.
struct ViewRig : Registered {
    explicit ViewRig(QSize panel = {320, 280}) {
        M_Rc::rcOffset = 4000;
        form.resize(800, 600);
        vw.ctrls_load(&ctrl, 0, &form, nullptr);
        vw.setXYWH(0, 0, panel.width(), panel.height());
        vw.ctrls_visible(true);
    }
    // Runs while form and ctrl are still alive; the members are destroyed afterwards, vw first.
    ~ViewRig() {
        vw.preTerminate();
        M_Rc::rcOffset = 0;
    }
    // The cast is unchecked and holds only while ReaderViewCtl's factory is the one in use, not
    // under RealViewControl.
    ReaderViewCtl& vv() const { return *static_cast<ReaderViewCtl*>(vw.vxVVw()); }
    bool open(const QString& file, int32_t mode = 0) {
        const bool ok = vw.vidLoadFile(file, mode);
        vw.ctrls_resize();
        return ok;
    }

    forms::Form form;
    tltest::FakeVwCtrl ctrl;
    CVw vw;
};

// Tests on the real view control, served by its component library; the stand-in steps aside for it
// and comes back after.
struct RealViewControl : ::testing::Test {
    void SetUp() override {
        registerControls();
        vxavi::registerVxAVICtrl();
        // The library is tried before any factory is changed. A skip returns from here with
        // registered still false, and TearDown then leaves the factories alone.
        const com::HRESULT hr = com::registerServer(QCoreApplication::applicationDirPath() + "/VXVView.so");
        if (com::FAILED(hr))
            GTEST_SKIP() << "the view control's library does not load: " << hr;
        registered = true;
        previous = forms::installComponentControls();
        forms::registerControlFactory(QString::fromLatin1(kVXVViewProgId), {});
    }
    void TearDown() override {
        if (!registered)
            return;
        // registerControls has already run its one time and would do nothing here, so the factory
        // is registered directly.
        forms::registerControlFactory(QString::fromLatin1(kVXVViewProgId),
                                      [](const forms::ControlInit& init) { return new ReaderViewCtl(init); });
        forms::setComponentControlFactory(previous);
    }
    forms::ControlFactory previous;
    bool registered = false;
};

} // namespace vwtest
