#include "ColumnBuffer.h"

// Mappings that grow in place are Linux's; elsewhere (Windows) the heap serves
// every size. POPRAVI_PORTABLE_COLUMN_BUFFER builds that other way on Linux too,
// so its tests run here as well.
#if defined(__linux__) && !defined(POPRAVI_PORTABLE_COLUMN_BUFFER)
#define POPRAVI_MAPPED_COLUMN_BUFFER 1
#include <sys/mman.h>
#endif

namespace columnbuffer {

#ifdef POPRAVI_MAPPED_COLUMN_BUFFER
namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

std::size_t RoundUp(std::size_t bytes, std::size_t to) {
    if (bytes > std::size_t(-1) - to)
        throw std::bad_alloc();
    return (bytes + to - 1) / to * to;
}

void AskForHugePages(void* block, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    // Only advice: where the kernel has none to give, small pages serve.
    madvise(block, bytes, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

} // namespace

void* Grow(void* old, std::size_t oldBytes, bool oldMapped, std::size_t used, std::size_t bytes,
           std::size_t* capacity, bool* mapped) {
    if (bytes < kMapFrom) {
        void* block = std::realloc(old, bytes);
        if (!block)
            throw std::bad_alloc();
        *capacity = bytes;
        *mapped = false;
        return block;
    }
    const std::size_t length = RoundUp(bytes, kHugePage);
    void* block = nullptr;
    if (oldMapped) {
        block = mremap(old, oldBytes, length, MREMAP_MAYMOVE);
        if (block == MAP_FAILED)
            throw std::bad_alloc();
    } else {
        block = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED)
            throw std::bad_alloc();
        if (used)
            std::memcpy(block, old, used);
        std::free(old);
    }
    AskForHugePages(block, length);
    *capacity = length;
    *mapped = true;
    return block;
}

void Release(void* block, std::size_t bytes, bool mapped) noexcept {
    if (mapped)
        munmap(block, bytes);
    else
        std::free(block);
}

#else

void* Grow(void* old, std::size_t, bool, std::size_t, std::size_t bytes, std::size_t* capacity,
           bool* mapped) {
    void* block = std::realloc(old, bytes);
    if (!block)
        throw std::bad_alloc();
    *capacity = bytes;
    *mapped = false;
    return block;
}

void Release(void* block, std::size_t, bool) noexcept {
    std::free(block);
}

#endif

} // namespace columnbuffer
