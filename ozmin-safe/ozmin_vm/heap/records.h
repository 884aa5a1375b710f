#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <gmp.h>

#include "ozmin-safe/ozmin_vm/ecmascript/types/value/completion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/value/value.h"
#include "ozmin-safe/ozmin_vm/heap/data_block.h"
#include "ozmin-safe/ozmin_vm/heap/frame_edges.h"
#include "ozmin-safe/ozmin_vm/heap/function_records.h"
#include "ozmin-safe/ozmin_vm/heap/indexes.h"
#include "ozmin-safe/ozmin_vm/heap/module_records.h"
#include "ozmin-safe/ozmin_vm/heap/weak_table.h"
#include "ozmin-safe/ozmin_vm/table/table.h"

namespace quarrow {
struct RegexProgram;
}

namespace ozmin::vm {

// Installs the metered allocator as GMP's memory functions (once per process).
void install_bigint_memory_functions();

// A heap big integer: a GMP integer (sign and little-endian 64-bit limbs). Never zero and
// never in the inline range while it is live in the heap.
class BigIntHeapData {
public:
    // Takes the value of `value`, which is left empty.
    explicit BigIntHeapData(mpz_t value) noexcept
    {
        m_value[0] = value[0];
        mpz_init(value);
    }
    BigIntHeapData(BigIntHeapData&& other) noexcept
    {
        m_value[0] = other.m_value[0];
        mpz_init(other.m_value);
    }
    BigIntHeapData& operator=(BigIntHeapData&& other) noexcept
    {
        mpz_swap(m_value, other.m_value);
        return *this;
    }
    BigIntHeapData(BigIntHeapData const&) = delete;
    ~BigIntHeapData() { mpz_clear(m_value); }

    mpz_srcptr get() const { return m_value; }
    int sign() const { return mpz_sgn(m_value); }
    size_t digit_count() const { return mpz_size(m_value); }
    uint64_t bit_length() const { return mpz_sgn(m_value) == 0 ? 0 : mpz_sizeinbase(m_value, 2); }

private:
    mpz_t m_value;
};
static_assert(sizeof(mp_limb_t) == 8, "big integer digits are 64-bit");

// A symbol: its optional description (a String value; empty when absent).
// The record of one compiled source text: the heap string of its text and a flag byte the
// caller chose (1 for scripts, dynamic functions and the widget runner; 0 for eval code and
// modules).
struct SourceCodeHeapData {
    HeapStringIndex source;
    uint8_t flags { 0 };
};
static_assert(sizeof(SourceCodeHeapData) == 8);

// A symbol: its description and whether Symbol.for made it (such a symbol cannot be held weakly).
struct SymbolHeapData {
    Value description;
    bool registered { false };
};
static_assert(sizeof(SymbolHeapData) == 12);

// The error kinds of engine-made errors.
enum class ExceptionType : uint8_t {
    Error = 0,
    AggregateError = 1,
    EvalError = 2,
    RangeError = 3,
    ReferenceError = 4,
    SyntaxError = 5,
    TypeError = 6,
    URIError = 7,
};

// An Error object: message (optional String, empty when absent), cause (optional value),
// backing object (none yet) and kind.
struct ErrorHeapData {
    Value message;
    Value cause;
    OrdinaryObjectIndex backing_object;
    ExceptionType kind { ExceptionType::Error };
};
static_assert(sizeof(ErrorHeapData) == 24);

// A primitive wrapper object: the wrapped primitive and its backing object (none yet).
struct PrimitiveObjectRecord {
    Value value;
    OrdinaryObjectIndex backing_object;
};
static_assert(sizeof(PrimitiveObjectRecord) == 12);

// An ordinary object: shape word (bit 31 set when not extensible) and its values' element
// vector index.
struct ObjectRecord {
    uint32_t shape_word { 1 };
    uint32_t values { 1 };
};
static_assert(sizeof(ObjectRecord) == 8);

// A realm: its template map, its global object, the first index of each of its reserved runs
// of intrinsic records (the intrinsics are those records at fixed offsets) and its global
// environment record (none until it has one).
struct RealmRecord {
    // The lengths of the reserved runs (one array). A realm keeps every record of its runs, so
    // a collection moves each run whole.
    static constexpr uint32_t object_run = 98;
    static constexpr uint32_t builtin_function_run = 70;
    static constexpr uint32_t primitive_object_run = 3;
    // The global object's index until the global object exists: never issued.
    static constexpr uint32_t no_global_object = UINT32_MAX;

    std::vector<Value> template_map;
    Value global_object { Value::heap(ValueTag::Object, no_global_object) };
    uint32_t object_base { 0 };
    // Only the low 31 bits are the index of the first root shape.
    uint32_t shape_base { 0 };
    uint32_t primitive_object_base { 0 };
    uint32_t array_base { 0 };
    uint32_t builtin_function_base { 0 };
    GlobalEnvironmentIndex global_environment;
};

// A proxy: its target (an object while alive; after revocation a non-object marker that says
// whether the proxy was callable) and its handler. Never a backing object.
struct ProxyHeapData {
    // The tag of the marker a callable proxy leaves when revoked; any other marker is that of
    // a proxy that was not callable.
    static constexpr ValueTag revoked_callable = ValueTag::BigInt;

    Value target;
    Value handler;
};
static_assert(sizeof(ProxyHeapData) == 16);

// An ArrayBuffer's data block (null when detached or without a block), its byte length, its
// maximum byte length (all ones for a fixed-length buffer) and its backing object (none yet).
// The all-ones byte length is reserved for detached buffers. `block_fits_length` says that the
// block holds exactly `byte_length` bytes (the engine's own allocation), so that it may be kept
// for reuse once the buffer dies; a block made elsewhere is only ever freed.
struct ArrayBufferHeapData {
    static constexpr uint64_t fixed_length = UINT64_MAX;

    DataBlock block;
    uint64_t byte_length { 0 };
    uint64_t max_byte_length { fixed_length };
    OrdinaryObjectIndex backing_object;
    bool block_fits_length { false };

    bool resizable() const { return max_byte_length != fixed_length; }
};
static_assert(sizeof(ArrayBufferHeapData) == 32);

// The record shared by the typed-array kinds: the buffer, the backing object (none yet),
// the byte offset and the array length. An offset of 2^32 - 1 and a length of 2^32 - 2 are
// stored in the heap's side tables; a length of 2^32 - 1 means the view tracks its buffer.
struct TypedArrayRecord {
    static constexpr uint32_t offset_in_side_table = UINT32_MAX;
    static constexpr uint32_t length_tracking = UINT32_MAX;
    static constexpr uint32_t length_in_side_table = UINT32_MAX - 1;

    ArrayBufferIndex buffer;
    OrdinaryObjectIndex backing_object;
    uint32_t byte_offset { 0 };
    uint32_t array_length { 0 };
};
static_assert(sizeof(TypedArrayRecord) == 16);

// One entry of the typed-array view cache: the address of the view's first element in its
// buffer's block, the buffer's byte length when it was filled, the view's byte offset and
// length in elements, the typed array and its buffer (0 marks an empty entry). The heap
// empties every entry wherever a block is freed, replaced or changes length, and at every
// collection that removes records (`Heap::forget_view_places`).
struct TypedArrayViewCacheEntry {
    uint8_t* start { nullptr };
    uint64_t buffer_byte_length { 0 };
    uint64_t byte_offset { 0 };
    uint64_t length { 0 };
    TypedArrayIndex typed_array;
    ArrayBufferIndex buffer;
};

// One entry of the DataView place cache: the address of a DataView's first byte in its buffer's
// block, how many bytes the view covers, and the bits of the view's value (its tag and heap
// index; 0 marks an empty entry). Filled only for a view inside its buffer's block; the heap
// empties every entry wherever a block is freed, replaced or changes length, and at each
// collection that renumbers records (`Heap::forget_view_places`), so a filled entry is the
// view as it is now, its bytes inside the block the buffer holds.
struct DataViewPlaceEntry {
    uint8_t* first { nullptr };
    uint64_t length { 0 };
    uint64_t view_bits { 0 };
    // Makes an entry 32 bytes, so that a view's entry is at a shift and a mask of its value.
    uint64_t padding { 0 };
};
static_assert(sizeof(DataViewPlaceEntry) == 32);

class Agent;

// A borrowed run of argument values; an empty list may point nowhere.
class ArgumentsList {
public:
    ArgumentsList() = default;
    ArgumentsList(Value const* first, uint32_t count)
        : m_first(first)
        , m_count(count)
    {
    }
    uint32_t size() const { return m_count; }
    // The argument at `index`, or undefined past the end.
    Value get(uint32_t index) const { return index < m_count ? m_first[index] : Value::undefined(); }

private:
    Value const* m_first { nullptr };
    uint32_t m_count { 0 };
};

// The native function of a built-in: (agent, this value, arguments) gives a value or a throw.
using RegularBehaviour = JsResult<Value> (*)(Agent&, Value, ArgumentsList);
// The native function of a built-in constructor: also the new target, empty for a [[Call]].
using ConstructorBehaviour = JsResult<Value> (*)(Agent&, Value, ArgumentsList, Value);

// A built-in function object: its native behaviour (regular, or the constructor form that
// makes it a constructor), name (String, empty when absent, which reads as the empty
// string), realm, backing object (none yet), fast id and "length".
struct BuiltinFunctionHeapData {
    // The fast id of a function that has none.
    static constexpr uint8_t no_fast_id = 68;

    // `constructor_behaviour` is the behaviour when `has_constructor_behaviour` is set.
    union {
        RegularBehaviour behaviour { nullptr };
        ConstructorBehaviour constructor_behaviour;
    };
    Value name;
    RealmIndex realm;
    OrdinaryObjectIndex backing_object;
    uint8_t fast_id { no_fast_id };
    uint8_t length { 0 };
    bool has_constructor_behaviour { false };

    bool is_constructor() const { return has_constructor_behaviour; }
    void set_constructor_behaviour(ConstructorBehaviour native)
    {
        constructor_behaviour = native;
        has_constructor_behaviour = true;
    }
};
static_assert(sizeof(BuiltinFunctionHeapData) == 32);

// A bound function exotic object: the bound this, the target function, the name (a String,
// empty for the empty name), the backing object (none yet), the bound arguments and "length".
struct BoundFunctionHeapData {
    Value bound_this;
    Value target;
    Value name;
    OrdinaryObjectIndex backing_object;
    std::vector<Value> bound_arguments;
    uint8_t length { 0 };
};

// A promise resolving function: its backing object (none yet), the promise it settles,
// whether it acts only while the promise is unresolved, and its kind. Its own "length" is 1
// and its "name" the empty string.
// A pair that does not require an unresolved promise (a thenable job's) keeps its own
// ECMA-262 [[AlreadyResolved]]: `sibling` is the other function of the pair and
// `already_resolved` is set on both by the first call of either.
struct BuiltinPromiseResolvingFunctionHeapData {
    enum class Kind : uint8_t { Resolve, Reject };
    OrdinaryObjectIndex backing_object;
    PromiseIndex promise;
    bool requires_unresolved { false };
    bool already_resolved { false };
    Kind kind { Kind::Resolve };
    BuiltinPromiseResolvingFunctionIndex sibling;
};

// A promise finally function: its kind ("length" is 1 for the first two, else 0), for
// then-finally and catch-finally the onFinally function and the constructor, for the value
// thunk and the thrower the value, and its backing object (none yet).
struct BuiltinPromiseFinallyFunctionHeapData {
    static constexpr uint32_t then_finally = 0;
    static constexpr uint32_t catch_finally = 1;
    static constexpr uint32_t value_thunk = 2;
    static constexpr uint32_t thrower = 3;

    uint32_t kind { then_finally };
    Value on_finally;
    Value constructor;
    Value value;
    OrdinaryObjectIndex backing_object;
};

// A Date: its time value (NaN for an invalid date) and its backing object (none yet).
struct DateHeapData {
    double time { __builtin_nan("") };
    OrdinaryObjectIndex backing_object;
};
static_assert(sizeof(DateHeapData) == 16);

// The compiled pattern of a RegExp: empty until the RegExp built-ins compile it on first use,
// then the matcher's program or the text of the pattern's SyntaxError. A literal's record and
// every object made from it share one, so that the pattern compiles once.
struct RegExpMatcher {
    bool compiled { false };
    std::shared_ptr<quarrow::RegexProgram const> program; // None when the pattern failed to compile.
    std::string error;
};

// A RegExp: its backing object (none yet), "lastIndex" (2^32 - 1 when the value lives in the
// backing object or is no index), its source String and flag bits (g 1, i 2, m 4, s 8, u 16,
// y 32, d 64, v 128), its matcher (none until first use), and the UTF-16 units of the last
// non-ASCII heap string it matched (`utf16_cache_key`, empty when none).
struct RegExpHeapData {
    OrdinaryObjectIndex backing_object;
    uint32_t last_index { 0 };
    Value source;
    uint8_t flags { 0 };
    std::shared_ptr<RegExpMatcher> matcher;
    Value utf16_cache_key;
    std::vector<char16_t> utf16_cache;
};

// A RegExp String Iterator: the RegExp and the string it walks, and ECMA-262's global,
// fullUnicode and done of CreateRegExpStringIterator.
struct RegExpStringIteratorHeapData {
    OrdinaryObjectIndex backing_object;
    Value iterating_regexp;
    Value iterated_string;
    bool global { false };
    bool full_unicode { false };
    bool done { false };
};

// Where a generator's body stands: not yet set up by its function's call, suspended before
// its first statement or at a yield, running, or finished for good.
enum class GeneratorState : uint8_t { None, SuspendedStart, SuspendedYield, Executing, Completed };

// The body of a suspended generator as the interpreter keeps it (its stacks, `ip`, execution
// context and executable); the heap knows it only through the edges it reports.
class GeneratorFrame {
public:
    virtual ~GeneratorFrame() = default;
    // Passes every edge the frame holds, by reference.
    virtual void visit_edges(FrameEdges& edges) = 0;
};

// A generator: its backing object (none yet), its state and, while suspended, its frame.
struct GeneratorHeapData {
    OrdinaryObjectIndex backing_object;
    GeneratorState state { GeneratorState::None };
    std::unique_ptr<GeneratorFrame> frame;
};

// A Set: its members in insertion order (a deleted member leaves an empty value behind), the
// index from the members' value hashes to entry numbers (1-based), whether that index must be
// rebuilt before use, and the backing object (none yet).
struct SetHeapData {
    std::vector<Value> values;
    // Each entry's key hash, so that growing the index reads no key (stale while
    // `needs_rehash`).
    std::vector<uint64_t> hashes;
    Table<uint32_t, IndexSlotTraits> index;
    bool needs_rehash { false };
    // The entry number (1-based) of the last entry, when a fast add appended it before its
    // index slot and its lookup (0: none): the next keyed operation settles it.
    uint32_t unsettled { 0 };
    // The entry number the last lookup found (0: none yet), so that a lookup of the entry
    // after it fetches the index group of the next one. A hint only: checked against the
    // columns' length before use, a number left stale by a clear or a compaction costs no
    // more than a useless fetch.
    uint32_t last_found { 0 };
    OrdinaryObjectIndex backing_object;
};

// A WeakMap: its entries, each value held only while its key lives, and its backing object.
struct WeakMapHeapData {
    WeakTable entries;
    OrdinaryObjectIndex backing_object;
};
// A WeakRef: its target (empty once the collector found it dead), its backing object (none
// yet) and the keep mark, set while the reference keeps its target alive until the running
// entry ends (ECMA-262 AddToKeptObjects).
struct WeakRefHeapData {
    Value target;
    OrdinaryObjectIndex backing_object;
    bool keeps_target { false };
};
// A WeakSet: its members (keys without values) and its backing object.
struct WeakSetHeapData {
    WeakTable members;
    OrdinaryObjectIndex backing_object;
};
// A FinalizationRegistry: its cells (ECMA-262 [[Cells]]: one per register call), the cleanup
// callback, the realm it was made in, whether a cleanup job was handed to the host and has not
// started yet, and the backing object.
struct FinalizationRegistryHeapData {
    FinalizationCells cells;
    Value cleanup_callback;
    RealmIndex realm;
    bool cleanup_pending { false };
    OrdinaryObjectIndex backing_object;
};
// A DataView: its buffer, its backing object (none yet), its byte offset and its byte length
// (all ones: the view tracks a resizable buffer's length). The offset and length are kept
// whole, so no table beside the record holds them.
struct DataViewHeapData {
    static constexpr uint64_t length_tracking = UINT64_MAX;

    ArrayBufferIndex buffer;
    OrdinaryObjectIndex backing_object;
    uint64_t byte_offset { 0 };
    uint64_t byte_length { length_tracking };
};
static_assert(sizeof(DataViewHeapData) == 24);
// Where an async generator stands (ECMA-262 [[AsyncGeneratorState]]): `ExecutingAwait` is a
// body suspended at an await, `DrainingQueue` a finished body answering the requests still
// queued (awaiting the value of a return request among them).
enum class AsyncGeneratorState : uint8_t {
    None,
    SuspendedStart,
    SuspendedYield,
    Executing,
    ExecutingAwait,
    DrainingQueue,
    Completed,
};

// One queued call of next, throw or return: the resumption it asks for (a `ResumeMode`
// number: 0 next, 1 throw, 2 return), its value and the promise the call returned.
struct AsyncGeneratorRequest {
    uint8_t mode { 0 };
    Value value;
    PromiseIndex promise;
};

// An async generator: its backing object (none yet), its state, its frame while suspended
// (at its start, a yield or an await) and its requests, oldest first.
struct AsyncGeneratorHeapData {
    OrdinaryObjectIndex backing_object;
    AsyncGeneratorState state { AsyncGeneratorState::None };
    std::unique_ptr<GeneratorFrame> frame;
    std::deque<AsyncGeneratorRequest> queue;
};
// An array iterator: the iterated object (empty once done), the index of its next element,
// its kind (0 keys, 1 values, 2 entries) and its backing object (none yet).
struct ArrayIteratorHeapData {
    Value iterated;
    uint64_t next_index { 0 };
    uint8_t kind { 1 };
    OrdinaryObjectIndex backing_object;
};
// A Map or Set iterator: the entry position it reads next, its backing object (none yet), the
// collection it walks (none once exhausted) and its kind (0 keys, 1 values, 2 entries).
struct MapIteratorHeapData {
    uint64_t next_position { 0 };
    OrdinaryObjectIndex backing_object;
    MapIndex map;
    uint8_t kind { 2 };
};
struct SetIteratorHeapData {
    uint64_t next_position { 0 };
    OrdinaryObjectIndex backing_object;
    SetIndex set;
    uint8_t kind { 1 };
};
// A string iterator: the iterated string, the byte offset of its next code point (0, the byte
// length, or a code point's first byte) and its backing object (none yet).
struct StringIteratorHeapData {
    Value iterated;
    uint64_t position { 0 };
    OrdinaryObjectIndex backing_object;
};

// A module namespace exotic object: its module record and its export names, Strings in the
// order ECMA-262 GetModuleNamespace gives them (sorted by code units).
struct ModuleNamespaceRecord {
    SourceTextModuleIndex module;
    std::vector<Value> exports;
};

// The reactions waiting on one list of a pending promise, in registration order: the first
// needs no storage of its own, later ones go to `more`.
struct PromiseReactions {
    PromiseReactionIndex first;
    std::vector<PromiseReactionIndex> more;
    bool empty() const { return first.is_none(); }
};

// A Promise: its state, its result (the value or the reason once settled), whether a
// resolving function has taken it while pending (it may still wait on a thenable), whether a
// rejection was handled (ECMA-262 [[PromiseIsHandled]], decided at rejection), the two
// reaction lists while pending and its backing object (none yet).
struct PromiseHeapData {
    static constexpr uint8_t pending = 0;
    static constexpr uint8_t fulfilled = 1;
    static constexpr uint8_t rejected = 2;

    uint8_t state { pending };
    bool is_resolved { false };
    bool is_handled { false };
    Value result;
    OrdinaryObjectIndex backing_object;
    PromiseReactions fulfil_reactions;
    PromiseReactions reject_reactions;
};

// A PromiseReaction: the derived promise (empty = none), the type (0 fulfill, 1 reject) and
// the handler: code 0 is the `handler` function, codes 2 to 9 are the engine's built-in
// handlers, and every other code names the await reaction record `await_reaction`.
struct PromiseReactionRecord {
    static constexpr uint8_t fulfill = 0;
    static constexpr uint8_t reject = 1;
    // Handler codes: the `handler` function, then the engine's own handlers.
    static constexpr uint8_t function_handler = 0;
    static constexpr uint8_t await_handler = 1;
    static constexpr uint8_t first_builtin_handler = 2;
    // `handler` is the async generator.
    static constexpr uint8_t async_generator_handler = 2;
    // `element` is the done flag (0 or 1) of the iterator result to make.
    static constexpr uint8_t async_from_sync_continuation_handler = 3;
    // `handler` is the sync iterator to close.
    static constexpr uint8_t async_from_sync_close_handler = 4;
    // `module` names the module whose asynchronous evaluation (or dynamic import, with
    // `element` as the step) goes on; the module loader serves it.
    static constexpr uint8_t module_handler = 5;
    // `group` and `element` name the combinator group and its element.
    static constexpr uint8_t promise_group_handler = 8;
    // The settled value passes to the derived promise unchanged.
    static constexpr uint8_t no_handler = 9;
    static constexpr uint8_t last_builtin_handler = 9;
    // Whether a handler code names the await reaction record `await_reaction`.
    static constexpr bool names_await_reaction(uint8_t code)
    {
        return code != function_handler && (code < first_builtin_handler || code > last_builtin_handler);
    }

    Value capability;
    uint8_t type { fulfill };
    uint8_t handler_code { function_handler };
    Value handler;
    AwaitReactionIndex await_reaction;
    PromiseGroupIndex group;
    SourceTextModuleIndex module;
    uint32_t element { 0 };
};

// An await reaction: the continuation of one suspended async function body. The realm of the
// awaiting function (the none handle when it has none), the promise its call returned and,
// while the body waits, its suspended frame (none while it runs).
struct AwaitReactionRecord {
    RealmIndex realm;
    PromiseIndex promise;
    std::unique_ptr<GeneratorFrame> frame;
};

// The shared state of one Promise.all, allSettled or any call: the values (or the errors of
// any) by element, the promise the call returned, the elements not yet settled plus one while
// the iteration runs, and the combinator.
struct PromiseGroupRecord {
    static constexpr uint8_t all = 0;
    static constexpr uint8_t all_settled = 1;
    static constexpr uint8_t any = 2;

    std::vector<Value> values;
    PromiseIndex promise;
    uint32_t remaining { 1 };
    uint8_t kind { all };
};

// A Map: its entries in insertion order (a deleted entry leaves empty values behind), the
// index from the keys' value hashes to entry numbers (1-based), whether that index must be
// rebuilt before use, and the backing object (none yet).
struct MapHeapData {
    std::vector<Value> keys;
    std::vector<Value> values;
    // Each entry's key hash, as a Set's.
    std::vector<uint64_t> hashes;
    Table<uint32_t, IndexSlotTraits> index;
    bool needs_rehash { false };
    // As a Set's.
    uint32_t unsettled { 0 };
    uint32_t last_found { 0 };
    OrdinaryObjectIndex backing_object;
};

}
