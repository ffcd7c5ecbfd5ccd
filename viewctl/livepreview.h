#pragma once
// Routes the capture library's preview pictures to the control windows they belong to. The library
// calls its presenter on a device's capture thread; the picture is parked here and the window is told
// through its event queue, so no widget is touched off the user-interface thread. A window that is
// slower than the device sees the latest picture and skips the ones between.
#include <QImage>
#include <QRect>
#include <QtGlobal>

namespace vxvview {

class VViewWindow;

namespace preview {

// Registers a window (UI thread) and returns the handle the library gets as its preview window. The
// first registration installs the presenter; one that is not ours keeps getting its windows' pictures.
quintptr registerWindow(VViewWindow* window);
// Forgets the window (UI thread, before it goes): no picture reaches it afterwards.
void unregisterWindow(quintptr handle);
// The latest picture parked for the window and the rectangle the library was given; false when none
// is waiting. UI thread.
bool take(quintptr handle, QImage* picture, QRect* rect);

} // namespace preview
} // namespace vxvview
