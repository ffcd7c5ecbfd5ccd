#pragma once
// Status codes of component calls. Values are those of the Windows platform so that numbers shown in
// error boxes and logs mean what users and support staff expect.
#include <QString>
#include <cstdint>

namespace com {

using HRESULT = int32_t;

constexpr HRESULT makeHresult(uint32_t v) {
    return static_cast<HRESULT>(v);
}

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;

inline constexpr HRESULT E_NOTIMPL = makeHresult(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = makeHresult(0x80004002u);
inline constexpr HRESULT E_POINTER = makeHresult(0x80004003u);
inline constexpr HRESULT E_ABORT = makeHresult(0x80004004u);
inline constexpr HRESULT E_FAIL = makeHresult(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = makeHresult(0x8000FFFFu);
inline constexpr HRESULT E_ACCESSDENIED = makeHresult(0x80070005u);
inline constexpr HRESULT E_OUTOFMEMORY = makeHresult(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = makeHresult(0x80070057u);

inline constexpr HRESULT CLASS_E_NOAGGREGATION = makeHresult(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = makeHresult(0x80040111u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = makeHresult(0x80040154u);
inline constexpr HRESULT CO_E_CLASSSTRING = makeHresult(0x800401F3u);
inline constexpr HRESULT CO_E_DLLNOTFOUND = makeHresult(0x800401F8u);
inline constexpr HRESULT CO_E_ERRORINDLL = makeHresult(0x800401F9u);
inline constexpr HRESULT SELFREG_E_CLASS = makeHresult(0x80040201u);
inline constexpr HRESULT CONNECT_E_NOCONNECTION = makeHresult(0x80040200u);

inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = makeHresult(0x80020001u);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = makeHresult(0x80020003u);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = makeHresult(0x80020004u);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = makeHresult(0x80020005u);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = makeHresult(0x80020006u);
inline constexpr HRESULT DISP_E_NONAMEDARGS = makeHresult(0x80020007u);
inline constexpr HRESULT DISP_E_BADVARTYPE = makeHresult(0x80020008u);
inline constexpr HRESULT DISP_E_EXCEPTION = makeHresult(0x80020009u);
inline constexpr HRESULT DISP_E_OVERFLOW = makeHresult(0x8002000Au);
inline constexpr HRESULT DISP_E_BADINDEX = makeHresult(0x8002000Bu);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = makeHresult(0x8002000Eu);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = makeHresult(0x8002000Fu);

constexpr bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}

// "0x80004005" style text for messages.
QString hresultText(HRESULT hr);

// Raised inside a component's own code (for example a dispatch-table member) and turned into an
// HRESULT before it leaves the component: never thrown across a shared-library boundary.
class Error {
public:
    explicit Error(HRESULT hr, QString description = QString())
        : m_hr(hr), m_description(std::move(description)) {}
    HRESULT hr() const { return m_hr; }
    const QString& description() const { return m_description; }

private:
    HRESULT m_hr;
    QString m_description;
};

} // namespace com
