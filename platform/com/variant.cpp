/*
 * Implements the tagged value Variant, its conversions between kinds, and SafeArray, whose
 * elements are Variants of one kind. Conversions meet in changeType: numeric targets pass through
 * an intermediate Number that is then range-checked, while text, objects and arrays have branches
 * of their own. The typed to() overloads take a stored value directly when the kind already fits
 * and otherwise mostly go through changeType. By-reference variants hold a plain pointer to
 * another Variant, which is followed before reading. SafeArray uses the same conversion to keep
 * its elements in its declared kind.
 */
#include "platform/com/variant.h"

#include "platform/com/dispatch.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace com {
namespace {

// A scalar read as a number: integers exactly, floating point as double.
struct Number {
    // Tells which of i and d holds the value. The defaults amount to integer zero, which is what
    // an empty variant reads as.
    bool isInt = true;
    int64_t i = 0;
    double d = 0;
    // Remembered because True is -1 as an integer but has to become 255 in an unsigned byte.
    bool fromBool = false;
};

// Expects a value that is already dereferenced, as changeType passes it. Arrays and objects are
// refused as a type mismatch.
HRESULT readNumber(const Variant& v, Number& n) {
    switch (v.vt()) {
    case VT_EMPTY:
        return S_OK;
    case VT_I2:
        n.i = v.get<int16_t>();
        return S_OK;
    case VT_I4:
        n.i = v.get<int32_t>();
        return S_OK;
    case VT_UI1:
        n.i = v.get<uint8_t>();
        return S_OK;
    case VT_BOOL:
        n.i = v.get<bool>() ? VARIANT_TRUE : VARIANT_FALSE;
        n.fromBool = true;
        return S_OK;
    case VT_R4:
    case VT_R8:
        n.isInt = false;
        n.d = v.get<double>();
        return S_OK;
    case VT_BSTR: {
        bool ok = false;
        const double d = v.get<QString>().trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(d))
            return DISP_E_TYPEMISMATCH;
        n.isInt = false;
        n.d = d;
        return S_OK;
    }
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

template <class I> HRESULT toInteger(const Number& n, I& out) {
    int64_t i = n.i;
    if (!n.isInt) {
        if (!std::isfinite(n.d))
            return DISP_E_OVERFLOW;
        const double r = std::nearbyint(n.d); // the default rounding mode: half to even
        // The range is tested after rounding and before the cast, since casting a double that does
        // not fit is undefined. For int16_t, 32767.4 rounds to 32767 and passes, while 32767.5
        // rounds to 32768 and overflows.
        if (r < static_cast<double>(std::numeric_limits<I>::min()) ||
            r > static_cast<double>(std::numeric_limits<I>::max()))
            return DISP_E_OVERFLOW;
        i = static_cast<int64_t>(r);
    }
    if constexpr (std::is_same_v<I, uint8_t>) {
        if (n.fromBool && i == VARIANT_TRUE)
            i = 255;
    }
    // Catches integer sources, which skipped the test above: 300 does not fit a uint8_t.
    if (i < std::numeric_limits<I>::min() || i > std::numeric_limits<I>::max())
        return DISP_E_OVERFLOW;
    out = static_cast<I>(i);
    return S_OK;
}

double toDoubleValue(const Number& n) {
    return n.isInt ? static_cast<double>(n.i) : n.d;
}

template <class I> HRESULT integerVariant(const Number& n, Variant& out) {
    I x = 0;
    const HRESULT hr = toInteger(n, x);
    if (SUCCEEDED(hr))
        out = Variant(x);
    return hr;
}

} // namespace

Variant::Variant(const SafeArray& a)
    : m_vt(VT_ARRAY | a.elementType()), m_v(std::make_unique<SafeArray>(a)) {}

// An array is copied in depth, so the two variants never share elements. Other kinds copy what
// they store: an object gains a reference, and a by-reference copy points at the same target.
Variant::Variant(const Variant& o) : m_vt(o.m_vt) {
    if (const auto* a = std::get_if<std::unique_ptr<SafeArray>>(&o.m_v))
        m_v = std::make_unique<SafeArray>(**a);
    else
        std::visit(
            [this](const auto& x) {
                // The visitor is compiled for every alternative, and a unique_ptr cannot be
                // copy-assigned, so that case has to be compiled out.
                if constexpr (!std::is_same_v<std::decay_t<decltype(x)>, std::unique_ptr<SafeArray>>)
                    m_v = x;
            },
            o.m_v);
}

// A moved-from variant keeps its kind but may have lost its value, for example a null array
// pointer. Only assign to it or destroy it.
Variant::Variant(Variant&& o) noexcept = default;
Variant& Variant::operator=(Variant&& o) noexcept = default;
Variant::~Variant() = default;

Variant& Variant::operator=(const Variant& o) {
    if (this != &o) {
        // The copy is finished before anything is replaced: a throw leaves this variant unchanged,
        // and o may be an element of the array this variant holds.
        Variant copy(o);
        *this = std::move(copy);
    }
    return *this;
}

// Only the address is stored, so target must outlive the returned variant and its copies. As the
// kind is VT_VARIANT, setReferenced may later store any kind in it.
Variant Variant::ref(Variant& target) {
    return Variant(VT_BYREF | VT_VARIANT, Storage(&target));
}

// Brings target itself to the wanted kind first, so that the reference and its target agree. Text
// "12" taken as VT_I4 becomes 12; "abc" cannot be converted and becomes the kind's default, 0.
Variant Variant::ref(Variant& target, VarType type) {
    Variant converted;
    if (FAILED(target.changeType(type, converted)))
        Variant().changeType(type, converted);
    target = std::move(converted);
    return Variant(VT_BYREF | type, Storage(&target));
}

// Follows one level only.
const Variant& Variant::deref() const noexcept {
    if (const auto* p = std::get_if<Variant*>(&m_v))
        return **p;
    return *this;
}

// Null both for a null object and for a variant that holds no object. It does not follow
// references, so callers dereference first.
IUnknown* Variant::object() const {
    const auto* p = std::get_if<Ptr<IUnknown>>(&m_v);
    return p ? p->get() : nullptr;
}

// Each branch completes the new value before assigning out, so out may be this very variant, and a
// failure leaves it unchanged.
HRESULT Variant::changeType(VarType type, Variant& out) const {
    const Variant& src = deref();
    if (&src != this)
        return src.changeType(type, out);
    const auto& v = src.m_v;
    // VT_VARIANT as a target means any kind will do, so the value is copied as it is.
    if (type == VT_VARIANT || type == m_vt) {
        out = src;
        return S_OK;
    }
    if (type & VT_ARRAY) {
        const auto* a = std::get_if<std::unique_ptr<SafeArray>>(&v);
        if (!a)
            return DISP_E_TYPEMISMATCH;
        // The lower bound is kept and each element is converted on its own; one failure fails the
        // whole conversion. VT_I4 elements 1 and 70000 cannot become a VT_I2 array, because 70000
        // overflows.
        SafeArray r(static_cast<VarType>(type & VT_TYPEMASK), (*a)->lowerBound());
        for (int32_t i = (*a)->lowerBound(); i <= (*a)->upperBound(); ++i)
            if (const HRESULT hr = r.append((*a)->at(i)); FAILED(hr))
                return hr;
        out = Variant(r);
        return S_OK;
    }
    if (m_vt & VT_ARRAY)
        return DISP_E_TYPEMISMATCH;
    switch (type) {
    case VT_EMPTY:
        out = Variant();
        return S_OK;
    case VT_I2:
    case VT_I4:
    case VT_UI1:
    case VT_R4:
    case VT_R8: {
        Number n;
        if (const HRESULT hr = readNumber(src, n); FAILED(hr))
            return hr;
        if (type == VT_I2)
            return integerVariant<int16_t>(n, out);
        if (type == VT_I4)
            return integerVariant<int32_t>(n, out);
        if (type == VT_UI1)
            return integerVariant<uint8_t>(n, out);
        const double d = toDoubleValue(n);
        if (type == VT_R4) {
            // Tested before the cast to float: 1e39 and infinity overflow, while NaN passes
            // because the comparison is false for it.
            if (std::fabs(d) > FLT_MAX)
                return DISP_E_OVERFLOW;
            out = Variant(static_cast<float>(d));
        } else {
            out = Variant(d);
        }
        return S_OK;
    }
    case VT_BOOL: {
        // The two words are tried before numbers, in any case and with outer blanks ignored. Other
        // text must be numeric: "2" gives true, "yes" is a mismatch.
        if (m_vt == VT_BSTR) {
            const QString s = std::get<QString>(v).trimmed();
            if (s.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) {
                out = Variant(true);
                return S_OK;
            }
            if (s.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) {
                out = Variant(false);
                return S_OK;
            }
        }
        Number n;
        if (const HRESULT hr = readNumber(src, n); FAILED(hr))
            return hr;
        // Compared without rounding, so 0.5 is true although it would convert to the integer 0.
        out = Variant(n.isInt ? n.i != 0 : n.d != 0.0);
        return S_OK;
    }
    case VT_BSTR:
        switch (m_vt) {
        case VT_EMPTY:
            out = Variant(QString());
            return S_OK;
        case VT_I2:
        case VT_I4:
        case VT_UI1: {
            Number n;
            // The result can be ignored: readNumber cannot fail for these three kinds.
            readNumber(src, n);
            out = Variant(QString::number(n.i));
            return S_OK;
        }
        case VT_R4:
            // Seven digits hide the noise of widening: 0.1f prints as 0.1, not 0.100000001490116.
            // For doubles, 15 digits do the same, so 0.1 + 0.2 prints as 0.3.
            out = Variant(QString::number(static_cast<double>(std::get<float>(v)), 'g', 7));
            return S_OK;
        case VT_R8:
            out = Variant(QString::number(std::get<double>(v), 'g', 15));
            return S_OK;
        case VT_BOOL:
            out = Variant(QString::fromLatin1(std::get<bool>(v) ? "True" : "False"));
            return S_OK;
        default:
            return DISP_E_TYPEMISMATCH;
        }
    case VT_UNKNOWN:
        if (m_vt == VT_EMPTY) {
            out = Variant(Ptr<IUnknown>());
            return S_OK;
        }
        if (m_vt != VT_DISPATCH)
            return DISP_E_TYPEMISMATCH;
        // Both object kinds store a Ptr<IUnknown>, so only the tag changes and no query is needed.
        out = Variant(VT_UNKNOWN, Storage(std::get<Ptr<IUnknown>>(v)));
        return S_OK;
    case VT_DISPATCH: {
        if (m_vt == VT_EMPTY) {
            out = Variant(Ptr<IDispatch>());
            return S_OK;
        }
        if (m_vt != VT_UNKNOWN)
            return DISP_E_TYPEMISMATCH;
        IUnknown* u = object();
        if (!u) {
            out = Variant(Ptr<IDispatch>());
            return S_OK;
        }
        // The stored pointer may belong to some other interface, so the object has to be asked for
        // IDispatch; a plain cast would be wrong here.
        Ptr<IDispatch> d = query<IDispatch>(u);
        if (!d)
            return DISP_E_TYPEMISMATCH;
        out = Variant(d);
        return S_OK;
    }
    default:
        return DISP_E_BADVARTYPE;
    }
}

// The stored value when it already has the kind, else the value converted to it.
template <VarType Type, class T> HRESULT Variant::scalarTo(T& out) const {
    const Variant& s = deref();
    // Type and T must name the same stored alternative, or std::get throws
    // std::bad_variant_access.
    if (s.m_vt == Type) {
        out = std::get<T>(s.m_v);
        return S_OK;
    }
    Variant r;
    const HRESULT hr = s.changeType(Type, r);
    if (SUCCEEDED(hr))
        out = std::get<T>(r.m_v);
    return hr;
}

HRESULT Variant::to(int16_t& out) const {
    return scalarTo<VT_I2>(out);
}

HRESULT Variant::to(int32_t& out) const {
    return scalarTo<VT_I4>(out);
}

HRESULT Variant::to(uint8_t& out) const {
    return scalarTo<VT_UI1>(out);
}

HRESULT Variant::to(float& out) const {
    return scalarTo<VT_R4>(out);
}

HRESULT Variant::to(double& out) const {
    // A float widens exactly, without the detour through a converted copy.
    if (const Variant& s = deref(); s.m_vt == VT_R4) {
        out = std::get<float>(s.m_v);
        return S_OK;
    }
    return scalarTo<VT_R8>(out);
}

HRESULT Variant::to(bool& out) const {
    return scalarTo<VT_BOOL>(out);
}

HRESULT Variant::to(QString& out) const {
    return scalarTo<VT_BSTR>(out);
}

// An empty variant counts as a null object. Both object kinds hand over the stored pointer without
// a query.
HRESULT Variant::to(Ptr<IUnknown>& out) const {
    const Variant& s = deref();
    if (s.m_vt == VT_EMPTY) {
        out.reset();
        return S_OK;
    }
    if (s.m_vt != VT_UNKNOWN && s.m_vt != VT_DISPATCH)
        return DISP_E_TYPEMISMATCH;
    out = std::get<Ptr<IUnknown>>(s.m_v);
    return S_OK;
}

HRESULT Variant::to(Ptr<IDispatch>& out) const {
    const Variant& s = deref();
    if (s.m_vt == VT_DISPATCH) {
        // Stored from an IDispatch pointer, so the way back down is exact.
        out = Ptr<IDispatch>(static_cast<IDispatch*>(s.object()));
        return S_OK;
    }
    Variant r;
    const HRESULT hr = s.changeType(VT_DISPATCH, r);
    if (SUCCEEDED(hr))
        out = Ptr<IDispatch>(static_cast<IDispatch*>(r.object()));
    return hr;
}

// Takes an array of whatever element kind it has; nothing is converted, and a scalar is not
// wrapped into an array.
HRESULT Variant::to(SafeArray& out) const {
    const Variant& s = deref();
    const auto* a = std::get_if<std::unique_ptr<SafeArray>>(&s.m_v);
    if (!a)
        return DISP_E_TYPEMISMATCH;
    out = **a;
    return S_OK;
}

HRESULT Variant::to(Variant& out) const {
    out = deref();
    return S_OK;
}

// Const because the target changes, not this variant. The value takes on the referenced kind:
// through a VT_I4 reference "42" is stored as 42, while "abc" fails and leaves the target alone.
HRESULT Variant::setReferenced(const Variant& value) const {
    auto* const* target = std::get_if<Variant*>(&m_v);
    if (!target)
        return E_INVALIDARG;
    const VarType type = static_cast<VarType>(m_vt & ~VT_BYREF);
    Variant converted;
    const HRESULT hr = value.changeType(type, converted);
    if (FAILED(hr))
        return hr;
    **target = std::move(converted);
    return S_OK;
}

// No conversion takes place: 5 as VT_I2 differs from 5 as VT_I4. Arrays are compared by content,
// because comparing the stored unique_ptrs would only compare addresses; objects and references do
// compare by address.
bool operator==(const Variant& a, const Variant& b) {
    if (a.m_vt != b.m_vt)
        return false;
    if (const auto* x = std::get_if<std::unique_ptr<SafeArray>>(&a.m_v))
        return **x == *std::get<std::unique_ptr<SafeArray>>(b.m_v);
    return a.m_v == b.m_v;
}

// New elements start as the kind's default, such as 0 for VT_I4, or as empty variants for
// VT_VARIANT. A negative count gives no elements.
SafeArray::SafeArray(VarType elementType, int32_t lowerBound, int32_t count)
    : m_type(elementType), m_lower(lowerBound) {
    Variant empty;
    if (m_type != VT_VARIANT)
        Variant().changeType(m_type, empty);
    m_items.assign(static_cast<size_t>(std::max(count, 0)), empty);
}

HRESULT SafeArray::get(int32_t index, Variant& out) const {
    if (index < m_lower || index > upperBound())
        return DISP_E_BADINDEX;
    // Indexes start at the lower bound: when that is 1, index 3 is slot 2.
    out = m_items[static_cast<size_t>(index - m_lower)];
    return S_OK;
}

HRESULT SafeArray::put(int32_t index, const Variant& value) {
    if (index < m_lower || index > upperBound())
        return DISP_E_BADINDEX;
    // Converting straight into the slot keeps each element in the array's kind, and a failed
    // conversion leaves the old element.
    return value.changeType(m_type, m_items[static_cast<size_t>(index - m_lower)]);
}

HRESULT SafeArray::append(const Variant& value) {
    // Converted into a local first, so value may be an element of this same array even if
    // push_back moves the storage.
    Variant v;
    const HRESULT hr = value.changeType(m_type, v);
    if (SUCCEEDED(hr))
        m_items.push_back(std::move(v));
    return hr;
}

// An index out of range yields a shared empty variant, which looks like a genuinely empty element;
// get() tells them apart. The reference returned for a real element is good only until append
// moves the storage.
const Variant& SafeArray::at(int32_t index) const {
    static const Variant empty;
    if (index < m_lower || index > upperBound())
        return empty;
    return m_items[static_cast<size_t>(index - m_lower)];
}

// The lower bound counts too: equal items starting at 0 and at 1 are different arrays.
bool operator==(const SafeArray& a, const SafeArray& b) {
    return a.m_type == b.m_type && a.m_lower == b.m_lower && a.m_items == b.m_items;
}

} // namespace com
