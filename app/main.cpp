#include "app/mainwnd/frmmain.h"
#include "app/mainwnd/termclose.h"
#include "app/services/frmlng.h"
#include "app/services/m_rc.h"
#include "app/services/mmain.h"
#include "app/services/qtmsgbox.h"
#include "app/viewctrl/frmprpvidmix.h"
#include "app/viewctrl/frmprpvidstrobo.h"
#include "components/measure/interfaces.h"
#include "components/vxavi/vxavictrl.h"
#include "components/vxavi_ui/codecdialog.h"
#include "components/vxdia/vxdiactrl.h"
#include "components/vxtimeline/vxtimelinectrl.h"
#include "components/vxvidmix/vxvidmix.h"
#include "platform/com/factory.h"
#include "platform/forms/componentcontrol.h"

#include <QApplication>
#include <QTimer>

namespace {

// The main window owns the other windows, so they go with it.
QWidget* mainWindow() {
    return qobject_cast<QWidget*>(MMain::frms[0].data());
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    win::setMessageBoxPresenter(std::make_unique<svc::QtMessageBoxPresenter>());
    // Stand-ins for the outside components are created like any other component.
    measure::registerMeasureClasses();
    vxavi::registerVxAVICtrl();
    vxvidmix::registerVxVidMix();
    vxavi_ui::installCodecDialog([] {
        return vxavi_ui::CodecDialogTexts{M_Rc::getRcStr(3327), M_Rc::getRcStr(3328), M_Rc::getRcStr(3329)};
    });
    vxtimeline::registerVxTimeLineCtrl();
    vxdia::registerVxDiaCtrl();
    // Controls served by component libraries (the video view) are placed through this host.
    forms::installComponentControls();
    MMain::frmsFactory[0] = [] { return new frmMain; };
    MMain::frmsFactory[2] = [] { return new frmLng(mainWindow()); };
    MMain::frmsFactory[4] = [] { return new frmPrpVidMix(mainWindow()); };
    MMain::frmsFactory[5] = [] { return new frmPrpVidStrobo(mainWindow()); };
    if (!MMain::Main())
        return 1;
    mainwnd::closeOnTerminationSignals(qobject_cast<frmMain*>(MMain::frms[0].data()));
    // Component servers nobody uses any more are unloaded while the program waits for input.
    QTimer idle;
    QObject::connect(&idle, &QTimer::timeout, [] { com::freeUnusedLibraries(); });
    idle.start(30000);
    const int rc = QApplication::exec();
    idle.stop();
    delete MMain::frms[0].data();
    MMain::vxData = {};
    return rc;
}
