#pragma once
#include "platform/win/msgbox.h"

namespace svc {

// Shows message boxes as real Qt boxes (no owner window). Without a screen (the offscreen and
// minimal platforms) a box goes to standard error and answers its default button.
class QtMessageBoxPresenter final : public win::MessageBoxPresenter {
public:
    int32_t show(const QString& text, int32_t style, const QString& title) override;
    static bool hasScreen();
};

} // namespace svc
