#pragma once
// Answers the dialogs and modal windows that wait for a person from queues and records what was asked; a
// dialog with no answer queued fails the test and is cancelled.
#include "platform/forms/dialogs.h"

#include <QAction>
#include <QMenu>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace testsupport {

class FakeDialogs final : public forms::DialogPresenter {
public:
    std::optional<QStringList> fileDialog(const forms::FileDialogRequest& r) override {
        fileRequests.push_back(r);
        if (fileAnswers.empty()) {
            ADD_FAILURE() << "unexpected file dialog: " << r.title.toStdString();
            return std::nullopt;
        }
        // A plain list and a flag: copying the optional list trips GCC's -Wmaybe-uninitialized at -O2.
        const bool chosen = fileAnswers.front().has_value();
        const QStringList files = fileAnswers.front().value_or(QStringList());
        fileAnswers.pop_front();
        if (!chosen)
            return std::nullopt;
        return files;
    }
    std::optional<int32_t> colorDialog(int32_t color, int32_t flags, QWidget*) override {
        colorRequests.push_back({color, flags});
        if (colorAnswers.empty()) {
            ADD_FAILURE() << "unexpected colour dialog";
            return std::nullopt;
        }
        auto a = colorAnswers.front();
        colorAnswers.pop_front();
        return a;
    }
    // Chooses the action whose entry key is queued ("" chooses nothing).
    QAction* popupMenu(QMenu& menu) override {
        QStringList shown;
        for (QAction* a : menu.actions())
            shown << a->objectName();
        menus.push_back(shown);
        if (onMenu)
            onMenu(menu);
        if (menuAnswers.empty()) {
            ADD_FAILURE() << "unexpected pop-up menu";
            return nullptr;
        }
        const QString key = menuAnswers.front();
        menuAnswers.pop_front();
        for (QAction* a : menu.actions())
            if (a->objectName() == key)
                return a;
        return nullptr;
    }

    // Runs the queued answer on the window (a click on its buttons) instead of waiting for a person.
    void modalWindow(QWidget& window, QWidget* owner) override {
        modalWindows.push_back({&window, owner});
        if (modalAnswers.empty()) {
            ADD_FAILURE() << "unexpected modal window: " << window.windowTitle().toStdString();
            return;
        }
        auto a = std::move(modalAnswers.front());
        modalAnswers.pop_front();
        if (a)
            a(window);
    }

    std::vector<forms::FileDialogRequest> fileRequests;
    std::deque<std::optional<QStringList>> fileAnswers;
    std::vector<std::pair<int32_t, int32_t>> colorRequests;
    std::deque<std::optional<int32_t>> colorAnswers;
    std::vector<QStringList> menus;
    std::deque<QString> menuAnswers;
    // Looks at each pop-up menu as it would be shown, before the answer is taken.
    std::function<void(QMenu&)> onMenu;
    std::vector<std::pair<QWidget*, QWidget*>> modalWindows;
    std::deque<std::function<void(QWidget&)>> modalAnswers;
};

// Installs a FakeDialogs for the scope of a test.
class ScopedFakeDialogs {
public:
    ScopedFakeDialogs() {
        auto f = std::make_unique<FakeDialogs>();
        m_fake = f.get();
        m_prev = forms::setDialogPresenter(std::move(f));
    }
    ~ScopedFakeDialogs() { forms::setDialogPresenter(std::move(m_prev)); }
    FakeDialogs* operator->() { return m_fake; }
    FakeDialogs& operator*() { return *m_fake; }

private:
    FakeDialogs* m_fake;
    std::unique_ptr<forms::DialogPresenter> m_prev;
};

} // namespace testsupport
