// Secret memory: wipes the optimiser keeps, constant-time comparison, buffers that wipe
// themselves when released.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <span>
#include <vector>

namespace vova {

// Overwrites n bytes with zeros; the compiler may not drop the writes.
void secure_wipe(void* data, size_t n);

template <typename T>
void secure_wipe_object(T& value) {
  secure_wipe(&value, sizeof(T));
}

// True when the two equal-length byte strings are equal. Runs in time that depends only
// on n. Strings of different lengths compare unequal (lengths are public).
bool ct_equal(const uint8_t* a, const uint8_t* b, size_t n);
bool ct_equal(std::span<const uint8_t> a, std::span<const uint8_t> b);

// Allocator that wipes every block before giving it back, so growing buffers leave no
// copies of their secrets behind when they reallocate.
template <typename T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() noexcept = default;
  template <typename U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}

  T* allocate(size_t n) {
    if (n > std::numeric_limits<size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) noexcept {
    secure_wipe(p, n * sizeof(T));
    ::operator delete(p);
  }
  template <typename U>
  friend bool operator==(const WipingAllocator&, const WipingAllocator<U>&) noexcept {
    return true;
  }
};

// A growable secret byte buffer.
using SecretBytes = std::vector<uint8_t, WipingAllocator<uint8_t>>;

// A fixed-size secret that wipes itself when it goes out of scope.
template <size_t N>
class SecretArray {
 public:
  SecretArray() : bytes_{} {}
  explicit SecretArray(std::span<const uint8_t, N> from) {
    for (size_t i = 0; i < N; ++i) bytes_[i] = from[i];
  }
  SecretArray(const SecretArray& other) : bytes_(other.bytes_) {}
  SecretArray& operator=(const SecretArray& other) {
    bytes_ = other.bytes_;
    return *this;
  }
  ~SecretArray() { secure_wipe(bytes_.data(), N); }

  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }
  static constexpr size_t size() { return N; }
  uint8_t& operator[](size_t i) { return bytes_[i]; }
  const uint8_t& operator[](size_t i) const { return bytes_[i]; }
  std::span<uint8_t, N> span() { return bytes_; }
  std::span<const uint8_t, N> span() const { return bytes_; }
  operator std::span<const uint8_t>() const { return bytes_; }

 private:
  std::array<uint8_t, N> bytes_;
};

// Wipes a plain object (an array of coefficients, a state struct) at the end of a scope,
// including on early returns.
class ScopedWipe {
 public:
  ScopedWipe(void* data, size_t n) : data_(data), n_(n) {}
  template <typename T>
  explicit ScopedWipe(T& object) : data_(&object), n_(sizeof(T)) {}
  ScopedWipe(const ScopedWipe&) = delete;
  ScopedWipe& operator=(const ScopedWipe&) = delete;
  ~ScopedWipe() { secure_wipe(data_, n_); }

 private:
  void* data_;
  size_t n_;
};

}  // namespace vova
