#pragma once

// The edges of every record kind: each `visit_edges` passes every value and every typed handle
// its record holds to `visit`, by reference, so that a moving collector can mark and rewrite
// them. `visit` is called as `visit(Value&)` and `visit(BaseIndex<Kind>&)`. Values of inline
// kinds and none handles are passed too; the visitor skips what it does not trace.

#include <memory>
#include <utility>
#include <vector>

#include "ozmin-safe/ozmin_vm/heap/array_heap.h"
#include "ozmin-safe/ozmin_vm/heap/heap.h"
#include "ozmin-safe/ozmin_vm/heap/records.h"
#include "ozmin-safe/ozmin_vm/heap/string_record.h"

namespace ozmin::vm {

// An environment handle names a record of the kind its kind byte says: it is passed as that
// kind's typed handle and written back.
template<typename Visit> void visit_environment(Environment& environment, Visit&& visit)
{
    auto pass = [&](auto handle) {
        visit(handle);
        environment.index = handle.value();
    };
    switch (environment.kind) {
    case EnvironmentKind::None:
        return;
    case EnvironmentKind::Declarative:
        pass(environment.as_declarative());
        return;
    case EnvironmentKind::Function:
        pass(environment.as_function());
        return;
    case EnvironmentKind::Global:
        pass(environment.as_global());
        return;
    case EnvironmentKind::Module:
        pass(environment.as_module());
        return;
    case EnvironmentKind::Object:
        pass(environment.as_object());
        return;
    }
    engine_stop(texts::unreachable);
}

// A property key in its value form: heap strings and symbols are edges, the other keys pass
// as inline values.
template<typename Visit> void visit_key(PropertyKey& key, Visit&& visit)
{
    Value value = Value::from_bits(key.bits());
    visit(value);
    key = PropertyKey::from_bits(value.bits());
}

// A binding name key names a heap string by its position; small-string names are inline.
// Tables keyed by such names re-key themselves after the visit (`rekey_hash_keys`).
template<typename Visit> void visit_binding_name(uint64_t& name, Visit&& visit)
{
    if ((name & 0xFF) != 0) {
        return;
    }
    auto string = HeapStringIndex::from_u32(uint32_t(name >> 32) + 1);
    visit(string);
    name = uint64_t(string.value() - 1) << 32;
}

// The keys of a hash set or map of 64-bit keys that name records by number: each key is
// passed to `visit_key(uint64_t&)`, and the ones it renumbers are re-keyed with their
// values. Every old key leaves before any new one enters, so keys moving onto each other's
// old numbers never meet; two keys ending on one number is a broken heap.
template<typename Table, typename VisitKey> void rekey_hash_keys(Table& table, VisitKey&& visit_key)
{
    std::vector<std::pair<uint64_t, uint64_t>> moved;
    for (auto const& entry : table) {
        uint64_t old_key;
        if constexpr (requires { entry.first; }) {
            old_key = entry.first;
        } else {
            old_key = entry;
        }
        uint64_t key = old_key;
        visit_key(key);
        if (key != old_key) {
            moved.emplace_back(old_key, key);
        }
    }
    if (moved.empty()) {
        return;
    }
    if constexpr (requires { typename Table::mapped_type; }) {
        std::vector<std::pair<uint64_t, typename Table::mapped_type>> entries;
        entries.reserve(moved.size());
        for (auto const& [old_key, key] : moved) {
            auto found = table.find(old_key);
            engine_check(found != table.end(), texts::unwrap_none);
            entries.emplace_back(key, std::move(found->second));
            table.erase(found);
        }
        for (auto& entry : entries) {
            engine_check(table.insert(std::move(entry)).second, texts::rekeyed_key_exists);
        }
    } else {
        for (auto const& [old_key, key] : moved) {
            engine_check(table.erase(old_key) == 1, texts::unwrap_none);
        }
        for (auto const& [old_key, key] : moved) {
            engine_check(table.insert(key).second, texts::rekeyed_key_exists);
        }
    }
}

// A [[ScriptOrModule]] value names its record by an inline integer (negative a script,
// positive a module): it is passed as that record's typed handle and written back. Any other
// value (none) names nothing.
template<typename Visit> void visit_script_or_module(Value& script_or_module, Visit&& visit)
{
    if (!script_or_module.is_integer()) {
        return;
    }
    int64_t number = script_or_module.inline_integer();
    if (number < 0) {
        engine_check(number >= -int64_t(UINT32_MAX), texts::unreachable);
        auto script = ScriptIndex::from_u32(uint32_t(-number));
        visit(script);
        script_or_module = script_or_module_of(script);
    } else if (number > 0) {
        engine_check(number <= int64_t(UINT32_MAX), texts::unreachable);
        auto module = SourceTextModuleIndex::from_u32(uint32_t(number));
        visit(module);
        script_or_module = script_or_module_of(module);
    }
}

// The frame-edge interface over a record visitor.
template<typename Visit> class FrameEdgesOf final : public FrameEdges {
public:
    explicit FrameEdgesOf(Visit& visit)
        : m_visit(visit)
    {
    }
    void value(Value& value) override { m_visit(value); }
    void script_or_module(Value& script_or_module) override { visit_script_or_module(script_or_module, m_visit); }
    void key(PropertyKey& key) override { visit_key(key, m_visit); }
    void environment(Environment& environment) override { visit_environment(environment, m_visit); }
    void executable(ExecutableIndex& executable) override { m_visit(executable); }
    void realm(RealmIndex& realm) override { m_visit(realm); }
    void source_code(SourceCodeIndex& source_code) override { m_visit(source_code); }
    void private_environment(PrivateEnvironmentIndex& private_environment) override { m_visit(private_environment); }

private:
    Visit& m_visit;
};

template<typename Visit> void visit_frame(GeneratorFrame* frame, Visit& visit)
{
    if (frame != nullptr) {
        FrameEdgesOf<Visit> edges(visit);
        frame->visit_edges(edges);
    }
}

// Records without values or handles: their text, digits or number is all they hold.
template<typename Visit> void visit_edges(StringRecord&, Visit&&) { }
template<typename Visit> void visit_edges(double&, Visit&&) { }
template<typename Visit> void visit_edges(BigIntHeapData&, Visit&&) { }
// An ordinary object's shape and element vector are the heap's own storage (the shapes and
// the element arrays), which the collector walks as such; the record holds no value itself.
template<typename Visit> void visit_edges(ObjectRecord&, Visit&&) { }

template<typename Visit> void visit_edges(SymbolHeapData& record, Visit&& visit) { visit(record.description); }
template<typename Visit> void visit_edges(SourceCodeHeapData& record, Visit&& visit) { visit(record.source); }

template<typename Visit> void visit_edges(ErrorHeapData& record, Visit&& visit)
{
    visit(record.message);
    visit(record.cause);
    visit(record.backing_object);
}

template<typename Visit> void visit_edges(ArrayIteratorHeapData& record, Visit&& visit)
{
    visit(record.iterated);
    visit(record.backing_object);
}

template<typename Visit> void visit_edges(StringIteratorHeapData& record, Visit&& visit)
{
    visit(record.iterated);
    visit(record.backing_object);
}

template<typename Visit> void visit_edges(RegExpHeapData& record, Visit&& visit)
{
    visit(record.source);
    visit(record.utf16_cache_key);
    visit(record.backing_object);
}

template<typename Visit> void visit_edges(RegExpStringIteratorHeapData& record, Visit&& visit)
{
    visit(record.iterating_regexp);
    visit(record.iterated_string);
    visit(record.backing_object);
}

template<typename Visit> void visit_edges(PrimitiveObjectRecord& record, Visit&& visit)
{
    visit(record.value);
    visit(record.backing_object);
}

template<typename Visit> void visit_edges(BuiltinFunctionHeapData& record, Visit&& visit)
{
    visit(record.name);
    visit(record.realm);
    visit(record.backing_object);
}

template<typename Visit> void visit_edges(ECMAScriptFunctionHeapData& record, Visit&& visit)
{
    visit_script_or_module(record.script_or_module, visit);
    visit(record.name);
    visit(record.home_object);
    visit_environment(record.environment, visit);
    visit(record.executable);
    visit(record.source_code);
    visit(record.realm);
    visit(record.private_environment);
    visit(record.backing_object);
}

template<typename Visit> void visit_edges(BuiltinConstructorFunctionHeapData& record, Visit&& visit)
{
    visit(record.class_name);
    visit_environment(record.environment, visit);
    visit(record.realm);
    visit(record.source_code);
    visit(record.backing_object);
    visit(record.field_initializer);
    visit(record.private_environment);
}

// One reserved run of a realm's intrinsics: every record of it is passed, and the base is
// written back from its first. The run moves whole (the realm reaches each of its records),
// so the others' new numbers follow from the base. A run not reserved yet (base 0) has none.
template<typename Kind, typename Visit> void visit_intrinsic_run(uint32_t& base, uint32_t length, Visit&& visit)
{
    if (base == 0) {
        return;
    }
    engine_check(uint64_t(base) + length - 1 <= UINT32_MAX, texts::arithmetic_overflow);
    auto first = BaseIndex<Kind>::from_u32(base);
    visit(first);
    for (uint32_t offset = 1; offset < length; ++offset) {
        auto member = BaseIndex<Kind>::from_u32(base + offset);
        visit(member);
    }
    base = first.value();
}

template<typename Visit> void visit_edges(RealmRecord& record, Visit&& visit)
{
    for (Value& value : record.template_map) {
        visit(value);
    }
    // A realm still being made holds the placeholder, which names no record.
    if (record.global_object.index() != RealmRecord::no_global_object) {
        visit(record.global_object);
    }
    visit(record.global_environment);
    visit_intrinsic_run<kinds::OrdinaryObject>(record.object_base, RealmRecord::object_run, visit);
    visit_intrinsic_run<kinds::PrimitiveObject>(record.primitive_object_base, RealmRecord::primitive_object_run, visit);
    visit_intrinsic_run<kinds::Array>(record.array_base, 1, visit);
    visit_intrinsic_run<kinds::BuiltinFunction>(record.builtin_function_base, RealmRecord::builtin_function_run, visit);
}

template<typename Visit> void visit_edges(BoundFunctionHeapData& record, Visit&& visit)
{
    visit(record.bound_this);
    visit(record.target);
    visit(record.name);
    visit(record.backing_object);
    for (Value& argument : record.bound_arguments) {
        visit(argument);
    }
}

template<typename Visit> void visit_edges(ProxyHeapData& record, Visit&& visit)
{
    visit(record.target);
    visit(record.handler);
}

template<typename Visit> void visit_edges(TypedArrayRecord& record, Visit&& visit)
{
    visit(record.buffer);
    visit(record.backing_object);
}

template<typename Visit> void visit_edges(ArrayHeapData& record, Visit&& visit) { visit(record.backing_object); }

template<typename Visit> void visit_edges(DataViewHeapData& record, Visit&& visit)
{
    visit(record.buffer);
    visit(record.backing_object);
}

template<typename Visit> void visit_edges(PromiseReactions& reactions, Visit&& visit)
{
    visit(reactions.first);
    for (PromiseReactionIndex& reaction : reactions.more) {
        visit(reaction);
    }
}

template<typename Visit> void visit_edges(PromiseHeapData& record, Visit&& visit)
{
    visit(record.result);
    visit(record.backing_object);
    visit_edges(record.fulfil_reactions, visit);
    visit_edges(record.reject_reactions, visit);
}

template<typename Visit> void visit_edges(PromiseReactionRecord& record, Visit&& visit)
{
    visit(record.capability);
    visit(record.handler);
    visit(record.await_reaction);
    visit(record.group);
    visit(record.module);
}

// A suspended body's frame reports its own edges.
template<typename Visit> void visit_edges(AwaitReactionRecord& record, Visit&& visit)
{
    visit(record.realm);
    visit(record.promise);
    visit_frame(record.frame.get(), visit);
}

template<typename Visit> void visit_edges(PromiseGroupRecord& record, Visit&& visit)
{
    for (Value& value : record.values) {
        visit(value);
    }
    visit(record.promise);
}

template<typename Visit> void visit_edges(ModuleNamespaceRecord& record, Visit&& visit)
{
    visit(record.module);
    for (Value& name : record.exports) {
        visit(name);
    }
}

template<typename Visit> void visit_edges(ModuleRequestRecord& record, Visit&& visit)
{
    visit(record.specifier);
    for (auto& [key, value] : record.attributes) {
        visit(key);
        visit(value);
    }
}

template<typename Visit> void visit_edges(ScriptRecord& record, Visit&& visit)
{
    visit(record.realm);
    visit(record.source_code);
    visit(record.executable);
    for (auto& [request, module] : record.loaded_modules) {
        visit(request);
        visit(module);
    }
}

template<typename Visit> void visit_edges(SourceTextModuleRecord& record, Visit&& visit)
{
    visit(record.realm);
    visit(record.environment);
    visit(record.namespace_object);
    for (auto& [request, module] : record.loaded_modules) {
        visit(request);
        visit(module);
    }
    visit(record.evaluation_error);
    for (ModuleRequestIndex& request : record.requested_modules) {
        visit(request);
    }
    visit(record.cycle_root);
    visit(record.top_level_promise);
    for (SourceTextModuleIndex& parent : record.async_parent_modules) {
        visit(parent);
    }
    visit(record.source_code);
    visit(record.ecmascript_code);
    visit(record.prologue_code);
    visit(record.import_meta);
    for (ModuleImportEntry& entry : record.import_entries) {
        visit(entry.local_name);
        visit(entry.import_name);
        visit(entry.request);
    }
    for (ModuleLocalExport& entry : record.local_export_entries) {
        visit(entry.export_name);
        visit(entry.local_name);
    }
    for (ModuleIndirectExport& entry : record.indirect_export_entries) {
        visit(entry.export_name);
        visit(entry.import_name);
        visit(entry.request);
    }
    for (ModuleRequestIndex& request : record.star_export_entries) {
        visit(request);
    }
    for (Value& name : record.var_declared_names) {
        visit(name);
    }
    for (ModuleLexicalDeclaration& declaration : record.lexical_declarations) {
        visit(declaration.name);
    }
}

template<typename Visit> void visit_edges(BuiltinPromiseResolvingFunctionHeapData& record, Visit&& visit)
{
    visit(record.backing_object);
    visit(record.promise);
    visit(record.sibling);
}

template<typename Visit> void visit_edges(BuiltinPromiseFinallyFunctionHeapData& record, Visit&& visit)
{
    visit(record.on_finally);
    visit(record.constructor);
    visit(record.value);
    visit(record.backing_object);
}

template<typename Visit> void visit_edges(MapHeapData& record, Visit&& visit)
{
    for (Value& key : record.keys) {
        visit(key);
    }
    for (Value& value : record.values) {
        visit(value);
    }
    visit(record.backing_object);
}

template<typename Visit> void visit_edges(SetHeapData& record, Visit&& visit)
{
    for (Value& value : record.values) {
        visit(value);
    }
    visit(record.backing_object);
}

template<typename Visit> void visit_edges(MapIteratorHeapData& record, Visit&& visit)
{
    visit(record.backing_object);
    visit(record.map);
}

template<typename Visit> void visit_edges(SetIteratorHeapData& record, Visit&& visit)
{
    visit(record.backing_object);
    visit(record.set);
}

// The weak records' strong edges only; their weak ones go to `visit_weak_edges`.
template<typename Visit> void visit_edges(WeakMapHeapData& record, Visit&& visit) { visit(record.backing_object); }
template<typename Visit> void visit_edges(WeakSetHeapData& record, Visit&& visit) { visit(record.backing_object); }
// A kept target is a strong edge until the entry ends.
template<typename Visit> void visit_edges(WeakRefHeapData& record, Visit&& visit)
{
    visit(record.backing_object);
    if (record.keeps_target) {
        visit(record.target);
    }
}
template<typename Visit> void visit_edges(FinalizationRegistryHeapData& record, Visit&& visit)
{
    for (FinalizationCell& cell : record.cells.cells()) {
        visit(cell.held);
    }
    visit(record.cleanup_callback);
    visit(record.realm);
    visit(record.backing_object);
}

// The weak edges of the weak records, apart from their strong ones: `weak(Value& key, Value*
// value)` gets each weak key (an object or symbol value) with the value it alone keeps alive
// (an ephemeron, marked once the key is), or null when it keeps nothing. The collector marks
// through them, then empties every key whose record died and rewrites the rest to their new
// indexes, and last calls `drop_cleared_weak_entries`. An emptied WeakRef target is the
// cleared reference.
template<typename Weak> void visit_weak_edges(WeakMapHeapData& record, Weak&& weak)
{
    for (WeakEntry& entry : record.entries.entries()) {
        weak(entry.key, &entry.value);
    }
}
template<typename Weak> void visit_weak_edges(WeakSetHeapData& record, Weak&& weak)
{
    for (WeakEntry& member : record.members.entries()) {
        weak(member.key, static_cast<Value*>(nullptr));
    }
}
template<typename Weak> void visit_weak_edges(WeakRefHeapData& record, Weak&& weak)
{
    if (!record.keeps_target && !record.target.is_empty()) {
        weak(record.target, static_cast<Value*>(nullptr));
    }
}
// A cell's target and token are weak; its held value is strong. A dead target leaves the cell
// cleared, waiting for its callback; a dead token leaves it without one.
template<typename Weak> void visit_weak_edges(FinalizationRegistryHeapData& record, Weak&& weak)
{
    for (FinalizationCell& cell : record.cells.cells()) {
        if (!cell.target.is_empty()) {
            weak(cell.target, static_cast<Value*>(nullptr));
        }
        if (!cell.token.is_empty()) {
            weak(cell.token, static_cast<Value*>(nullptr));
        }
    }
}
// After the weak sweep: the entries whose key (or token's target) was emptied go, and the
// tables index the survivors under their new identities.
inline void drop_cleared_weak_entries(WeakMapHeapData& record) { record.entries.drop_cleared(false); }
inline void drop_cleared_weak_entries(WeakSetHeapData& record) { record.members.drop_cleared(false); }
inline void drop_cleared_weak_entries(WeakRefHeapData&) { }
inline void drop_cleared_weak_entries(FinalizationRegistryHeapData& record)
{
    static_cast<void>(record.cells.after_collection());
}

// A suspended generator's frame reports its own edges.
template<typename Visit> void visit_edges(GeneratorHeapData& record, Visit&& visit)
{
    visit(record.backing_object);
    visit_frame(record.frame.get(), visit);
}

template<typename Visit> void visit_edges(AsyncGeneratorHeapData& record, Visit&& visit)
{
    visit(record.backing_object);
    visit_frame(record.frame.get(), visit);
    for (AsyncGeneratorRequest& request : record.queue) {
        visit(request.value);
        visit(request.promise);
    }
}

// The name index (and its filter, which mixes a heap string's position) is built anew when a
// name was renumbered.
template<typename Visit> void visit_edges(DeclarativeEnvironmentRecord& record, Visit&& visit)
{
    bool renamed = false;
    for (Binding& binding : record.bindings) {
        uint64_t name = binding.name;
        visit_binding_name(binding.name, visit);
        renamed |= binding.name != name;
        visit(binding.value);
    }
    if (renamed && record.name_index) {
        auto index = std::make_unique<BindingNameIndex>();
        index->positions.reserve(record.bindings.size());
        for (size_t position = 0; position < record.bindings.size(); ++position) {
            index->insert(record.bindings[position].name, uint32_t(position));
        }
        record.name_index = std::move(index);
    }
    visit_environment(record.outer, visit);
}

template<typename Visit> void visit_edges(FunctionEnvironmentRecord& record, Visit&& visit)
{
    visit(record.this_value);
    visit(record.new_target);
    visit(record.function_object);
    visit_environment(record.class_element_environment, visit);
    visit(record.declarative);
}

template<typename Visit> void visit_edges(GlobalEnvironmentRecord& record, Visit&& visit)
{
    visit(record.global_this);
    rekey_hash_keys(record.var_names, [&](uint64_t& name) { visit_binding_name(name, visit); });
    visit(record.object_record);
    visit(record.declarative_record);
}

template<typename Visit> void visit_edges(ObjectEnvironmentRecord& record, Visit&& visit)
{
    visit_environment(record.outer, visit);
    visit(record.binding_object);
}

template<typename Visit> void visit_edges(ModuleEnvironmentRecord& record, Visit&& visit)
{
    for (auto& [name, binding] : record.indirect_bindings) {
        visit(binding.target_environment);
        visit(binding.target_name);
    }
    rekey_hash_keys(record.indirect_bindings, [&](uint64_t& name) { visit_binding_name(name, visit); });
    visit(record.declarative);
}

template<typename Visit> void visit_edges(PrivateEnvironmentRecord& record, Visit&& visit)
{
    rekey_hash_keys(record.names, [&](uint64_t& name) { visit_binding_name(name, visit); });
    for (Value& description : record.descriptions) {
        visit(description);
    }
    visit(record.outer);
    for (PrivateMethodEntry& method : record.instance_methods) {
        visit(method.first);
        visit(method.second);
    }
}

// The records that hold only their backing object.
#define OZMIN_VM_VISIT_BACKING_ONLY(Record)                                                                            \
    template<typename Visit> void visit_edges(Record& record, Visit&& visit) { visit(record.backing_object); }
OZMIN_VM_VISIT_BACKING_ONLY(ArrayBufferHeapData)
OZMIN_VM_VISIT_BACKING_ONLY(DateHeapData)
#undef OZMIN_VM_VISIT_BACKING_ONLY

// The constants live in the shared code record, which only this executable's frames share.
template<typename Visit> void visit_edges(ExecutableRecord& record, Visit&& visit)
{
    for (Value& value : record.wide_constants) {
        visit(value);
    }
    if (record.executable_code) {
        for (Value& value : record.executable_code->constants) {
            visit(value);
        }
        for (BindingSiteCache& site : record.executable_code->binding_sites) {
            visit(site.name);
        }
    }
    for (FunctionExpressionRecord& function : record.functions) {
        visit(function.executable);
    }
    for (ArrowFunctionRecord& arrow : record.arrows) {
        visit(arrow.executable);
    }
    for (ClassInitializerRecord& initializer : record.classes) {
        visit(initializer.field_initializer);
    }
    visit(record.field_initializer_link);
}

// The edges of the record `index` names, for every kind with records (from the kind list).
#define OZMIN_VM_VISIT_KIND(suffix, Kind, printed, TagName, tag, storage, member, Record, ...)                         \
    OZMIN_VM_STORAGE_##storage(template<typename Visit> void visit_record_edges(                                       \
        Heap& heap, Kind##Index index, Visit&& visit) { visit_edges(heap.member[index], visit); })
OZMIN_VM_HEAP_KINDS(OZMIN_VM_VISIT_KIND)
#undef OZMIN_VM_VISIT_KIND

// The environment records, through their arrays' checked access.
#define OZMIN_VM_VISIT_ENVIRONMENT_KIND(suffix, Kind, printed, TagName, tag, storage, member, Record, ...)             \
    OZMIN_VM_ENVIRONMENT_STORAGE_##storage(                                                                            \
        template<typename Visit> void visit_record_edges(Heap& heap, Kind##Index index, Visit&& visit) {               \
            visit_edges(heap.environments.member.at(index, texts::unreachable), visit);                                \
        })
OZMIN_VM_HEAP_KINDS(OZMIN_VM_VISIT_ENVIRONMENT_KIND)
#undef OZMIN_VM_VISIT_ENVIRONMENT_KIND

// The arrays keep their records column by column.
template<typename Visit> void visit_record_edges(Heap& heap, ArrayIndex index, Visit&& visit)
{
    visit(heap.arrays.backing_object(index));
}

namespace detail {
// A visitor that takes every edge and does nothing: for checking that a visit exists.
struct IgnoreEdges {
    void operator()(Value&) const { }
    template<typename Kind> void operator()(BaseIndex<Kind>&) const { }
};
}

// Every kind with records has its visit.
#define OZMIN_VM_CHECK_VISIT(suffix, Kind, printed, TagName, tag, storage, member, Record, ...)                        \
    OZMIN_VM_STORAGE_##storage(                                                                                        \
        static_assert(requires(Record & record, detail::IgnoreEdges visit) { visit_edges(record, visit); });)
OZMIN_VM_HEAP_KINDS(OZMIN_VM_CHECK_VISIT)
#undef OZMIN_VM_CHECK_VISIT

}
