/*
 * Manages the tape's single malloc block: copies duplicate only the used nodes, moves hand the
 * block over, and growth goes through tryReserve. Callers that append without reserving end the
 * process when that fails.
 */
#include "witness/core/json/json_tape.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

namespace witness {

static_assert(std::is_trivially_copyable_v<jsonNode>);

namespace {

// The most nodes a block may hold: its byte size must fit a size_t.
constexpr std::size_t kMaxNodes = std::numeric_limits<std::size_t>::max() / sizeof(jsonNode);

}  // namespace

jsonTape::jsonTape(const jsonTape& o) {
  // An empty source allocates nothing, which also keeps null pointers away from memcpy.
  if (o.used_ == 0) return;
  if (!tryReserve(o.used_)) std::abort();
  std::memcpy(nodes_, o.nodes_, o.used_ * sizeof(jsonNode));
  used_ = o.used_;
}

jsonTape::jsonTape(jsonTape&& o) noexcept
    : nodes_(std::exchange(o.nodes_, nullptr)),
      used_(std::exchange(o.used_, 0)),
      capacity_(std::exchange(o.capacity_, 0)) {}

jsonTape& jsonTape::operator=(const jsonTape& o) {
  if (this != &o) {
    jsonTape copy(o);
    *this = std::move(copy);
  }
  return *this;
}

jsonTape& jsonTape::operator=(jsonTape&& o) noexcept {
  // Without this check a self-move would free the block and then keep pointing at it.
  if (this != &o) {
    std::free(nodes_);
    nodes_ = std::exchange(o.nodes_, nullptr);
    used_ = std::exchange(o.used_, 0);
    capacity_ = std::exchange(o.capacity_, 0);
  }
  return *this;
}

jsonTape::~jsonTape() { std::free(nodes_); }

bool jsonTape::tryReserve(std::size_t n) {
  if (n <= capacity_) return true;
  if (n > kMaxNodes) return false;
  // A failed realloc leaves the old block valid, so nodes_ is replaced only after the null check.
  void* grown = std::realloc(nodes_, n * sizeof(jsonNode));
  if (grown == nullptr) return false;
  nodes_ = static_cast<jsonNode*>(grown);
  capacity_ = n;
  return true;
}

void jsonTape::growOrAbort() {
  // Capacities run 16, 32, 64 and so on, capped so that doubling cannot overflow.
  std::size_t want = capacity_ < 16 ? 16 : capacity_ <= kMaxNodes / 2 ? capacity_ * 2 : kMaxNodes;
  if (!tryReserve(want)) std::abort();
}

}  // namespace witness
