#pragma once
// A channel's samples. A long track's buffer is a gigabyte that the decoder writes in full, so it is
// made without zeroing it first (zeroing it cost a third of reading a one-hour track).
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace measure {

// std::allocator whose resize() and vector(n) leave the elements default-initialised.
template <class T> struct DefaultInitAllocator : std::allocator<T> {
    template <class U> struct rebind { using other = DefaultInitAllocator<U>; };
    DefaultInitAllocator() = default;
    template <class U> DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}
    template <class U> void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A> void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};

using Samples = std::vector<float, DefaultInitAllocator<float>>;

} // namespace measure
