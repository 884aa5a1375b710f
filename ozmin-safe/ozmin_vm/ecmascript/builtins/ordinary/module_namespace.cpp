/*
 * Implements the internal methods of module namespace objects over a heap record that holds a
 * module and its list of export names. Lookups turn a key into a position in that list, and
 * reading a value then goes through the loader's hook on the agent, which may throw.
 * Symbol.toStringTag is answered from a constant, apart from the list. Sets and changes to an
 * export are refused, while defining a property succeeds if it asks for what is already there.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/module_namespace.h"

#include <string>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/comparison.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"
#include "ozmin-safe/ozmin_vm/heap/builtin_names.h"

namespace ozmin::vm {

namespace {

PropertyKey to_string_tag_key()
{
    return PropertyKey::from_bits(Value::heap(ValueTag::Symbol, well_known_symbol::to_string_tag).bits());
}

// Six bytes fit an inline small string, so this needs no heap.
Value module_text() { return Value::small_string("Module"); }

// The position of the export that `key` names, none for a symbol or a name not exported.
// Export names compare as keys: an integer key meets the name that is its decimal text.
std::optional<uint32_t> export_position(Heap& heap, ModuleIndex module_namespace, PropertyKey key)
{
    if (key.tag() == uint8_t(ValueTag::Symbol)) {
        return std::nullopt;
    }
    // A linear scan that converts each name to a key as it goes, so the cost grows with the number
    // of exports.
    auto const& exports = heap.modules[module_namespace].exports;
    for (uint32_t i = 0; i < exports.size(); ++i) {
        if (property_key_from_value(heap, exports[i]) == key) {
            return i;
        }
    }
    return std::nullopt;
}

// The position must come from export_position on the same namespace, because it indexes the list
// without a check.
JsResult<Value> read_export(Agent& agent, ModuleIndex module_namespace, uint32_t position)
{
    // Namespaces exist only in engines whose module loader installed the export reads.
    engine_check(agent.module_exports != nullptr, texts::unreachable);
    // The module and the name are passed on by value, so this reference into the heap is not used
    // once the hook is running.
    auto const& record = agent.heap.modules[module_namespace];
    return agent.module_exports->read_export(agent, record.module, record.exports[position]);
}

}

// The order of the names is kept as given and later becomes the order of the own keys.
Value create_module_namespace(Heap& heap, SourceTextModuleIndex module, std::vector<Value> exports)
{
    ModuleNamespaceRecord record;
    record.module = module;
    record.exports = std::move(exports);
    auto index = heap.modules.push(std::move(record));
    heap.charge(charges::module);
    return Value::heap(ValueTag::Module, index.value());
}

bool module_namespace_set_prototype_of(Value prototype)
{
    // ECMA-262 SetImmutablePrototype with a null [[Prototype]].
    return prototype.is_empty();
}

bool module_namespace_prevent_extensions() { return true; }

// A key that is not exported gives an empty optional without touching a binding, so only a real
// export can throw here.
JsResult<std::optional<PropertyDescriptor>> module_namespace_get_own_property(
    Agent& agent, ModuleIndex module_namespace, PropertyKey key)
{
    if (key == to_string_tag_key()) {
        return std::optional<PropertyDescriptor>(PropertyDescriptor::data(module_text(), false, false, false));
    }
    auto position = export_position(agent.heap, module_namespace, key);
    if (!position) {
        return std::optional<PropertyDescriptor>();
    }
    Value value = OZMIN_TRY(read_export(agent, module_namespace, *position));
    return std::optional<PropertyDescriptor>(PropertyDescriptor::data(value, true, true, false));
}

JsResult<bool> module_namespace_define_own_property(
    Agent& agent, ModuleIndex module_namespace, PropertyKey key, PropertyDescriptor const& descriptor)
{
    // An attribute field has three states: yes, no and absent. Comparing with != yes accepts both
    // no and absent; comparing with == no rejects only an explicit no.
    constexpr uint8_t yes = 1;
    constexpr uint8_t no = 0;
    if (key.tag() == uint8_t(ValueTag::Symbol)) {
        // OrdinaryDefineOwnProperty against the one own symbol, which is read-only and not
        // configurable; any other symbol is absent from an object that is not extensible.
        if (key != to_string_tag_key()) {
            return false;
        }
        if (descriptor.has_value() && !same_value(agent, descriptor.value, module_text())) {
            return false;
        }
        // Each attribute of the symbol is off, so a descriptor passes if it leaves them out or
        // states them as off. Asking for writable, for example, gives false.
        return descriptor.writable != yes && !descriptor.is_accessor_descriptor() && descriptor.enumerable != yes
            && descriptor.configurable != yes;
    }
    // The descriptor's value waits across the binding read.
    RootScope scope(agent.scoped_roots);
    std::optional<Rooted<Value>> value;
    if (descriptor.has_value()) {
        value.emplace(agent.scoped_roots, descriptor.value);
    }
    // Reads the binding even if the descriptor has no value, so defining on an uninitialised
    // export throws instead of answering false.
    auto current = OZMIN_TRY(module_namespace_get_own_property(agent, module_namespace, key));
    if (!current) {
        return false;
    }
    // An export is a writable, enumerable data property that is not configurable, so any field
    // that says otherwise would be a change.
    if (descriptor.configurable == yes || descriptor.enumerable == no || descriptor.is_accessor_descriptor()
        || descriptor.writable == no) {
        return false;
    }
    if (value) {
        // With a binding that holds 1, a descriptor of value 1 gives true and one of value 2 gives
        // false. SameValue treats NaN as equal to itself and tells +0 from -0.
        return same_value(agent, value->get(), current->value);
    }
    return true;
}

// Looks at names and not at bindings, so an export that is still uninitialised counts as present.
bool module_namespace_has_property(Heap& heap, ModuleIndex module_namespace, PropertyKey key)
{
    return key == to_string_tag_key() || export_position(heap, module_namespace, key).has_value();
}

JsResult<Value> module_namespace_get(Agent& agent, ModuleIndex module_namespace, PropertyKey key)
{
    if (key == to_string_tag_key()) {
        return module_text();
    }
    auto position = export_position(agent.heap, module_namespace, key);
    if (!position) {
        // A missing key ends here with undefined; there is no prototype to continue with.
        return Value::undefined();
    }
    return read_export(agent, module_namespace, *position);
}

bool module_namespace_set() { return false; }

bool module_namespace_delete(Heap& heap, ModuleIndex module_namespace, PropertyKey key)
{
    // Deleting succeeds only where there is nothing to delete.
    return !module_namespace_has_property(heap, module_namespace, key);
}

std::vector<PropertyKey> module_namespace_own_property_keys(Heap& heap, ModuleIndex module_namespace)
{
    std::vector<PropertyKey> keys;
    for (Value name : heap.modules[module_namespace].exports) {
        // Names become keys here, so a name that is an integer's decimal text is listed as the
        // integer key that lookups also match.
        keys.push_back(property_key_from_value(heap, name));
    }
    keys.push_back(to_string_tag_key());
    return keys;
}

}
