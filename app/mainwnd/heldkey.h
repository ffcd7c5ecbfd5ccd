#pragma once
// A held step key. The window system repeats a held key at its own pace (X: every 40 ms after 660
// ms) whether or not the last step is shown; a step that takes longer leaves the repeats waiting in the
// queue, and they would play out after the key is let go. A repeat that came while the last step was
// being made is dropped, so that letting go stops the stepping at once. UI thread only.
#include <QtGlobal>
#include <functional>

class HeldKeyPacer {
public:
    // Milliseconds on a monotonic clock of ours; tests give one they move by hand.
    using Clock = std::function<qint64()>;
    static qint64 steadyMs();

    explicit HeldKeyPacer(Clock clock = steadyMs);
    void setClock(Clock clock);

    // A press of the key (`autoRepeat`: the window system repeats it; `timestamp`: its time of the event
    // in milliseconds, 0 when it gives none): whether to step.
    bool take(bool autoRepeat, quint64 timestamp);
    // The step the last take() allowed is over: its picture is shown.
    void stepped();

private:
    Clock m_clock;
    // Our clock less the window system's at the moment an event came, the least seen: an event is
    // handled no sooner than it comes. It may creep up by a millisecond a second (the two clocks drift).
    bool m_known = false;
    qint64 m_offset = 0;
    qint64 m_offsetAt = 0;
    quint64 m_lastStamp = 0;
    qint64 m_shownAt = 0; // when the last step's picture was shown, on our clock
    bool m_stepped = false;
};
