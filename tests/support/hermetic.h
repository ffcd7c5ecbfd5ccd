#pragma once
#include <QString>

namespace testsupport {

// The temporary folder that stands in for the user's home during this test run.
QString hermeticRoot();

} // namespace testsupport
