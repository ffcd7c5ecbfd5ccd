/*
 * Macros that generate COM-style get_ and put_ member definitions, so that each property takes one
 * line in a source file. The class must already declare the matching methods and own a mutex
 * m_lock, because the expansions are out-of-class definitions that lock it. Plain properties are
 * read or assigned inside the macro body, while indexed points go through getPoint and putPoint,
 * which check the index before they lock. Those two are called unqualified, so the point macros
 * must be expanded where the names in measure::detail are visible.
 */
#pragma once
// Accessor bodies of the measuring objects: each reads or writes one field under the object's lock.
#include "components/measure/geometry.h"
#include "components/measure/interfaces.h"

#include <array>
#include <mutex>

// A member of a class template passes the template head (`template <class F>`) as Head.
#define MEASURE_GET_T(Head, Class, Name, Type, expr)                                                         \
    Head HRESULT Class::get_##Name(Type* v) {                                                                \
        if (!v)                                                                                              \
            return com::E_POINTER;                                                                           \
        std::lock_guard<std::mutex> guard(m_lock);                                                           \
        *v = (expr);                                                                                         \
        return com::S_OK;                                                                                    \
    }

// The value expression may use the parameter v and is evaluated with m_lock held. The mutex is not
// recursive, so neither expression may call another accessor of the same object.
#define MEASURE_PUT_T(Head, Class, Name, Type, lvalue, value)                                                \
    Head HRESULT Class::put_##Name(Type v) {                                                                 \
        std::lock_guard<std::mutex> guard(m_lock);                                                           \
        (lvalue) = (value);                                                                                  \
        return com::S_OK;                                                                                    \
    }

// The same field is both read and assigned, so it must be an lvalue; a computed property needs
// separate GET and PUT lines.
#define MEASURE_PROP_T(Head, Class, Name, Type, field)                                                       \
    MEASURE_GET_T(Head, Class, Name, Type, field)                                                            \
    MEASURE_PUT_T(Head, Class, Name, Type, field, v)

// PointX and PointY of an object whose points are a fixed array, m_data.points.
#define MEASURE_POINTS_T(Head, Class)                                                                        \
    Head HRESULT Class::get_PointX(int32_t i, float* v) {                                                    \
        return getPoint(m_lock, m_data.points, i, v, false);                                                 \
    }                                                                                                        \
    Head HRESULT Class::put_PointX(int32_t i, float v) {                                                     \
        return putPoint(m_lock, m_data.points, i, v, false);                                                 \
    }                                                                                                        \
    Head HRESULT Class::get_PointY(int32_t i, float* v) {                                                    \
        return getPoint(m_lock, m_data.points, i, v, true);                                                  \
    }                                                                                                        \
    Head HRESULT Class::put_PointY(int32_t i, float v) {                                                     \
        return putPoint(m_lock, m_data.points, i, v, true);                                                  \
    }

// The empty first argument leaves out the template head, which gives the form for ordinary
// classes.
#define MEASURE_GET(Class, Name, Type, expr) MEASURE_GET_T(, Class, Name, Type, expr)
#define MEASURE_PUT(Class, Name, Type, lvalue, value) MEASURE_PUT_T(, Class, Name, Type, lvalue, value)
#define MEASURE_PROP(Class, Name, Type, field) MEASURE_PROP_T(, Class, Name, Type, field)
#define MEASURE_POINTS(Class) MEASURE_POINTS_T(, Class)

namespace measure::detail {

// A coordinate of one of a fixed number of points (index 0..N-1).
template <size_t N>
HRESULT getPoint(std::mutex& m, const std::array<PointD, N>& pts, int32_t i, float* v, bool y) {
    // Checked first, so a null v with a bad index returns E_POINTER.
    if (!v)
        return com::E_POINTER;
    // With N = 2, indexes 0 and 1 pass, while -1 and 2 are refused and *v stays untouched. N is a
    // compile-time constant, so this needs no lock.
    if (i < 0 || size_t(i) >= N)
        return com::E_INVALIDARG;
    // Held for one coordinate only: X and Y read by two calls may straddle a write from another
    // thread.
    std::lock_guard<std::mutex> guard(m);
    *v = float(y ? pts[size_t(i)].y : pts[size_t(i)].x);
    return com::S_OK;
}

// The conditional yields a reference to the chosen coordinate, so i = 1 with y true assigns
// pts[1].y and leaves pts[1].x alone.
template <size_t N> HRESULT putPoint(std::mutex& m, std::array<PointD, N>& pts, int32_t i, float v, bool y) {
    if (i < 0 || size_t(i) >= N)
        return com::E_INVALIDARG;
    std::lock_guard<std::mutex> guard(m);
    (y ? pts[size_t(i)].y : pts[size_t(i)].x) = v;
    return com::S_OK;
}

} // namespace measure::detail
