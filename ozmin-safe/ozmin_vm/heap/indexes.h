#pragma once

#include <cstdint>
#include <string_view>

namespace ozmin::vm {

// Every heap record kind that is guarded by an invalid-handle stop: (routine suffix,
// printed name). The list is written once; the stop routines and the handle kinds are
// generated from it.
#define OZMIN_VM_HANDLE_KINDS(X)                                                                                       \
    X(typed_array, VoidArray)                                                                                          \
    X(source_code, SourceCode)                                                                                         \
    X(script, Script)                                                                                                  \
    X(array_buffer, ArrayBuffer)                                                                                       \
    X(bound_function, BoundFunction)                                                                                   \
    X(builtin_function, BuiltinFunction)                                                                               \
    X(primitive_object, PrimitiveObject)                                                                               \
    X(builtin_constructor_function, BuiltinConstructorFunction)                                                        \
    X(ecmascript_function, ECMAScriptFunction)                                                                         \
    X(finalization_registry, FinalizationRegistry)                                                                     \
    X(map, Map)                                                                                                        \
    X(set, Set)                                                                                                        \
    X(date, Date)                                                                                                      \
    X(array, Array)                                                                                                    \
    X(error, Error)                                                                                                    \
    X(proxy, Proxy)                                                                                                    \
    X(module, Module)                                                                                                  \
    X(regexp, RegExp)                                                                                                  \
    X(promise, Promise)                                                                                                \
    X(weak_map, WeakMap)                                                                                               \
    X(weak_ref, WeakRef)                                                                                               \
    X(weak_set, WeakSet)                                                                                               \
    X(data_view, DataView)                                                                                             \
    X(realm, Realm)                                                                                                    \
    X(executable, Executable)                                                                                          \
    X(module_request, ModuleRequest)                                                                                   \
    X(heap_big_int, HeapBigInt)                                                                                        \
    X(heap_number, HeapNumber)                                                                                         \
    X(ordinary_object, OrdinaryObject)                                                                                 \
    X(heap_string, HeapString)                                                                                         \
    X(symbol, Symbol)                                                                                                  \
    X(generator, Generator)                                                                                            \
    X(async_generator, AsyncGenerator)                                                                                 \
    X(regexp_string_iterator, RegExpStringIterator)                                                                    \
    X(await_reaction, AwaitReaction)                                                                                   \
    X(map_iterator, MapIterator)                                                                                       \
    X(set_iterator, SetIterator)                                                                                       \
    X(array_iterator, ArrayIterator)                                                                                   \
    X(promise_group, PromiseGroup)                                                                                     \
    X(promise_reaction, PromiseReaction)                                                                               \
    X(builtin_promise_finally_function, BuiltinPromiseFinallyFunction)                                                 \
    X(builtin_promise_resolving_function, BuiltinPromiseResolvingFunction)

// One stop routine per kind: "Invalid handle <name>(<handle - 1>)". Never returns.
#define OZMIN_VM_DECLARE_INVALID_HANDLE(suffix, name)                                                                  \
    [[noreturn]] [[gnu::cold]] void invalid_handle_##suffix(uint32_t handle);
OZMIN_VM_HANDLE_KINDS(OZMIN_VM_DECLARE_INVALID_HANDLE)
#undef OZMIN_VM_DECLARE_INVALID_HANDLE
// The stop of a String iterator handle past its vector: "StringIterator use-after-free".
[[noreturn]] [[gnu::cold]] void invalid_handle_string_iterator();

// Handle kind tags: the printed name and the stop of each kind.
namespace kinds {
#define OZMIN_VM_DECLARE_KIND(suffix, name)                                                                            \
    struct name {                                                                                                      \
        static constexpr std::string_view printed_name = #name;                                                        \
        static constexpr std::string_view index_type_name = "BaseIndex<" #name "HeapData>";                            \
        [[noreturn]] static void invalid(uint32_t handle) { invalid_handle_##suffix(handle); }                         \
    };
OZMIN_VM_HANDLE_KINDS(OZMIN_VM_DECLARE_KIND)
#undef OZMIN_VM_DECLARE_KIND
// A String iterator past its vector is a use after free rather than a bad handle.
struct StringIterator {
    static constexpr std::string_view printed_name = "StringIterator";
    static constexpr std::string_view index_type_name = "BaseIndex<StringIteratorHeapData>";
    [[noreturn]] static void invalid(uint32_t) { invalid_handle_string_iterator(); }
};
}

// The typed 1-based 32-bit handle of one record kind; 0 means none.
template<typename Kind> class BaseIndex {
public:
    constexpr BaseIndex() = default;
    static constexpr BaseIndex from_u32(uint32_t value) { return BaseIndex(value); }
    // The handle of the record at 0-based `position`.
    static constexpr BaseIndex from_position(uint32_t position) { return BaseIndex(position + 1); }

    constexpr uint32_t value() const { return m_value; }
    constexpr uint32_t position() const { return m_value - 1; }
    constexpr bool is_none() const { return m_value == 0; }
    constexpr bool operator==(BaseIndex const&) const = default;

private:
    constexpr explicit BaseIndex(uint32_t value)
        : m_value(value)
    {
    }
    uint32_t m_value { 0 };
};

static_assert(sizeof(BaseIndex<kinds::HeapString>) == 4);

using HeapStringIndex = BaseIndex<kinds::HeapString>;
using SymbolIndex = BaseIndex<kinds::Symbol>;
using HeapNumberIndex = BaseIndex<kinds::HeapNumber>;
using HeapBigIntIndex = BaseIndex<kinds::HeapBigInt>;
using ErrorIndex = BaseIndex<kinds::Error>;
using PrimitiveObjectIndex = BaseIndex<kinds::PrimitiveObject>;
using OrdinaryObjectIndex = BaseIndex<kinds::OrdinaryObject>;

}
