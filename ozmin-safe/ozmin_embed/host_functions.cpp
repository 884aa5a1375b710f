/*
 * Lets scripts call functions that the embedding host implements. Defining one takes the engine's
 * next free slot, builds a built-in around the trampoline compiled for that slot, and records the
 * host's id there once the global property exists. A script call runs the trampoline, which passes
 * its slot number to the dispatcher; that finds the id in the current host's slot list, sends
 * copies of the arguments to the host and turns the answer into a script value or an exception.
 * Slot lists belong to one engine, while the name table is shared by the whole process and guarded
 * by a mutex.
 */
#include "ozmin-safe/ozmin_embed/host_functions.h"

#include <array>
#include <memory>
#include <mutex>
#include <utility>

#include <absl/container/node_hash_set.h>

#include "base/failure_text_builder.h"
#include "ozmin-safe/ozmin_embed/embed_texts.h"
#include "ozmin-safe/ozmin_embed/values.h"
#include "ozmin-safe/ozmin_meter/meter.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/intrinsic_builder.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/realm.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"
#include "ozmin-safe/ozmin_vm/heap/data_block.h"

namespace ozmin::vm::embedding {

namespace {

// Once this many names are stored, a new name still gives a working function, but one whose own
// name is empty.
constexpr size_t max_host_function_names = 256;
constexpr size_t max_name_bytes = 64;
// Further arguments are dropped silently: the ninth and later ones are neither measured nor
// converted.
constexpr uint32_t max_dispatched_arguments = 8;
constexpr uint64_t unchecked_argument_bytes = 4096;

// The process's host function names: each stored once and kept until the process ends, so
// that engines share their texts.
struct NameTable {
    std::mutex mutex;
    // Guarded by `mutex`.
    absl::node_hash_set<std::string> names;
};

NameTable& name_table()
{
    // Never destroyed: names outlive every engine.
    static NameTable* table = new NameTable;
    return *table;
}

// Accepts ASCII letters, digits, $ and _, with no digit in front. The empty name passes, so that
// enter_name refuses it with the message about length.
bool is_identifier(std::string_view name)
{
    auto allowed = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' || c == '_';
    };
    for (char c : name) {
        if (!allowed(c)) {
            return false;
        }
    }
    return name.empty() || !(name[0] >= '0' && name[0] <= '9');
}

// The stored copy of the name, the empty name once the table is full, or an error.
std::optional<std::string_view> enter_name(std::string_view name)
{
    if (name.empty() || name.size() > max_name_bytes) {
        return std::nullopt;
    }
    NameTable& table = name_table();
    // Held across both lookup and insertion, so that engines on different threads cannot add past
    // the limit between the two steps.
    std::lock_guard lock(table.mutex);
    // Looked up before the size check, so names already stored keep working when the table is
    // full.
    if (auto found = table.names.find(std::string(name)); found != table.names.end()) {
        return std::string_view(*found);
    }
    if (table.names.size() >= max_host_function_names) {
        return std::string_view();
    }
    // The view stays valid because a node_hash_set does not move its elements when it grows. In a
    // flat set a rehash could move the string and leave earlier views dangling.
    return std::string_view(*table.names.emplace(std::string(name)).first);
}

// The built-in receives no slot at run time, so the number is fixed in the function's type, one
// instantiation per slot.
template<uint32_t Slot> JsResult<Value> trampoline(Agent& agent, Value, ArgumentsList arguments)
{
    return host_function_dispatch(Slot, agent, arguments);
}

template<uint32_t... Slots>
constexpr std::array<RegularBehaviour, sizeof...(Slots)> make_trampolines(std::integer_sequence<uint32_t, Slots...>)
{
    return { &trampoline<Slots>... };
}

// Indexed by slot: entry 7 is the function that dispatches with slot 7.
constexpr auto trampolines = make_trampolines(std::make_integer_sequence<uint32_t, max_host_functions>());

// A new ArrayBuffer holding a copy of `bytes`.
JsResult<Value> array_buffer_of(Agent& agent, std::string const& bytes)
{
    // The heap limit is checked before the block is requested; the allocator can still fail
    // afterwards, which is thrown as a RangeError below.
    OZMIN_TRY_VOID(agent.check_heap_allocation(bytes.size()));
    ArrayBufferHeapData record;
    record.block = allocate_data_block(bytes.size());
    if (record.block == nullptr) {
        return agent.throw_exception(
            ExceptionType::RangeError, std::string(vm::texts::allocation_failed_allocator_error));
    }
    std::copy(bytes.begin(), bytes.end(), record.block.get());
    record.byte_length = bytes.size();
    // The block lies outside the engine's own heap storage, so its size is reported separately to
    // be counted.
    agent.heap.add_external(bytes.size());
    auto buffer = agent.heap.array_buffers.push(std::move(record));
    return Value::heap(ValueTag::ArrayBuffer, buffer.value());
}

}

std::optional<std::string> define_host_function(
    EngineHandle& handle, std::string_view name, std::function<uint32_t()> const& append_callback)
{
    if (!is_identifier(name)) {
        return std::string(texts::host_function_name_not_identifier);
    }
    auto framed = [&](std::string_view error) { return base::fill_text(texts::host_function_frame, name, error); };
    // Runs before the remaining checks, so a definition refused later has still used up an id. Ids
    // and slots can therefore drift apart: after two such refusals the next function may have id 2
    // in slot 0.
    uint32_t host_id = append_callback();
    // What the definition allocates is charged to the engine's meter slot.
    std::optional<meter::CurrentSlotScope> slot_scope;
    if (handle.meter_slot != 0) {
        slot_scope.emplace(handle.meter_slot);
    }
    // The next slot is the number of functions defined so far, and the check below keeps it within
    // the trampoline array.
    uint32_t slot = uint32_t(handle.host()->slots().size());
    if (slot >= max_host_functions) {
        return framed(base::fill_text(texts::more_than_host_functions, max_host_functions));
    }
    // The process's name table is not the engine's to charge.
    std::optional<std::string_view> stored;
    handle.host()->host().run_unmetered([&] { stored = enter_name(name); });
    if (!stored) {
        return framed(texts::host_function_name_length);
    }
    if (handle.is_broken()) {
        return framed(handle.broken_text());
    }
    // Stays false if the entry ends before the property is written, which is then reported as a
    // global that could not be defined.
    bool defined = false;
    EntryResult result = run_entry(handle, [&](Agent& agent, RealmIndex realm) {
        // The function's name is the stored one, empty once the name table is full.
        BuiltinFunctionBuilder builder;
        builder.behaviour = trampolines[slot];
        builder.name = stored->empty() ? Value() : agent.heap.string_from_str(*stored);
        builder.length = 2;
        builder.realm = realm;
        // Rooted because making the property key and defining the property can allocate before the
        // global object refers to the function.
        Rooted<Value> function(agent.scoped_roots, builder.build(agent));
        // The global property bears the full name.
        PropertyKey key = property_key_from_str(agent.heap, name);
        auto written = Object::try_from(realm_global_object(agent.heap, realm))
                           ->internal_define_own_property(
                               agent, key, PropertyDescriptor::data(function.get(), true, true, true));
        defined = !written.is_error() && *written;
        // The id is appended only after the property exists, which puts it at exactly the index
        // the trampoline carries. A failed definition leaves the slot for the next one.
        if (defined) {
            handle.host()->slots().push_back(host_id);
        }
        return EntryResult::of_value(HostValue::other());
    });
    if (result.kind == EntryResult::Kind::BrokenEngine) {
        return framed(result.text);
    }
    if (!defined) {
        return framed(base::fill_text(texts::global_not_defined, name));
    }
    return std::nullopt;
}

JsResult<Value> host_function_dispatch(uint32_t slot, Agent& agent, ArgumentsList arguments)
{
    // A call outside its host's entries, or into a slot its host never defined, does nothing.
    HostRecordRef host = current_host();
    if (!host || slot >= host->slots().size()) {
        return Value::undefined();
    }
    uint32_t host_id = host->slots()[slot];
    uint32_t count = std::min(arguments.size(), max_dispatched_arguments);
    // Only large string arguments are checked against the heap limit.
    uint64_t string_bytes_total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        Value argument = arguments.get(i);
        if (argument.is_string()) {
            uint64_t length = string_byte_length(agent.heap, argument);
            // An unsigned sum that wraps comes out smaller than before; the total is then pinned
            // to the largest value, so it cannot slip under the threshold.
            string_bytes_total
                = string_bytes_total + length < string_bytes_total ? ~uint64_t(0) : string_bytes_total + length;
        }
    }
    if (string_bytes_total > unchecked_argument_bytes) {
        OZMIN_TRY_VOID(agent.check_heap_allocation(string_bytes_total));
    }
    // The host sees copies: texts, numbers and a marker for every other value.
    std::vector<HostValue> converted;
    converted.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        Value argument = arguments.get(i);
        if (argument.is_string()) {
            converted.push_back(HostValue::of_text(std::string(string_bytes(agent.heap, argument))));
        } else if (argument.is_number()) {
            converted.push_back(HostValue::of_number(number_value(agent.heap, argument)));
        } else {
            converted.push_back(HostValue::other());
        }
    }
    // The host may keep the vector, since it owns the copies and none of them refers to the
    // engine's heap.
    HostResult answer = host->host().call_host_function(host_id, std::move(converted));
    switch (answer.kind) {
    case HostResult::Kind::Undefined:
        return Value::undefined();
    case HostResult::Kind::Null:
        return Value::null();
    case HostResult::Kind::Text:
        return agent.heap.string_from_str(answer.bytes);
    case HostResult::Kind::RawText:
        return host_raw_text_to_string(agent, answer.bytes);
    case HostResult::Kind::Number:
        return number_from_f64(agent.heap, answer.number);
    case HostResult::Kind::Bytes:
        return array_buffer_of(agent, answer.bytes);
    case HostResult::Kind::Error:
        return agent.throw_exception(ExceptionType::RangeError, std::move(answer.bytes));
    }
    // Reached only if the kind holds none of the listed values.
    return Value::undefined();
}

size_t host_function_name_count_for_testing()
{
    NameTable& table = name_table();
    std::lock_guard lock(table.mutex);
    return table.names.size();
}

}
