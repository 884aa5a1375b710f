#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/executable_context.h"

#include <algorithm>
#include <memory>

#include "base/check.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_texts.h"
#include "ozmin-safe/ozmin_vm/engine_stop.h"

namespace ozmin::vm::bytecode {

namespace {

// The instructions that push the value they produce, and whose non-pushing twin has the same
// operands (`unload_recent_value`).
std::optional<Opcode> non_pushing_twin(Opcode opcode)
{
    switch (opcode) {
    case Opcode::LoadFromIndex:
        return Opcode::GetValueFromIndex;
    case Opcode::LoadBindingAtSite:
        return Opcode::GetBindingAtSite;
    case Opcode::LoadBindingAtSiteOnce:
        return Opcode::GetBindingAtSiteOnce;
    case Opcode::PushReferenceAndLoad:
        return Opcode::PushReference;
    case Opcode::LoadIndexPropertyWithCache:
        return Opcode::GetIndexPropertyWithCache;
    default:
        return std::nullopt;
    }
}

// The fused arithmetic instructions with a push flag, and where their operator word is.
std::optional<uint32_t> operator_word_offset(Opcode opcode)
{
    switch (opcode) {
    case Opcode::ApplyBinaryOperatorToIndexWithConstant:
    case Opcode::ApplyBinaryOperatorToIndexWithResult:
        return 1;
    case Opcode::ApplyBinaryOperatorWithConstant:
        return 3;
    default:
        return std::nullopt;
    }
}

bool is_relational(Opcode opcode)
{
    return opcode == Opcode::LessThan || opcode == Opcode::LessThanEquals || opcode == Opcode::GreaterThan
        || opcode == Opcode::GreaterThanEquals;
}

// The index of a relational comparison: 0 less than, 1 less than or equal, 2 greater than,
// 3 greater than or equal.
unsigned relational_index(Opcode opcode)
{
    switch (opcode) {
    case Opcode::LessThan:
        return 0;
    case Opcode::LessThanEquals:
        return 1;
    case Opcode::GreaterThan:
        return 2;
    default:
        return 3;
    }
}

constexpr std::string_view type_names[]
    = { "undefined", "boolean", "string", "symbol", "number", "bigint", "object", "function" };

}

namespace {

// The storage sets of this thread's nesting depths, and how many units are open.
thread_local std::vector<std::unique_ptr<UnitStorage>> unit_storage;
thread_local uint32_t open_units = 0;

UnitStorage& storage_at(uint32_t depth)
{
    if (depth == unit_storage.size()) {
        unit_storage.push_back(std::make_unique<UnitStorage>());
    }
    return *unit_storage[depth];
}

}

ExecutableContext::ExecutableContext(Agent& agent, NameStrings* shared_names)
    : m_agent(agent)
    , m_heap(agent.heap)
    , m_storage(storage_at(open_units))
    , m_depth(open_units++)
    , m_names(shared_names)
    , m_constants(agent.scoped_roots)
{
    if (m_names == nullptr) {
        m_names = &m_own_names.emplace(agent.scoped_roots, agent.heap);
    }
    m_constants.adopt_storage(std::move(m_storage.constants));
}

ExecutableContext::~ExecutableContext()
{
    // Units end in the reverse order of their start: they live on the native stack.
    BASE_CHECK(m_depth + 1 == open_units);
    if (--open_units == 0) {
        std::vector<std::unique_ptr<UnitStorage>>().swap(unit_storage);
        return;
    }
    m_code.clear();
    m_storage.code = std::move(m_code);
    m_storage.constants = m_constants.release_storage();
    ExecutableTables& tables = m_storage.tables;
    tables.property_names.clear();
    tables.site_names.clear();
    tables.switch_tables.clear();
    tables.object_shapes.clear();
    tables.functions.clear();
    tables.arrows.clear();
    tables.classes.clear();
    m_once_loaded_sites.clear();
    m_storage.once_loaded_sites = std::move(m_once_loaded_sites);
}

void CodeBuffer::reserve(size_t capacity)
{
    if (capacity > m_bytes.size()) {
        m_bytes.resize(capacity);
        m_data = m_bytes.data();
        m_capacity = m_bytes.size();
    }
}

void CodeBuffer::grow(size_t count)
{
    m_bytes.resize(std::max(m_size + count, std::max<size_t>(64, m_bytes.size() * 2)));
    m_data = m_bytes.data();
    m_capacity = m_bytes.size();
}

void ExecutableContext::reserve_for_source(size_t source_bytes)
{
    // About two thirds of a byte of code and one constant in thirty bytes come from a byte of
    // ordinary source; a very large unit grows as it goes instead.
    size_t const bytes = std::min<size_t>(source_bytes, size_t(1) << 20);
    m_code.reserve(bytes * 3 / 4 + code_padding + 16);
    m_constants.reserve(bytes / 32 + 4);
}

void ExecutableContext::set_limit_error(std::string_view text)
{
    if (!m_limit_error) {
        m_limit_error = text;
    }
}

void ExecutableContext::set_value_limit_error() { set_limit_error(texts::too_many_values); }

void ExecutableContext::set_constant_limit_error() { set_limit_error(texts::too_many_constants); }

uint16_t ExecutableContext::property_name_operand(uint32_t cache_handle)
{
    std::vector<uint32_t>& names = m_tables.property_names;
    uint32_t index = 0;
    if (names.size() <= property_names_linear_limit) {
        // A unit names few properties: they are searched in order.
        while (index < names.size() && names[index] != cache_handle) {
            ++index;
        }
        if (index == names.size()) {
            if (names.empty()) {
                names.reserve(8); // One allocation for the few names of most units.
            }
            names.push_back(cache_handle);
            if (names.size() > property_names_linear_limit) {
                for (uint32_t i = 0; i < names.size(); ++i) {
                    m_property_name_indexes.try_emplace(names[i], uint16_t(i));
                }
            }
        }
    } else {
        auto [slot, inserted] = m_property_name_indexes.try_emplace(cache_handle, 0);
        if (inserted) {
            index = uint32_t(names.size());
            // The handle is kept even past the limit; the limit error ends the unit anyway.
            names.push_back(cache_handle);
            slot->second = index > 0xFFFF ? 0 : uint16_t(index);
        } else {
            index = slot->second;
        }
    }
    if (index > 0xFFFF) {
        set_limit_error(texts::too_many_property_names);
        return 0;
    }
    return uint16_t(index);
}

uint16_t ExecutableContext::shape_operand(uint32_t shape_word)
{
    // A table, not a search of the list: a hostile source may hold a great many literals.
    auto [slot, inserted] = m_shape_indexes.try_emplace(shape_word, uint32_t(m_tables.object_shapes.size()));
    if (inserted) {
        // Kept past the limit too; the limit error ends the unit anyway.
        m_tables.object_shapes.push_back(shape_word);
    }
    uint32_t const index = slot->second;
    if (index > 0xFFFF) {
        set_limit_error(texts::too_many_object_literals);
        return 0;
    }
    return uint16_t(index);
}

void ExecutableContext::add_instruction_with_identifier(Opcode opcode, Value name)
{
    uint16_t const index = constant_operand(name);
    push_operand_opcode_with(opcode, index);
}

void ExecutableContext::add_constant(Opcode opcode, Value value)
{
    Heap& heap = m_agent.heap;
    bool const loads_or_stores = opcode == Opcode::StoreConstant || opcode == Opcode::LoadConstant;
    if (loads_or_stores && m_constants.size() >= wide_constant_threshold && !m_constants.find(heap, value)) {
        if (!m_wide_constants) {
            m_wide_constants.emplace(m_agent.scoped_roots);
        }
        uint64_t const index = m_wide_constants->add(heap, value);
        push_opcode(opcode == Opcode::StoreConstant ? Opcode::StoreConstantWide : Opcode::LoadConstantWide);
        if (index > UINT32_MAX) {
            set_limit_error(texts::too_many_values);
            append_u32(0);
        } else {
            append_u32(uint32_t(index));
        }
        return;
    }
    add_constant_at(opcode, constant_operand(value));
}

void ExecutableContext::stop_at_ring_underflow() { engine_stop(texts::ring_underflow); }

void ExecutableContext::forget_once_loads_from(uint32_t position)
{
    std::erase_if(m_once_loaded_sites, [&](auto const& entry) { return entry.second >= position; });
    if (m_once_load_note && *m_once_load_note >= position) {
        m_once_load_note.reset();
    }
}

bool ExecutableContext::unload_recent_value(unsigned k)
{
    if (k == 0) {
        return false;
    }
    auto recent = recent_instruction(k);
    if (!recent) {
        return false;
    }
    auto [opcode, start] = *recent;
    uint32_t const after = recent_start(k - 1);
    if (opcode == Opcode::Load) {
        drop_recent_instructions(start, k + 1);
        return true;
    }
    if (auto twin = non_pushing_twin(opcode)) {
        set_opcode_at(start, *twin);
        drop_recent_instructions(after, k);
        return true;
    }
    if (auto offset = operator_word_offset(opcode)) {
        uint16_t const word = read_u16_at(start + *offset);
        if (!operator_word_pushes(word)) {
            return false;
        }
        write_u16_at(start + *offset, uint16_t(word & ~operator_push_flag));
        drop_recent_instructions(after, k);
        return true;
    }
    if (opcode == Opcode::LoadPropertyWithCachePushReference) {
        set_opcode_at(start, Opcode::GetPropertyWithCacheKeepReference);
        drop_recent_instructions(after, k);
        push_opcode(Opcode::PushReference);
        return true;
    }
    if (opcode == Opcode::ApplyBinaryOperatorAndMove) {
        uint16_t const word = read_u16_at(start + 1);
        uint8_t const number = operator_word_number(word);
        if (!operator_word_pushes(word) || number >= binary_operator_count) {
            return false;
        }
        drop_recent_instructions(start, k + 1);
        push_opcode(binary_operator_opcode(number));
        return true;
    }
    return false;
}

bool ExecutableContext::store_constant_can_load() const
{
    unsigned k = 1;
    while (recent_instruction_is(k, Opcode::LoadConstant)) {
        ++k;
    }
    auto before = recent_instruction(k);
    if (!before) {
        return false;
    }
    switch (before->first) {
    case Opcode::Load:
    case Opcode::LoadFromIndex:
    case Opcode::LoadBindingAtSite:
    case Opcode::LoadBindingAtSiteOnce:
    case Opcode::PushReferenceAndLoad:
    case Opcode::LoadPropertyWithCachePushReference:
    case Opcode::LoadIndexPropertyWithCache:
    case Opcode::PutValueToIndex:
    case Opcode::ApplyBinaryOperatorAndMove:
        return true;
    case Opcode::ApplyBinaryOperatorToIndexWithConstant:
    case Opcode::ApplyBinaryOperatorToIndexWithResult:
    case Opcode::ApplyBinaryOperatorWithConstant:
        return operator_word_pushes(read_u16_at(before->second + *operator_word_offset(before->first)));
    default:
        return false;
    }
}

bool ExecutableContext::fuse_load()
{
    auto last = recent_instruction(0);
    if (!last) {
        return false;
    }
    auto [opcode, start] = *last;
    switch (opcode) {
    case Opcode::GetValueFromIndex:
        set_opcode_at(start, Opcode::LoadFromIndex);
        return true;
    case Opcode::LoadFromIndexGetFromIndex:
        set_opcode_at(start, Opcode::LoadFromIndexLoadFromIndex);
        return true;
    case Opcode::PushReference:
        if (auto before = recent_instruction_is(1, Opcode::GetPropertyWithCacheKeepReference)) {
            set_opcode_at(*before, Opcode::LoadPropertyWithCachePushReference);
            drop_recent_instructions(start, 1);
        } else {
            set_opcode_at(start, Opcode::PushReferenceAndLoad);
        }
        return true;
    case Opcode::GetBindingAtSite:
        set_opcode_at(start, Opcode::LoadBindingAtSite);
        return true;
    case Opcode::GetBindingAtSiteOnce:
        set_opcode_at(start, Opcode::LoadBindingAtSiteOnce);
        return true;
    case Opcode::GetIndexPropertyWithCache:
        set_opcode_at(start, Opcode::LoadIndexPropertyWithCache);
        return true;
    case Opcode::StoreConstant:
    case Opcode::StoreConstantWide:
        if (store_constant_can_load()) {
            set_opcode_at(start, opcode == Opcode::StoreConstant ? Opcode::LoadConstant : Opcode::LoadConstantWide);
            return true;
        }
        return false;
    default:
        break;
    }
    if (auto offset = operator_word_offset(opcode)) {
        uint16_t const word = read_u16_at(start + *offset);
        if (!operator_word_pushes(word)) {
            write_u16_at(start + *offset, uint16_t(word | operator_push_flag));
            return true;
        }
        return false;
    }
    // `last_binary_operator` of the instruction already read.
    if (is_plain_binary_operator(opcode) && opcode != Opcode::ApplyExponentialBinaryOperator) {
        uint8_t const number = binary_operator_number(opcode);
        drop_recent_instructions(start, 1);
        push_opcode(Opcode::ApplyBinaryOperatorAndMove);
        append_u16(operator_word(number, true, 0));
        return true;
    }
    return false;
}

bool ExecutableContext::fuse_binary_operator(uint8_t number)
{
    auto store = recent_instruction_is(0, Opcode::StoreConstant);
    if (store) {
        uint16_t const constant = read_u16_at(*store + 1);
        if (unload_recent_value(1)) {
            push_opcode(Opcode::ApplyBinaryOperatorWithConstant);
            append_u16(constant);
            append_u16(operator_word(number, false, 0));
            return true;
        }
        if (auto pair = recent_instruction_is(1, Opcode::LoadFromIndexLoadFromIndex)) {
            uint16_t const first = read_u16_at(*pair + 1);
            uint16_t const second = read_u16_at(*pair + 3);
            if (second <= max_operator_slot) {
                drop_recent_instructions(*pair, 2);
                push_opcode(Opcode::LoadFromIndex);
                append_u16(first);
                emit_apply_binary_operator_to_index_with_constant(number, second, constant);
                return true;
            }
        }
        return false;
    }
    if (auto fused = recent_instruction_is(0, Opcode::LoadFromIndexStoreConstant)) {
        uint16_t const slot = read_u16_at(*fused + 1);
        uint16_t const constant = read_u16_at(*fused + 3);
        if (slot <= max_operator_slot) {
            drop_recent_instructions(*fused, 1);
            emit_apply_binary_operator_to_index_with_constant(number, slot, constant);
            return true;
        }
    }
    return false;
}

bool ExecutableContext::fuse_slot_element_access(unsigned k, Opcode fused, uint16_t key_slot)
{
    auto loads = recent_instruction(k);
    if (!loads) {
        return false;
    }
    auto [opcode, start] = *loads;
    if (opcode == Opcode::LoadFromIndex) {
        uint16_t const base_slot = read_u16_at(start + 1);
        drop_recent_instructions(start, k + 1);
        push_opcode(fused);
        append_u16(base_slot);
        append_u16(key_slot);
        return true;
    }
    if (opcode == Opcode::LoadFromIndexLoadFromIndex) {
        uint16_t const first = read_u16_at(start + 1);
        uint16_t const base_slot = read_u16_at(start + 3);
        drop_recent_instructions(start, k + 1);
        push_opcode(Opcode::LoadFromIndex);
        append_u16(first);
        push_opcode(fused);
        append_u16(base_slot);
        append_u16(key_slot);
        return true;
    }
    return false;
}

bool ExecutableContext::fuse_slot_element_store()
{
    // The value must be a read that neither runs script nor changes a slot, so that reading the
    // object and the key after it gives what reading them first gave.
    auto value = recent_instruction(0);
    if (!value || (value->first != Opcode::GetValueFromIndex && value->first != Opcode::StoreConstant)) {
        return false;
    }
    auto pair = recent_instruction_is(1, Opcode::LoadFromIndexLoadFromIndex);
    if (!pair) {
        return false;
    }
    Opcode const value_opcode = value->first;
    uint16_t const value_operand = read_u16_at(value->second + 1);
    uint16_t const base_slot = read_u16_at(*pair + 1);
    uint16_t const key_slot = read_u16_at(*pair + 3);
    drop_recent_instructions(*pair, 2);
    push_opcode(value_opcode);
    append_u16(value_operand);
    push_opcode(Opcode::PutIndexElementWithIndexKey);
    append_u16(base_slot);
    append_u16(key_slot);
    return true;
}

void ExecutableContext::add_instruction_through_peephole(Opcode opcode)
{
    switch (opcode) {
    case Opcode::GetValue:
        if (auto access = recent_instruction_is(0, Opcode::EvaluatePropertyAccessWithExpressionKey)) {
            if (auto index = recent_instruction_is(1, Opcode::GetValueFromIndex)) {
                uint16_t const slot = read_u16_at(*index + 1);
                if (fuse_slot_element_access(2, Opcode::GetIndexElementWithIndexKey, slot)) {
                    return;
                }
                if (unload_recent_value(2)) {
                    push_opcode(Opcode::GetValueWithIndexKey);
                    append_u16(slot);
                    return;
                }
            }
            if (auto pair = recent_instruction_is(1, Opcode::LoadFromIndexGetFromIndex)) {
                uint16_t const base_slot = read_u16_at(*pair + 1);
                uint16_t const key_slot = read_u16_at(*pair + 3);
                drop_recent_instructions(*pair, 2);
                push_opcode(Opcode::GetIndexElementWithIndexKey);
                append_u16(base_slot);
                append_u16(key_slot);
                return;
            }
            set_opcode_at(*access, Opcode::GetValueWithExpressionKey);
            return;
        }
        break;
    case Opcode::PutValueWithExpressionKey:
        if (fuse_slot_element_store()) {
            return;
        }
        break;
    case Opcode::Return:
        while (auto pop = recent_instruction_is(0, Opcode::PopStack)) {
            drop_recent_instructions(*pop, 1);
        }
        break;
    case Opcode::IsStrictlyEqual:
        if (auto store = recent_instruction_is(0, Opcode::StoreConstant)) {
            uint16_t const constant = read_u16_at(*store + 1);
            if (unload_recent_value(1)) {
                push_opcode(Opcode::IsStrictlyEqualConstant);
                append_u16(constant);
                return;
            }
        } else if (auto fused = recent_instruction_is(0, Opcode::LoadFromIndexStoreConstant)) {
            uint16_t const slot = read_u16_at(*fused + 1);
            uint16_t const constant = read_u16_at(*fused + 3);
            drop_recent_instructions(*fused, 1);
            push_opcode(Opcode::GetValueFromIndex);
            append_u16(slot);
            push_opcode(Opcode::IsStrictlyEqualConstant);
            append_u16(constant);
            return;
        }
        break;
    default:
        if (is_plain_binary_operator(opcode) && opcode != Opcode::ApplyExponentialBinaryOperator
            && fuse_binary_operator(binary_operator_number(opcode))) {
            return;
        }
        break;
    }
    push_opcode(opcode);
}

void ExecutableContext::emit_apply_binary_operator_to_index_with_constant(
    uint8_t operator_number, uint16_t slot, uint16_t constant)
{
    push_opcode(Opcode::ApplyBinaryOperatorToIndexWithConstant);
    append_u16(operator_word(operator_number, false, slot));
    append_u16(constant);
}

void ExecutableContext::emit_truncate_stack()
{
    push_opcode(Opcode::TruncateStack);
    add_index_operand(m_stack_depth);
}

void ExecutableContext::stop_at_stack_depth_underflow() { engine_stop(texts::stack_depth_underflow); }

JumpIndex ExecutableContext::emit_jump_with_operands(Opcode opcode, std::initializer_list<uint16_t> operands)
{
    push_opcode(opcode);
    for (uint16_t operand : operands) {
        append_u16(operand);
    }
    JumpIndex const jump { uint32_t(m_code.size()) };
    append_u32(0);
    return jump;
}

JumpIndex ExecutableContext::add_compare_with_constant_jump(uint16_t kind, uint16_t operand)
{
    return emit_jump_with_operands(Opcode::JumpIfResultComparesWithConstant, { kind, operand });
}

void ExecutableContext::add_jump_to(Opcode opcode, uint64_t target)
{
    push_opcode(opcode);
    if (target > UINT32_MAX) {
        set_limit_error(texts::too_many_values);
        target = 0;
    }
    append_u32(uint32_t(target));
}

std::optional<uint16_t> ExecutableContext::typeof_tag(uint32_t constant_index) const
{
    if (constant_index >= m_constants.size()) {
        return std::nullopt;
    }
    Value const constant = m_constants.get(constant_index);
    if (!constant.is_string()) {
        return std::nullopt;
    }
    std::string_view const text = string_bytes(m_agent.heap, constant);
    for (uint16_t tag = 0; tag < 8; ++tag) {
        if (text == type_names[tag]) {
            return tag;
        }
    }
    return std::nullopt;
}

std::optional<JumpIndex> ExecutableContext::fuse_slot_pair_jump(Opcode opcode)
{
    // The slot-pair forms of 61 to 64, 69 and 70: (Constant form, Index form).
    std::pair<Opcode, Opcode> forms;
    switch (opcode) {
    case Opcode::JumpIfNotLessThan:
        forms = { Opcode::JumpIfIndexNotLessThanConstant, Opcode::JumpIfIndexNotLessThanIndex };
        break;
    case Opcode::JumpIfNotLessThanEquals:
        forms = { Opcode::JumpIfIndexNotLessThanEqualsConstant, Opcode::JumpIfIndexNotLessThanEqualsIndex };
        break;
    case Opcode::JumpIfNotGreaterThan:
        forms = { Opcode::JumpIfIndexNotGreaterThanConstant, Opcode::JumpIfIndexNotGreaterThanIndex };
        break;
    case Opcode::JumpIfNotGreaterThanEquals:
        forms = { Opcode::JumpIfIndexNotGreaterThanEqualsConstant, Opcode::JumpIfIndexNotGreaterThanEqualsIndex };
        break;
    case Opcode::JumpIfNotStrictlyEqual:
        forms = { Opcode::JumpIfIndexNotStrictlyEqualConstant, Opcode::JumpIfIndexNotStrictlyEqualIndex };
        break;
    case Opcode::JumpIfStrictlyEqual:
        forms = { Opcode::JumpIfIndexStrictlyEqualConstant, Opcode::JumpIfIndexStrictlyEqualIndex };
        break;
    default:
        return std::nullopt;
    }
    auto last = recent_instruction(0);
    if (!last
        || (last->first != Opcode::LoadFromIndexStoreConstant && last->first != Opcode::LoadFromIndexGetFromIndex)) {
        return std::nullopt;
    }
    uint16_t const slot = read_u16_at(last->second + 1);
    uint16_t const second = read_u16_at(last->second + 3);
    Opcode const fused = last->first == Opcode::LoadFromIndexStoreConstant ? forms.first : forms.second;
    drop_recent_instructions(last->second, 1);
    return emit_jump_with_operands(fused, { slot, second });
}

std::optional<JumpIndex> ExecutableContext::fuse_relational_true_jump(Opcode comparison)
{
    unsigned const relation = relational_index(comparison);
    auto comparison_start = recent_instruction_is(0, comparison);
    auto before = recent_instruction(1);
    if (before
        && (before->first == Opcode::LoadFromIndexGetFromIndex
            || before->first == Opcode::LoadFromIndexStoreConstant)) {
        bool const index_form = before->first == Opcode::LoadFromIndexGetFromIndex;
        uint16_t const slot = read_u16_at(before->second + 1);
        uint16_t const second = read_u16_at(before->second + 3);
        drop_recent_instructions(before->second, 2);
        // (Constant form, Index form) of the plain, increment and decrement families.
        static constexpr Opcode plain[4][2] = {
            { Opcode::JumpIfIndexLessThanConstant, Opcode::JumpIfIndexLessThanIndex },
            { Opcode::JumpIfIndexLessThanEqualsConstant, Opcode::JumpIfIndexLessThanEqualsIndex },
            { Opcode::JumpIfIndexGreaterThanConstant, Opcode::JumpIfIndexGreaterThanIndex },
            { Opcode::JumpIfIndexGreaterThanEqualsConstant, Opcode::JumpIfIndexGreaterThanEqualsIndex },
        };
        static constexpr Opcode stepped[4][2] = {
            { Opcode::IncrementIndexJumpIfLessThanConstant, Opcode::IncrementIndexJumpIfLessThanIndex },
            { Opcode::IncrementIndexJumpIfLessThanEqualsConstant, Opcode::IncrementIndexJumpIfLessThanEqualsIndex },
            { Opcode::DecrementIndexJumpIfGreaterThanConstant, Opcode::DecrementIndexJumpIfGreaterThanIndex },
            { Opcode::DecrementIndexJumpIfGreaterThanEqualsConstant,
                Opcode::DecrementIndexJumpIfGreaterThanEqualsIndex },
        };
        Opcode fused = plain[relation][index_form];
        Opcode const step = relation < 2 ? Opcode::IncrementIndex : Opcode::DecrementIndex;
        if (auto stepping = recent_instruction_is(0, step)) {
            if (read_u16_at(*stepping + 1) == slot && (!index_form || second != slot)) {
                drop_recent_instructions(*stepping, 1);
                fused = stepped[relation][index_form];
            }
        }
        return emit_jump_with_operands(fused, { slot, second });
    }
    if (auto store = recent_instruction_is(1, Opcode::StoreConstant)) {
        uint16_t const constant = read_u16_at(*store + 1);
        if (unload_recent_value(2)) {
            return add_compare_with_constant_jump(uint16_t(relation), constant);
        }
    }
    drop_recent_instructions(*comparison_start, 1);
    static constexpr Opcode plain_jumps[4] = { Opcode::JumpIfLessThan, Opcode::JumpIfLessThanEquals,
        Opcode::JumpIfGreaterThan, Opcode::JumpIfGreaterThanEquals };
    return add_jump_instruction(plain_jumps[relation]);
}

JumpIndex ExecutableContext::add_jump(Opcode opcode)
{
    bool const truth_jump = opcode == Opcode::JumpIfNot || opcode == Opcode::JumpIfTrue;
    // A logical not before a truth jump inverts the jump instead.
    if (truth_jump) {
        if (auto negation = recent_instruction_is(0, Opcode::LogicalNot)) {
            drop_recent_instructions(*negation, 1);
            opcode = opcode == Opcode::JumpIfNot ? Opcode::JumpIfTrue : Opcode::JumpIfNot;
        }
    }
    if (truth_jump) {
        bool const negated = opcode == Opcode::JumpIfNot;
        auto last = recent_instruction(0);
        if (last && last->first == Opcode::IsStrictlyEqual) {
            drop_recent_instructions(last->second, 1);
            opcode = negated ? Opcode::JumpIfNotStrictlyEqual : Opcode::JumpIfStrictlyEqual;
        } else if (last && last->first == Opcode::IsLooselyEqual) {
            auto store = recent_instruction_is(1, Opcode::StoreConstant);
            auto load = recent_instruction_is(2, Opcode::Load);
            auto type_of = recent_instruction_is(3, Opcode::Typeof);
            if (store && load && type_of) {
                if (auto tag = typeof_tag(read_u16_at(*store + 1))) {
                    drop_recent_instructions(*type_of, 4);
                    return add_compare_with_constant_jump(
                        negated ? comparison_typeof_differs : comparison_typeof_equals, *tag);
                }
            }
            drop_recent_instructions(last->second, 1);
            return add_jump_instruction(negated ? Opcode::JumpIfNotLooselyEqual : Opcode::JumpIfLooselyEqual);
        } else if (last && last->first == Opcode::IsStrictlyEqualConstant) {
            uint16_t const constant = read_u16_at(last->second + 1);
            if (auto index = recent_instruction_is(1, Opcode::GetValueFromIndex)) {
                uint16_t const slot = read_u16_at(*index + 1);
                drop_recent_instructions(*index, 2);
                push_operand_opcode(Opcode::LoadFromIndexStoreConstant);
                append_u16(slot);
                append_u16(constant);
                opcode = negated ? Opcode::JumpIfNotStrictlyEqual : Opcode::JumpIfStrictlyEqual;
            } else {
                drop_recent_instructions(last->second, 1);
                auto tag = typeof_tag(constant);
                auto type_of = recent_instruction_is(0, Opcode::Typeof);
                if (tag && type_of) {
                    drop_recent_instructions(*type_of, 1);
                    return add_compare_with_constant_jump(
                        negated ? comparison_typeof_differs : comparison_typeof_equals, *tag);
                }
                return add_compare_with_constant_jump(negated ? 9 : 8, constant);
            }
        } else if (last && is_relational(last->first)) {
            if (negated) {
                static constexpr Opcode negated_jumps[4] = { Opcode::JumpIfNotLessThan, Opcode::JumpIfNotLessThanEquals,
                    Opcode::JumpIfNotGreaterThan, Opcode::JumpIfNotGreaterThanEquals };
                drop_recent_instructions(last->second, 1);
                opcode = negated_jumps[relational_index(last->first)];
            } else {
                return *fuse_relational_true_jump(last->first);
            }
        }
    }
    uint8_t const byte = uint8_t(opcode);
    if (byte >= uint8_t(Opcode::JumpIfNotLessThan) && byte <= uint8_t(Opcode::JumpIfStrictlyEqual)) {
        if (auto fused = fuse_slot_pair_jump(opcode)) {
            return *fused;
        }
        if (auto store = recent_instruction_is(0, Opcode::StoreConstant)) {
            uint16_t const constant = read_u16_at(*store + 1);
            if (unload_recent_value(1)) {
                // JumpIfNotLessThan (61) to JumpIfNotGreaterThanEquals (64) are kinds 4 to 7,
                // JumpIfLessThan (65) to JumpIfGreaterThanEquals (68) kinds 0 to 3,
                // JumpIfNotStrictlyEqual (69) kind 9 and JumpIfStrictlyEqual (70) kind 8.
                static constexpr uint16_t kinds[10] = { 4, 5, 6, 7, 0, 1, 2, 3, 9, 8 };
                return add_compare_with_constant_jump(kinds[byte - uint8_t(Opcode::JumpIfNotLessThan)], constant);
            }
        }
        return add_jump_instruction(opcode);
    }
    if (opcode == Opcode::JumpIfNot || opcode == Opcode::JumpIfTrue) {
        if (auto index = recent_instruction_is(0, Opcode::GetValueFromIndex)) {
            uint16_t const slot = read_u16_at(*index + 1);
            drop_recent_instructions(*index, 1);
            return emit_jump_with_operands(
                opcode == Opcode::JumpIfNot ? Opcode::JumpIfIndexNot : Opcode::JumpIfIndexTrue, { slot, 0 });
        }
    }
    return add_jump_instruction(opcode);
}

void ExecutableContext::note_once_load(uint16_t kept_slot, uint32_t position)
{
    bool const repeated = std::any_of(m_once_loaded_sites.begin(), m_once_loaded_sites.end(),
        [&](auto const& entry) { return entry.first == kept_slot; });
    if (repeated) {
        m_once_load_note = position;
    } else {
        m_once_loaded_sites.emplace_back(kept_slot, position);
        m_once_load_note.reset();
    }
}

void ExecutableContext::mark_jump_target()
{
    m_recent_count = 0;
    m_once_loaded_sites.clear();
    m_once_load_note.reset();
}

void ExecutableContext::set_jump_target_here(JumpIndex jump)
{
    mark_jump_target();
    size_t const length = m_code.size();
    if (m_unreachable && length >= 5 && jump.position == length - 4 && m_code[length - 5] == uint8_t(Opcode::Jump)) {
        // A jump to the very next instruction is not kept.
        m_code.truncate(length - 5);
    } else {
        if (length >= UINT32_MAX) {
            engine_stop(texts::jump_target_too_far);
        }
        write_u32(m_code.data() + jump.position, uint32_t(length));
    }
    m_unreachable = false;
}

void ExecutableContext::mark_table_target()
{
    mark_jump_target();
    m_unreachable = false;
}

void ExecutableContext::set_jump_target(JumpIndex jump, uint32_t target)
{
    write_u32(m_code.data() + jump.position, target);
}

void ExecutableContext::set_jumps_target_here(std::span<JumpIndex const> jumps)
{
    if (jumps.empty()) {
        return;
    }
    set_jump_target_here(jumps.back());
    uint32_t const target = uint32_t(m_code.size());
    for (size_t i = jumps.size() - 1; i-- > 0;) {
        write_u32(m_code.data() + jumps[i].position, target);
    }
    m_unreachable = false;
}

}
