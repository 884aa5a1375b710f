#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "brindle/css/css_token.h"

namespace brindle::element {

// The value of a presentational hint: CSS text to tokenise, or ready tokens.
using HintValue = std::variant<std::string, std::vector<css::CssToken>>;

// A declaration that an HTML attribute stands for, parsed into the declared style after
// the master rules.
struct PresentationalHint {
    HintValue value;
    std::string base_url;
    std::uint32_t property { 0 };
    std::uint8_t important { 0 };
    // 1 when the declaration parser is to get the document container (colour names).
    std::uint8_t with_container { 0 };
};

// An element's presentational hints, in the order they were added: a list whose copies
// share one block until one of them is changed, which first takes a copy of its own. The
// size of one pointer, none for an empty list. Belongs to its document's thread, as the
// records that hold it (the count is not atomic).
// OPTIMIZATION: a page's anonymous blocks are copies of a few kept records, each with one
// hint; a list of its own each was a block of the heap made and freed per copy, and every
// element's fields carried the 24 bytes of a vector.
class HintList {
public:
    HintList() = default;
    HintList(HintList const& other)
        : m_block(other.m_block)
    {
        if (m_block) {
            ++m_block->holders;
        }
    }
    HintList(HintList&& other) noexcept
        : m_block(std::exchange(other.m_block, nullptr))
    {
    }
    HintList& operator=(HintList const& other)
    {
        // Taken and counted first: a list assigned itself keeps its block, though letting
        // go clears `other.m_block` then.
        Block* const block = other.m_block;
        if (block) {
            ++block->holders;
        }
        let_go();
        m_block = block;
        return *this;
    }
    // A list moved from is empty, as a vector moved from.
    HintList& operator=(HintList&& other) noexcept
    {
        if (this != &other) {
            let_go();
            m_block = std::exchange(other.m_block, nullptr);
        }
        return *this;
    }
    ~HintList() { let_go(); }

    std::size_t size() const { return m_block ? m_block->hints.size() : 0; }
    bool empty() const { return size() == 0; }
    PresentationalHint const* begin() const { return m_block ? m_block->hints.data() : nullptr; }
    PresentationalHint const* end() const { return begin() + size(); }
    PresentationalHint const& operator[](std::size_t index) const { return m_block->hints[index]; }

    // Adds a hint at the end (to this list alone from now on).
    void push_back(PresentationalHint hint) { edit().push_back(std::move(hint)); }
    template<typename... Arguments> PresentationalHint& emplace_back(Arguments&&... arguments)
    {
        return edit().emplace_back(std::forward<Arguments>(arguments)...);
    }
    // Empty from now on; the block goes with its last holder.
    void clear() { let_go(); }
    // Whether `other` holds the same block (copies not changed since).
    bool shares_block_with(HintList const& other) const { return m_block && m_block == other.m_block; }

private:
    struct Block {
        std::uint32_t holders { 1 };
        std::vector<PresentationalHint> hints;
    };
    void let_go()
    {
        if (m_block) {
            let_go_block();
        }
    }
    // Out of line: the release of most elements (which hold none) tests the pointer only.
    void let_go_block();
    // The hints to change, a block of this list's own (a copy when it was shared).
    std::vector<PresentationalHint>& edit();

    Block* m_block { nullptr };
};

}
