#pragma once

#include <atomic>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace brindle::element {

// An immutable text whose copies share one block: a copy costs a count, not an allocation
// and a copy of the bytes. The empty text holds no block. The count is atomic, so that
// copies may be made and dropped on any thread.
// OPTIMIZATION: for the inherited texts of computed styles, which every record of a page
// copies from its parent unchanged.
class SharedText {
public:
    SharedText() = default;
    explicit SharedText(std::string_view text)
        : m_block(text.empty() ? nullptr : make_block(text))
    {
    }
    SharedText(SharedText const& other) noexcept
        : m_block(other.m_block)
    {
        hold(m_block);
    }
    SharedText(SharedText&& other) noexcept
        : m_block(std::exchange(other.m_block, nullptr))
    {
    }
    SharedText& operator=(SharedText const& other) noexcept
    {
        if (m_block != other.m_block) {
            hold(other.m_block);
            release(std::exchange(m_block, other.m_block));
        }
        return *this;
    }
    SharedText& operator=(SharedText&& other) noexcept
    {
        if (this != &other) {
            release(std::exchange(m_block, std::exchange(other.m_block, nullptr)));
        }
        return *this;
    }
    ~SharedText() { release(m_block); }

    std::string_view view() const { return m_block ? std::string_view(chars(m_block), m_block->size) : ""; }
    // Implicit on purpose: the text reads as a view wherever one is taken (and assigns to a
    // `std::string`).
    operator std::string_view() const { return view(); }
    std::string str() const { return std::string(view()); }
    bool empty() const { return m_block == nullptr; }
    std::size_t size() const { return m_block ? m_block->size : 0; }
    // Whether both hold one block (or are both empty): equal without reading the bytes.
    bool same_block(SharedText const& other) const { return m_block == other.m_block; }

    bool operator==(SharedText const& other) const { return m_block == other.m_block || view() == other.view(); }
    friend bool operator==(SharedText const& text, std::string_view other) { return text.view() == other; }
    // Hashes as the text's bytes do (as a `std::string` of them would).
    template<typename H> friend H AbslHashValue(H hash, SharedText const& text)
    {
        std::string_view const bytes = text.view();
        return H::combine(H::combine_contiguous(std::move(hash), bytes.data(), bytes.size()), bytes.size());
    }

private:
    struct Block {
        std::atomic<std::size_t> holders;
        std::size_t size;
    };
    static char* chars(Block* block) { return reinterpret_cast<char*>(block + 1); }
    static Block* make_block(std::string_view text)
    {
        void* const room = ::operator new(sizeof(Block) + text.size());
        Block* const block = ::new (room) Block { 1, text.size() };
        std::memcpy(chars(block), text.data(), text.size());
        return block;
    }
    static void hold(Block* block)
    {
        if (block) {
            block->holders.fetch_add(1);
        }
    }
    static void release(Block* block)
    {
        if (block && block->holders.fetch_sub(1) == 1) {
            block->~Block();
            ::operator delete(static_cast<void*>(block));
        }
    }

    Block* m_block { nullptr };
};

}
