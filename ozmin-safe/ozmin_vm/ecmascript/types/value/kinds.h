#pragma once

// Every value tag and every heap record kind, each listed once. The value tags, the heap's
// typed handles and their invalid-handle stops, the heap's record vectors, the charges, the
// backing-object dispatch and the edge visits are all generated from these lists.

// The tags of values that live inside the value word: X(TagName, tag).
#define OZMIN_VM_INLINE_TAGS(X)                                                                                        \
    X(Undefined, 1)                                                                                                    \
    X(Null, 2)                                                                                                         \
    X(Boolean, 3)                                                                                                      \
    X(SmallString, 5)                                                                                                  \
    X(Integer, 8)                                                                                                      \
    X(SmallF64, 9)                                                                                                     \
    X(SmallBigInt, 11)

// The heap kinds. Columns:
//   suffix   the kind's snake_case name (its stop routine `invalid_handle_<suffix>`)
//   Kind     its handle tag `kinds::Kind` and handle type `KindIndex`
//   printed  its name in stop texts
//   TagName  the `ValueTag` of values that name it (`_` for kinds no value names)
//   tag      that tag's number (0 for kinds no value names)
//   storage  `vector` (a `RecordVector` of `Heap`), `array_heap` (the arrays' own storage),
//            `environment` (an `EnvironmentArray` of `Heap::environments`, whose bad handles
//            stop with the environment texts) or `none` (no records exist yet)
//   member   the member of `Heap` that stores the records
//   Record   the record type
//   charge   bytes added to the heap's allocation counter per record created here (0: none)
//   backing  `backing_only` when the record holds a `backing_object` that keeps every own
//            property, `backing` when it holds one and answers some properties itself,
//            else `none`
//   stop     `invalid_handle`, or `use_after_free` for a kind whose stale handle is a use
//            after free
#define OZMIN_VM_VALUE_KINDS(X)                                                                                        \
    X(heap_string, HeapString, HeapString, String, 4, vector, strings, StringRecord, 64, none, invalid_handle)         \
    X(symbol, Symbol, Symbol, Symbol, 6, vector, symbols, SymbolHeapData, 8, none, invalid_handle)                     \
    X(heap_number, HeapNumber, HeapNumber, Number, 7, vector, numbers, double, 16, none, invalid_handle)               \
    X(heap_big_int, HeapBigInt, HeapBigInt, BigInt, 10, vector, bigints, BigIntHeapData, 32, none, invalid_handle)     \
    X(ordinary_object, OrdinaryObject, OrdinaryObject, Object, 12, vector, objects, ObjectRecord, 0, none,             \
        invalid_handle)                                                                                                \
    X(bound_function, BoundFunction, BoundFunction, BoundFunction, 13, vector, bound_functions, BoundFunctionHeapData, \
        48, backing, invalid_handle)                                                                                   \
    X(builtin_function, BuiltinFunction, BuiltinFunction, BuiltinFunction, 14, vector, builtin_functions,              \
        BuiltinFunctionHeapData, 40, backing, invalid_handle)                                                          \
    X(ecmascript_function, ECMAScriptFunction, ECMAScriptFunction, ECMAScriptFunction, 15, vector,                     \
        ecmascript_functions, ECMAScriptFunctionHeapData, 72, backing, invalid_handle)                                 \
    X(builtin_constructor_function, BuiltinConstructorFunction, BuiltinConstructorFunction,                            \
        BuiltinConstructorFunction, 16, vector, builtin_constructor_functions, BuiltinConstructorFunctionHeapData, 48, \
        backing, invalid_handle)                                                                                       \
    X(builtin_promise_resolving_function, BuiltinPromiseResolvingFunction, BuiltinPromiseResolvingFunction,            \
        BuiltinPromiseResolvingFunction, 17, vector, promise_resolving_functions,                                      \
        BuiltinPromiseResolvingFunctionHeapData, 0, backing, invalid_handle)                                           \
    X(builtin_promise_finally_function, BuiltinPromiseFinallyFunction, BuiltinPromiseFinallyFunction,                  \
        BuiltinPromiseFinallyFunction, 18, vector, promise_finally_functions, BuiltinPromiseFinallyFunctionHeapData,   \
        24, backing, invalid_handle)                                                                                   \
    X(builtin_proxy_revoker_function, BuiltinProxyRevokerFunction, BuiltinProxyRevokerFunction,                        \
        BuiltinProxyRevokerFunction, 19, none, proxy_revoker_functions, void, 0, none, invalid_handle)                 \
    X(primitive_object, PrimitiveObject, PrimitiveObject, PrimitiveObject, 20, vector, primitive_objects,              \
        PrimitiveObjectRecord, 12, backing, invalid_handle)                                                            \
    X(arguments, Arguments, Arguments, Arguments, 21, none, arguments_objects, void, 0, none, invalid_handle)          \
    X(array, Array, Array, Array, 22, array_heap, arrays, ArrayHeapData, 16, backing, invalid_handle)                  \
    X(date, Date, Date, Date, 23, vector, dates, DateHeapData, 0, backing_only, invalid_handle)                        \
    X(error, Error, Error, Error, 27, vector, errors, ErrorHeapData, 24, backing, invalid_handle)                      \
    X(finalization_registry, FinalizationRegistry, FinalizationRegistry, FinalizationRegistry, 28, vector,             \
        finalization_registries, FinalizationRegistryHeapData, 0, backing_only, invalid_handle)                        \
    X(map, Map, Map, Map, 29, vector, maps, MapHeapData, 96, backing_only, invalid_handle)                             \
    X(promise, Promise, Promise, Promise, 30, vector, promises, PromiseHeapData, 0, backing_only, invalid_handle)      \
    X(proxy, Proxy, Proxy, Proxy, 31, vector, proxies, ProxyHeapData, 16, none, invalid_handle)                        \
    X(regexp, RegExp, RegExp, RegExp, 32, vector, regexps, RegExpHeapData, 0, backing, invalid_handle)                 \
    X(set, Set, Set, Set, 33, vector, sets, SetHeapData, 0, backing_only, invalid_handle)                              \
    X(weak_map, WeakMap, WeakMap, WeakMap, 34, vector, weak_maps, WeakMapHeapData, 0, backing_only, invalid_handle)    \
    X(weak_ref, WeakRef, WeakRef, WeakRef, 35, vector, weak_refs, WeakRefHeapData, 0, backing_only, invalid_handle)    \
    X(weak_set, WeakSet, WeakSet, WeakSet, 36, vector, weak_sets, WeakSetHeapData, 0, backing_only, invalid_handle)    \
    X(array_buffer, ArrayBuffer, ArrayBuffer, ArrayBuffer, 37, vector, array_buffers, ArrayBufferHeapData, 0,          \
        backing_only, invalid_handle)                                                                                  \
    X(data_view, DataView, DataView, DataView, 39, vector, data_views, DataViewHeapData, 0, backing_only,              \
        invalid_handle)                                                                                                \
    X(async_generator, AsyncGenerator, AsyncGenerator, AsyncGenerator, 65, vector, async_generators,                   \
        AsyncGeneratorHeapData, 0, backing_only, invalid_handle)                                                       \
    X(array_iterator, ArrayIterator, ArrayIterator, ArrayIterator, 66, vector, array_iterators, ArrayIteratorHeapData, \
        24, backing_only, invalid_handle)                                                                              \
    X(set_iterator, SetIterator, SetIterator, SetIterator, 67, vector, set_iterators, SetIteratorHeapData, 0,          \
        backing_only, invalid_handle)                                                                                  \
    X(map_iterator, MapIterator, MapIterator, MapIterator, 68, vector, map_iterators, MapIteratorHeapData, 0,          \
        backing_only, invalid_handle)                                                                                  \
    X(string_iterator, StringIterator, StringIterator, StringIterator, 69, vector, string_iterators,                   \
        StringIteratorHeapData, 24, backing_only, use_after_free)                                                      \
    X(regexp_string_iterator, RegExpStringIterator, RegExpStringIterator, RegExpStringIterator, 70, vector,            \
        regexp_string_iterators, RegExpStringIteratorHeapData, 0, backing_only, invalid_handle)                        \
    X(generator, Generator, Generator, Generator, 71, vector, generators, GeneratorHeapData, 0, backing_only,          \
        invalid_handle)                                                                                                \
    X(module, Module, Module, Module, 72, vector, modules, ModuleNamespaceRecord, 0, none, invalid_handle)             \
    X(embedder_object, EmbedderObject, EmbedderObject, EmbedderObject, 127, none, embedder_objects, void, 0, none,     \
        invalid_handle)

// The typed arrays: one record kind, whose values carry the tag of their element type,
// X(TagName, tag).
#define OZMIN_VM_TYPED_ARRAY_TAGS(X)                                                                                   \
    X(Int8Array, 41)                                                                                                   \
    X(Uint8Array, 42)                                                                                                  \
    X(Uint8ClampedArray, 43)                                                                                           \
    X(Int16Array, 44)                                                                                                  \
    X(Uint16Array, 45)                                                                                                 \
    X(Int32Array, 46)                                                                                                  \
    X(Uint32Array, 47)                                                                                                 \
    X(BigInt64Array, 48)                                                                                               \
    X(BigUint64Array, 49)                                                                                              \
    X(Float32Array, 51)                                                                                                \
    X(Float64Array, 52)
#define OZMIN_VM_TYPED_ARRAY_KIND(X)                                                                                   \
    X(typed_array, TypedArray, VoidArray, _, 0, vector, typed_arrays, TypedArrayRecord, 0, backing, invalid_handle)

// The heap kinds that no value names but a root slot can (the same columns; `tag` is the
// kind's root tag, its `RootKind`). The root tags from `first_root_kind` to `last_root_kind`
// not listed here name kinds that have no handle type yet (private names, lookup caches). An environment kind's root
// tag is 135 plus its `EnvironmentKind`.
#define OZMIN_VM_ROOT_KINDS(X)                                                                                         \
    X(executable, Executable, Executable, _, 128, vector, executables, ExecutableRecord, 184, none, invalid_handle)    \
    X(await_reaction, AwaitReaction, AwaitReaction, _, 129, vector, await_reactions, AwaitReactionRecord, 0, none,     \
        invalid_handle)                                                                                                \
    X(promise_reaction, PromiseReaction, PromiseReaction, _, 130, vector, promise_reactions, PromiseReactionRecord, 0, \
        none, invalid_handle)                                                                                          \
    X(promise_group, PromiseGroup, PromiseGroup, _, 131, vector, promise_groups, PromiseGroupRecord, 0, none,          \
        invalid_handle)                                                                                                \
    X(realm, Realm, Realm, _, 132, vector, realms, RealmRecord, 0, none, invalid_handle)                               \
    X(script, Script, Script, _, 133, vector, scripts, ScriptRecord, 0, none, invalid_handle)                          \
    X(source_text_module, SourceTextModule, SourceTextModule, _, 134, vector, source_text_modules,                     \
        SourceTextModuleRecord, 0, none, invalid_handle)                                                               \
    X(source_code, SourceCode, SourceCode, _, 135, vector, source_codes, SourceCodeHeapData, 8, none, invalid_handle)  \
    X(declarative_environment, DeclarativeEnvironment, DeclarativeEnvironment, _, 136, environment, declaratives,      \
        DeclarativeEnvironmentRecord, 0, none, invalid_handle)                                                         \
    X(function_environment, FunctionEnvironment, FunctionEnvironment, _, 137, environment, functions,                  \
        FunctionEnvironmentRecord, 0, none, invalid_handle)                                                            \
    X(global_environment, GlobalEnvironment, GlobalEnvironment, _, 138, environment, globals, GlobalEnvironmentRecord, \
        0, none, invalid_handle)                                                                                       \
    X(module_environment, ModuleEnvironment, ModuleEnvironment, _, 139, environment, modules, ModuleEnvironmentRecord, \
        0, none, invalid_handle)                                                                                       \
    X(object_environment, ObjectEnvironment, ObjectEnvironment, _, 140, environment, objects, ObjectEnvironmentRecord, \
        0, none, invalid_handle)

// The heap kinds that neither a value nor a root slot names (the same columns).
#define OZMIN_VM_UNROOTED_KINDS(X)                                                                                     \
    X(module_request, ModuleRequest, ModuleRequest, _, 0, vector, module_requests, ModuleRequestRecord, 0, none,       \
        invalid_handle)                                                                                                \
    X(private_environment, PrivateEnvironment, PrivateEnvironment, _, 0, environment, privates,                        \
        PrivateEnvironmentRecord, 0, none, invalid_handle)

// The heap kinds that no value names.
#define OZMIN_VM_INTERNAL_KINDS(X) OZMIN_VM_ROOT_KINDS(X) OZMIN_VM_UNROOTED_KINDS(X)

// Every heap kind.
#define OZMIN_VM_HEAP_KINDS(X) OZMIN_VM_VALUE_KINDS(X) OZMIN_VM_TYPED_ARRAY_KIND(X) OZMIN_VM_INTERNAL_KINDS(X)

// Column switches: `OZMIN_VM_<COLUMN>_<value>(text)` keeps or drops `text` by the row's value
// of that column, so that a generator can leave out the rows the column rules out.
// `OZMIN_VM_ENVIRONMENT_STORAGE_<value>` keeps only the `environment` rows.
// `OZMIN_VM_BACKING_<value>` keeps the rows with a backing object, `OZMIN_VM_BACKING_ONLY_<value>`
// only the `backing_only` rows.
#define OZMIN_VM_STORAGE_vector(...) __VA_ARGS__
#define OZMIN_VM_STORAGE_array_heap(...)
#define OZMIN_VM_STORAGE_environment(...)
#define OZMIN_VM_STORAGE_none(...)
#define OZMIN_VM_ENVIRONMENT_STORAGE_vector(...)
#define OZMIN_VM_ENVIRONMENT_STORAGE_array_heap(...)
#define OZMIN_VM_ENVIRONMENT_STORAGE_environment(...) __VA_ARGS__
#define OZMIN_VM_ENVIRONMENT_STORAGE_none(...)
#define OZMIN_VM_BACKING_backing(...) __VA_ARGS__
#define OZMIN_VM_BACKING_backing_only(...) __VA_ARGS__
#define OZMIN_VM_BACKING_none(...)
#define OZMIN_VM_BACKING_ONLY_backing_only(...) __VA_ARGS__
#define OZMIN_VM_BACKING_ONLY_backing(...)
#define OZMIN_VM_BACKING_ONLY_none(...)
#define OZMIN_VM_STOP_invalid_handle(...) __VA_ARGS__
#define OZMIN_VM_STOP_use_after_free(...)
