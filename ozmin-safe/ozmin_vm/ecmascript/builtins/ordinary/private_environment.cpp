/*
 * Keeps private names as a chain of heap records, in which a name's number is its record's `first`
 * plus its place in the list of descriptions. Adding fills a map from description key to number
 * together with that list; resolving reads the map and describing reads the list, both going from
 * the given record outward until a match or the end of the chain.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/private_environment.h"

namespace ozmin::vm::private_environment {

namespace {

PrivateEnvironmentRecord& record_at(Heap& heap, PrivateEnvironmentIndex environment)
{
    return heap.environments.privates.at(environment, texts::private_environment_no_match);
}

}

PrivateEnvironmentIndex create(Heap& heap, PrivateEnvironmentIndex outer, uint32_t first)
{
    PrivateEnvironmentRecord record;
    record.outer = outer;
    record.first = first;
    return heap.environments.privates.push(std::move(record));
}

Added add_private_name(Heap& heap, PrivateEnvironmentIndex environment, Value description)
{
    PrivateEnvironmentRecord& record = record_at(heap, environment);
    uint64_t key = binding_name_key(description);
    // A repeated description gets its earlier number back and uses up no new one, so the numbers
    // of a record have no gaps.
    if (auto it = record.names.find(key); it != record.names.end()) {
        return { it->second, false };
    }
    // With `first` 10 and two descriptions stored, the next name is 12. The size is read before
    // the push below, so descriptions[name - first] is the text of that name.
    uint32_t name = record.first + uint32_t(record.descriptions.size());
    record.names.emplace(key, name);
    record.descriptions.push_back(description);
    return { name, true };
}

std::optional<Value> find_description(Heap& heap, PrivateEnvironmentIndex environment, uint32_t name)
{
    // The chain of class bodies is walked in a loop: nesting depth is the source's.
    for (PrivateEnvironmentIndex current = environment; !current.is_none();) {
        PrivateEnvironmentRecord const& record = record_at(heap, current);
        // For a name below `first` the subtraction wraps to a huge value, hence the separate
        // comparison in the condition.
        uint64_t offset = uint64_t(name) - record.first;
        if (name >= record.first && offset < record.descriptions.size()) {
            return record.descriptions[offset];
        }
        current = record.outer;
    }
    return std::nullopt;
}

std::optional<uint32_t> resolve_private_identifier(Heap& heap, PrivateEnvironmentIndex environment, Value description)
{
    uint64_t key = binding_name_key(description);
    // The chain of class bodies is walked in a loop: nesting depth is the source's.
    for (PrivateEnvironmentIndex current = environment; !current.is_none();) {
        PrivateEnvironmentRecord const& record = record_at(heap, current);
        if (auto it = record.names.find(key); it != record.names.end()) {
            return it->second;
        }
        current = record.outer;
    }
    return std::nullopt;
}

}
