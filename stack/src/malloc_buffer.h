/*
 * Byte buffers that cross into C callers, who release them with free().
 *
 * `MallocPtr` owns one malloc'd block; `MallocBuffer` is a growable block for
 * messages that arrive piecemeal.  Growth goes through realloc, so handing the
 * finished bytes to a caller costs no copy.  Allocation failures are reported as
 * false / null, never thrown, because every user turns them into code 7.
 */
#ifndef PARLANE_STACK_MALLOC_BUFFER_H
#define PARLANE_STACK_MALLOC_BUFFER_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace parlane::stack {

struct FreeDeleter {
  void operator()(void* p) const noexcept { std::free(p); }
};
using MallocPtr = std::unique_ptr<char, FreeDeleter>;

// A malloc'd copy of n bytes (at least one byte is allocated, so an empty copy is
// still a valid block); null when memory runs out.
inline MallocPtr copy_bytes(const void* data, std::size_t n) {
  MallocPtr p(static_cast<char*>(std::malloc(n == 0 ? 1 : n)));
  if (p && n > 0) std::memcpy(p.get(), data, n);
  return p;
}

class MallocBuffer {
 public:
  MallocBuffer() = default;
  MallocBuffer(MallocBuffer&& other) noexcept { *this = std::move(other); }
  MallocBuffer& operator=(MallocBuffer&& other) noexcept {
    block_ = std::move(other.block_);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    return *this;
  }
  MallocBuffer(const MallocBuffer&) = delete;
  MallocBuffer& operator=(const MallocBuffer&) = delete;

  // Makes the buffer n bytes long, keeping the first min(n, size()) bytes.
  // False (and nothing changed) when memory runs out.
  bool resize(std::size_t n) {
    if (n > capacity_) {
      std::size_t want = capacity_ == 0 ? n : capacity_;
      while (want < n) want = want > (SIZE_MAX / 2) ? n : want * 2;
      void* grown = std::realloc(block_.get(), want);
      if (grown == nullptr) return false;
      static_cast<void>(block_.release());
      block_.reset(static_cast<char*>(grown));
      capacity_ = want;
    }
    size_ = n;
    return true;
  }
  char* data() { return block_.get(); }
  std::size_t size() const { return size_; }
  // Hands the block to the caller (never null: an empty buffer allocates one byte);
  // null only when that allocation fails.  The buffer is empty afterwards.
  char* release() {
    if (!block_) block_.reset(static_cast<char*>(std::malloc(1)));
    size_ = 0;
    capacity_ = 0;
    return block_.release();
  }
  void clear() {
    block_.reset();
    size_ = 0;
    capacity_ = 0;
  }

 private:
  MallocPtr block_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace parlane::stack

#endif
