#include "app/mainwnd/termclose.h"

#include "app/mainwnd/frmmain.h"
#include "app/services/endrequest.h"
#include "components/vxavi/mergecut.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace mainwnd {
namespace {

// Written by the signal handler (one byte, async-signal-safe), read on the UI thread.
int g_pipe[2] = {-1, -1};

void onSignal(int) {
    // The code interrupted may be about to read errno of its own call: a failed write here (the
    // pipe full of earlier signals) must not change it.
    const int interrupted = errno;
    // Seen at once by a routine that runs without the event loop; the byte wakes the loop.
    svc::g_endRequested.store(true, std::memory_order_relaxed);
    vxavi::MergeCut::abortAll();
    const char b = 1;
    const ssize_t n = ::write(g_pipe[1], &b, 1);
    (void)n;
    errno = interrupted;
}

QPointer<frmMain>& target() {
    static QPointer<frmMain> t;
    return t;
}

} // namespace

void closeOnTerminationSignals(frmMain* frm) {
    target() = frm;
    if (g_pipe[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char buf[16];
        while (::read(g_pipe[0], buf, sizeof buf) > 0) {
        }
        svc::g_endRequested.store(false, std::memory_order_relaxed);
        if (frmMain* f = target())
            f->unloadFor(frmMain::vbAppTaskManager);
    });
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (const int sig : {SIGTERM, SIGHUP, SIGINT})
        ::sigaction(sig, &sa, nullptr);
}

void ignoreFileSizeSignal() {
    ::signal(SIGXFSZ, SIG_IGN);
}

} // namespace mainwnd
