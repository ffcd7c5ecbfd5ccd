#include "platform/win/msgbox.h"

#include <cstdio>

namespace win {
namespace {

class StderrPresenter final : public MessageBoxPresenter {
public:
    int32_t show(const QString& text, int32_t style, const QString& title) override {
        std::fprintf(stderr, "[%s] %s\n", qUtf8Printable(title), qUtf8Printable(text));
        switch (style & 0xF) {
        case MB_YESNO:
        case MB_YESNOCANCEL:
            return IDYES;
        default:
            return IDOK;
        }
    }
};

std::unique_ptr<MessageBoxPresenter>& slot() {
    static std::unique_ptr<MessageBoxPresenter> p = std::make_unique<StderrPresenter>();
    return p;
}

} // namespace

MessageBoxPresenter& messageBoxPresenter() {
    return *slot();
}

std::unique_ptr<MessageBoxPresenter> setMessageBoxPresenter(std::unique_ptr<MessageBoxPresenter> p) {
    if (!p)
        p = std::make_unique<StderrPresenter>();
    std::swap(p, slot());
    return p;
}

} // namespace win
