#pragma once
#include <QString>

namespace testsupport {

// The temporary folder that stands in for the user's home during this test run.
QString hermeticRoot();

// Makes `root` the test run's stand-in home: HOME, the XDG folders, TMPDIR and a private runtime
// folder beneath it, Qt's offscreen platform and an English locale. Call before any Qt application
// object exists. False when the folders cannot be made.
bool enterHermeticRoot(const QString& root);

} // namespace testsupport
