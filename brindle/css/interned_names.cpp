#include "brindle/css/interned_names.h"

#include "brindle/string_id/string_id_table.h"

namespace brindle::css {

std::uint32_t InternedNames::intern(std::string_view name)
{
    if (auto found = m_ids.find(name); found != m_ids.end()) {
        return found->second;
    }
    auto id = m_table.intern(name);
    if (m_ids.size() < max_names) {
        m_ids.emplace(name, id);
    }
    return id;
}

}
