#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <absl/container/flat_hash_map.h>
#include <absl/hash/hash.h>
#include <absl/strings/string_view.h>

namespace brindle::string_id {
class StringIdTable;
}

namespace brindle::css {

// The ids of the names one parse has interned, so that a name met again skips the
// table's lock and ordered search. Interning is idempotent and ids never change, so the
// ids are the table's own. Holds at most `max_names` names; later names go to the table.
class InternedNames {
public:
    static constexpr std::size_t max_names = 4096;

    explicit InternedNames(string_id::StringIdTable& table)
        : m_table(table)
    {
    }
    std::uint32_t intern(std::string_view name);
    string_id::StringIdTable& table() const { return m_table; }

private:
    // Transparent, so that a lookup by view allocates nothing.
    struct NameHash {
        using is_transparent = void;
        // absl's own string hash: this absl's `string_view` is its own type, and a
        // `std::string_view` would fall back to `std::hash`.
        std::size_t operator()(std::string_view name) const
        {
            return absl::Hash<absl::string_view> {}(absl::string_view(name.data(), name.size()));
        }
    };
    struct NameEquals {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const { return a == b; }
    };

    string_id::StringIdTable& m_table;
    absl::flat_hash_map<std::string, std::uint32_t, NameHash, NameEquals> m_ids;
};

}
