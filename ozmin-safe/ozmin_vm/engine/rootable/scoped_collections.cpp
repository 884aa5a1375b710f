/*
 * Keeps whole collections (key lists, value rows, key sets and group tables) in one stack of
 * entries, each named by its position. A push moves a collection in and returns its position, and
 * later calls work on it in place through that number. A take moves it out and leaves a hole,
 * which goes once nothing above it is left. Accesses check that the position exists and holds the
 * expected kind, and stop the engine otherwise.
 */
#include "ozmin-safe/ozmin_vm/engine/rootable/scoped_collections.h"

#include "ozmin-safe/ozmin_vm/ecmascript/types/value/handle_epoch.h"

namespace ozmin::vm {

namespace {

// Handles leaving traced storage are current: the collector kept them so, whatever epochs their
// storage carried when a local last owned it (a pooled vector goes back to such a local).
template<typename Handle> void stamp_current(std::vector<Handle> const& handles)
{
#if defined(OZMIN_VM_CHECK_ROOTING)
    // Epochs are recorded by the handle's address, not its value, so the loop must go by
    // reference; a copy would stamp a temporary.
    for (Handle const& handle : handles) {
        HandleEpoch::stamp(reinterpret_cast<uintptr_t>(&handle));
    }
#else
    (void)handles;
#endif
}

}

uint32_t ScopedCollections::push(Entry entry)
{
    m_flag.take_exclusive();
    if (m_entries.size() > UINT32_MAX) {
        m_flag.release_exclusive();
        engine_stop(texts::collections_overflowed);
    }
    m_entries.push_back(std::move(entry));
    uint32_t position = uint32_t(m_entries.size() - 1);
    m_flag.release_exclusive();
    return position;
}

uint32_t ScopedCollections::push_keys(std::vector<PropertyKey> keys) { return push(Entry(std::move(keys))); }

uint32_t ScopedCollections::push_values(std::vector<Value> values) { return push(Entry(std::move(values))); }

// Takes no borrow itself; key_push and key_len hold the flag around it. The reference is good
// until m_entries reallocates or the entry is taken.
std::vector<PropertyKey>& ScopedCollections::keys_at(uint32_t collection)
{
    if (collection >= m_entries.size()) {
        engine_stop(texts::unreachable);
    }
    auto* keys = std::get_if<std::vector<PropertyKey>>(&m_entries[collection]);
    if (keys == nullptr) {
        engine_stop(texts::unreachable);
    }
    return *keys;
}

void ScopedCollections::key_push(uint32_t collection, PropertyKey key)
{
    m_flag.take_exclusive();
    auto& keys = keys_at(collection);
    keys.push_back(key);
    m_flag.release_exclusive();
}

uint32_t ScopedCollections::key_len(uint32_t collection)
{
    m_flag.take_shared();
    uint32_t length = uint32_t(keys_at(collection).size());
    m_flag.release_shared();
    return length;
}

ScopedCollections::KeyIterator ScopedCollections::key_iter(uint32_t collection)
{
    // The end is fixed here: for a list of three keys the iterator covers positions 0 to 2, even
    // if a fourth is pushed later.
    return { 0, key_len(collection), collection };
}

std::vector<PropertyKey> ScopedCollections::key_collect(KeyIterator iterator)
{
    std::vector<PropertyKey> result;
    // The min keeps the unsigned subtraction from wrapping: position 5 with end 3 gives 3 - 3 = 0,
    // and the reserve falls back to 4.
    result.reserve(std::max<uint32_t>(4, iterator.end - std::min(iterator.position, iterator.end)));
    for (uint32_t position = iterator.position; position < iterator.end; ++position) {
        // The entry is looked up afresh for each key and the flag released in between, so no
        // pointer into the stack outlives one step.
        m_flag.take_shared();
        std::vector<PropertyKey> const* keys = nullptr;
        if (iterator.collection < m_entries.size()) {
            keys = std::get_if<std::vector<PropertyKey>>(&m_entries[iterator.collection]);
        }
        if (keys == nullptr || position >= keys->size()) {
            m_flag.release_shared();
            engine_stop(texts::key_read_after_drop);
        }
        PropertyKey key = (*keys)[position];
        m_flag.release_shared();
        result.push_back(key);
    }
    return result;
}

PropertyKey ScopedCollections::key_get(uint32_t collection, uint32_t position)
{
    m_flag.take_shared();
    std::vector<PropertyKey> const* keys = nullptr;
    if (collection < m_entries.size()) {
        keys = std::get_if<std::vector<PropertyKey>>(&m_entries[collection]);
    }
    if (keys == nullptr || position >= keys->size()) {
        m_flag.release_shared();
        engine_stop(texts::key_read_after_drop);
    }
    PropertyKey key = (*keys)[position];
    m_flag.release_shared();
    return key;
}

uint32_t ScopedCollections::push_key_set(PropertyKeySet set)
{
    // Held through a unique_ptr, so the set itself stays at one address when m_entries
    // reallocates.
    return push(Entry(std::make_unique<PropertyKeySet>(std::move(set))));
}

// Returns null for a missing position, another kind or a hole instead of stopping, so that its
// callers can release the flag first.
PropertyKeySet* ScopedCollections::key_set_at(uint32_t collection)
{
    if (collection >= m_entries.size()) {
        return nullptr;
    }
    auto* set = std::get_if<std::unique_ptr<PropertyKeySet>>(&m_entries[collection]);
    return set == nullptr ? nullptr : set->get();
}

void ScopedCollections::key_set_insert(uint32_t collection, PropertyKey key)
{
    m_flag.take_exclusive();
    PropertyKeySet* set = key_set_at(collection);
    if (set == nullptr) {
        m_flag.release_exclusive();
        engine_stop(texts::unreachable);
    }
    set->insert(key);
    m_flag.release_exclusive();
}

bool ScopedCollections::key_set_contains(uint32_t collection, PropertyKey key)
{
    // A look-up may rebuild the set's index after a collection: an exclusive use.
    m_flag.take_exclusive();
    PropertyKeySet* set = key_set_at(collection);
    if (set == nullptr) {
        m_flag.release_exclusive();
        engine_stop(texts::unreachable);
    }
    bool const present = set->contains(key);
    m_flag.release_exclusive();
    return present;
}

PropertyKeySet ScopedCollections::take_key_set(uint32_t collection)
{
    Entry entry = take(collection);
    auto* set = std::get_if<std::unique_ptr<PropertyKeySet>>(&entry);
    if (set == nullptr || !*set) {
        engine_stop(texts::unreachable);
    }
    return std::move(**set);
}

// Shared by the typed takes, which check the kind only afterwards: asking for the wrong kind still
// removes the entry. A middle entry becomes a hole so that higher positions keep their numbers.
// Once trimmed away, a position can be handed out again by a later push, so a number must not be
// used after its take.
ScopedCollections::Entry ScopedCollections::take(uint32_t collection)
{
    m_flag.take_exclusive();
    if (collection >= m_entries.size()) {
        m_flag.release_exclusive();
        engine_stop(texts::unwrap_none);
    }
    Entry entry = std::move(m_entries[collection]);
    // A moved-from variant keeps its old alternative, so the hole has to be set explicitly for the
    // trim below to find it.
    m_entries[collection] = std::monostate {};
    if (collection + 1 == m_entries.size()) {
        size_t keep = m_entries.size();
        // With keys at 0, a hole at 1 and collection 2 just taken, keep goes 3, 2, 1 and stops at
        // the keys.
        while (keep > 0 && std::holds_alternative<std::monostate>(m_entries[keep - 1])) {
            --keep;
        }
        m_entries.erase(m_entries.begin() + std::ptrdiff_t(keep), m_entries.end());
    }
    m_flag.release_exclusive();
    return entry;
}

std::vector<PropertyKey> ScopedCollections::take_keys(uint32_t collection)
{
    Entry entry = take(collection);
    auto* keys = std::get_if<std::vector<PropertyKey>>(&entry);
    if (keys == nullptr) {
        engine_stop(texts::unreachable);
    }
    // Stamping before the move is enough: the moved vector keeps its buffer, so the caller gets
    // the handles at the addresses stamped here.
    stamp_current(*keys);
    return std::move(*keys);
}

void ScopedCollections::values_push(uint32_t collection, Value value)
{
    m_flag.take_exclusive();
    std::vector<Value>* values = nullptr;
    if (collection < m_entries.size()) {
        values = std::get_if<std::vector<Value>>(&m_entries[collection]);
    }
    if (values == nullptr) {
        m_flag.release_exclusive();
        engine_stop(texts::unreachable);
    }
    values->push_back(value);
    m_flag.release_exclusive();
}

std::span<Value const> ScopedCollections::values_at(uint32_t collection)
{
    std::vector<Value>* values = nullptr;
    if (collection < m_entries.size()) {
        values = std::get_if<std::vector<Value>>(&m_entries[collection]);
    }
    if (values == nullptr) {
        engine_stop(texts::arguments_slot_replaced);
    }
    // The row is traced storage, so its values are current, whatever epochs their storage
    // carries from the local that made it: an argument row read after the arguments object's
    // allocation (BindArguments) is no stale read.
    stamp_current(*values);
    // The span borrows the row's buffer: values_push on this row may reallocate it, and
    // release_values hands it away. Pushing other collections may move the vector object but not
    // its buffer.
    return { values->data(), values->size() };
}

std::vector<Value> ScopedCollections::release_values(uint32_t collection)
{
    Entry entry = take(collection);
    auto* values = std::get_if<std::vector<Value>>(&entry);
    if (values == nullptr) {
        engine_stop(texts::unreachable);
    }
    stamp_current(*values);
    return std::move(*values);
}

uint32_t ScopedCollections::push_group_table(std::unique_ptr<KeyedGroupTable> table)
{
    return push(Entry(std::move(table)));
}

KeyedGroupTable& ScopedCollections::group_table(uint32_t collection)
{
    if (collection >= m_entries.size()) {
        engine_stop(texts::unreachable);
    }
    auto* table = std::get_if<std::unique_ptr<KeyedGroupTable>>(&m_entries[collection]);
    if (table == nullptr || !*table) {
        engine_stop(texts::unreachable);
    }
    // The table sits behind its own pointer, so this reference survives growth of the stack, and
    // stays good after take_group_table for as long as the new owner keeps the table.
    return **table;
}

std::unique_ptr<KeyedGroupTable> ScopedCollections::take_group_table(uint32_t collection)
{
    Entry entry = take(collection);
    auto* table = std::get_if<std::unique_ptr<KeyedGroupTable>>(&entry);
    if (table == nullptr) {
        engine_stop(texts::unreachable);
    }
    return std::move(*table);
}

}
