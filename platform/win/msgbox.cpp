/*
 * Sends message boxes to one replaceable presenter and works out which button a style answers by
 * default.
 */
#include "platform/win/msgbox.h"

#include <cstdio>

namespace win {
namespace {

class StderrPresenter final : public MessageBoxPresenter {
public:
    int32_t show(const QString& text, int32_t style, const QString& title) override {
        return answerOnStderr(text, style, title);
    }
};

std::unique_ptr<MessageBoxPresenter>& slot() {
    static std::unique_ptr<MessageBoxPresenter> p = std::make_unique<StderrPresenter>();
    return p;
}

} // namespace

int32_t defaultAnswer(int32_t style) {
    // The third-button bit wins if both are set. MB_YESNO with MB_DEFBUTTON2 (0x104) gives 1, so
    // IDNO.
    const int32_t which = (style & MB_DEFBUTTON3) ? 2 : (style & MB_DEFBUTTON2) ? 1 : 0;
    switch (style & 0xF) {
    case MB_OKCANCEL: {
        // With two buttons, a default of the third falls back to the first.
        const int32_t buttons[] = {IDOK, IDCANCEL, IDOK};
        return buttons[which];
    }
    case MB_YESNOCANCEL: {
        const int32_t buttons[] = {IDYES, IDNO, IDCANCEL};
        return buttons[which];
    }
    case MB_YESNO: {
        const int32_t buttons[] = {IDYES, IDNO, IDYES};
        return buttons[which];
    }
    default:
        return IDOK;
    }
}

int32_t answerOnStderr(const QString& text, int32_t style, const QString& title) {
    std::fprintf(stderr, "[%s] %s\n", qUtf8Printable(title), qUtf8Printable(text));
    std::fflush(stderr);
    return defaultAnswer(style);
}

MessageBoxPresenter& messageBoxPresenter() {
    return *slot();
}

std::unique_ptr<MessageBoxPresenter> setMessageBoxPresenter(std::unique_ptr<MessageBoxPresenter> p) {
    // Null brings back the standard error presenter, so the slot stays filled for
    // messageBoxPresenter to dereference.
    if (!p)
        p = std::make_unique<StderrPresenter>();
    // After the swap p owns the previous presenter, which dies with the returned pointer.
    std::swap(p, slot());
    return p;
}

} // namespace win
