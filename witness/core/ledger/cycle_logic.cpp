#include "witness/core/ledger/cycle_logic.h"

#include <algorithm>

#include "witness/core/fast/text_order.h"

namespace witness {

void appendPage(listing& l, const std::vector<anchorView>& page) {
  for (const anchorView& a : page)
    l.anchors.push_back({l.text.keep(a.Day), l.text.keep(a.ChainHash)});
}

void appendPage(listing& l, const std::vector<anchor>& page) {
  for (const anchor& a : page) l.anchors.push_back({l.text.keep(a.Day), l.text.keep(a.ChainHash)});
}

listedChains sortedListedChains(const std::vector<listedChain>& listed) {
  listedChains m = listed;
  auto byDay = [](const listedChain& x, const listedChain& y) { return x.Day < y.Day; };
  // A listing comes in ascending day order, which needs no sorting; anything
  // else is sorted, keeping the listing's order among repeats of a day.
  auto notAscending = [](const listedChain& x, const listedChain& y) { return !(x.Day < y.Day); };
  if (std::adjacent_find(m.begin(), m.end(), notAscending) == m.end()) return m;
  std::stable_sort(m.begin(), m.end(), byDay);
  // Of each run of one day, the last (the later listed) is kept.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < m.size(); ++i) {
    if (i + 1 < m.size() && m[i + 1].Day == m[i].Day) continue;
    m[kept++] = m[i];
  }
  m.resize(kept);
  return m;
}

namespace {

// Both sides are in ascending day order: one pass over each.
std::vector<problem> compareSeenDays(const seenDays& seen, const listedChains& listed) {
  std::vector<problem> problems;
  auto it = listed.begin();
  for (auto [day, remembered] : seen) {
    int order = 1;
    while (it != listed.end() && (order = it->Day.compare(day)) < 0) ++it;
    if (it == listed.end() || order != 0) {
      problems.push_back({problemKind::vanished, std::string(day), {}});
    } else if (it->Chain != remembered) {
      problems.push_back({problemKind::changed, std::string(day), {}});
    }
  }
  return problems;
}

}  // namespace

std::vector<problem> compareSeen(const state& s, const listedChains& listed) {
  return compareSeenDays(s.Seen, listed);
}

void matchAnchors(listingMatch& m, const seenDays& seen, const std::vector<listedChain>& listed) {
  if (!m.ascending) return;
  std::size_t looked = m.looked, i = m.seenAt;
  for (; looked < listed.size(); ++looked) {
    const listedChain& a = listed[looked];
    // Nearly always the anchor names the remembered day that comes next, and
    // then it follows the anchor before: every remembered day from seenAt on
    // comes after that anchor's day.
    const bool next = i < seen.size() && sameText(seen.dayAt(i), a.Day);
    if (!next) {
      if (looked > 0 && compareText(listed[looked - 1].Day, a.Day) >= 0) {
        m.ascending = false;
        break;
      }
      // Remembered days before the anchor's day are listed nowhere.
      const std::size_t before = i;
      for (; i < seen.size() && compareText(seen.dayAt(i), a.Day) < 0; ++i)
        m.problems.push_back({problemKind::vanished, std::string(seen.dayAt(i)), {}});
      if (i == seen.size() || !sameText(seen.dayAt(i), a.Day)) {
        if (m.leadOpen) m.lead = {looked, before};
        m.leadOpen = false;
        continue;
      }
    }
    if (!sameText(seen.chainAt(i), a.Chain))
      m.problems.push_back({problemKind::changed, std::string(seen.dayAt(i)), {}});
    ++i;
  }
  m.looked = looked;
  m.seenAt = i;
  if (m.leadOpen) m.lead = {looked, i};
}

listingCheck checkListing(listingMatch m, const seenDays& seen,
                          const std::vector<listedChain>& listed) {
  matchAnchors(m, seen, listed);
  listingCheck c;
  c.ascending = m.ascending;
  if (m.ascending) {
    c.problems = std::move(m.problems);
    for (std::size_t i = m.seenAt; i < seen.size(); ++i)
      c.problems.push_back({problemKind::vanished, std::string(seen.dayAt(i)), {}});
    c.lead = m.lead;
    return c;
  }
  c.sorted = sortedListedChains(listed);
  c.problems = compareSeenDays(seen, c.sorted);
  for (problem& p : conflictingDays(listed)) c.problems.push_back(std::move(p));
  return c;
}

std::vector<problem> conflictingDays(const std::vector<listedChain>& listed) {
  std::vector<problem> problems;
  // A listing in strictly ascending day order names every day once.
  auto notAscending = [](const listedChain& x, const listedChain& y) { return !(x.Day < y.Day); };
  if (std::adjacent_find(listed.begin(), listed.end(), notAscending) == listed.end())
    return problems;
  // Positions sorted by day, listing order kept among the entries of a day.
  std::vector<std::size_t> order(listed.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t x, std::size_t y) { return listed[x].Day < listed[y].Day; });
  // For each day, the first entry whose value differs from the day's first.
  std::vector<std::size_t> revealedAt;
  for (std::size_t i = 0; i < order.size();) {
    std::size_t j = i + 1;
    std::size_t differs = listed.size();
    for (; j < order.size() && listed[order[j]].Day == listed[order[i]].Day; ++j)
      if (differs == listed.size() && listed[order[j]].Chain != listed[order[i]].Chain)
        differs = order[j];
    if (differs != listed.size()) revealedAt.push_back(differs);
    i = j;
  }
  std::sort(revealedAt.begin(), revealedAt.end());
  for (std::size_t at : revealedAt)
    problems.push_back({problemKind::conflict, std::string(listed[at].Day), {}});
  return problems;
}

std::string cycleMessage(const std::vector<problem>& problems) {
  std::string m;
  for (std::size_t i = 0; i < problems.size() && m.size() <= kMessageLimit; ++i) {
    if (i > 0) m += "; ";
    m += problemText(problems[i]);
  }
  if (m.size() > kMessageLimit) m.resize(kMessageLimit);
  return m;
}

std::string successMessage(std::size_t verifiedDays, std::size_t seenDays) {
  if (verifiedDays > 0)
    return "本轮核验 " + std::to_string(verifiedDays) + " 天 ✓ 账本可信(累计见证 " +
           std::to_string(seenDays) + " 天)";
  return "账本无新增,历史 " + std::to_string(seenDays) + " 天完好";
}

std::string listingStuckText(std::string_view cursor) {
  return "锚点列表翻页不再前进(after=" + std::string(cursor) + " 已请求过),本轮停止拉取";
}

bool listingTooLong(std::size_t anchors) { return anchors > kMaxListedAnchors; }

std::string listingTooLongText() {
  return "锚点列表超过 " + std::to_string(kMaxListedAnchors) + " 条,本轮停止拉取";
}

std::string urlText(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto b = static_cast<unsigned char>(ch);
    if (b > 0x20 && b < 0x7F) {
      out += ch;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
  }
  return out;
}

}  // namespace witness
