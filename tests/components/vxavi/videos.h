#pragma once
// Test videos of the replay engine's tests, made once per test run in the hermetic folder.
#include "tests/support/hermetic.h"
#include "tests/support/videofixture.h"

#include <QFile>
#include <QMap>
#include <gtest/gtest.h>

namespace vxavitest {

// Makes `name` in the hermetic folder once; returns its path, or an empty string after a failure.
inline QString video(const QString& name, const testsupport::VideoSpec& spec) {
    static QMap<QString, QString> made;
    if (made.contains(name))
        return made.value(name);
    const QString path = testsupport::hermeticRoot() + "/" + name;
    const QString err = testsupport::makeVideo(path, spec);
    if (!err.isEmpty()) {
        ADD_FAILURE() << "cannot make " << name.toStdString() << ": " << err.toStdString();
        return {};
    }
    made.insert(name, path);
    return path;
}

inline testsupport::VideoSpec spec(int frames, QStringList args, QSize size = {64, 48}, QString rate = "25") {
    testsupport::VideoSpec s;
    s.frames = frames;
    s.size = size;
    s.rate = rate;
    s.outputArgs = std::move(args);
    return s;
}

} // namespace vxavitest
