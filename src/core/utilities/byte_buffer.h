// A growable run of bytes for texts of up to a few GiB: response bodies as they arrive, their pretty form and its
// line index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace velmora {

/// Small buffers live on the heap. From a few MiB on, a buffer has a mapping of its own with transparent huge
/// pages: growing it remaps pages instead of copying bytes, and first touching it costs a fault per 2 MiB instead
/// of one per 4 KiB, which on a virtual machine is most of the cost of producing a 100 MB text.
class ByteBuffer
{
public:
    ByteBuffer() = default;
    ~ByteBuffer();
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    explicit ByteBuffer(std::string_view bytes) { append(bytes); }

    [[nodiscard]] const char* data() const { return m_data; }
    [[nodiscard]] char* data() { return m_data; }
    [[nodiscard]] std::size_t size() const { return m_size; }
    [[nodiscard]] bool empty() const { return m_size == 0; }
    [[nodiscard]] std::string_view view() const { return {m_data, m_size}; }
    operator std::string_view() const { return view(); } // NOLINT(google-explicit-constructor)

    void reserve(std::size_t capacity)
    {
        if (capacity > m_capacity) grow(capacity);
    }
    void append(const char* bytes, std::size_t count)
    {
        if (count == 0) return;
        if (m_size + count > m_capacity) grow(m_size + count);
        std::memcpy(m_data + m_size, bytes, count);
        m_size += count;
    }
    void append(std::string_view bytes) { append(bytes.data(), bytes.size()); }
    void push_back(char c)
    {
        if (m_size == m_capacity) grow(m_size + 1);
        m_data[m_size++] = c;
    }
    void appendRepeated(char c, std::size_t count)
    {
        if (m_size + count > m_capacity) grow(m_size + count);
        std::memset(m_data + m_size, c, count);
        m_size += count;
    }
    /// Makes room for `count` more bytes and counts them in; returns where they go. What they hold until written
    /// is unspecified.
    char* extend(std::size_t count)
    {
        if (m_size + count > m_capacity) grow(m_size + count);
        m_size += count;
        return m_data + m_size - count;
    }
    /// Forgets the bytes past `size`.
    void truncate(std::size_t size) { m_size = size < m_size ? size : m_size; }
    /// A 32-bit value in the machine's byte order, for indexes kept in a buffer.
    void appendUint32(std::uint32_t value) { append(reinterpret_cast<const char*>(&value), sizeof value); }
    [[nodiscard]] std::uint32_t uint32At(std::size_t index) const
    {
        std::uint32_t value;
        std::memcpy(&value, m_data + index * sizeof value, sizeof value);
        return value;
    }
    /// Gives the memory back at once.
    void release();

private:
    void grow(std::size_t needed);

    char* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
    bool m_mapped = false;
};

/// Hands the heap's free pages back to the system. Texts of a few MiB that a response's views build and drop are
/// below the size the allocator maps on its own, so after a large response their pages stay in the process until
/// this runs.
void returnFreedMemory();

} // namespace velmora
