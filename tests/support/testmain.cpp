// Test entry: every test binary runs with its own temporary HOME and XDG folders, so nothing is
// read from or written to the real user's folders, and with Qt's offscreen platform.
#include "tests/support/hermetic.h"
#include "tests/support/msgrecorder.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Fails any test that lets a message box through unrecorded.
class FailingPresenter final : public win::MessageBoxPresenter {
public:
    int32_t show(const QString& text, int32_t, const QString&) override {
        ADD_FAILURE() << "unexpected message box: " << text.toStdString();
        return win::IDOK;
    }
};

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/velmora-test-XXXXXX"));
    if (!root.isValid() || !testsupport::enterHermeticRoot(root.path()))
        return 2;
    QApplication app(argc, argv);
    win::setMessageBoxPresenter(std::make_unique<FailingPresenter>());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
