#include "ozmin-safe/ozmin_embed/engine.h"

#include <atomic>

#include "base/failure_text_builder.h"
#include "ozmin-safe/ozmin_embed/embed_hooks.h"
#include "ozmin-safe/ozmin_embed/embed_texts.h"
#include "ozmin-safe/ozmin_embed/values.h"
#include "ozmin-safe/ozmin_embed/web_globals.h"
#include "ozmin-safe/ozmin_meter/meter.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/intrinsic_builder.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/realm.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/module/module.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/script/script.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"
#include "ozmin-safe/ozmin_vm/hashing/hashing.h"

namespace ozmin::vm::embedding {

namespace {

constexpr uint32_t max_realms = 256;
constexpr size_t max_call_arguments = 64;

// Agents made in this process, for the Math.random seeds.
std::atomic<uint64_t> s_created_agents { 0 };

uint64_t seed_word(HashKeys keys, uint64_t counter, uint8_t last)
{
    SipHasher13 hasher(keys.k0, keys.k1);
    hasher.write_u64(counter);
    hasher.write_u8(last);
    return hasher.finish();
}

// The text of a completion that must not be abrupt, for the stop it becomes.
std::string abrupt_text(Agent& agent, Thrown thrown)
{
    Value value = thrown.value;
    if (value.tag() == ValueTag::Symbol) {
        return std::string(string_bytes(agent.heap, symbol_descriptive_string(agent, value)));
    }
    auto text = to_string(agent, value);
    return text.is_error() ? std::string(texts::engine_panicked) : std::string(string_bytes(agent.heap, *text));
}

// The exit of an entry, up to the host stack: the engine is idle again.
void leave_engine(Agent& agent)
{
    // Only the entry's own realm context is left on the stack.
    if (agent.execution_context_stack.size() != 1) {
        engine_stop(base::fill_text(texts::context_stack_mismatch, agent.execution_context_stack.size()));
    }
    agent.execution_context_stack.clear();
    clear_kept_objects(agent);
    engine_check(agent.suspended_vms.empty(), texts::vm_stack_not_empty);
    // Nothing may still borrow the scoped collections, which the next entry starts empty.
    engine_check(!agent.scoped_roots.is_exclusively_borrowed(), vm::texts::already_borrowed);
    agent.scoped_roots.truncate(0);
}

// The entry into the engine after the host stack: finds the engine's realm, starts the
// stack, step and heap accounting of this entry and pushes the realm's context.
RealmIndex enter_engine(Engine& engine)
{
    Agent& agent = engine.agent;
    RealmIndex realm = engine.realms.find(engine.realm_root);
    engine_check(agent.execution_context_stack.empty(), texts::context_stack_not_empty);
    // The native stack depth is measured from here.
    char marker = 0;
    agent.stack_base = reinterpret_cast<uintptr_t>(&marker);
    agent.termination = TerminationState::Running;
    agent.step_budget = step_budget_refill;
    agent.second_step_word = step_budget_refill;
    agent.over_limit_at_start = agent.heap_limit && *agent.heap_limit < agent.heap_size_at_last_collection;
    push_realm_context(agent, realm);
    return realm;
}

// Defines `name` on the realm's global object as a data property; false when refused.
JsResult<bool> define_global_property(
    Agent& agent, RealmIndex realm, std::string_view name, Value value, bool enumerable)
{
    Rooted<Value> rooted(agent.scoped_roots, value);
    PropertyKey key = property_key_from_str(agent.heap, name);
    Value global = realm_global_object(agent.heap, realm);
    return Object::try_from(global)->internal_define_own_property(
        agent, key, PropertyDescriptor::data(rooted.get(), true, enumerable, true));
}

}

uint8_t RealmTable::add(RealmIndex realm)
{
    for (size_t i = 0; i < m_slots.size(); ++i) {
        if (m_slots[i] == 0) {
            m_slots[i] = realm.value();
            return uint8_t(i);
        }
    }
    engine_check(m_slots.size() < max_realms, texts::too_many_realms);
    m_slots.push_back(realm.value());
    return uint8_t(m_slots.size() - 1);
}

RealmIndex RealmTable::find(uint8_t root) const
{
    engine_check(root < m_slots.size() && m_slots[root] != 0, texts::realm_not_found);
    return RealmIndex::from_u32(m_slots[root]);
}

void EngineHandle::reset_agent(std::string text)
{
    m_broken_text = text.empty() ? std::string(texts::engine_panicked) : std::move(text);
    // The jobs of a broken engine never run.
    m_host->pending_jobs().clear();
    // The agent and its heap go first, then the rest of the engine.
    m_engine.reset();
}

uint64_t collection_threshold_at_creation(std::optional<uint64_t> heap_limit, uint64_t size_at_last_collection,
    uint64_t floor, std::optional<uint64_t> host_ratio)
{
    if (!heap_limit) {
        return floor;
    }
    uint64_t room = *heap_limit > size_at_last_collection ? *heap_limit - size_at_last_collection : 0;
    if (!host_ratio) {
        return std::min(std::max(room / 4, uint64_t(0x40000)), floor);
    }
    uint64_t ratio = std::max<uint64_t>(*host_ratio, 1);
    unsigned __int128 scaled = (static_cast<unsigned __int128>(room) * 256 / ratio) / 2;
    uint64_t least = ratio > 0x4000000 ? 0 : 0x4000000 / ratio;
    uint64_t wanted = scaled > ~uint64_t(0) ? ~uint64_t(0) : uint64_t(scaled);
    return std::min(std::max(wanted, least), floor);
}

CreatedEngine create_engine_realm(uint64_t memory_limit, uint64_t stack_limit, EmbedHost& host)
{
    // The host is current for everything the creation runs.
    HostRecordRef record = HostRecordRef::create(host);
    HostStackScope on_stack(record);
    try {
        // The heap starts with the built-in names and the well-known symbols.
        auto engine = std::make_unique<Engine>();
        Agent& agent = engine->agent;
        // Each agent of the process draws its own Math.random sequence.
        agent.host_hooks = &embed_hooks();
        // import(), namespace reads and module reactions go through the module loader; its
        // loads ask the hooks, which refuse every one.
        agent.module_exports = &module_export_reads();
        uint64_t counter = s_created_agents.fetch_add(1);
        HashKeys keys = take_thread_hash_keys();
        agent.math_random_state[0] = seed_word(keys, counter, 0) | 1;
        agent.math_random_state[1] = seed_word(keys, counter, 1);
        auto created = create_realm(agent);
        agent.realm_count_state = 1;
        if (created.bindings.is_error()) {
            engine_stop(abrupt_text(agent, created.bindings.error()));
        }
        // Realm creation leaves its context pushed; the engine is idle between entries.
        agent.execution_context_stack.pop_back();
        engine_check(agent.execution_context_stack.empty(), texts::context_stack_not_empty);
        engine->realm_root = engine->realms.add(created.realm);
        // The web globals, inside one entry.
        RealmIndex realm = enter_engine(*engine);
        struct WebGlobal {
            std::string_view name;
            RegularBehaviour behaviour;
        };
        for (WebGlobal global : { WebGlobal { "atob", atob }, WebGlobal { "btoa", btoa } }) {
            BuiltinFunctionBuilder builder;
            builder.behaviour = global.behaviour;
            builder.name = agent.heap.string_from_str(global.name);
            builder.length = 1;
            builder.realm = realm;
            auto defined = define_global_property(agent, realm, global.name, builder.build(agent), false);
            if (defined.is_error() || !*defined) {
                engine_stop(base::fill_text(texts::global_not_defined, global.name));
            }
        }
        leave_engine(agent);
        // The limits apply from here, so that creation itself is never refused.
        if (memory_limit != 0) {
            agent.heap_limit = memory_limit;
            agent.collection_threshold = collection_threshold_at_creation(agent.heap_limit,
                agent.heap_size_at_last_collection, agent.heap.collection_threshold_floor, agent.host_ratio);
        } else {
            agent.collection_threshold = agent.heap.collection_threshold_floor;
        }
        if (stack_limit != 0) {
            agent.stack_limit = stack_limit;
        }
        return { std::make_unique<EngineHandle>(std::move(engine), record, memory_limit, stack_limit), {} };
    } catch (EngineStop const& stop) {
        return { nullptr, panic_payload_to_text(stop) };
    }
}

EntryResult run_entry(EngineHandle& handle, std::function<EntryResult(Agent&, RealmIndex)> const& work)
{
    // The engine's allocations are charged to its meter slot for the whole entry.
    std::optional<meter::CurrentSlotScope> slot;
    if (handle.meter_slot != 0) {
        slot.emplace(handle.meter_slot);
    }
    if (handle.is_broken()) {
        return EntryResult::of_kind(EntryResult::Kind::BrokenEngine, handle.broken_text());
    }
    // Popped again in every case, the stop included.
    HostStackScope on_stack(handle.host());
    try {
        Engine& engine = *handle.engine();
        RealmIndex realm = enter_engine(engine);
        EntryResult result = work(engine.agent, realm);
        leave_engine(engine.agent);
        return result;
    } catch (EngineStop const& stop) {
        // A stop breaks this engine only: its text answers this entry and every later one.
        std::string text = panic_payload_to_text(stop);
        handle.reset_agent(text);
        return EntryResult::of_kind(EntryResult::Kind::BrokenEngine, std::move(text));
    }
}

EntryResult run_module_text(Agent& agent, RealmIndex realm, std::string_view source)
{
    ParsedModule parsed = parse_module(agent, source, realm, 0);
    if (agent.termination != TerminationState::Running) {
        return EntryResult::of_kind(agent.termination == TerminationState::Interrupted
                ? EntryResult::Kind::Interrupted
                : EntryResult::Kind::OutOfMemory);
    }
    if (parsed.module.is_none()) {
        return syntax_error_text(
            parsed.diagnostics.empty() ? std::nullopt : std::optional<std::string_view>(parsed.diagnostics.front()));
    }
    RootScope scope(agent.scoped_roots);
    Rooted<SourceTextModuleIndex> module(agent.scoped_roots, parsed.module);
    auto completion = [&]() -> JsResult<Value> {
        RefusingModuleHost host;
        OZMIN_TRY_VOID(load_requested_modules(agent, module.get(), host));
        OZMIN_TRY_VOID(link_module(agent, module.get()));
        PromiseHeapData const& promise = agent.heap.promises[evaluate_module(agent, module.get())];
        if (promise.state == PromiseHeapData::rejected) {
            return Thrown { promise.result };
        }
        return promise.state == PromiseHeapData::fulfilled ? promise.result : Value::undefined();
    }();
    return completion_to_entry_result(agent, completion);
}

std::string repaired_utf8(std::string_view bytes)
{
    // The length of the valid sequence at `at`, or 0 (RFC 3629: no overlong forms, no
    // surrogates, nothing past U+10FFFF).
    auto valid_at = [&](size_t at) -> size_t {
        auto byte = [&](size_t i) { return at + i < bytes.size() ? uint8_t(bytes[at + i]) : uint8_t(0); };
        auto continuation = [&](size_t i, uint8_t low = 0x80, uint8_t high = 0xBF) {
            return at + i < bytes.size() && byte(i) >= low && byte(i) <= high;
        };
        uint8_t lead = byte(0);
        if (lead < 0x80) {
            return 1;
        }
        if (lead >= 0xC2 && lead <= 0xDF) {
            return continuation(1) ? 2 : 0;
        }
        if (lead >= 0xE0 && lead <= 0xEF) {
            uint8_t low = lead == 0xE0 ? 0xA0 : 0x80;
            uint8_t high = lead == 0xED ? 0x9F : 0xBF;
            return continuation(1, low, high) && continuation(2) ? 3 : 0;
        }
        if (lead >= 0xF0 && lead <= 0xF4) {
            uint8_t low = lead == 0xF0 ? 0x90 : 0x80;
            uint8_t high = lead == 0xF4 ? 0x8F : 0xBF;
            return continuation(1, low, high) && continuation(2) && continuation(3) ? 4 : 0;
        }
        return 0;
    };
    std::string out;
    out.reserve(bytes.size());
    for (size_t at = 0; at < bytes.size();) {
        size_t length = valid_at(at);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++at;
            continue;
        }
        out.append(bytes.substr(at, length));
        at += length;
    }
    return out;
}

EntryResult run_in_realm(EngineHandle& handle, std::string_view source, SourceKind kind)
{
    std::string const text = repaired_utf8(source);
    return run_entry(handle, [&](Agent& agent, RealmIndex realm) {
        if (kind == SourceKind::Module) {
            return run_module_text(agent, realm, text);
        }
        auto parsed = parse_script(agent, text, realm, 0);
        if (agent.termination != TerminationState::Running) {
            return EntryResult::of_kind(agent.termination == TerminationState::Interrupted
                    ? EntryResult::Kind::Interrupted
                    : EntryResult::Kind::OutOfMemory);
        }
        if (parsed.script.is_none()) {
            return syntax_error_text(parsed.diagnostics.empty()
                    ? std::nullopt
                    : std::optional<std::string_view>(parsed.diagnostics.front()));
        }
        return completion_to_entry_result(agent, script_evaluation(agent, parsed.script));
    });
}

EntryResult call_global_function(EngineHandle& handle, std::string_view name, std::span<std::string const> arguments)
{
    if (arguments.size() > max_call_arguments) {
        return EntryResult::of_kind(
            EntryResult::Kind::Refused, base::fill_text(texts::too_many_arguments, max_call_arguments, name));
    }
    Engine* engine = handle.engine();
    return run_entry(handle, [&](Agent& agent, RealmIndex realm) {
        RootScope scope(agent.scoped_roots);
        // The function: a cached global root, else the global object's property.
        Value function;
        if (auto cached = engine->global_functions.find(std::string(name)); cached != engine->global_functions.end()) {
            RootSlot slot = agent.heap.global_roots.read(cached->second);
            auto value = root_slot_to_value(slot);
            engine_check(value && is_callable(agent.heap, *value), vm::texts::invalid_global);
            function = *value;
        } else {
            PropertyKey key = property_key_from_str(agent.heap, name);
            auto read = get(agent, *Object::try_from(realm_global_object(agent.heap, realm)), key);
            if (read.is_error()) {
                return error_value_to_text(agent, read.error());
            }
            if (!is_callable(agent.heap, *read)) {
                return EntryResult::of_kind(EntryResult::Kind::NotAFunction, std::string(name));
            }
            function = *read;
        }
        // The argument strings stay rooted until the call returns: each one made allocates.
        Rooted<Value> callee(agent.scoped_roots, function);
        RootedVector<Value> values(agent.scoped_roots);
        values.reserve(arguments.size());
        for (auto const& argument : arguments) {
            values.push_back(host_raw_text_to_string(agent, argument));
        }
        auto completion
            = call(agent, callee.get(), Value::undefined(), ArgumentsList(values.data(), uint32_t(values.size())));
        return completion_to_entry_result(agent, completion);
    });
}

void cache_global_function(EngineHandle& handle, std::string_view name, Value function)
{
    Engine* engine = handle.engine();
    engine_check(engine != nullptr && is_callable(engine->agent.heap, function), vm::texts::invalid_global);
    uint32_t slot = engine->agent.heap.global_roots.create(uint8_t(function.tag()), function.index());
    engine->global_functions[std::string(name)] = slot;
}

}
