#pragma once
#include "platform/win/msgbox.h"

class QWidget;

namespace svc {

// Shows message boxes as real Qt boxes, centred on their owner window. Without a screen (the
// offscreen and minimal platforms) a box goes to standard error and answers its default button.
class QtMessageBoxPresenter final : public win::MessageBoxPresenter {
public:
    int32_t show(const QString& text, int32_t style, const QString& title) override;
    static bool hasScreen();
    // The window a box belongs to: the open modal window, else the active window, else the first
    // shown main window (no tool window); null before any window is shown.
    static QWidget* owner();
};

} // namespace svc
