#pragma once
// Growable storage for one column of a dataset's held rows: plain values back to
// back, as std::vector holds them, but grown without copying once it is large.
//
// A listing of a million pairs holds tens of megabytes. Grown the vector way, each
// doubling copies everything so far into fresh pages, which are then faulted in one
// by one; the heap those buffers come from is also the one the driver fills with
// thousands of small result blocks, and freeing a listing there hands pages back
// that the next listing faults in again. From kMapFrom bytes on, a buffer is a
// mapping of its own instead: mremap grows it in place or moves its pages without
// copying them, and on Linux it asks for transparent huge pages, so a large buffer
// costs a fault per 2 MiB rather than per 4 KiB.

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace columnbuffer {
// The raw memory underneath, for any element type (ColumnBuffer.cpp).
constexpr std::size_t kMapFrom = std::size_t(1) << 20;
// Returns a block of at least `bytes` holding the first `used` bytes of `old`
// (of `oldBytes`, mapped or not); *capacity and *mapped describe the new block.
// Throws std::bad_alloc when there is no memory; `old` is then untouched.
void* Grow(void* old, std::size_t oldBytes, bool oldMapped, std::size_t used, std::size_t bytes,
           std::size_t* capacity, bool* mapped);
void Release(void* block, std::size_t bytes, bool mapped) noexcept;
} // namespace columnbuffer

template <class T> class TColumnBuffer {
    static_assert(std::is_trivially_copyable_v<T>, "held values are copied as bytes");

public:
    TColumnBuffer() = default;
    ~TColumnBuffer() { columnbuffer::Release(data_, capacity_ * sizeof(T), mapped_); }
    TColumnBuffer(const TColumnBuffer&) = delete;
    TColumnBuffer& operator=(const TColumnBuffer&) = delete;
    TColumnBuffer(TColumnBuffer&& other) noexcept { Swap(other); }
    TColumnBuffer& operator=(TColumnBuffer&& other) noexcept {
        TColumnBuffer gone(std::move(other));
        Swap(gone);
        return *this;
    }

    std::size_t size() const { return size_; }
    const T* data() const { return data_; }
    const T& operator[](std::size_t i) const { return data_[i]; }

    void push_back(const T& value) {
        if (size_ == capacity_)
            Reserve(size_ + 1);
        data_[size_++] = value;
    }
    void append(const T* values, std::size_t count) {
        if (count == 0)
            return;
        if (capacity_ - size_ < count)
            Reserve(size_ + count);
        std::memcpy(data_ + size_, values, count * sizeof(T));
        size_ += count;
    }
    // Drops the values from `count` on (never grows).
    void truncate(std::size_t count) {
        if (count < size_)
            size_ = count;
    }

private:
    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    bool mapped_ = false;

    void Reserve(std::size_t needed) {
        std::size_t wanted = capacity_ < 64 ? 64 : capacity_ * 2;
        if (wanted < needed)
            wanted = needed;
        if (wanted > std::size_t(-1) / sizeof(T))
            throw std::bad_alloc();
        std::size_t bytes = 0;
        bool mapped = false;
        void* block = columnbuffer::Grow(data_, capacity_ * sizeof(T), mapped_, size_ * sizeof(T),
                                         wanted * sizeof(T), &bytes, &mapped);
        data_ = static_cast<T*>(block);
        capacity_ = bytes / sizeof(T);
        mapped_ = mapped;
    }
    void Swap(TColumnBuffer& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
        std::swap(mapped_, other.mapped_);
    }
};
