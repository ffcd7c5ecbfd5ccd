#pragma once
// The one error handler every routine of the main program uses: on a run-time error the routine
// stops, reports itself as "Module.routine()" in an error box and returns its default result.
#include "platform/win/errobject.h"

#include <QString>
#include <type_traits>
#include <utility>

namespace M_Msg {
void errMsg(const QString& routine, const QString& extra);
}

namespace svc {

namespace detail {
inline void report(const char* routine, const QString& extra) {
    win::setPendingFromCurrentException();
    M_Msg::errMsg(QString::fromUtf8(routine), extra);
    win::err().clear();
}
} // namespace detail

template <class R> using Fallback = std::conditional_t<std::is_void_v<R>, int, R>;

// Runs `body`; on an error reports `routine` with the extra text (computed only then) and returns
// `fallback` (nothing for a void body).
template <class F, class X, class R = std::invoke_result_t<F>>
R guardX(const char* routine, X&& extraText, F&& body, Fallback<R> fallback = Fallback<R>{}) {
    try {
        return std::forward<F>(body)();
    } catch (...) {
        detail::report(routine, std::forward<X>(extraText)());
        if constexpr (!std::is_void_v<R>)
            return fallback;
    }
}

// As guardX without an extra text.
template <class F, class R = std::invoke_result_t<F>>
R guard(const char* routine, F&& body, Fallback<R> fallback = Fallback<R>{}) {
    return guardX(
        routine, [] { return QString(); }, std::forward<F>(body), std::move(fallback));
}

// Raises a run-time error from inside a guarded routine.
[[noreturn]] inline void raise(int32_t number, const QString& description,
                               const QString& source = QStringLiteral("Velmora")) {
    throw win::RuntimeError(number, source, description);
}

// Raises the error of using an object that is not there.
[[noreturn]] inline void raiseNotSet() {
    raise(91, QStringLiteral("Object variable or With block variable not set"));
}

// The object `p` points at; raises "not set" when there is none.
template <class T> T& need(T* p) {
    if (!p)
        raiseNotSet();
    return *p;
}

} // namespace svc
