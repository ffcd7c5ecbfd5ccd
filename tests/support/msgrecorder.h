#pragma once
#include "platform/win/msgbox.h"

#include <QString>
#include <deque>
#include <memory>
#include <vector>

namespace testsupport {

// Records every message box and answers from a queue (then with the box's default).
class MsgRecorder final : public win::MessageBoxPresenter {
public:
    struct Box {
        QString text;
        int32_t style;
        QString title;
    };
    int32_t show(const QString& text, int32_t style, const QString& title) override;

    std::vector<Box> boxes;
    std::deque<int32_t> answers;
};

// Installs a fresh recorder for the scope of a test and restores the previous presenter after it.
class ScopedMsgRecorder {
public:
    ScopedMsgRecorder();
    ~ScopedMsgRecorder();
    MsgRecorder& operator*() { return *m_rec; }
    MsgRecorder* operator->() { return m_rec; }

private:
    MsgRecorder* m_rec;
    std::unique_ptr<win::MessageBoxPresenter> m_prev;
};

} // namespace testsupport
