/*
 * Keeps one pending error per thread and fills it from a caught exception.
 */
#include "platform/win/errobject.h"

#include <cerrno>
#include <new>

namespace win {

// m_what is built from the member because the parameter has already been moved from; this needs
// m_description declared before m_what.
RuntimeError::RuntimeError(int32_t number, QString source, QString description)
    : m_number(number), m_source(std::move(source)), m_description(std::move(description)),
      m_what(m_description.toStdString()) {}

ErrState& err() {
    thread_local ErrState state;
    return state;
}

void setPendingFromCurrentException() {
    ErrState& e = err();
    // Read first, as the rethrow and string copies below may change errno.
    e.lastDllError = errno;
    try {
        // Rethrows the current exception so the handlers can sort it by type.
        throw;
    } catch (const RuntimeError& x) {
        e.number = x.number();
        e.source = x.source();
        e.description = x.description();
    } catch (const std::bad_alloc&) {
        e.number = ErrOutOfMemory;
        e.source = QStringLiteral("Velmora");
        e.description = QStringLiteral("Out of memory");
    } catch (const std::exception& x) {
        e.number = ErrInternal;
        e.source = QStringLiteral("Velmora");
        e.description = QString::fromUtf8(x.what());
    } catch (...) {
        e.number = ErrInternal;
        e.source = QStringLiteral("Velmora");
        e.description = QStringLiteral("Internal error");
    }
}

} // namespace win
