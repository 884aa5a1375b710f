#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace widget_sandbox::wire {

// Little-endian appends to a growable byte buffer, and back-filling of reserved words.
// The buffer is a `std::string` because every sink takes the bytes as a text view.
class ByteWriter {
public:
    explicit ByteWriter(std::string& out)
        : m_out(out)
    {
    }

    size_t size() const { return m_out.size(); }
    std::string& buffer() { return m_out; }

    void u8(uint8_t v) { m_out.push_back(char(v)); }
    void u32(uint32_t v) { put(v); }
    void i32(int32_t v) { put(uint32_t(v)); }
    void u64(uint64_t v) { put(v); }
    void f32(float v) { put(std::bit_cast<uint32_t>(v)); }
    void f64(double v) { put(std::bit_cast<uint64_t>(v)); }
    void bytes(std::string_view v) { m_out.append(v); }

    // Writes a zero u32 and answers where, for `patch_u32`.
    size_t reserve_u32()
    {
        size_t const at = m_out.size();
        u32(0);
        return at;
    }
    void patch_u32(size_t at, uint32_t v) { patch(at, v); }
    size_t reserve_u64()
    {
        size_t const at = m_out.size();
        u64(0);
        return at;
    }
    void patch_u64(size_t at, uint64_t v) { patch(at, v); }

private:
    template<typename T> void put(T v)
    {
        static_assert(std::endian::native == std::endian::little, "the wire is little-endian");
        char raw[sizeof(T)];
        std::memcpy(raw, &v, sizeof(T));
        m_out.append(raw, sizeof(T));
    }
    template<typename T> void patch(size_t at, T v) { std::memcpy(m_out.data() + at, &v, sizeof(T)); }

    std::string& m_out;
};

}
