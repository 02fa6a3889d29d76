// PodStack<T>: the engine's growable array of plain values (value stacks,
// frames, roots, the collector's work list, code and the pools). Counts are in
// elements; the memory it holds is charged to the engine, so a script cannot
// grow a stack past the engine's cap; a push that cannot grow reports failure
// and leaves the stack as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "engine/corvane_assert.h"

namespace corvane {

struct Engine;
// From the engine's memory layer (engine.h); declared here so stacks can charge it.
bool memory_try_charge(Engine* e, std::size_t bytes);
void memory_release(Engine* e, std::size_t bytes);

template <typename T>
class PodStack {
  static_assert(std::is_trivially_copyable_v<T>, "PodStack moves its elements as bytes");

 public:
  PodStack() = default;
  PodStack(const PodStack&) = delete;
  PodStack& operator=(const PodStack&) = delete;
  // Frees without releasing the charge: only the engine's own teardown drops a stack.
  ~PodStack() { std::free(data_); }

  std::uint32_t size() const { return size_; }
  std::uint32_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  T& operator[](std::uint32_t i) { return data_[i]; }
  const T& operator[](std::uint32_t i) const { return data_[i]; }
  T& top() {
    CORVANE_ASSERT(size_ > 0);
    return data_[size_ - 1];
  }

  bool push(Engine* e, T v) {
    if (size_ < capacity_) {
      data_[size_++] = v;
      return true;
    }
    return push_slow(e, v);
  }
  // The caller knows the stack is not empty.
  T pop() {
    CORVANE_ASSERT(size_ > 0);
    return data_[--size_];
  }
  // Removes the top n elements; the caller knows there are that many.
  void drop(std::uint32_t n = 1) {
    CORVANE_ASSERT(n <= size_);
    size_ -= n;
  }
  void truncate(std::uint32_t n) {
    if (n < size_) size_ = n;
  }
  void clear() { size_ = 0; }
  void erase(std::uint32_t at) {
    CORVANE_ASSERT(at < size_);
    std::memmove(data_ + at, data_ + at + 1, std::size_t{size_ - at - 1} * sizeof(T));
    --size_;
  }

  // Inserts n elements at `at` (items may be null: left unset). False when
  // the memory cannot be had or `at` is past the end; the stack is then unchanged.
  bool insert(Engine* e, std::uint32_t at, const T* items, std::uint32_t n) {
    if (at > size_ || !reserve(e, std::uint64_t{size_} + n)) return false;
    if (at < size_) std::memmove(data_ + at + n, data_ + at, std::size_t{size_ - at} * sizeof(T));
    if (items && n) std::memcpy(data_ + at, items, std::size_t{n} * sizeof(T));
    size_ += n;
    return true;
  }
  bool append(Engine* e, const T* items, std::uint32_t n) { return insert(e, size_, items, n); }
  // Adds n unset elements within the capacity reserved before; returns the first.
  T* extend(std::uint32_t n) {
    CORVANE_ASSERT(capacity_ - size_ >= n);
    T* first = data_ + size_;
    size_ += n;
    return first;
  }

  // Room for `wanted` elements in all: half as much again as the capacity
  // when that is more (so a stack that keeps growing is copied O(log n)
  // times), exactly `wanted` when the larger block cannot be had.
  bool reserve(Engine* e, std::uint64_t wanted) {
    if (wanted <= capacity_) return true;
    std::uint64_t grown = std::uint64_t{capacity_} + capacity_ / 2;
    if (grown < 16) grown = 16;
    return (grown > wanted && set_capacity(e, grown)) || set_capacity(e, wanted);
  }
  // Exact reallocation to `wanted` elements, charged or released; never below
  // the size. False, with the stack unchanged, when it cannot be had.
  bool set_capacity(Engine* e, std::uint64_t wanted) {
    if (wanted < size_) wanted = size_;
    if (wanted > UINT32_MAX || wanted > SIZE_MAX / sizeof(T)) return false;
    if (wanted == capacity_) return true;
    std::size_t old_bytes = std::size_t{capacity_} * sizeof(T);
    std::size_t new_bytes = static_cast<std::size_t>(wanted) * sizeof(T);
    if (new_bytes > old_bytes && !memory_try_charge(e, new_bytes - old_bytes)) return false;
    void* p = new_bytes ? std::realloc(data_, new_bytes) : nullptr;
    if (new_bytes && !p) {
      memory_release(e, new_bytes - old_bytes);
      return false;
    }
    if (!new_bytes) std::free(data_);
    if (new_bytes < old_bytes) memory_release(e, old_bytes - new_bytes);
    data_ = static_cast<T*>(p);
    capacity_ = static_cast<std::uint32_t>(wanted);
    return true;
  }
  // Hands the elements to the caller, who frees them with std::free; their
  // charge stays with the engine. The stack is left empty.
  T* take() {
    T* taken = data_;
    data_ = nullptr;
    size_ = capacity_ = 0;
    return taken;
  }
  // Frees the memory and gives its charge back.
  void release(Engine* e) {
    size_ = 0;
    set_capacity(e, 0);
  }

 private:
  // Out of line so that push stays small where it is inlined.
  [[gnu::noinline]] bool push_slow(Engine* e, T v) { return append(e, &v, 1); }

  T* data_ = nullptr;
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = 0;
};

}  // namespace corvane
