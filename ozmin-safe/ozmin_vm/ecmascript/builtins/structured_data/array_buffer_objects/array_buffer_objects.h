#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/builtin_tables.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/creation_from_constructor.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/structured_data/array_buffer_objects/data_view_fast.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/heap/data_block.h"

namespace ozmin::vm {

// ECMA-262 ToIndex with the engine's error: inline integers directly, anything else through
// ToNumber (which may run script) and ToIntegerOrInfinity; a result outside 0 ..= 2^53 - 1 is
// the RangeError "Index is out of range". The caller roots what it needs across the call.
JsResult<uint64_t> to_index(Agent& agent, Value value);

// CreateByteDataBlock: the heap-limit check for `size` bytes first, then a zero-filled block
// of exactly that size (a non-null block for size 0). The bytes count as external storage.
JsResult<DataBlock> create_byte_data_block(Agent& agent, uint64_t size);

// What a new block holds at first: zeros, or nothing yet for a caller that writes every byte
// of it before anything can read one (a copy into a buffer nothing else has seen).
enum class BlockStart : uint8_t { zeroed, overwritten };

// AllocateArrayBuffer: a new buffer of `byte_length` zero bytes with `prototype` (none: the
// realm's ArrayBuffer.prototype), fixed-length, or resizable up to `max_byte_length` (which the
// caller has checked is at least `byte_length`). With `BlockStart::overwritten` the bytes are
// left unwritten for the caller.
JsResult<Value> allocate_array_buffer(Agent& agent, uint64_t byte_length, ConstructorPrototype prototype = std::nullopt,
    std::optional<uint64_t> max_byte_length = std::nullopt, BlockStart start = BlockStart::zeroed);

// The steps of ArrayBuffer.prototype.resize after the new length converted, for a resizable
// buffer: the detached and maximum checks, the heap check of a growth, then a block of exactly
// `new_length` bytes keeping the bytes both lengths share and zero past them. Every cached
// view is dropped, since the bytes move.
JsResult<void> array_buffer_resize(Agent& agent, ArrayBufferIndex buffer, uint64_t new_length);

// The buffer's byte length, none when it is detached.
std::optional<uint64_t> array_buffer_byte_length(Heap& heap, ArrayBufferIndex buffer);
// The buffer's bytes now (empty when detached). Never keep the span across anything that can
// run script, resize, detach or collect.
std::span<uint8_t> array_buffer_bytes(Heap& heap, ArrayBufferIndex buffer);

// DetachArrayBuffer: frees the block, empties the typed-array view cache and gives the bytes
// back to the external count. A detached buffer stays detached.
void detach_array_buffer(Heap& heap, ArrayBufferIndex buffer);

// The ArrayBuffer constructor and the behaviours of ArrayBuffer and ArrayBuffer.prototype.
std::span<NamedBehaviour const> array_buffer_behaviours();

// The DataView constructor and the behaviours of DataView.prototype.
std::span<NamedBehaviour const> data_view_behaviours();

}
