// The tape of a JSON document: its nodes in one contiguous block that grows
// geometrically as nodes are appended, with a growth step that reports a lack
// of memory instead of ending the process. Pure: no I/O.
#pragma once

#include <cstddef>
#include <cstdint>

namespace witness {

enum class jsonKind : std::uint8_t { null, boolean, number, string, array, object };

// The largest count, length or offset a node holds.
inline constexpr std::uint32_t kMaxNodeCount = 0xFFFFFFFF;

// Node flags.
inline constexpr std::uint8_t kInExtra = 1;      // string: bytes live in jsonDoc::extra
inline constexpr std::uint8_t kDeadMember = 2;   // object key: this member was replaced
                                                 // by a later one of the same name
inline constexpr std::uint8_t kSortedKeys = 4;   // object: live members are already in
                                                 // ascending byte order of their keys
inline constexpr std::uint8_t kIntLiteral = 8;   // number: literal had no fraction or exponent
inline constexpr std::uint8_t kExactInt = 16;    // number: `word` holds the literal's exact
                                                 // int64 value (never set for "-0")

// One node of the tape. 12 bytes, no heap block of its own.
//   null:    nothing.
//   boolean: word is 0 or 1.
//   number:  size and word together hold the double's bits, or the exact int64
//            when kExactInt (bits() and setBits()).
//   string:  size is the byte length, word the offset into source or extra.
//   array:   size is the element count, word the span (nodes in the subtree,
//            this one included).
//   object:  size is the live member count, word the span. Members follow as a
//            key node (a string) and then the value's subtree; a key flagged
//            kDeadMember and its value are skipped by every reader.
// Offsets and spans are 32 bits: a document holds at most 4 GiB of string
// bytes (the reader takes texts of up to 1 GiB).
struct jsonNode {
  jsonKind kind = jsonKind::null;
  std::uint8_t flags = 0;
  std::uint16_t spare = 0;
  std::uint32_t size = 0;
  std::uint32_t word = 0;

  std::uint64_t bits() const { return std::uint64_t{size} << 32 | word; }
  void setBits(std::uint64_t b) {
    size = static_cast<std::uint32_t>(b >> 32);
    word = static_cast<std::uint32_t>(b);
  }
};
static_assert(sizeof(jsonNode) == 12);

// A growable array of nodes, owning its block (malloc/realloc: a jsonNode is
// trivially copyable, so growing a large tape can move pages instead of bytes).
struct jsonTape {
  jsonTape() = default;
  jsonTape(const jsonTape& o);
  jsonTape(jsonTape&& o) noexcept;
  jsonTape& operator=(const jsonTape& o);
  jsonTape& operator=(jsonTape&& o) noexcept;
  ~jsonTape();

  std::size_t size() const { return used_; }
  std::size_t capacity() const { return capacity_; }
  bool empty() const { return used_ == 0; }
  jsonNode* data() { return nodes_; }
  const jsonNode* data() const { return nodes_; }
  jsonNode& operator[](std::size_t i) { return nodes_[i]; }
  const jsonNode& operator[](std::size_t i) const { return nodes_[i]; }
  jsonNode& back() { return nodes_[used_ - 1]; }

  // Appends n, doubling the block when it is full. Ends the process when
  // memory runs out, as a standard container does without exceptions; code
  // that must survive that (the reader) makes room first with tryReserve.
  void push_back(const jsonNode& n) {
    if (used_ == capacity_) [[unlikely]] growOrAbort();
    nodes_[used_++] = n;
  }

  // Makes the capacity at least n nodes. Returns true on success; false when
  // memory runs out, with the tape unchanged.
  [[nodiscard]] bool tryReserve(std::size_t n);

 private:
  void growOrAbort();

  jsonNode* nodes_ = nullptr;
  std::size_t used_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace witness
