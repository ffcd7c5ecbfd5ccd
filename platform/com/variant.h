#pragma once
// Variant: the value every automation call passes, and SafeArray, its one-dimensional array.
// Conversions follow the automation rules: numbers round half to even into integers, an integer
// out of range gives DISP_E_OVERFLOW, anything that has no conversion gives DISP_E_TYPEMISMATCH.
// Booleans are stored as VARIANT_TRUE (-1) and VARIANT_FALSE (0) when seen as numbers.
// Values; not shared between threads.
#include "platform/com/unknown.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

namespace com {

struct IDispatch;

enum VarType : uint16_t {
    VT_EMPTY = 0,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_BOOL = 11,
    VT_VARIANT = 12, // as an array's element type or the target of a reference: any variant
    VT_UNKNOWN = 13,
    VT_UI1 = 17,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0fff,
};

inline constexpr int16_t VARIANT_TRUE = -1;
inline constexpr int16_t VARIANT_FALSE = 0;

class SafeArray;

class Variant {
public:
    Variant() noexcept = default;
    Variant(int16_t v) : m_vt(VT_I2), m_v(v) {}
    Variant(int32_t v) : m_vt(VT_I4), m_v(v) {}
    Variant(uint8_t v) : m_vt(VT_UI1), m_v(v) {}
    Variant(float v) : m_vt(VT_R4), m_v(v) {}
    Variant(double v) : m_vt(VT_R8), m_v(v) {}
    Variant(bool v) : m_vt(VT_BOOL), m_v(v) {}
    Variant(const QString& v) : m_vt(VT_BSTR), m_v(v) {}
    Variant(const char* utf8) : Variant(QString::fromUtf8(utf8)) {}
    Variant(const char16_t* v) : Variant(QString::fromUtf16(v)) {}
    // An object: VT_DISPATCH when T is (derived from) IDispatch, else VT_UNKNOWN. A null pointer
    // is the empty object reference ("Nothing").
    template <class T> Variant(const Ptr<T>& p);
    Variant(std::nullptr_t) = delete;        // say Variant(Ptr<IDispatch>()) for Nothing
    template <class T> Variant(T*) = delete; // a raw pointer would become a Boolean: wrap objects in Ptr
    Variant(const SafeArray& a);

    // A reference to a variable of the caller (an out or in/out argument). The target must outlive
    // the call. untyped: the callee may store any kind; typed: stores are converted to `type`,
    // which the target is converted to now.
    static Variant ref(Variant& target);
    static Variant ref(Variant& target, VarType type);

    Variant(const Variant& o);
    Variant(Variant&& o) noexcept;
    Variant& operator=(const Variant& o);
    Variant& operator=(Variant&& o) noexcept;
    ~Variant();

    // VT_ARRAY | element type for arrays, VT_BYREF | type for references.
    uint16_t vt() const noexcept { return m_vt; }
    bool isEmpty() const noexcept { return m_vt == VT_EMPTY; }
    bool isByRef() const noexcept { return (m_vt & VT_BYREF) != 0; }
    bool isArray() const noexcept { return (deref().m_vt & VT_ARRAY) != 0; }
    bool isObject() const noexcept {
        const uint16_t t = deref().m_vt;
        return t == VT_DISPATCH || t == VT_UNKNOWN;
    }
    // The referenced variable for a reference, else this variant.
    const Variant& deref() const noexcept;

    // Conversions (a reference converts what it refers to).
    HRESULT changeType(VarType type, Variant& out) const;
    HRESULT to(int16_t& out) const;
    HRESULT to(int32_t& out) const;
    HRESULT to(uint8_t& out) const;
    HRESULT to(float& out) const;
    HRESULT to(double& out) const;
    HRESULT to(bool& out) const;
    HRESULT to(QString& out) const;
    HRESULT to(Ptr<IUnknown>& out) const;
    HRESULT to(Ptr<IDispatch>& out) const;
    HRESULT to(SafeArray& out) const;
    HRESULT to(Variant& out) const;
    template <class I> HRESULT to(Ptr<I>& out) const; // any other interface: through QueryInterface

    // Short forms for callers that have checked the kind or accept the default on failure.
    int32_t toInt32(HRESULT* hr = nullptr) const { return get<int32_t>(hr); }
    double toDouble(HRESULT* hr = nullptr) const { return get<double>(hr); }
    bool toBool(HRESULT* hr = nullptr) const { return get<bool>(hr); }
    QString toString(HRESULT* hr = nullptr) const { return get<QString>(hr); }
    template <class T> T get(HRESULT* hr = nullptr) const {
        T v{};
        const HRESULT h = to(v);
        if (hr)
            *hr = h;
        return FAILED(h) ? T{} : v;
    }

    // Stores through a reference (an out argument). E_INVALIDARG when this is not a reference;
    // DISP_E_TYPEMISMATCH/DISP_E_OVERFLOW when a typed reference cannot take the value.
    HRESULT setReferenced(const Variant& value) const;

    // Same kind and value; objects compare by pointer, arrays element by element.
    friend bool operator==(const Variant& a, const Variant& b);

private:
    using Storage = std::variant<std::monostate, int16_t, int32_t, uint8_t, float, double, bool, QString,
                                 Ptr<IUnknown>, std::unique_ptr<SafeArray>, Variant*>;
    Variant(uint16_t vt, Storage v) : m_vt(vt), m_v(std::move(v)) {}
    IUnknown* object() const;
    template <VarType Type, class T> HRESULT scalarTo(T& out) const;

    uint16_t m_vt = VT_EMPTY;
    Storage m_v;
};

// A one-dimensional array with a lower bound (0 or 1 in practice) and an element type; elements
// stored are converted to that type (VT_VARIANT takes any).
class SafeArray {
public:
    explicit SafeArray(VarType elementType = VT_VARIANT, int32_t lowerBound = 0, int32_t count = 0);

    VarType elementType() const noexcept { return m_type; }
    int32_t lowerBound() const noexcept { return m_lower; }
    int32_t upperBound() const noexcept { return m_lower + count() - 1; }
    int32_t count() const noexcept { return static_cast<int32_t>(m_items.size()); }

    // DISP_E_BADINDEX outside lowerBound..upperBound.
    HRESULT get(int32_t index, Variant& out) const;
    HRESULT put(int32_t index, const Variant& value);
    // Appends one element (converted); used when building arrays.
    HRESULT append(const Variant& value);
    // The element at index, or an empty variant outside the bounds.
    const Variant& at(int32_t index) const;

    friend bool operator==(const SafeArray& a, const SafeArray& b);

private:
    VarType m_type;
    int32_t m_lower;
    std::vector<Variant> m_items;
};

} // namespace com

namespace com {

template <class T>
Variant::Variant(const Ptr<T>& p)
    : m_vt(std::is_base_of_v<IDispatch, T> ? VT_DISPATCH : VT_UNKNOWN),
      m_v(Ptr<IUnknown>(p ? static_cast<IUnknown*>(p.get()) : nullptr)) {}

template <class I> HRESULT Variant::to(Ptr<I>& out) const {
    out.reset();
    Ptr<IUnknown> u;
    HRESULT hr = to(u);
    if (FAILED(hr))
        return hr;
    if (!u)
        return S_OK;
    hr = u->QueryInterface(I::iid, out.putVoid());
    return FAILED(hr) ? DISP_E_TYPEMISMATCH : S_OK;
}

} // namespace com
