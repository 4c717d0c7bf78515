// witness-crosscheck.json: the disagreements with other witnesses that this
// node has seen, kept beside the state so that a restart neither forgets a
// weak one nor runs the alarm command again for a strong one. One record per
// key and day. Pure: no I/O.
//
//     {"dissents":[{"alarmed":true,"day":"2024-05-10","evidence":"...",
//       "first_seen":1717000000,"key":"w/0123456789abcdef","our_day":"",
//       "ours":"...","theirs":"...","trusted":true},...]}
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace witness {

// Records kept at most: past it, new disagreements with untrusted keys are
// shown but no longer recorded.
inline constexpr std::size_t kCrosscheckRecordLimit = 10000;

struct dissentRecord {
  std::string Key;      // the other key's name
  std::string Day;      // the day as the note writes it
  std::string Theirs;   // the other note's chain value
  std::string Ours;     // this node's chain value for the day, empty when none
  std::string OurDay;   // a relabelled history: the day this node holds Theirs under
  bool Trusted = false; // the key was trusted (a strong dissent)
  std::int64_t FirstSeen = 0;
  bool Alarmed = false;    // the alarm command was started for it
  std::string Evidence;    // the evidence folder saved for it, empty when none
  bool operator==(const dissentRecord&) const = default;
};

struct crosscheckRecord {
  std::vector<dissentRecord> Dissents;
  bool changed = false;  // set by the caller on any change, reset once saved
};

// The record of key and day, or null.
dissentRecord* findDissent(crosscheckRecord& r, std::string_view key, std::string_view day);

// The file's exact text: compact JSON as above, records in the order kept,
// members in byte order, a final line feed.
std::string encodeCrosscheck(const crosscheckRecord& r);

// The records of the file's text; none from a text that is not that form,
// and a record that lacks a member or holds one of another type is passed
// over.
crosscheckRecord decodeCrosscheck(std::string text);

}  // namespace witness
