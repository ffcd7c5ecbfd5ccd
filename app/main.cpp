#include "app/mainwnd/frmmain.h"
#include "app/mainwnd/termclose.h"
#include "app/services/mmain.h"
#include "app/services/qtmsgbox.h"
#include "components/measure/interfaces.h"
#include "components/vxavi/vxavictrl.h"
#include "components/vxavi_ui/codecdialog.h"
#include "components/vxdia/vxdiactrl.h"
#include "components/vxtimeline/vxtimelinectrl.h"
#include "platform/com/factory.h"
#include "platform/forms/componentcontrol.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    win::setMessageBoxPresenter(std::make_unique<svc::QtMessageBoxPresenter>());
    // Stand-ins for the outside components are created like any other component.
    measure::registerMeasureClasses();
    vxavi::registerVxAVICtrl();
    vxavi_ui::installCodecDialog();
    vxtimeline::registerVxTimeLineCtrl();
    vxdia::registerVxDiaCtrl();
    // Controls served by component libraries (the video view) are placed through this host.
    forms::installComponentControls();
    MMain::frmsFactory[0] = [] { return new frmMain; };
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
