#pragma once
// The run-time error model of the main program: a routine raises RuntimeError, its guard
// records it as the thread's pending error, reports it and clears it again.
#include <QString>
#include <cstdint>
#include <exception>
#include <string>

namespace win {

class RuntimeError : public std::exception {
public:
    RuntimeError(int32_t number, QString source, QString description);
    int32_t number() const { return m_number; }
    const QString& source() const { return m_source; }
    const QString& description() const { return m_description; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    int32_t m_number;
    QString m_source;
    QString m_description;
    std::string m_what;
};

// Well-known error numbers the main program raises.
enum ErrNumber : int32_t {
    ErrInvalidCall = 5,
    ErrOverflow = 6,
    ErrOutOfMemory = 7,
    ErrSubscript = 9,
    ErrTypeMismatch = 13,
    ErrInternal = 51,
    ErrFileNotFound = 53,
    ErrFileExists = 58,
    ErrPermissionDenied = 70,
    ErrPathNotFound = 76,
    ErrObjectRequired = 424,
    ErrNoSuchMember = 438,
};

// The pending error of the calling thread; number 0 means none is pending.
struct ErrState {
    int32_t number = 0;
    QString source;
    QString description;
    int32_t lastDllError = 0;
    void clear() { *this = ErrState{}; }
    void raise(int32_t num, const QString& src, const QString& desc) const {
        throw RuntimeError(num, src, desc);
    }
};

ErrState& err();

// Records the exception in flight as the pending error (call only from a catch block).
void setPendingFromCurrentException();

} // namespace win
