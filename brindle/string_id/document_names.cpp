#include "brindle/string_id/document_names.h"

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
    if (m_shared.intern_within(text, m_share, id)) {
        return id;
    }
    BASE_CHECK(m_own.size() < UINT32_MAX - first_document_id);
    id = first_document_id + static_cast<std::uint32_t>(m_own.size());
    m_own.push_back(std::make_shared<std::string const>(text));
    auto const& kept = *m_own.back();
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
        return m_own[index];
    }
    return std::make_shared<std::string const>();
}

}
