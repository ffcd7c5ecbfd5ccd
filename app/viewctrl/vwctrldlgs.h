#pragma once
// The view controller as its two settings dialogs meet it: the members m_frmPrpVidMix and
// m_frmPrpVidStrobo hold the open dialogs and receive their events. The view controller implements
// the handlers; tests fake them. UI thread only.
#include "app/viewctrl/frmprpvidmix.h"
#include "app/viewctrl/frmprpvidstrobo.h"

#include <QMetaObject>
#include <QPointer>
#include <cstdint>
#include <vector>

class CVwCtrlDlgIface {
public:
    virtual ~CVwCtrlDlgIface() = default;
    virtual void m_frmPrpVidMix_params(int32_t nBlendAlg, double nBlend, double nColor) = 0;
    virtual void m_frmPrpVidMix_unload() = 0;
    virtual void m_frmPrpVidStrobo_params(int32_t nNumFraFill, int32_t nThreshold) = 0;
    virtual void m_frmPrpVidStrobo_unload() = 0;
};

// Routes a dialog's events to the host's handlers of the member that holds it.
std::vector<QMetaObject::Connection> connectEvents(frmPrpVidMix& dlg, CVwCtrlDlgIface& host);
std::vector<QMetaObject::Connection> connectEvents(frmPrpVidStrobo& dlg, CVwCtrlDlgIface& host);

// A member that holds one dialog and receives its events. The view controller lets go of it before
// it closes the dialog itself, so that the dialog's unload then reaches nobody.
template <class Dlg> class DlgMember {
public:
    explicit DlgMember(CVwCtrlDlgIface& host) : m_host(host) {}
    ~DlgMember() { reset(); }
    DlgMember(const DlgMember&) = delete;
    DlgMember& operator=(const DlgMember&) = delete;

    Dlg* get() const { return m_dlg; }
    Dlg* operator->() const { return m_dlg; }
    explicit operator bool() const { return !m_dlg.isNull(); }

    // Holds `dlg` (after letting go of the one held before); its events reach the host.
    void set(Dlg* dlg) {
        reset();
        m_dlg = dlg;
        if (dlg)
            m_connections = connectEvents(*dlg, m_host);
    }
    // Lets go: the dialog's events reach nobody any more.
    void reset() {
        for (const auto& c : m_connections)
            QObject::disconnect(c);
        m_connections.clear();
        m_dlg = nullptr;
    }

private:
    CVwCtrlDlgIface& m_host;
    QPointer<Dlg> m_dlg;
    std::vector<QMetaObject::Connection> m_connections;
};
