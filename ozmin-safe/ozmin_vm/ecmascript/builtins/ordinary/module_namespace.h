#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/value/property_descriptor.h"

namespace ozmin::vm {

// What a module namespace reads of its module, and the module loader's promise reactions;
// the module loader installs it as `Agent::module_exports`.
class ModuleNamespaceExports {
public:
    virtual ~ModuleNamespaceExports() = default;
    // The export `name` of `module`, resolved and read: the namespace object of an export that
    // resolves to a whole module, else the binding's value, or the ReferenceError of an
    // unlinked module environment or an uninitialised binding.
    virtual JsResult<Value> read_export(Agent& agent, SourceTextModuleIndex module, Value name) const = 0;
    // A promise reaction of the loader's own (`PromiseOperations::perform_module_reaction`):
    // the promise of `module`'s `step` settled with `argument` (`rejected`: as a rejection).
    virtual void module_reaction(Agent&, SourceTextModuleIndex, uint32_t, bool, Value, Value) const { }
    // The promise of `import(specifier, options)` (`options` empty when none was given); the
    // empty value when this loader serves no `import()`.
    virtual Value import_call(Agent&, Value, Value) const { return Value(); }
};

// A new module namespace exotic object of `module` with its export names, already in the
// order of ECMA-262 GetModuleNamespace (sorted by code units). Every name is a String.
Value create_module_namespace(Heap& heap, SourceTextModuleIndex module, std::vector<Value> exports);

// The internal methods of module namespace exotic objects (ECMA-262). Integer keys name the
// export of their decimal text; Symbol.toStringTag is the one own symbol, "Module",
// read-only, not enumerable and not configurable.

// [[GetPrototypeOf]] is always null and [[IsExtensible]] always false.
// [[SetPrototypeOf]] ( V ): true only for null (`prototype` empty).
bool module_namespace_set_prototype_of(Value prototype);
// [[PreventExtensions]] ( ): true, and nothing changes.
bool module_namespace_prevent_extensions();
// [[GetOwnProperty]] ( P ): an export gives {binding value, writable, enumerable, not
// configurable}; reading the binding may throw.
JsResult<std::optional<PropertyDescriptor>> module_namespace_get_own_property(
    Agent& agent, ModuleIndex module_namespace, PropertyKey key);
// [[DefineOwnProperty]] ( P, Desc ): true only when Desc changes nothing.
JsResult<bool> module_namespace_define_own_property(
    Agent& agent, ModuleIndex module_namespace, PropertyKey key, PropertyDescriptor const& descriptor);
// [[HasProperty]] ( P ): an export or Symbol.toStringTag. Never runs script.
bool module_namespace_has_property(Heap& heap, ModuleIndex module_namespace, PropertyKey key);
// [[Get]] ( P, Receiver ): an export's binding value, "Module" for Symbol.toStringTag,
// undefined for anything else.
JsResult<Value> module_namespace_get(Agent& agent, ModuleIndex module_namespace, PropertyKey key);
// [[Set]] ( P, V, Receiver ): always false.
bool module_namespace_set();
// [[Delete]] ( P ): false for an export and for Symbol.toStringTag, true otherwise.
bool module_namespace_delete(Heap& heap, ModuleIndex module_namespace, PropertyKey key);
// [[OwnPropertyKeys]] ( ): the exports in their order, then Symbol.toStringTag.
std::vector<PropertyKey> module_namespace_own_property_keys(Heap& heap, ModuleIndex module_namespace);

}
