/*
 * Walks the board's listing page by page to collect the days whose chain values differ, then
 * fetches those days' notes under a page limit. A failed request in either step returns with Done
 * false, so the caller does not record the first contact as made.
 */
#include "witness/node/board_first_contact.h"

namespace witness {

firstContact makeFirstContact(boardClient& c, std::string_view originHash, const seenDays& seen,
                              std::vector<boardNote>& notes, boardNotesSeen& read,
                              const std::string& source, const std::vector<noteKey>& trusted) {
  firstContact f;
  std::vector<boardDayToCheck> days;
  std::string path = boardDaysPath(originHash);
  for (std::size_t page = 0; page < kFirstContactListPages; ++page) {
    auto listing = getDays(c, path);
    if (!listing) return f;
    daysToCheck(*listing, seen, days, f.Same);
    if (listing->Next.empty()) {
      f.Done = true;
      break;
    }
    if (!followsFrom(listing->Next, path)) {
      replyUnreadable(c, path, "a next link to another page");
      return f;
    }
    path = listing->Next;
  }
  // A listing past the limit counts as read: what it holds after it is not looked at.
  f.Done = true;
  f.Differ = days.size();
  std::size_t pages = 0;
  for (std::size_t i = 0; i < days.size(); ++i) {
    // A day is read for all its listed chain values or not at all: with 58 pages read, a day of 2
    // still fits in 60, while one of 3 ends the loop and counts as Unchecked with the days after
    // it.
    if (pages + days[i].Chains.size() > kFirstContactDayPages) {
      f.Unchecked = days.size() - i;
      break;
    }
    for (const std::string& chain : days[i].Chains) {
      ++pages;
      const std::string day = boardDayPath(originHash, days[i].Day, chain);
      auto page = getDay(c, day);
      if (!page) {
        f.Done = false;
        return f;
      }
      addBoardNotes(notes, read, *page, source, c.Kept.size() - 1, trusted);
    }
  }
  return f;
}

}  // namespace witness
