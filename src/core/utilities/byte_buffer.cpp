// Growing buffers on the heap while small and in huge-page mappings once large.
#include "core/utilities/byte_buffer.h"

#include <sys/mman.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

namespace velmora {
namespace {

constexpr std::size_t kHugePage = 2 * 1024 * 1024;
// Below this, the heap serves a buffer faster than a mapping of its own would.
constexpr std::size_t kMappedBytes = 4 * kHugePage;

std::size_t roundUpToHugePage(std::size_t bytes)
{
    return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

void adviseHugePages(void* start, std::size_t bytes)
{
    // Only advice: where the kernel has no huge pages to give, the mapping works with small ones.
    madvise(start, bytes, MADV_HUGEPAGE);
}

} // namespace

ByteBuffer::~ByteBuffer()
{
    release();
}

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr))
    , m_size(std::exchange(other.m_size, 0))
    , m_capacity(std::exchange(other.m_capacity, 0))
    , m_mapped(std::exchange(other.m_mapped, false))
{
}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept
{
    if (this != &other) {
        release();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
        m_mapped = std::exchange(other.m_mapped, false);
    }
    return *this;
}

void ByteBuffer::release()
{
    if (m_mapped)
        munmap(m_data, m_capacity);
    else
        std::free(m_data);
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
    m_mapped = false;
}

void ByteBuffer::grow(std::size_t needed)
{
    std::size_t capacity = std::max({needed, m_capacity + m_capacity / 2, std::size_t{64}});
    if (capacity < kMappedBytes) {
        void* grown = std::realloc(m_data, capacity);
        if (!grown) throw std::bad_alloc();
        m_data = static_cast<char*>(grown);
        m_capacity = capacity;
        return;
    }
    capacity = roundUpToHugePage(capacity);
    void* mapped = nullptr;
    if (m_mapped) {
        // The pages move with the mapping: nothing is copied, however large the buffer.
        mapped = mremap(m_data, m_capacity, capacity, MREMAP_MAYMOVE);
        if (mapped == MAP_FAILED) throw std::bad_alloc();
    } else {
        mapped = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) throw std::bad_alloc();
        if (m_size) std::memcpy(mapped, m_data, m_size);
        std::free(m_data);
    }
    adviseHugePages(mapped, capacity);
    m_data = static_cast<char*>(mapped);
    m_capacity = capacity;
    m_mapped = true;
}

void returnFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace velmora
