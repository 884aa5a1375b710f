#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/strings/string_view.h>

#include "brindle/string_id/builtin_names.h"
#include "brindle/string_id/raw_property_tables.h"

namespace brindle::string_id {

// Names this thread has added to any table; they only grow. The renderer's name limit
// reads them before and after a piece of work and compares the differences.
struct InternCounters {
    std::uint64_t interned_count { 0 };
    std::uint64_t interned_bytes { 0 };
};

// The layout engine's table of interned names: every tag name, property name, keyword
// and media-query word becomes a small id, and equal texts always share one id.
// Ids are dense and never renumbered; comparison is exact and case-sensitive.
// Thread-safe: one lock guards the whole table, so any thread may call any method.
class StringIdTable {
public:
    // How many more names, and bytes of names, one user may still add. `intern_within`
    // takes what it adds from it.
    struct Share {
        std::uint32_t names { 0 };
        std::uint64_t bytes { 0 };
    };

    // Builds a fresh table holding exactly the built-in ids 0 to 382: the names of
    // `builtin_names`, then the empty text (381) and "*" (382). The helper service
    // calls it once at start-up and shares the table with every renderer.
    static std::shared_ptr<StringIdTable> with_builtin_names();

    // An empty table (ids start at 0). Only tests want this; the engine uses
    // `with_builtin_names`.
    StringIdTable() = default;
    StringIdTable(StringIdTable const&) = delete;
    StringIdTable& operator=(StringIdTable const&) = delete;

    // The id of `text`, adding it under the next free id when it is new. Never fails.
    std::uint32_t intern(std::string_view text);

    // `intern`, except that a new text is added only while `share` has room for one more
    // name of its size (and the room is taken). False, with nothing changed, for a new
    // text that does not fit.
    bool intern_within(std::string_view text, Share& share, std::uint32_t& id);

    // The id of `text` when it is already interned; never adds. Returns false otherwise.
    bool find(std::string_view text, std::uint32_t& id) const;

    // The text of `id` as a shared reference that stays valid after the call; a new
    // empty text for an id that was never handed out.
    std::shared_ptr<std::string const> name_of(std::uint32_t id) const;

    // The number of ids handed out so far.
    std::uint32_t size() const;
    // The sum of the byte lengths of all interned texts.
    std::uint64_t total_bytes() const;

    // The calling thread's counters (over every table).
    static InternCounters thread_counters();

    // The raw-twin tables of this table, built by the first caller (which interns the 48
    // properties and their twins, each twin first); callers that come meanwhile wait.
    // OPTIMIZATION: every typed declaration asks; once built, the tables are one load away.
    RawPropertyTables const& raw_property_tables()
    {
        if (auto const* built = m_raw_tables_built.load(std::memory_order_acquire)) {
            return *built;
        }
        return build_raw_property_tables();
    }

private:
    friend class DocumentNames;
    // Counts a name added by the calling thread (to this table or to a document's own).
    static void count_for_thread(std::size_t bytes);
    // Adds `text`, known to be new; `m_mutex` is held.
    std::uint32_t add_locked(std::string_view text);
    RawPropertyTables const& build_raw_property_tables();

    mutable std::mutex m_mutex;
    // Guarded by m_mutex.
    std::vector<std::shared_ptr<std::string const>> m_names;
    // Guarded by m_mutex. Ordered bytewise; transparent so lookups do not allocate.
    std::map<std::string, std::uint32_t, std::less<>> m_ids;
    // Guarded by m_mutex. The same ids by hash, over the texts of `m_names` (which never
    // move), so that a lookup touches a few cache lines instead of a tree path.
    // OPTIMIZATION: every style-sheet parse looks up each distinct name once.
    absl::flat_hash_map<absl::string_view, std::uint32_t> m_index;
    // Guarded by m_mutex.
    std::uint64_t m_total_bytes { 0 };
    // Set once, under `m_raw_tables_once`, and read-only after.
    std::once_flag m_raw_tables_once;
    std::unique_ptr<RawPropertyTables const> m_raw_tables;
    // `m_raw_tables` once it is set (published with release order).
    std::atomic<RawPropertyTables const*> m_raw_tables_built { nullptr };
};

}
