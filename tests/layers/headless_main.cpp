// Entry of the tests of the engine without Qt Widgets: the hermetic folders of every test, and a
// QGuiApplication (pictures, fonts) where the shared test main runs a QApplication.
#include "tests/support/hermetic.h"

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/velmora-test-XXXXXX"));
    if (!root.isValid() || !testsupport::enterHermeticRoot(root.path()))
        return 2;
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
