#pragma once
// Accessor bodies of the measuring objects: each reads or writes one field under the object's lock.
#include <mutex>

#define MEASURE_GET(Class, Name, Type, expr)                                                                 \
    HRESULT Class::get_##Name(Type* v) {                                                                     \
        if (!v)                                                                                              \
            return com::E_POINTER;                                                                           \
        std::lock_guard<std::mutex> guard(m_lock);                                                           \
        *v = (expr);                                                                                         \
        return com::S_OK;                                                                                    \
    }

#define MEASURE_PUT(Class, Name, Type, lvalue, value)                                                        \
    HRESULT Class::put_##Name(Type v) {                                                                      \
        std::lock_guard<std::mutex> guard(m_lock);                                                           \
        (lvalue) = (value);                                                                                  \
        return com::S_OK;                                                                                    \
    }

#define MEASURE_PROP(Class, Name, Type, field)                                                               \
    MEASURE_GET(Class, Name, Type, field)                                                                    \
    MEASURE_PUT(Class, Name, Type, field, v)
