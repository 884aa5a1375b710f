/*
 * Hands out name ids for one document, from the shared table while the document's share lasts and
 * from a private list after that. `intern` and `find` both ask the private index before the shared
 * table, so a text cannot change id halfway through. Private texts are copied by `keep` into
 * blocks that are freed with the object.
 */
#include "brindle/string_id/document_names.h"

#include <cstring>

#include "base/check.h"

namespace brindle::string_id {

DocumentNames::DocumentNames(StringIdTable& shared)
    : m_shared(shared)
{
}

std::uint32_t DocumentNames::intern(std::string_view text)
{
    // Own names first: a text that became this document's own keeps its id even when
    // another document adds it to the shared table later.
    if (!m_own.empty()) {
        if (auto it = m_own_index.find(absl::string_view(text.data(), text.size())); it != m_own_index.end()) {
            return it->second;
        }
    }
    std::uint32_t id = 0;
    // A refusal leaves the share as it was, so a shorter name may still get a shared id after a
    // long one was refused.
    if (m_shared.intern_within(text, m_share, id)) {
        return id;
    }
    BASE_CHECK(m_own.size() < UINT32_MAX - first_document_id);
    id = first_document_id + static_cast<std::uint32_t>(m_own.size());
    auto kept = keep(text);
    m_own.push_back(kept);
    m_own_index.emplace(absl::string_view(kept.data(), kept.size()), id);
    StringIdTable::count_for_thread(text.size());
    return id;
}

bool DocumentNames::find(std::string_view text, std::uint32_t& id) const
{
    if (auto it = m_own_index.find(absl::string_view(text.data(), text.size())); it != m_own_index.end()) {
        id = it->second;
        return true;
    }
    return m_shared.find(text, id);
}

std::shared_ptr<std::string const> DocumentNames::name_of(std::uint32_t id) const
{
    if (!is_own_id(id)) {
        return m_shared.name_of(id);
    }
    auto index = id - first_document_id;
    if (index < m_own.size()) {
        // A fresh copy on each call, so the result stays valid after the document's blocks are
        // gone.
        return std::make_shared<std::string const>(m_own[index]);
    }
    return std::make_shared<std::string const>();
}

std::string_view DocumentNames::keep(std::string_view text)
{
    constexpr std::size_t block_size = 64 * 1024;
    if (text.empty()) {
        return {};
    }
    if (text.size() > block_size / 4) {
        // A long name has a block of its own, so that the open block is not cut short.
        auto& block = m_blocks.emplace_back(std::make_unique_for_overwrite<char[]>(text.size()));
        // `m_next` still points into the open block, which later short names go on filling.
        std::memcpy(block.get(), text.data(), text.size());
        return std::string_view(block.get(), text.size());
    }
    // Names that get here have at most 16384 bytes, so fewer than that stay unused when a new
    // block is opened.
    if (m_block_left < text.size()) {
        m_next = m_blocks.emplace_back(std::make_unique_for_overwrite<char[]>(block_size)).get();
        m_block_left = block_size;
    }
    std::memcpy(m_next, text.data(), text.size());
    std::string_view kept(m_next, text.size());
    m_next += text.size();
    m_block_left -= text.size();
    return kept;
}

}
