#include "viewctl/livepreview.h"

#include "components/vxxcap/vxxcap.h"
#include "viewctl/vviewwindow.h"

#include <QMetaObject>
#include <map>
#include <mutex>

namespace vxvview::preview {
namespace {

struct Slot {
    VViewWindow* window; // alive while registered
    QImage picture;
    QRect rect;
    bool waiting = false; // a picture is parked
    bool posted = false;  // the window was told and has not taken it yet
};

std::mutex g_mutex;
std::map<quintptr, Slot> g_slots;      // guarded by g_mutex
quintptr g_next = 0x56560000;          // guarded by g_mutex; never a handle of another presenter's kind
vxxcap::VxPreviewPresenter g_previous; // guarded by g_mutex: the presenter that was there before

// The capture thread's side.
void present(quintptr handle, int32_t device, const QImage& picture, const QRect& rect) {
    vxxcap::VxPreviewPresenter previous;
    {
        std::lock_guard lock(g_mutex);
        const auto it = g_slots.find(handle);
        if (it != g_slots.end()) {
            Slot& s = it->second;
            s.picture = picture;
            s.rect = rect;
            s.waiting = true;
            if (!std::exchange(s.posted, true)) {
                // Posted while the window is registered, so it is alive now; an event to a window that
                // goes before it is delivered is dropped with the window.
                VViewWindow* w = s.window;
                QMetaObject::invokeMethod(
                    w, [w] { w->livePictureArrived(); }, Qt::QueuedConnection);
            }
            return;
        }
        previous = g_previous;
    }
    if (previous)
        previous(handle, device, picture, rect);
}

} // namespace

quintptr registerWindow(VViewWindow* window) {
    static std::once_flag installed;
    std::call_once(installed, [] {
        vxxcap::VxPreviewPresenter previous = vxxcap::setPreviewPresenter(present);
        std::lock_guard lock(g_mutex);
        g_previous = std::move(previous);
    });
    std::lock_guard lock(g_mutex);
    const quintptr handle = ++g_next;
    g_slots.emplace(handle, Slot{window, {}, {}, false, false});
    return handle;
}

void unregisterWindow(quintptr handle) {
    std::lock_guard lock(g_mutex);
    g_slots.erase(handle);
}

bool take(quintptr handle, QImage* picture, QRect* rect) {
    std::lock_guard lock(g_mutex);
    const auto it = g_slots.find(handle);
    if (it == g_slots.end())
        return false;
    Slot& s = it->second;
    s.posted = false;
    if (!std::exchange(s.waiting, false))
        return false;
    *picture = std::move(s.picture);
    s.picture = QImage();
    *rect = s.rect;
    return true;
}

} // namespace vxvview::preview
