// The days a node has witnessed: day -> the chain value computed for it, in
// byte order of the days. Held flat, as one sorted array of entries over one
// byte store, so remembering 100,000 days takes a few allocations instead of
// two per day, and the state file in the node's own form can serve as the
// store as it was read. Pure: no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "witness/core/fast/text_order.h"

namespace witness {

struct seenDays {
  // Where one day's texts sit in `bytes`.
  struct entry {
    std::size_t dayAt = 0;
    std::size_t chainAt = 0;
    std::uint32_t dayLen = 0;
    std::uint32_t chainLen = 0;
  };

  std::string bytes;            // the texts; may hold bytes no entry refers to
  std::vector<entry> entries;   // ascending byte order of the days, no repeats
  std::size_t unused = 0;       // bytes of `bytes` no entry refers to
  // Set by set() and clear(); whoever records what the days were at a moment
  // (such as the state file's save) resets it.
  bool changed = false;

  seenDays() = default;
  seenDays(std::initializer_list<std::pair<std::string_view, std::string_view>> days);

  // Takes over a store and the entries that point into it, such as a state
  // file and the days found in it. Nothing, with bytes and entries left as
  // they were, unless every entry lies inside bytes and the days strictly
  // ascend in byte order.
  static std::optional<seenDays> adopt(std::string&& bytes, std::vector<entry>&& entries);
  // The same for a reader that has checked both already.
  // REQUIRES: every entry lies inside bytes; the days strictly ascend.
  static seenDays adoptAscending(std::string&& bytes, std::vector<entry>&& entries);

  std::size_t size() const { return entries.size(); }
  bool empty() const { return entries.empty(); }
  void clear();

  std::string_view dayAt(std::size_t i) const {
    return std::string_view(bytes.data() + entries[i].dayAt, entries[i].dayLen);
  }
  std::string_view chainAt(std::size_t i) const {
    return std::string_view(bytes.data() + entries[i].chainAt, entries[i].chainLen);
  }

  // Index of day, or size() when it is not remembered. The index `hint` is
  // tried first: a walk over ascending days finds each one right after the
  // previous one.
  std::size_t indexOf(std::string_view day, std::size_t hint = 0) const {
    if (hint < entries.size() && sameText(dayAt(hint), day)) return hint;
    return search(day);
  }
  // Index of day by binary search, or size().
  std::size_t search(std::string_view day) const;

  // The chain value remembered for day, or nothing.
  std::optional<std::string_view> find(std::string_view day) const;

  // Remembers chain for day, replacing what was remembered for it.
  void set(std::string_view day, std::string_view chain);

  // Iteration in byte order of the days: for (auto [day, chain] : seen).
  struct iterator {
    const seenDays* s;
    std::size_t i;
    std::pair<std::string_view, std::string_view> operator*() const {
      return {s->dayAt(i), s->chainAt(i)};
    }
    iterator& operator++() {
      ++i;
      return *this;
    }
    bool operator==(const iterator& o) const { return i == o.i; }
  };
  iterator begin() const { return iterator{this, 0}; }
  iterator end() const { return iterator{this, entries.size()}; }

  // The same days with the same chain values.
  bool operator==(const seenDays& o) const;
};

}  // namespace witness
