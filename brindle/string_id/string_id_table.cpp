/*
 * Interns texts under one mutex: `m_names` gives the text of an id, `m_index` the id of a text,
 * and an id is the position at which its text was appended. `intern` and `intern_within` search
 * and add under a single lock, so two threads bringing the same new text get one id. The raw
 * property tables are built on first request through the public `intern`, then published through
 * an atomic pointer that readers load without the mutex.
 */
#include "brindle/string_id/string_id_table.h"

#include "base/check.h"

namespace brindle::string_id {

namespace {

// Plain counters only: a thread_local with a trivial destructor.
thread_local InternCounters t_counters;

}

std::shared_ptr<StringIdTable> StringIdTable::with_builtin_names()
{
    auto table = std::make_shared<StringIdTable>();
    for (auto name : builtin_names) {
        table->intern(name);
    }
    table->intern("");
    table->intern("*");
    // The list holds no duplicates, so the ids came out in list order.
    BASE_CHECK(table->size() == first_dynamic_id);
    return table;
}

std::uint32_t StringIdTable::intern(std::string_view text)
{
    std::lock_guard lock(m_mutex);
    if (auto it = m_index.find(absl::string_view(text.data(), text.size())); it != m_index.end()) {
        return it->second;
    }
    return add_locked(text);
}

bool StringIdTable::intern_within(std::string_view text, Share& share, std::uint32_t& id)
{
    std::lock_guard lock(m_mutex);
    if (auto it = m_index.find(absl::string_view(text.data(), text.size())); it != m_index.end()) {
        id = it->second;
        return true;
    }
    // A known text costs nothing, so this comes after the lookup. With one name and 5 bytes left,
    // "hover" fits and leaves zero of both; after that every new text is refused, the empty one
    // included.
    if (share.names == 0 || share.bytes < text.size()) {
        return false;
    }
    share.names -= 1;
    share.bytes -= text.size();
    id = add_locked(text);
    return true;
}

std::uint32_t StringIdTable::add_locked(std::string_view text)
{
    // Ids from `first_document_id` on belong to documents.
    BASE_CHECK(m_names.size() < first_document_id);
    auto id = static_cast<std::uint32_t>(m_names.size());
    m_names.push_back(std::make_shared<std::string const>(text));
    m_total_bytes += text.size();
    count_for_thread(text.size());
    m_ids.emplace(std::string(text), id);
    // The index key must view the string owned by `m_names`, not the caller's `text`, whose bytes
    // may be gone after the call.
    auto const& kept = *m_names.back();
    m_index.emplace(absl::string_view(kept.data(), kept.size()), id);
    return id;
}

void StringIdTable::count_for_thread(std::size_t bytes)
{
    // Needs no lock, since each thread has its own counters.
    t_counters.interned_count += 1;
    t_counters.interned_bytes += bytes;
}

bool StringIdTable::find(std::string_view text, std::uint32_t& id) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_index.find(absl::string_view(text.data(), text.size()));
    if (it == m_index.end()) {
        return false;
    }
    id = it->second;
    return true;
}

std::shared_ptr<std::string const> StringIdTable::name_of(std::uint32_t id) const
{
    std::lock_guard lock(m_mutex);
    if (id < m_names.size()) {
        return m_names[id];
    }
    return std::make_shared<std::string const>();
}

std::uint32_t StringIdTable::size() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<std::uint32_t>(m_names.size());
}

std::uint64_t StringIdTable::total_bytes() const
{
    std::lock_guard lock(m_mutex);
    return m_total_bytes;
}

InternCounters StringIdTable::thread_counters() { return t_counters; }

RawPropertyTables const& StringIdTable::build_raw_property_tables()
{
    // `m_mutex` must not be held here: `intern` locks it for each name, and it is not recursive.
    std::call_once(m_raw_tables_once, [this] {
        auto tables = std::make_unique<RawPropertyTables>();
        // 1. and 2. Each twin, then its property; a later equal name would replace an entry.
        for (auto name : raw_twin_properties) {
            std::string twin(raw_twin_prefix);
            twin += name;
            auto twin_id = intern(twin);
            tables->raw_twin_of[intern(name)] = twin_id;
        }
        // 3. The twins, each once.
        for (auto const& [property, twin] : tables->raw_twin_of) {
            tables->raw_only_ids.insert(twin);
        }
        // 4. Kept for the table's life.
        tables->index();
        m_raw_tables = std::move(tables);
        // Stored last, so that a reader that sees the pointer also sees the filled tables.
        m_raw_tables_built.store(m_raw_tables.get(), std::memory_order_release);
    });
    return *m_raw_tables;
}

void RawPropertyTables::index()
{
    twin_by_property.clear();
    if (!raw_twin_of.empty()) {
        // Property ids 3 and 5 alone would give six slots, with `empty_id` in the four that have
        // no twin.
        twin_by_property.assign(std::size_t(raw_twin_of.rbegin()->first) + 1, empty_id);
        for (auto const& [property, twin] : raw_twin_of) {
            twin_by_property[property] = twin;
        }
    }
    // With no twins the range 1 to 0 is empty, so `is_raw_only` answers false for every id.
    lowest_twin = 1;
    highest_twin = 0;
    if (!raw_only_ids.empty()) {
        lowest_twin = *raw_only_ids.begin();
        highest_twin = *raw_only_ids.rbegin();
    }
}

std::optional<std::uint32_t> RawPropertyTables::twin_of(std::uint32_t property) const
{
    if (property >= twin_by_property.size() || twin_by_property[property] == empty_id) {
        return std::nullopt;
    }
    return twin_by_property[property];
}

}
