/*
 * Turns the signals of the two settings dialogs into calls on the host's handlers and returns the
 * connections, so that the caller can cut them. The host is captured by reference and must outlive
 * them; the dialog is also the context object, so they end with it.
 */
#include "app/viewctrl/vwctrldlgs.h"

std::vector<QMetaObject::Connection> connectEvents(frmPrpVidMix& dlg, CVwCtrlDlgIface& host) {
    return {QObject::connect(&dlg, &frmPrpVidMix::params, &dlg,
                             [&host](int32_t a, double b, double c) { host.m_frmPrpVidMix_params(a, b, c); }),
            QObject::connect(&dlg, &frmPrpVidMix::unload, &dlg, [&host] { host.m_frmPrpVidMix_unload(); })};
}

std::vector<QMetaObject::Connection> connectEvents(frmPrpVidStrobo& dlg, CVwCtrlDlgIface& host) {
    return {
        QObject::connect(&dlg, &frmPrpVidStrobo::params, &dlg,
                         [&host](int32_t n, int32_t t) { host.m_frmPrpVidStrobo_params(n, t); }),
        QObject::connect(&dlg, &frmPrpVidStrobo::unload, &dlg, [&host] { host.m_frmPrpVidStrobo_unload(); })};
}
