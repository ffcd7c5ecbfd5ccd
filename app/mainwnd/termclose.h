#pragma once
// A termination signal (SIGTERM, SIGHUP, SIGINT from Ctrl+C in the terminal) closes the main window as
// the system closes it: without the question, through the window's own unloading. UI thread only, apart
// from the signal handler.
class frmMain;

namespace mainwnd {

// Routes the signals to `frm` until it is gone; a second call routes them to the new window. The
// handler also stops every running merge-cut at once, so that it winds down while the windows close.
void closeOnTerminationSignals(frmMain* frm);

// A write beyond the file size limit (ulimit -f) then fails with EFBIG, which the write reports, instead
// of ending the program with SIGXFSZ and losing every open view. First thing in main().
void ignoreFileSizeSignal();

} // namespace mainwnd
