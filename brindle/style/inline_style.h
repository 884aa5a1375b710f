#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "brindle/css/document_container.h"
#include "brindle/style/style.h"

namespace brindle::string_id {
class DocumentNames;
}

namespace brindle::style {

// The parsed form of single declaration texts (such as those of style attributes), shared
// by every document of the engine. Keys are the declaration's text and one byte for
// whether a document container helped the parse. Thread-safe: every use of the table takes
// the lock, only for the table work.
class DeclarationCache {
public:
    // Past these the table is emptied before the next insertion.
    static constexpr std::size_t max_entries = 50000;
    static constexpr std::uint64_t max_key_bytes = 1048576;
    // Longer declaration texts are never kept.
    static constexpr std::size_t max_declaration_bytes = 511;

    // A copy of the declarations stored under `key`, or nothing.
    std::optional<std::vector<StyleLogEntry>> find(std::string const& key);
    // Stores a copy under `key` (first emptying the table when a limit is passed); an entry
    // that another thread stored meanwhile under the same key stays.
    void insert(std::string const& key, std::vector<StyleLogEntry> const& declarations);

    std::size_t size();
    std::uint64_t key_bytes();

private:
    std::mutex m_mutex;
    // Guarded by `m_mutex`. absl's hash is seeded anew by every process.
    absl::flat_hash_map<std::string, std::vector<StyleLogEntry>> m_table;
    // Guarded by `m_mutex`: the lengths of the keys stored since the last emptying.
    std::uint64_t m_key_bytes { 0 };
};

// Adds the declarations of a declaration-list text (a style attribute's value) to
// `style`, through `cache` (may be null) declaration by declaration. A text with a comment,
// a backslash or a brace, or one that does not split cleanly at its top-level semicolons,
// is parsed whole and not cached. The declarations after a "-bn-anim" declaration (the
// values of running animations) are applied uncached and without raw twins.
void add_inline_text(Style& style, string_id::DocumentNames& names, DeclarationCache* cache, std::string_view text,
    css::DocumentContainer* container);

// The declaration texts of a style text, trimmed, empty ones dropped; nothing when the text
// does not split cleanly (an unbalanced bracket, an open quote).
std::optional<std::vector<std::string_view>> split_declaration_texts(std::string_view text);

}
