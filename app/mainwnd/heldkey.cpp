#include "app/mainwnd/heldkey.h"

#include <algorithm>
#include <chrono>
#include <utility>

qint64 HeldKeyPacer::steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

HeldKeyPacer::HeldKeyPacer(Clock clock) : m_clock(std::move(clock)) {}

void HeldKeyPacer::setClock(Clock clock) {
    m_clock = std::move(clock);
    m_known = m_stepped = false;
}

bool HeldKeyPacer::take(bool autoRepeat, quint64 timestamp) {
    if (timestamp == 0)
        return true; // no time to tell by: every press steps
    const qint64 now = m_clock();
    const qint64 lag = now - qint64(timestamp);
    // A stamp going back (the window system's 32-bit clock wrapped, another server): learnt anew.
    if (!m_known || timestamp < m_lastStamp) {
        m_known = true;
        m_offset = lag;
    } else {
        m_offset = std::min(lag, m_offset + std::max<qint64>(now - m_offsetAt, 0) / 1000);
    }
    m_offsetAt = now;
    m_lastStamp = timestamp;
    if (!autoRepeat || !m_stepped)
        return true;
    return qint64(timestamp) + m_offset >= m_shownAt;
}

void HeldKeyPacer::stepped() {
    m_shownAt = m_clock();
    m_stepped = true;
}
