#pragma once
// The stopwatch of the playback loop, on a replaceable high-resolution clock. UI thread only.
#include <cstdint>
#include <memory>

// What the stopwatch reads: a monotonic counter and its frequency. Tests give a clock they move by
// hand.
class HRClock {
public:
    virtual ~HRClock() = default;
    virtual uint64_t counts() = 0;
    virtual uint64_t countsPerSec() = 0;
};

// std::chrono::steady_clock in nanoseconds.
std::shared_ptr<HRClock> steadyHRClock();

class C_HRCounter {
public:
    explicit C_HRCounter(std::shared_ptr<HRClock> clock = steadyHRClock());
    // Reports a release without preTerminate and then runs it.
    ~C_HRCounter();
    C_HRCounter(const C_HRCounter&) = delete;
    C_HRCounter& operator=(const C_HRCounter&) = delete;

    void preTerminate();
    // Measures the cost of one reading, taken off every measurement.
    void calibrate();
    // Starts the stopwatch at 0.
    void reset();
    // Seconds since the last reset, never below 0 (a reading right after reset would otherwise come
    // out negative by the calibrated cost).
    double runtime();
    // Replaces the clock (tests) and calibrates on it.
    void setClock(std::shared_ptr<HRClock> clock);

    // A counter value as a Double: its 32-bit halves read unsigned.
    static double D(uint64_t v);

private:
    bool m_PreTerm = false;
    uint64_t m_CountStart = 0;
    uint64_t m_CountNow = 0;
    uint64_t m_CountsPerSec = 0;
    double m_Overhead = 0;
    std::shared_ptr<HRClock> m_clock;
};
