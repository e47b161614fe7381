#pragma once
// A fixed list indexed from 1, as the account servers are numbered.
#include <array>
#include <cstddef>

template <typename T, std::size_t N>
struct TOneBased {
    std::array<T, N> items{};
    T &operator[](std::size_t n) { return items.at(n - 1); }
    const T &operator[](std::size_t n) const { return items.at(n - 1); }
    static constexpr std::size_t size() { return N; }
    bool operator==(const TOneBased &) const = default;
};
