#pragma once
// A termination signal (SIGTERM, SIGHUP) closes the main window as the system closes it: without the
// question, through the window's own unloading. UI thread only, apart from the signal handler.
class frmMain;

namespace mainwnd {

// Routes the signals to `frm` until it is gone; a second call routes them to the new window.
void closeOnTerminationSignals(frmMain* frm);

} // namespace mainwnd
