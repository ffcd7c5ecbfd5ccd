/*
 * Measures elapsed seconds as the difference of two counter readings divided by the clock's
 * frequency. setClock stores the clock and its frequency, then calibrate times two back-to-back
 * readings; runtime subtracts that cost from what has passed since m_CountStart. Call preTerminate
 * before destruction, or the destructor reports an error.
 */
#include "app/viewctrl/c_hrcounter.h"

#include "app/services/guard.h"
#include "app/services/m_msg.h"

#include <algorithm>
#include <chrono>

namespace {

class SteadyClock final : public HRClock {
public:
    uint64_t counts() override {
        return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count());
    }
    uint64_t countsPerSec() override { return 1000000000ull; }
};

} // namespace

std::shared_ptr<HRClock> steadyHRClock() {
    return std::make_shared<SteadyClock>();
}

C_HRCounter::C_HRCounter(std::shared_ptr<HRClock> clock) {
    // The constructor stands in for Class_Initialize, whose name errors carry.
    svc::guard("C_HRCounter.Class_Initialize()", [&] { setClock(std::move(clock)); });
}

C_HRCounter::~C_HRCounter() {
    if (!m_PreTerm) {
        M_Msg::errMsg(QStringLiteral("C_HRCounter.Class_Terminate()"), QStringLiteral("m_PreTerm = False"));
        preTerminate();
    }
}

void C_HRCounter::setClock(std::shared_ptr<HRClock> clock) {
    m_clock = std::move(clock);
    m_CountsPerSec = m_clock ? m_clock->countsPerSec() : 0;
    if (m_CountsPerSec == 0) {
        QString title;
        M_Msg::msgUsr(QStringLiteral("C_HRCounter.Class_Initialize(): m_CountsPerSec = 0"), 0, title);
    }
    calibrate();
}

void C_HRCounter::preTerminate() {
    m_PreTerm = true;
}

void C_HRCounter::calibrate() {
    // Errors carry the routine's design name, Calibrate.
    svc::guard("C_HRCounter.Calibrate()", [&] {
        if (!m_clock || m_CountsPerSec == 0)
            svc::raise(11, QStringLiteral("Division by zero"));
        // Two readings in a row give the cost of one: 1000 and 1050 counts at 1000000000 per
        // second make an overhead of 0.00000005 s. This moves m_CountStart too, so calibrating
        // restarts a running measurement.
        m_CountStart = m_clock->counts();
        m_CountNow = m_clock->counts();
        m_Overhead = (D(m_CountNow) - D(m_CountStart)) / D(m_CountsPerSec);
    });
}

void C_HRCounter::reset() {
    svc::guard("C_HRCounter.reset()", [&] {
        if (!m_clock)
            svc::raiseNotSet();
        m_CountStart = m_clock->counts();
    });
}

double C_HRCounter::runtime() {
    // No handler of its own: an error reaches the caller's.
    if (!m_clock || m_CountsPerSec == 0)
        svc::raise(11, QStringLiteral("Division by zero"));
    m_CountNow = m_clock->counts();
    return std::max(0.0, (D(m_CountNow) - D(m_CountStart)) / D(m_CountsPerSec) - m_Overhead);
}

double C_HRCounter::D(uint64_t v) {
    const uint32_t low = uint32_t(v & 0xFFFFFFFFu);
    const uint32_t high = uint32_t(v >> 32);
    // The high half counts in units of 2^32: 0x100000005 splits into 1 and 5 and gives
    // 4294967301.0. Above 2^53 a double no longer holds each integer exactly.
    return double(high) * 4294967296.0 + double(low);
}
