/*
 * Runs commands for the benches, reads memory figures from /proc and registers classes from a
 * library beside the program. runChild does the spawning and timing for runMs and ffmpeg. statusKb
 * does the reading, both for this process and for a child that runChild watches.
 */
#include "bench/benchutil.h"

#include "platform/com/factory.h"
#include "platform/com/server.h"

#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace benchutil {

// The first argument is the program, looked up in PATH, so the list must not be empty. Only with
// watchPeak is the peak memory filled in.
ChildRun runChild(const QStringList& args, bool watchPeak) {
    std::vector<std::string> store;
    for (const QString& a : args)
        store.push_back(a.toStdString());
    // Pointers are taken once store is complete: a growing vector moves its strings, and the text
    // of short ones may move with them.
    std::vector<char*> argv;
    for (std::string& s : store)
        argv.push_back(s.data());
    // The argument array has to end with a null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child gets no input, and its output does not mix with the bench's figures.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    ChildRun r;
    pid_t pid = 0;
    const auto t0 = Clock::now();
    // posix_spawnp returns the error number itself and 0 on success.
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0)
        return r;
    int status = 0;
    if (!watchPeak) {
        if (waitpid(pid, &status, 0) != pid)
            return r;
    } else {
        // ru_maxrss of a spawned child starts from the parent's peak (it is kept across exec), so the
        // child's own peak is read from /proc while it runs.
        const QString statusFile = QStringLiteral("/proc/%1/status").arg(pid);
        for (;;) {
            const pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid)
                break;
            if (done < 0)
                return r;
            // VmHWM never falls by itself, so only growth after the last look is missed. An exited
            // child not yet collected has no such line; the -1 then loses to the earlier maximum.
            r.maxRssKb = std::max(r.maxRssKb, statusKb(statusFile, "VmHWM"));
            // Polling can add about 2 ms to the measured time, which the blocking wait above
            // avoids.
            usleep(2000);
        }
    }
    r.ms = msSince(t0);
    // A child ended by a signal counts as failed, just like a non-zero exit code.
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

double runMs(const QStringList& args) {
    const ChildRun r = runChild(args, false);
    // -1 marks a failed run, as a real time is not negative.
    return r.ok ? r.ms : -1;
}

bool ffmpeg(const QStringList& args) {
    // With no input to answer a question, -y lets ffmpeg overwrite an existing file.
    return runChild(QStringList{"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"} + args).ok;
}

long statusKb(const QString& file, const char* field) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // The colon makes the whole field name match. From "VmRSS:   12345 kB" the rest is trimmed and
    // cut at the space, giving 12345; an unreadable file or absent field gives -1.
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').front().toLong();
    return -1;
}

double selfStatusMb(const char* field) {
    const long kb = statusKb(QStringLiteral("/proc/self/status"), field);
    // Passes the failure on as -1 instead of dividing it.
    return kb < 0 ? -1 : kb / 1024.0;
}

double peakMb() {
    return selfStatusMb("VmHWM");
}

void clearPeak() {
    // Trimming first lets the new peak start from a lower resident size. Writing 5 to clear_refs
    // then resets VmHWM to the current size; if the file cannot be opened, the old peak stays.
    malloc_trim(0);
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

bool registerFromLibrary(const char* file, const com::Guid& clsid, const char* progId) {
    const QString path = QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(file);
    // RTLD_NOW makes unresolved functions fail here and not at a later call. The library stays
    // loaded, since the code of the registered factory lives in it.
    void* lib = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "cannot load %s: %s\n", qPrintable(path), dlerror());
        return false;
    }
    const auto get = reinterpret_cast<com::DllGetClassObjectFn>(dlsym(lib, "DllGetClassObject"));
    com::Ptr<com::IClassFactory> factory;
    // The order matters: the entry point is tested before it is called.
    if (!get || com::FAILED(get(&clsid, &com::IClassFactory::iid, factory.putVoid())))
        return false;
    return !com::FAILED(com::registerClass(clsid, QString::fromLatin1(progId), {}, factory));
}

} // namespace benchutil
