/*
 * Starts a program with posix_spawnp, feeds its standard input through a pipe and collects its
 * output from two temporary files. The calling thread does the feeding, closes the write end so
 * the program sees the end of its input, and then waits for it. Failures before the start return
 * the untouched result, with started false and exitCode -1.
 */
#include "tests/support/process.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace testsupport {

ProcessResult runProcess(const QString& program, const QStringList& args,
                         const std::function<void(const ProcessInput& write)>& feed) {
    ProcessResult r;
    // Output goes to files, so a program that writes much while we feed it never blocks.
    QTemporaryFile out(QDir::tempPath() + QStringLiteral("/process-out-XXXXXX"));
    QTemporaryFile err(QDir::tempPath() + QStringLiteral("/process-err-XXXXXX"));
    if (!out.open() || !err.open())
        return r;
    int input[2] = {-1, -1};
    if (pipe2(input, O_CLOEXEC) != 0)
        return r;
    // A program that stops reading must not end the test with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 stay open across exec, while the pipe's own descriptors close there.
    // Otherwise the child would hold a write end of its own input and never see it end.
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out.handle(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.handle(), STDERR_FILENO);
    std::vector<QByteArray> argBytes{QFile::encodeName(program)};
    for (const QString& a : args)
        argBytes.push_back(a.toLocal8Bit());
    // These pointers lead into argBytes, which must not change until the spawn is done.
    std::vector<char*> argv;
    for (QByteArray& a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    if (rc == 0) {
        r.started = true;
        if (feed)
            feed([fd = input[1]](const char* data, qint64 size) {
                while (size > 0) {
                    const ssize_t w = ::write(fd, data, size_t(size));
                    if (w < 0 && errno == EINTR)
                        continue;
                    // With SIGPIPE ignored, a closed reader shows up here as a failed write.
                    if (w <= 0)
                        return false;
                    data += w;
                    size -= w;
                }
                return true;
            });
    }
    ::close(input[1]);
    if (!r.started)
        return r;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program ended by a signal has no exit code and keeps the -1.
    if (WIFEXITED(status))
        r.exitCode = WEXITSTATUS(status);
    // The child wrote through the same open file, so the shared position stands at the end of its
    // output.
    out.seek(0);
    err.seek(0);
    r.out = out.readAll();
    r.err = err.readAll();
    return r;
}

} // namespace testsupport
