#pragma once
// What every figure of vxavi-bench needs: wall time, running the FFmpeg command line beside our own
// code, and peak memory read from /proc.
#include <QString>
#include <QStringList>
#include <chrono>

namespace com {
struct Guid;
}

namespace benchutil {

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

struct ChildRun {
    bool ok = false; // ran and exited with 0
    double ms = 0;
    long maxRssKb = 0; // its own peak; 0 when not watched
};

// Runs a program without a shell (arguments go to it as they are), its output thrown away, and
// measures its wall time and, when `watchPeak`, its peak memory.
ChildRun runChild(const QStringList& args, bool watchPeak = true);
// Wall time of runChild without the peak; negative when the program fails.
double runMs(const QStringList& args);
// `ffmpeg -hide_banner -loglevel error -y <args>`: makes a file; true when it succeeded.
bool ffmpeg(const QStringList& args);

// A field of a /proc status file in kB; -1 when it is missing.
long statusKb(const QString& file, const char* field);
// The same for this process, in MB ("VmHWM": peak resident memory since the last clearPeak).
double selfStatusMb(const char* field);
double peakMb();
// Gives freed heap back to the system and starts a new peak, so the next peak is not the last
// measurement's leftovers.
void clearPeak();

// A server's class from its library next to the program, for this process only: the bench writes
// nothing into the user's registry store.
bool registerFromLibrary(const char* file, const com::Guid& clsid, const char* progId);

} // namespace benchutil
