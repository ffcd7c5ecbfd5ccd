// Not a check: with VELMORA_SHOT_DIR set, saves the main window with a mix, a split screen and a
// stroboscope of the real view control, and their settings windows, for a person to look at.
#include "app/mainwnd/frmmain.h"

#include "components/vxvidmix/vxvidmix.h"
#include "platform/com/server.h"
#include "platform/forms/componentcontrol.h"
#include "platform/win/registry.h"
#include "tests/app/view/viewfakes.h"
#include "tests/support/msgrecorder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// Handles events for at least the given time, in slices of up to 10 ms. The loop tests at its end,
// so even settle(0) makes one pass.
void settle(int ms) {
    QElapsedTimer t;
    t.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (t.elapsed() < ms);
}

// A runner crossing a still field.
QString runner() {
    // Frame n puts the figure at x = 20 + 7n, from 20 in frame 0 to 293 in frame 39; with its half
    // width of 12 it stays inside the 320 pixels. It bobs between y 150 and 123. An existing file
    // is used again, so a changed drawing shows only once the old file is gone. An empty path
    // means that the video could not be made.
    const QString path = testsupport::hermeticRoot() + QStringLiteral("/runner.mp4");
    testsupport::VideoSpec spec;
    spec.frames = 40;
    spec.size = {320, 240};
    spec.frame = [](int n) {
        QImage img(320, 240, QImage::Format_RGB32);
        QPainter p(&img);
        p.fillRect(img.rect(), QColor(70, 120, 60));
        p.fillRect(QRect(0, 0, 320, 90), QColor(150, 190, 230));
        p.setBrush(QColor(230, 60, 40));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPoint(20 + n * 7, 150 - (n % 10) * 3), 12, 24);
        return img;
    };
    if (!QFileInfo::exists(path) && !testsupport::makeVideo(path, spec).isEmpty())
        return {};
    return path;
}

TEST(VidOpShots, MixSplitStroboscope) {
    const QString dir = qEnvironmentVariable("VELMORA_SHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "VELMORA_SHOT_DIR not set";
    vwtest::Registered reg;
    vxavi::registerVxAVICtrl();
    vxvidmix::registerVxVidMix();
    M_Rc::rcOffset = 4000;
    win::reg::setStorePath(testsupport::hermeticRoot() + QStringLiteral("/registry.tsv"));
    ASSERT_FALSE(com::FAILED(com::registerServer(QString::fromUtf8(VXAGENT_PATH))));
    ASSERT_FALSE(com::FAILED(com::registerServer(QCoreApplication::applicationDirPath() + "/VXVView.so")));
    const forms::ControlFactory previous = forms::installComponentControls();
    // The empty factory takes away the stand-alone reader used by the view tests, so that the
    // installed component factory supplies the real view control.
    forms::registerControlFactory(QString::fromLatin1(kVXVViewProgId), {});
    const QString numbered = vwtest::video(QStringLiteral("shot.mp4"), 50, QStringLiteral("25"), {320, 240});
    const QString run = runner();
    ASSERT_FALSE(run.isEmpty());
    const struct {
        int32_t op;
        const char* name;
        QStringList files;
    } shots[] = {{VIDOP_MIX, "mix", {numbered, run}},
                 {VIDOP_SPLIT, "split", {numbered, run, numbered}},
                 {VIDOP_STROBO, "strobo", {run}}};
    for (const auto& s : shots) {
        frmMain f;
        f.show();
        f.resize(1000, 760);
        settle(50);
        for (const QString& file : s.files)
            f.m_VwCtrl->vws_vidLoadFile(file, 0);
        // The time is set before the operation starts, so the derived view begins from a frame in
        // which the runner is already under way.
        f.m_VwCtrl->vidTimeGoto(0.4, true);
        f.m_VwCtrl->setVidOp(s.op);
        // Only the stroboscope is stepped on, to gather further positions of the runner; mix and
        // split stay at 0.4.
        for (double t : {0.8, 1.2})
            if (s.op == VIDOP_STROBO)
                f.m_VwCtrl->vidTimeGoto(t, true);
        settle(300);
        f.grab().save(dir + QStringLiteral("/vidop_%1.png").arg(QLatin1String(s.name)));
        // The pointer is null when the operation has no such settings window, and then no second
        // picture is saved.
        if (QWidget* d = f.m_VwCtrl->m_frmPrpVidMix.get())
            d->grab().save(dir + QStringLiteral("/vidop_%1_dialog.png").arg(QLatin1String(s.name)));
        if (QWidget* d = f.m_VwCtrl->m_frmPrpVidStrobo.get())
            d->grab().save(dir + QStringLiteral("/vidop_%1_dialog.png").arg(QLatin1String(s.name)));
        testsupport::ScopedMsgRecorder rec;
        f.unloadFor(frmMain::vbAppWindows);
    }
    // Puts the reader control and the earlier component factory back, as both registrations
    // outlive this test.
    forms::registerControlFactory(QString::fromLatin1(kVXVViewProgId), [](const forms::ControlInit& init) {
        return new vwtest::ReaderViewCtl(init);
    });
    forms::setComponentControlFactory(previous);
    M_Rc::rcOffset = 0;
}

} // namespace
