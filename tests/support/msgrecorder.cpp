/*
 * Stores each message box a test provokes and picks its answer, while a scope object swaps the
 * recorder in and the earlier presenter back out.
 */
#include "tests/support/msgrecorder.h"

namespace testsupport {

int32_t MsgRecorder::show(const QString& text, int32_t style, const QString& title) {
    boxes.push_back({text, style, title});
    if (!answers.empty()) {
        const int32_t a = answers.front();
        answers.pop_front();
        return a;
    }
    return win::defaultAnswer(style);
}

ScopedMsgRecorder::ScopedMsgRecorder() {
    auto rec = std::make_unique<MsgRecorder>();
    // Taken before the move gives up ownership; the pointer is good while the recorder stays
    // installed.
    m_rec = rec.get();
    m_prev = win::setMessageBoxPresenter(std::move(rec));
}

ScopedMsgRecorder::~ScopedMsgRecorder() {
    win::setMessageBoxPresenter(std::move(m_prev));
}

} // namespace testsupport
