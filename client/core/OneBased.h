#pragma once
// A fixed list indexed from 1, as the account servers are numbered.
#include <array>
#include <cstddef>
#include <string>

#include "common/AccountServers.h"

template <typename T, std::size_t N>
struct TOneBased {
    std::array<T, N> items{};
    T &operator[](std::size_t n) { return items.at(n - 1); }
    const T &operator[](std::size_t n) const { return items.at(n - 1); }
    static constexpr std::size_t size() { return N; }
    bool operator==(const TOneBased &) const = default;
};

// The account servers' addresses, server 1 first.
using TServerList = TOneBased<std::string, shared::kAccountServers>;
