#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

#include "ozmin-safe/ozmin_vm/ecmascript/types/value/value.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/constant_table.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/name_strings.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/instructions.h"
#include "ozmin-safe/ozmin_vm/heap/executable_record.h"

namespace ozmin::vm {
class Agent;
}

namespace ozmin::vm::bytecode {

// The position of a pending 32-bit jump target in the code, patched later.
struct JumpIndex {
    uint32_t position { 0 };
};

// A few pending jumps to one target, as a condition or a loop's exits make them: held inline.
using JumpList = absl::InlinedVector<JumpIndex, 2>;

// The instruction bytes of a unit being compiled. The bytes live in a vector kept at its full
// capacity, with the used length beside it, so that an append is a bounds test and stores: the
// growth is out of line, and a byte store cannot make the compiler reload a vector's end.
class CodeBuffer {
public:
    CodeBuffer() = default;
    CodeBuffer(CodeBuffer&& other) noexcept { *this = std::move(other); }
    CodeBuffer& operator=(CodeBuffer&& other) noexcept
    {
        m_bytes = std::move(other.m_bytes);
        m_size = std::exchange(other.m_size, 0);
        m_data = m_bytes.data();
        m_capacity = m_bytes.size();
        other.m_data = other.m_bytes.data();
        other.m_capacity = other.m_bytes.size();
        return *this;
    }
    CodeBuffer(CodeBuffer const&) = delete;
    CodeBuffer& operator=(CodeBuffer const&) = delete;

    size_t size() const { return m_size; }
    uint8_t* data() { return m_data; }
    uint8_t const* data() const { return m_data; }
    uint8_t& operator[](size_t index) { return m_data[index]; }
    uint8_t operator[](size_t index) const { return m_data[index]; }
    // Room for `count` more bytes at the end, which become part of the code: the caller writes
    // them all.
    uint8_t* extend(size_t count)
    {
        if (m_capacity - m_size < count) [[unlikely]] {
            grow(count);
        }
        uint8_t* const at = m_data + m_size;
        m_size += count;
        return at;
    }
    void push_back(uint8_t byte) { *extend(1) = byte; }
    // Only ever shortens the code.
    void truncate(size_t size) { m_size = std::min(m_size, size); }
    void reserve(size_t capacity);
    // Empties the buffer, its room kept.
    void clear() { m_size = 0; }

private:
    [[gnu::noinline]] void grow(size_t count);
    std::vector<uint8_t> m_bytes;
    // The vector's data and size, held apart so that an append reads no vector.
    uint8_t* m_data { nullptr };
    size_t m_capacity { 0 };
    size_t m_size { 0 };
};

// The growable storage of one unit's compilation. The units open on a thread nest, so each
// depth of nesting has one set, which a unit at that depth uses and leaves emptied, its capacity
// kept: the nested units of one compilation (one a function) grow their code and tables in
// room grown before instead of allocating it again. The sets go when the thread's last open
// unit ends, so that none outlives a compilation.
struct UnitStorage {
    CodeBuffer code;
    ConstantTable::Storage constants;
    ExecutableTables tables;
    // Kept captures already loaded by a once-kind site read in the current block: (kept slot,
    // position).
    std::vector<std::pair<uint16_t, uint32_t>> once_loaded_sites;
};

// The emission state of one code unit while it is compiled: the instruction bytes, the tables
// that operands index with their limits, the sticky first limit error, the peephole ring of the
// last instructions of the current straight-line block, and the compile-time value-stack depth.
// Every instruction is written complete (opcode byte and exactly its operand bytes), so the
// peephole step can read the last instructions back. Lives on the native stack of the
// compilation; its constants stay rooted while it lives.
class ExecutableContext {
public:
    // `shared_names`: the strings of the unit this one is compiled inside, which outlives it;
    // none for an outermost unit, which makes its own.
    explicit ExecutableContext(Agent& agent, NameStrings* shared_names = nullptr);
    ~ExecutableContext();
    ExecutableContext(ExecutableContext const&) = delete;
    ExecutableContext& operator=(ExecutableContext const&) = delete;

    Agent& agent() { return m_agent; }

    // The string of a name or text for the constant table, through the compilation's shared
    // strings.
    Value name_string(std::string_view text) { return m_names->string(text); }
    NameStrings& names() { return *m_names; }

    // Appends the opcode byte without any peephole step: records it in the ring and sets
    // `unreachable` for `Jump`, `Return`, `Throw` and `ThrowError`, clearing it otherwise.
    void push_opcode(Opcode opcode);
    // Appends `opcode` and its 16-bit operands, which fit by their type, in one append, without
    // any peephole step (as `push_opcode` then `add_index_operand` for each).
    template<typename... Operands> void push_instruction(Opcode opcode, Operands... operands)
    {
        static_assert((std::is_same_v<Operands, uint16_t> && ...));
        record_start();
        uint8_t* at = m_code.extend(1 + 2 * sizeof...(Operands));
        *at = uint8_t(opcode);
        ++at;
        ((write_u16(at, operands), at += 2), ...);
        m_unreachable = is_terminal(opcode);
    }
    // Appends an instruction without operands through the peephole step, which may fold it into
    // the instructions before it instead.
    void add_instruction(Opcode opcode)
    {
        if (opcode == Opcode::Load) {
            add_load();
        } else if (has_peephole_rule(opcode)) {
            add_instruction_through_peephole(opcode);
        } else {
            push_opcode(opcode);
        }
    }
    // Appends `opcode` with the constant operand `value` (`StoreConstant` and `LoadConstant` take
    // the wide forms once the table is full; a `StoreConstant` after `LoadFromIndex` fuses).
    void add_constant(Opcode opcode, Value value);
    // `add_constant` of the value at `index` of the 16-bit table (from `constant_operand`).
    void add_constant_at(Opcode opcode, uint16_t index);
    // Appends `opcode` with the constant-table index of `name` (a string).
    void add_instruction_with_identifier(Opcode opcode, Value name);
    // Appends a 16-bit slot, count or value operand with the value limit.
    void add_index_operand(uint64_t value);
    // The constant-table index of `value`, appended when new, with the constant limit applied:
    // an index above 65,535 records the limit error and answers 0.
    uint16_t constant_operand(Value value);
    // The property-name table index of a lookup-cache handle, with its limit.
    uint16_t property_name_operand(uint32_t cache_handle);
    // The object-shape table index of a shape word, appended when new, with its limit.
    uint16_t shape_operand(uint32_t shape_word);

    // Appends a jump opcode with a zero target; answers where the target goes.
    JumpIndex add_jump_instruction(Opcode opcode);
    // The fusing front end of every jump: folds a test that only this jump uses into one
    // compare-and-branch instruction where the last instructions allow it.
    JumpIndex add_jump(Opcode opcode);
    // `JumpIfResultComparesWithConstant` with the comparison kind and its operand.
    JumpIndex add_compare_with_constant_jump(uint16_t kind, uint16_t operand);
    // A jump to a known (earlier) position.
    void add_jump_to(Opcode opcode, uint64_t target);
    // Makes the jump go to the current end of the code. The current point becomes a jump target:
    // the peephole ring is emptied, and a `Jump` that is the last instruction and would go to the
    // very next one is deleted instead.
    void set_jump_target_here(JumpIndex jump);
    // The same for a list of jumps; only the most recent one can be deleted.
    void set_jumps_target_here(std::span<JumpIndex const> jumps);
    // Makes the current point a jump target without patching (a loop head).
    void mark_jump_target();
    // Makes the current point a jump target that a case table enters: the code here is
    // reachable even after an unconditional jump.
    void mark_table_target();
    // Points a pending jump at an earlier position (a loop head); the position was made a jump
    // target when it was reached.
    void set_jump_target(JumpIndex jump, uint32_t target);
    // The code length, which is where the next instruction starts.
    uint32_t position() const { return uint32_t(m_code.size()); }

    // `ApplyBinaryOperatorToIndexWithConstant` with the packed operator-and-slot word and the
    // constant index. The caller passes slots of at most 2047.
    void emit_apply_binary_operator_to_index_with_constant(uint8_t operator_number, uint16_t slot, uint16_t constant);
    // `TruncateStack` to the current value-stack depth.
    void emit_truncate_stack();

    // The start of instruction `k` back when it is `opcode` and complete (it ends where the
    // instruction after it starts, or at the end of the code for `k` = 0).
    std::optional<uint32_t> recent_instruction_is(unsigned k, Opcode opcode) const;
    // The opcode and start of instruction `k` back, when the ring holds it complete.
    std::optional<std::pair<Opcode, uint32_t>> recent_instruction(unsigned k) const;
    // Truncates the code to `position` and forgets the `n` most recent ring entries.
    void drop_recent_instructions(uint32_t position, unsigned n);
    // When the last instruction is a plain binary operator other than exponentiation: its start
    // and operator number.
    std::optional<std::pair<uint32_t, uint8_t>> last_binary_operator() const;
    // Turns instruction `k` back (1 or 2), which pushed a value, into its non-pushing form and
    // deletes the instructions after it; false, with nothing changed, when it is no such push.
    bool unload_recent_value(unsigned k);
    // Whether the last instruction, a `StoreConstant` or its wide form, may become the
    // `LoadConstant` of the same width that pushes.
    bool store_constant_can_load() const;
    // Records a once-kind read of kept slot `kept_slot`, the instruction at `position`, in this
    // straight-line block's list of once-loads.
    void note_once_load(uint16_t kept_slot, uint32_t position);
    // Whether the once-kind read at `position` reloads a kept slot loaded before in this block.
    bool once_load_repeated_at(uint32_t position) const { return m_once_load_note == position; }
    // The type tag (0 "undefined" to 7 "function") of a constant that is exactly a type name.
    std::optional<uint16_t> typeof_tag(uint32_t constant_index) const;

    // The first table-limit error of the unit; later ones are ignored.
    void set_limit_error(std::string_view text);
    // The limit error of slots, counts and values.
    void set_value_limit_error();
    std::optional<std::string_view> limit_error() const { return m_limit_error; }

    bool is_unreachable() const { return m_unreachable; }

    // The compile-time depth of the interpreter's value stack.
    uint32_t stack_depth() const { return m_stack_depth; }
    void raise_stack_depth() { ++m_stack_depth; }
    // Lowering below zero is a broken invariant of the compiler.
    void lower_stack_depth()
    {
        if (m_stack_depth == 0) [[unlikely]] {
            stop_at_stack_depth_underflow();
        }
        --m_stack_depth;
    }

    std::span<uint8_t const> code() const { return { m_code.data(), m_code.size() }; }
    // Room for the code and constants of a unit made from `source_bytes` of source text, so
    // that the buffers seldom grow while it compiles.
    void reserve_for_source(size_t source_bytes);
    // Empties the code, its room kept: the context is done with (its executable holds a copy).
    void clear_code() { m_code.clear(); }
    ConstantTable const& constants() const { return m_constants; }
    // The wide-indexed constants (none until the 16-bit table fills).
    std::span<Value const> wide_constant_values() const
    {
        return m_wide_constants ? m_wide_constants->values() : std::span<Value const> {};
    }
    ExecutableTables& tables() { return m_tables; }
    ExecutableTables const& tables() const { return m_tables; }

    std::optional<uint16_t> argument_push_count;
    ExecutableIndex field_initializer_link;
    uint8_t environment_requirement { 0 };

private:
    uint16_t read_u16_at(uint32_t position) const { return read_u16(m_code.data() + position); }
    void write_u16_at(uint32_t position, uint16_t value) { write_u16(m_code.data() + position, value); }
    void set_opcode_at(uint32_t start, Opcode opcode) { m_code[start] = uint8_t(opcode); }
    void append_u16(uint16_t value);
    void append_u32(uint32_t value);
    [[noreturn]] void stop_at_stack_depth_underflow();
    [[noreturn]] void stop_at_ring_underflow();
    // Forgets the once-loads of instructions at `position` or after it (which were dropped).
    void forget_once_loads_from(uint32_t position);
    [[gnu::noinline]] void set_constant_limit_error();
    // OPTIMIZATION: the opcodes that `add_instruction_through_peephole` may fold, as a table, so
    // that the others are appended inline.
    static constexpr std::array<bool, 256> peephole_opcodes = [] {
        std::array<bool, 256> table {};
        for (int byte = 0; byte < 256; ++byte) {
            auto const opcode = Opcode(byte);
            table[byte] = opcode == Opcode::GetValue || opcode == Opcode::Return || opcode == Opcode::IsStrictlyEqual
                || opcode == Opcode::PutValueWithExpressionKey
                || (is_plain_binary_operator(opcode) && opcode != Opcode::ApplyExponentialBinaryOperator);
        }
        return table;
    }();
    static bool has_peephole_rule(Opcode opcode) { return peephole_opcodes[uint8_t(opcode)]; }
    // OPTIMIZATION: the opcodes that `fuse_load` may fold a `Load` into, as a table, so that a
    // `Load` after any other instruction is appended after one byte test.
    static constexpr std::array<bool, 256> load_fusing_opcodes = [] {
        std::array<bool, 256> table {};
        for (int byte = 0; byte < 256; ++byte) {
            auto const opcode = Opcode(byte);
            table[byte] = opcode == Opcode::GetValueFromIndex || opcode == Opcode::LoadFromIndexGetFromIndex
                || opcode == Opcode::PushReference || opcode == Opcode::GetBindingAtSite
                || opcode == Opcode::GetBindingAtSiteOnce || opcode == Opcode::GetIndexPropertyWithCache
                || opcode == Opcode::StoreConstant || opcode == Opcode::StoreConstantWide
                || opcode == Opcode::ApplyBinaryOperatorToIndexWithConstant
                || opcode == Opcode::ApplyBinaryOperatorToIndexWithResult
                || opcode == Opcode::ApplyBinaryOperatorWithConstant
                || (is_plain_binary_operator(opcode) && opcode != Opcode::ApplyExponentialBinaryOperator);
        }
        return table;
    }();
    // Whether the last instruction's opcode is one that `fuse_load` may fold into (it may still
    // decline it).
    bool last_opcode_may_take_load() const
    {
        if (m_recent_count == 0) {
            return false;
        }
        uint32_t const start = recent_start(0);
        return start < m_code.size() && load_fusing_opcodes[m_code[start]];
    }
    // `add_instruction` of an opcode with a peephole rule other than `Load`.
    void add_instruction_through_peephole(Opcode opcode);
    // The peephole's rule for `Load`, inline: the commonest instruction skips the call of the
    // peephole's dispatch, and only a last instruction that may take the load calls its fold.
    void add_load()
    {
        if (last_opcode_may_take_load() && fuse_load()) {
            return;
        }
        push_opcode(Opcode::Load);
    }
    // Records a new instruction start at the current end of the code.
    void record_start();
    // Appends `opcode`, recorded in the ring, setting `unreachable` only for `Jump` and `Return`.
    void push_operand_opcode(Opcode opcode);
    // `push_operand_opcode` and `append_u16` of `operand` in one append.
    void push_operand_opcode_with(Opcode opcode, uint16_t operand)
    {
        record_start();
        uint8_t* const at = m_code.extend(3);
        at[0] = uint8_t(opcode);
        write_u16(at + 1, operand);
        m_unreachable = opcode == Opcode::Jump || opcode == Opcode::Return;
    }
    JumpIndex emit_jump_with_operands(Opcode opcode, std::initializer_list<uint16_t> operands);
    bool fuse_load();
    // `LoadFromIndex` of the object (or a `LoadFromIndexLoadFromIndex` ending with it) `k` back,
    // then the key read from `key_slot`, folded into `fused` with the two slots (the pair keeps
    // its first load); false, with nothing changed, when the object is no such load.
    bool fuse_slot_element_access(unsigned k, Opcode fused, uint16_t key_slot);
    // `LoadFromIndexLoadFromIndex` of object and key, then a slot read or a constant as the
    // value, folded into the value's read and `PutIndexElementWithIndexKey`.
    bool fuse_slot_element_store();
    bool fuse_binary_operator(uint8_t number);
    std::optional<JumpIndex> fuse_relational_true_jump(Opcode comparison);
    std::optional<JumpIndex> fuse_slot_pair_jump(Opcode opcode);

    Agent& m_agent;
    // The agent's heap, for the inline constant lookups (`Agent` is incomplete here).
    Heap& m_heap;
    // The storage set of this unit's depth, and the depth.
    UnitStorage& m_storage;
    uint32_t m_depth;
    // Made only by a unit that shares no other's strings.
    std::optional<NameStrings> m_own_names;
    NameStrings* m_names;
    // Moved in from the storage set for the unit's life and back at its end: held by value, so
    // that an append reads no reference first.
    CodeBuffer m_code { std::move(m_storage.code) };
    ConstantTable m_constants;
    // Made when the 16-bit table is full: few units get there.
    std::optional<ConstantTable> m_wide_constants;
    ExecutableTables& m_tables { m_storage.tables };
    // Past this many property names the table's positions are kept in a map.
    static constexpr size_t property_names_linear_limit = 16;
    absl::flat_hash_map<uint32_t, uint16_t> m_property_name_indexes;
    absl::flat_hash_map<uint32_t, uint32_t> m_shape_indexes;
    // The starts of the last up to 8 instructions of the current straight-line block, a ring
    // whose most recent entry is at `m_recent_head`.
    static constexpr uint32_t recent_ring_size = 8;
    uint32_t recent_start(unsigned k) const
    {
        return m_recent_starts[(m_recent_head + recent_ring_size - k) % recent_ring_size];
    }
    std::array<uint32_t, recent_ring_size> m_recent_starts {};
    uint32_t m_recent_head { 0 };
    uint32_t m_recent_count { 0 };
    std::vector<std::pair<uint16_t, uint32_t>> m_once_loaded_sites { std::move(m_storage.once_loaded_sites) };
    // The position of the last once-kind read when it reloaded a kept slot.
    std::optional<uint32_t> m_once_load_note;
    std::optional<std::string_view> m_limit_error;
    uint32_t m_stack_depth { 0 };
    bool m_unreachable { false };
};

// Inline: every emitted instruction passes through these.

inline void ExecutableContext::record_start()
{
    m_recent_head = (m_recent_head + 1) % recent_ring_size;
    m_recent_starts[m_recent_head] = uint32_t(m_code.size());
    m_recent_count = std::min<uint32_t>(m_recent_count + 1, recent_ring_size);
}

inline void ExecutableContext::append_u16(uint16_t value)
{
    uint8_t* const at = m_code.extend(2);
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

inline void ExecutableContext::push_opcode(Opcode opcode)
{
    record_start();
    m_code.push_back(uint8_t(opcode));
    m_unreachable = is_terminal(opcode);
}

inline void ExecutableContext::push_operand_opcode(Opcode opcode)
{
    record_start();
    m_code.push_back(uint8_t(opcode));
    m_unreachable = opcode == Opcode::Jump || opcode == Opcode::Return;
}

inline uint16_t ExecutableContext::constant_operand(Value value)
{
    uint32_t const index = m_constants.add(m_heap, value);
    if (index > 0xFFFF) [[unlikely]] {
        set_constant_limit_error();
        return 0;
    }
    return uint16_t(index);
}

// Inline: most constants are stored or loaded where nothing fuses, and a call's entry would cost
// more than the append.
inline void ExecutableContext::add_constant_at(Opcode opcode, uint16_t index)
{
    if (opcode == Opcode::StoreConstant) {
        if (auto start = recent_instruction_is(0, Opcode::LoadFromIndex)) {
            uint16_t const slot = read_u16_at(*start + 1);
            drop_recent_instructions(*start, 1);
            push_operand_opcode(Opcode::LoadFromIndexStoreConstant);
            append_u16(slot);
            append_u16(index);
            return;
        }
    }
    push_operand_opcode_with(opcode, index);
}

inline void ExecutableContext::append_u32(uint32_t value) { write_u32(m_code.extend(4), value); }

inline JumpIndex ExecutableContext::add_jump_instruction(Opcode opcode)
{
    push_opcode(opcode);
    JumpIndex const jump { uint32_t(m_code.size()) };
    append_u32(0);
    return jump;
}

inline void ExecutableContext::add_index_operand(uint64_t value)
{
    if (value > 0xFFFF) [[unlikely]] {
        set_value_limit_error();
        value = 0;
    }
    append_u16(uint16_t(value));
}

inline std::optional<std::pair<Opcode, uint32_t>> ExecutableContext::recent_instruction(unsigned k) const
{
    if (k >= m_recent_count) {
        return std::nullopt;
    }
    uint32_t const start = recent_start(k);
    uint32_t const end = k == 0 ? uint32_t(m_code.size()) : recent_start(k - 1);
    if (start >= m_code.size()) {
        return std::nullopt;
    }
    uint8_t const byte = m_code[start];
    if (!is_assigned_opcode(byte) || start + 1 + operand_bytes(byte) != end) {
        return std::nullopt;
    }
    return std::pair { Opcode(byte), start };
}

inline std::optional<std::pair<uint32_t, uint8_t>> ExecutableContext::last_binary_operator() const
{
    // OPTIMIZATION: `recent_instruction(0)` with the opcode tested first.
    if (m_recent_count == 0) {
        return std::nullopt;
    }
    uint32_t const start = recent_start(0);
    if (start >= m_code.size()) {
        return std::nullopt;
    }
    auto const opcode = Opcode(m_code[start]);
    if (!is_plain_binary_operator(opcode) || opcode == Opcode::ApplyExponentialBinaryOperator
        || start + 1 + operand_bytes(opcode) != m_code.size()) {
        return std::nullopt;
    }
    return std::pair { start, binary_operator_number(opcode) };
}

inline std::optional<uint32_t> ExecutableContext::recent_instruction_is(unsigned k, Opcode opcode) const
{
    // OPTIMIZATION: the opcode is compared first, since most probes fail on it; an opcode of the
    // table is assigned, so only the length remains to check.
    if (k >= m_recent_count) {
        return std::nullopt;
    }
    uint32_t const start = recent_start(k);
    if (start >= m_code.size() || m_code[start] != uint8_t(opcode)) {
        return std::nullopt;
    }
    uint32_t const end = k == 0 ? uint32_t(m_code.size()) : recent_start(k - 1);
    if (start + 1 + operand_bytes(opcode) != end) {
        return std::nullopt;
    }
    return start;
}

inline void ExecutableContext::drop_recent_instructions(uint32_t position, unsigned n)
{
    if (n > m_recent_count) [[unlikely]] {
        stop_at_ring_underflow();
    }
    m_code.truncate(position);
    m_recent_head = (m_recent_head + recent_ring_size - n) % recent_ring_size;
    m_recent_count -= n;
    if (!m_once_loaded_sites.empty() || m_once_load_note) {
        forget_once_loads_from(position);
    }
}

// The constant table holds at most this many 16-bit-indexed entries before `StoreConstant` and
// `LoadConstant` of new values take the wide forms.
inline constexpr uint32_t wide_constant_threshold = 60000;

}
