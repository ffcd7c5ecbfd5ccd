#pragma once
#include "platform/win/msgbox.h"

namespace svc {

// Shows message boxes as real Qt boxes (no owner window).
class QtMessageBoxPresenter final : public win::MessageBoxPresenter {
public:
    int32_t show(const QString& text, int32_t style, const QString& title) override;
};

} // namespace svc
