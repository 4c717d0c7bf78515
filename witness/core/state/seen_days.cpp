/*
 * Keeps a sorted day-to-chain map as entries of offsets into one string, with binary search for
 * lookups. Changes either overwrite a chain in place or append to the string, and the bytes left
 * behind are counted until a rebuild drops them. Entry order carries every lookup, so adopt checks
 * it and set inserts at the sorted position. Views handed out earlier may dangle after a set or
 * clear.
 */
#include "witness/core/state/seen_days.h"

#include <algorithm>
#include <cstring>

namespace witness {
namespace {

// Returns an offset rather than a pointer, so it stays valid when the string reallocates.
std::size_t keep(std::string& bytes, std::string_view s) {
  std::size_t at = bytes.size();
  bytes.append(s);
  return at;
}

// Index of the first day of s not below day.
std::size_t lowerBound(const seenDays& s, std::string_view day) {
  auto it = std::lower_bound(s.entries.begin(), s.entries.end(), day,
                             [&](const seenDays::entry& e, std::string_view d) {
                               return compareText(std::string_view(s.bytes.data() + e.dayAt, e.dayLen), d) < 0;
                             });
  return static_cast<std::size_t>(it - s.entries.begin());
}

}  // namespace

seenDays::seenDays(std::initializer_list<std::pair<std::string_view, std::string_view>> days) {
  for (const auto& [day, chain] : days) set(day, chain);
}

std::optional<seenDays> seenDays::adopt(std::string&& bytes, std::vector<entry>&& entries) {
  std::string_view store(bytes), previous;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const entry& e = entries[i];
    // Comparing the length with what remains after the offset avoids a sum that could wrap around.
    // Nothing is moved until all entries pass, which leaves a refused store with its caller.
    if (e.dayAt > store.size() || e.dayLen > store.size() - e.dayAt ||
        e.chainAt > store.size() || e.chainLen > store.size() - e.chainAt)
      return std::nullopt;
    std::string_view day = store.substr(e.dayAt, e.dayLen);
    // The first day has no predecessor; without the index test an empty first day would be
    // refused.
    if (i != 0 && !(previous < day)) return std::nullopt;
    previous = day;
  }
  return adoptAscending(std::move(bytes), std::move(entries));
}

seenDays seenDays::adoptAscending(std::string&& bytes, std::vector<entry>&& entries) {
  std::size_t used = 0;
  for (const entry& e : entries) used += e.dayLen + e.chainLen;
  seenDays s;
  // Entries may share bytes, making the sum exceed the store; the min keeps the subtraction from
  // wrapping. For 26 bytes and two entries of 10 + 2, unused is 2.
  s.unused = bytes.size() - std::min(used, bytes.size());
  s.bytes = std::move(bytes);
  s.entries = std::move(entries);
  return s;
}

void seenDays::clear() {
  changed = true;
  bytes.clear();
  entries.clear();
  unused = 0;
}

std::size_t seenDays::search(std::string_view day) const {
  std::size_t i = lowerBound(*this, day);
  return i < entries.size() && dayAt(i) == day ? i : entries.size();
}

std::optional<std::string_view> seenDays::find(std::string_view day) const {
  std::size_t i = indexOf(day);
  if (i == entries.size()) return std::nullopt;
  return chainAt(i);
}

void seenDays::set(std::string_view day, std::string_view chain) {
  changed = true;
  // Days mostly arrive in ascending order: the end is tried first.
  std::size_t i = entries.size();
  // A day above the last one skips the search and is appended at the end.
  if (!entries.empty() && !(dayAt(entries.size() - 1) < day)) {
    i = lowerBound(*this, day);
  }
  if (i < entries.size() && dayAt(i) == day) {
    entry& e = entries[i];
    if (chain.size() == e.chainLen) {
      // An empty chain may have no bytes at all to copy from.
      if (!chain.empty()) std::memmove(bytes.data() + e.chainAt, chain.data(), chain.size());
      return;
    }
    // The old chain's bytes stay in place and only count as unused; the new text goes to the end
    // of the store.
    unused += e.chainLen;
    e.chainAt = keep(bytes, chain);
    e.chainLen = static_cast<std::uint32_t>(chain.size());
  } else {
    entry e;
    e.dayAt = keep(bytes, day);
    e.dayLen = static_cast<std::uint32_t>(day.size());
    e.chainAt = keep(bytes, chain);
    e.chainLen = static_cast<std::uint32_t>(chain.size());
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(i), e);
  }
  // Replaced chain values leave their bytes behind: once they are the larger
  // part, the texts are copied afresh.
  if (unused > bytes.size() / 2 && unused > 4096) {
    // Both limits must be passed: 4000 unused of 6000 bytes stays as it is, 5001 of 10000 is
    // rebuilt. Bytes that came with an adopted store and belong to no entry go too.
    std::string fresh;
    fresh.reserve(bytes.size() - unused);
    for (entry& e : entries) {
      std::size_t dayAt = keep(fresh, std::string_view(bytes).substr(e.dayAt, e.dayLen));
      std::size_t chainAt = keep(fresh, std::string_view(bytes).substr(e.chainAt, e.chainLen));
      e.dayAt = dayAt;
      e.chainAt = chainAt;
    }
    bytes = std::move(fresh);
    unused = 0;
  }
}

bool seenDays::operator==(const seenDays& o) const {
  // Compares texts, not layout: offsets, unused bytes and the changed flag may differ between
  // equal objects.
  if (size() != o.size()) return false;
  for (std::size_t i = 0; i < size(); ++i) {
    if (dayAt(i) != o.dayAt(i) || chainAt(i) != o.chainAt(i)) return false;
  }
  return true;
}

}  // namespace witness
