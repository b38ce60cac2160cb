/*
 * Turns literal lists of names and rows into sorted constant arrays that the lookup views can
 * search. The builders copy their input, sort it and return a storage object, which converts
 * implicitly to a NameSet or NameMap. Those views only point into the storage, so it must outlive
 * them. Sorting is what makes their binary search valid.
 */
#pragma once
// Compile-time storage behind the table views of tables.h. Only the table sources
// include this: every table is sorted and checked for duplicate keys by the compiler.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "languages/tables.h"

namespace languages::detail {

template <std::size_t N>
struct SortedNames {
  std::array<std::string_view, N> items{};

  constexpr operator NameSet() const { return NameSet(items.data(), N); }
};

template <std::size_t N>
consteval SortedNames<N> sorted_names(std::array<std::string_view, N> items) {
  std::sort(items.begin(), items.end());
  // Equal names are neighbours after sorting, so one pass finds them. Reaching the throw during
  // constant evaluation stops the build.
  for (std::size_t i = 1; i < N; ++i) {
    if (items[i - 1] == items[i]) throw "duplicate name in a set";
  }
  return SortedNames<N>{items};
}

template <std::size_t N>
consteval SortedNames<N> names(const std::string_view (&in)[N]) {
  std::array<std::string_view, N> items{};
  std::copy(in, in + N, items.begin());
  return sorted_names(items);
}

// A new set: the members of `base` together with `extra`.
template <std::size_t A, std::size_t B>
consteval SortedNames<A + B> names_with(const SortedNames<A>& base,
                                        const std::string_view (&extra)[B]) {
  // A name in both base and extra also counts as a duplicate.
  std::array<std::string_view, A + B> items{};
  std::copy(base.items.begin(), base.items.end(), items.begin());
  std::copy(extra, extra + B, items.begin() + A);
  return sorted_names(items);
}

template <class V, std::size_t N>
struct MapStorage {
  std::array<Entry<V>, N> entries{};
  std::array<std::uint16_t, N> by_key{};

  constexpr operator NameMap<V>() const { return NameMap<V>(entries.data(), by_key.data(), N); }
};

template <class V, std::size_t N>
consteval MapStorage<V, N> map(const Entry<V> (&in)[N]) {
  // Row positions must fit in 16 bits.
  static_assert(N < 65536);
  MapStorage<V, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    out.entries[i] = in[i];
    out.by_key[i] = static_cast<std::uint16_t>(i);
  }
  // Sorts positions and leaves the rows alone: keys "b", "a", "c" give by_key 1, 0, 2.
  std::sort(out.by_key.begin(), out.by_key.end(), [&](std::uint16_t a, std::uint16_t b) {
    return out.entries[a].key < out.entries[b].key;
  });
  for (std::size_t i = 1; i < N; ++i) {
    if (out.entries[out.by_key[i - 1]].key == out.entries[out.by_key[i]].key) {
      throw "duplicate key in a map";
    }
  }
  return out;
}

}  // namespace languages::detail
