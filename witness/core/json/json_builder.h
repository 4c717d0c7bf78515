// Building a JSON document in code, node by node in document order: used by
// the reader's callers that merge documents (a day's payloads), by tools and
// by tests. Pure: no I/O.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "witness/core/json/json_value.h"

namespace witness {

// Builds a document node by node, in document order. Containers are closed
// with end(); a key must precede every object member's value. Used by the
// reader and to construct documents in code (tests, tools, merged payloads).
struct jsonBuilder {
  jsonDoc doc;
  std::vector<std::size_t> open;  // indices of the containers not yet closed

  void null();
  void boolean(bool b);
  void number(double d);
  void string(std::string_view s);  // copied into doc.extra
  void key(std::string_view k) { string(k); }
  void beginArray();
  void beginObject();
  // Closes the innermost container. For an object, a member whose key repeats
  // a later member's key is marked dead (the later one wins), and the object
  // is flagged kSortedKeys when its live keys already ascend.
  void end();
  // Appends a deep copy of v (which may belong to another document).
  void copy(jsonValue v);
  // REQUIRES: every container was closed.
  jsonDoc finish();
};

}  // namespace witness
