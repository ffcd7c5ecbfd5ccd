#pragma once
// Runs a program and waits for it. Not QProcess: QProcess starts its child in a way ThreadSanitizer
// does not follow, and afterwards it reports races on data the parent locks correctly. posix_spawn
// keeps its view exact, so the engine's tests can run under it.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

namespace testsupport {

struct ProcessResult {
    bool started = false;
    int exitCode = -1; // -1 unless it exited by itself
    QByteArray out, err;
};

// Writes to the program's standard input; false when it no longer reads.
using ProcessInput = std::function<bool(const char* data, qint64 size)>;

// Runs `program` (looked up in PATH) with `args` to its end. `feed`, when given, writes the program's
// standard input (closed when it returns); without it the input is empty.
ProcessResult runProcess(const QString& program, const QStringList& args,
                         const std::function<void(const ProcessInput& write)>& feed = {});

} // namespace testsupport
