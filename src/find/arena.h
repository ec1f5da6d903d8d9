// Working memory for one call of the finder: one block, allocated once and
// handed out in pieces that live until the call returns.  One block rather
// than many separate images keeps a call's pages the same from one call to
// the next; separate allocations, freed together, tend to go back to the
// system and come back as fresh pages that fault in one by one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace skewmend::find {

class Arena {
 public:
  // Room for pieces adding up to `bytes`, each counted with Bytes().
  explicit Arena(std::size_t bytes)
      : block_(new unsigned char[bytes + kAlign]), size_(bytes) {
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(block_.get());
    start_ = block_.get() + (kAlign - at % kAlign) % kAlign;
  }

  // `count` objects of a trivial type, not initialised, at the start of a
  // cache line.  Asking for more than the arena was made for is a fault
  // in its sizing, reported as the memory running out.
  template <typename T>
  T* Take(std::size_t count) {
    const std::size_t bytes = Bytes<T>(count);
    if (bytes > size_ - used_) throw std::bad_alloc();
    T* piece = reinterpret_cast<T*>(start_ + used_);
    used_ += bytes;
    return piece;
  }

  // What Take<T>(count) uses of the arena.
  template <typename T>
  static std::size_t Bytes(std::size_t count) {
    return (count * sizeof(T) + kAlign - 1) / kAlign * kAlign;
  }

 private:
  static constexpr std::size_t kAlign = 64;
  std::unique_ptr<unsigned char[]> block_;
  unsigned char* start_;
  std::size_t size_, used_ = 0;
};

}  // namespace skewmend::find
