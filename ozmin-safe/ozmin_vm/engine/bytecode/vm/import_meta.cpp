/*
 * Evaluates `import.meta` and `import()` for running code. The first looks up the current module
 * and keeps the finished object in that module's heap record, so later evaluations return the same
 * object. The second asks the agent's module loader first and otherwise builds a rejected promise
 * itself. Both open a root scope only once the quick answer has failed.
 */
#include "ozmin-safe/ozmin_vm/engine/bytecode/vm/import_meta.h"

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/module_namespace.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/ordinary_internal_methods.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/promise_functions.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/property_operation_wrappers.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/engine_stop.h"

namespace ozmin::vm {

JsResult<Value> import_meta_object(Agent& agent)
{
    SourceTextModuleIndex module;
    // The search goes from the innermost context outwards, and the first one that names a script
    // or module decides; contexts without either are passed over.
    for (auto it = agent.execution_context_stack.rbegin(); it != agent.execution_context_stack.rend(); ++it) {
        if (!it->script_or_module.is_empty()) {
            module = module_of_script_or_module(it->script_or_module);
            break;
        }
    }
    engine_check(!module.is_none(), texts::unreachable);
    if (Value existing = agent.heap.source_text_modules[module].import_meta; !existing.is_empty()) {
        return existing;
    }
    RootScope scope(agent.scoped_roots);
    Rooted<SourceTextModuleIndex> rooted_module(agent.scoped_roots, module);
    auto properties = agent.host_hooks->import_meta_properties(agent, script_or_module_of(module));
    // The host's keys and values are copied into two rooted lists, paired by index, before
    // creating the object can trigger a collection.
    RootedVector<PropertyKey> keys(agent.scoped_roots);
    RootedVector<Value> values(agent.scoped_roots);
    for (auto const& [key, value] : properties) {
        keys.push_back(key);
        values.push_back(value);
    }
    properties.clear();
    Rooted<Value> object(
        agent.scoped_roots, Value::heap(ValueTag::Object, ordinary_object_create_empty(agent, Value()).value()));
    for (size_t i = 0; i < keys.size(); ++i) {
        OZMIN_TRY_VOID(try_create_data_property(agent, *Object::try_from(object.get()), keys.get(i), values.get(i)));
    }
    agent.host_hooks->finalize_import_meta(agent, object.get(), script_or_module_of(rooted_module.get()));
    // Stored only after every property is defined and the host has finished, so an error on the
    // way leaves the record empty and the next evaluation starts afresh.
    agent.heap.source_text_modules[rooted_module.get()].import_meta = object.get();
    return object.get();
}

Value import_call(Agent& agent, Value specifier, Value options)
{
    if (agent.module_exports != nullptr) {
        Value promise = agent.module_exports->import_call(agent, specifier, options);
        // An empty value means the loader did not take the request, so the fallback below answers
        // it.
        if (!promise.is_empty()) {
            return promise;
        }
    }
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted_specifier(agent.scoped_roots, specifier);
    engine_check(agent.promise_operations != nullptr, texts::unreachable);
    PromiseOperations const& promises = *agent.promise_operations;
    Rooted<PromiseIndex> promise(agent.scoped_roots, promises.create_promise(agent));
    // The host's error value becomes the rejection reason, so the failure reaches the script
    // through the promise and not as a throw.
    Value const refusal = agent.host_hooks->load_imported_module(agent, Value(), rooted_specifier.get()).value;
    promises.reject(agent, promise.get(), refusal);
    return Value::heap(ValueTag::Promise, promise.get().value());
}

}
