// Where the parts of a day record lie in its text, found in one pass over the
// bytes without reading any value, as they arrive or at once: the record
// object, the objects and arrays that are its members' values, the arrays
// that are members of those objects (a payload's rows), and for each such
// array where its elements lie, in runs of about kLayoutChunkBytes. The check
// of a day in any form (laid_out_day.h) reads each part with the JSON reader
// on its own.
//
// The pass follows strings (a backslash escapes the next byte) and brackets
// and nothing else, so on a text that is not JSON it may lay out what is not
// there: every part it names is read afterwards by the reader, which decides.
// It is exact on JSON text: a part it names is exactly that part.
// Pure: no I/O.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace witness {

// Elements of an array are handed out in runs of about this many bytes.
inline constexpr std::size_t kLayoutChunkBytes = std::size_t{256} << 10;

// A run of an array's elements: bytes [From, To), starting at the first byte
// of the text that follows '[' or a ',' between elements (whitespace may come
// first), and ending just past a ',' between elements or, for the last run,
// at the closing ']'. FirstIndex counts the array's elements before it.
struct elementRun {
  std::size_t From = 0, To = 0;
  std::size_t FirstIndex = 0;
};

struct laidOutArray {
  std::size_t Open = 0, Close = 0;  // the offsets of its '[' and ']'
  std::size_t Count = 0;            // its elements
  std::vector<elementRun> Runs;     // empty when it has no element
};

// An object that is a member's value of the record.
struct laidOutObject {
  std::size_t Open = 0, Close = 0;   // the offsets of its '{' and '}'
  std::vector<laidOutArray> Arrays;  // the arrays that are its members' values, in text order
};

struct dayLayout {
  std::size_t Open = 0, Close = 0;     // the record's '{' and '}'
  std::vector<laidOutObject> Objects;  // the record's member values that are objects, in text order
  std::vector<laidOutArray> Arrays;    // ... and those that are arrays
  std::size_t Depth = 0;               // the most arrays and objects open at once
};

// The pass, resumed as more of the text arrives.
struct layoutScan {
  std::size_t ChunkBytes = kLayoutChunkBytes;
  std::size_t At = 0;  // bytes before this have been passed
  bool Started = false, InString = false, EscapeNext = false;
  bool Failed = false;  // not an object whose brackets pair up
  bool Done = false;    // the record's closing brace has been passed
  dayLayout Out;
  std::vector<char> Open;  // the brackets of the containers open, outermost first
  // The array being laid out, if any (the last the layout holds of its
  // kind): how many containers are open inside it (it included), its commas
  // so far and its current run.
  enum { none, recordArray, objectArray } Active = none;
  std::size_t ArrayDepth = 0, Commas = 0, RunFrom = 0, RunFirst = 0;
};

// Passes the bytes of `received` that arrived since the last call; received
// holds every byte of the text so far (a prefix of what the next call gets).
// A few of the last bytes may be left to the next call.
void layoutMore(layoutScan& s, std::string_view received);

// The layout of the first JSON value of `text` (everything passed to
// layoutMore, and what may follow it), after whitespace, when it is an
// object whose brackets pair up; nothing otherwise (another value, a text
// that ends first, brackets that do not pair).
std::optional<dayLayout> finishLayout(layoutScan& s, std::string_view text);

// Both steps over a whole text; `chunkBytes` sizes the runs.
std::optional<dayLayout> layoutDay(std::string_view text,
                                   std::size_t chunkBytes = kLayoutChunkBytes);

}  // namespace witness
