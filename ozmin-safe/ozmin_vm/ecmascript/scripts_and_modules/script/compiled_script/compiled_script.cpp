/*
 * Turns a script compiled in one heap into a heap-independent record, and turns such a record back
 * into a script in a given realm. The export walks from the script's executable to those it refers
 * to, replacing heap indices with positions in the record's lists. The import rebuilds those lists
 * in dependency order and resolves the positions through its own tables. Both directions must
 * agree on list order, on payload layout and on the script's own executable being last. An export
 * that meets something it cannot express returns an error text, while a malformed record fails an
 * engine check during import.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/script/compiled_script/compiled_script.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/intrinsic_prototypes.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/realm.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/script/compiled_script/compiled_text.h"
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/source_code_record.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/bytecode_compiler/template_objects.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/executable.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/engine_stop.h"
#include "ozmin-safe/ozmin_vm/heap/heap.h"
#include "ozmin-safe/ozmin_vm/heap/ordinary_object.h"

namespace ozmin::vm {

namespace texts_cs = compiled_script_texts;

namespace {

// List positions are stored as uint32_t. A list is refused once it already holds 2^32 entries, so
// the last position handed out is at most 2^32 - 1 and the narrowing casts after each push lose
// nothing.
constexpr uint64_t list_limit = uint64_t(1) << 32;
// A value keeps its tag in the low byte and its payload in the 56 bits above it. This mask covers
// those 56 bits once they are shifted down.
constexpr uint64_t payload_mask = (uint64_t(1) << 56) - 1;

// Drops the tag byte: bits 0x2A05 give payload 0x2A. The tag is not kept, so the caller has to
// record the kind next to the payload.
uint64_t inline_payload(Value value) { return (value.bits() >> 8) & payload_mask; }

// The inverse of inline_payload: payload 0x2A with tag 0x05 gives bits 0x2A05. The shift discards
// anything above the low 56 bits of the payload.
Value inline_value(ValueTag tag, uint64_t payload) { return Value::from_bits((payload << 8) | uint8_t(tag)); }

// The export's working state: the record's lists as they grow and the maps from source
// records to list positions. Only reads the source heap, so nothing here needs rooting.
class Exporter {
public:
    // The realm must be the one the script belongs to, because shapes and object constants are
    // recognised by comparing them with this realm's two prototypes.
    Exporter(Agent& agent, RealmIndex realm)
        : m_heap(agent.heap)
    {
        RealmIntrinsicBases const bases = realm_intrinsic_bases(m_heap, realm);
        m_object_prototype = intrinsic_prototype_for(bases, ProtoIntrinsics::Object);
        m_function_prototype = intrinsic_prototype_for(bases, ProtoIntrinsics::Function);
        // One pass over the key table gives every cache its key.
        m_heap.lookup_cache_keys.table.for_each(
            [&](KeyNumberSlot const& slot) { m_cache_keys.emplace(slot.number, slot.key); });
    }

    // Gives the position of `root` in the record's executables, or the reason the export failed.
    // After a failure the record may hold entries from the abandoned walk, so it should be
    // dropped.
    base::Result<uint32_t, std::string_view> executable(ExecutableIndex root);
    // Moves the record out, so this comes last: the position maps would still describe lists that
    // are gone.
    CompiledScript take() { return std::move(m_record); }

private:
    base::Result<CompiledStringRef, std::string_view> string(Value string);
    base::Result<CompiledKey, std::string_view> key(PropertyKey key);
    base::Result<CompiledConstant, std::string_view> constant(Value value);
    base::Result<CompiledObject, std::string_view> template_object(Value array);
    base::Result<CompiledObject, std::string_view> regexp_literal(Value regexp);
    // Turns a lookup cache number, which has meaning only in this heap, into a position in the
    // record's keys.
    base::Result<uint32_t, std::string_view> cache(uint32_t cache);
    base::Result<uint32_t, std::string_view> shape(uint32_t shape_word);
    // Expects the executables that `index` refers to to be in m_executables already; a reference
    // that is not there would be written as absent.
    base::Result<CompiledExecutable, std::string_view> build(ExecutableIndex index);

    // Absent means "not exported yet". The walk uses that to decide what is left to do, and
    // build() uses the position to replace heap indices.
    std::optional<uint32_t> mapped(ExecutableIndex index) const
    {
        auto found = m_executables.find(index.value());
        return found == m_executables.end() ? std::nullopt : std::optional(found->second);
    }

    Heap& m_heap;
    Value m_object_prototype;
    Value m_function_prototype;
    CompiledScript m_record;
    // Heap index of an executable to its position in the record; an entry is added only after the
    // executable has been pushed.
    absl::flat_hash_map<uint32_t, uint32_t> m_executables;
    // Executables whose references were pushed but which are not built yet, that is, the current
    // chain from the root. Meeting one of them again means a cycle.
    absl::flat_hash_set<uint32_t> m_in_progress;
    absl::flat_hash_map<uint32_t, uint32_t> m_strings;
    absl::flat_hash_map<uint32_t, uint32_t> m_caches;
    // Cache number to property key, filled once by the constructor; this is the reverse of a
    // lookup by key.
    absl::flat_hash_map<uint32_t, PropertyKey> m_cache_keys;
    // Keyed by the whole shape word, flag included, so the same shape with and without the flag
    // takes two entries.
    absl::flat_hash_map<uint32_t, uint32_t> m_shapes;
    // Object constants by the identity of their value (tag and payload).
    absl::flat_hash_map<uint64_t, uint32_t> m_objects;
};

base::Result<CompiledStringRef, std::string_view> Exporter::string(Value value)
{
    // A small string carries its text in the payload, so it needs no list entry and the record
    // holds it by value.
    if (value.is_small_string()) {
        return CompiledStringRef { CompiledStringKind::Inline, inline_payload(value) };
    }
    uint32_t const index = value.index();
    // Strings are shared by heap index, not by text: two heap strings with equal text get two
    // entries, while repeated uses of one string get one.
    if (auto found = m_strings.find(index); found != m_strings.end()) {
        return CompiledStringRef { CompiledStringKind::Listed, found->second };
    }
    std::string_view const bytes = string_bytes(m_heap, value);
    // Seven bytes is what fits in a 56-bit payload. A heap string of 7 bytes or fewer is refused,
    // and one of 8 bytes is listed.
    if (bytes.size() <= 7) {
        return texts_cs::short_heap_string;
    }
    if (m_record.strings.size() >= list_limit) {
        return texts_cs::too_many_strings;
    }
    // The engine's strings are WTF-8 already: a text that is not UTF-8 holds a lone surrogate.
    m_record.strings.push_back({ std::string(bytes), !compiled_text_is_utf8(bytes) });
    uint32_t const position = uint32_t(m_record.strings.size() - 1);
    m_strings.emplace(index, position);
    return CompiledStringRef { CompiledStringKind::Listed, position };
}

base::Result<CompiledKey, std::string_view> Exporter::key(PropertyKey key)
{
    // The mask cuts a negative integer down to its low 56 bits: -1 becomes 0x00FFFFFFFFFFFFFF.
    // Import shifts it left by 8 and adds the tag, which restores the original upper bits.
    if (key.is_integer()) {
        return CompiledKey { CompiledKeyKind::Integer, uint64_t(key.integer_value()) & payload_mask };
    }
    uint8_t const tag = key.tag();
    // Only string keys have a form outside the heap. A symbol's identity cannot be rebuilt from
    // its contents, so such a key ends the export.
    if (tag != uint8_t(ValueTag::String) && tag != uint8_t(ValueTag::SmallString)) {
        return texts_cs::symbol_key;
    }
    auto reference = string(key.as_value());
    if (!reference.has_value()) {
        return reference.error();
    }
    // The string's own kind carries over into the key's kind, so import can tell an inline payload
    // from a list position without a second field.
    return CompiledKey { reference->kind == CompiledStringKind::Inline ? CompiledKeyKind::Inline
                                                                       : CompiledKeyKind::Listed,
        reference->payload };
}

base::Result<uint32_t, std::string_view> Exporter::cache(uint32_t cache)
{
    if (auto found = m_caches.find(cache); found != m_caches.end()) {
        return found->second;
    }
    // A number missing from the key table cannot be described by a key, and the key is the one
    // thing import has to make a new cache from.
    auto key_found = m_cache_keys.find(cache);
    if (key_found == m_cache_keys.end()) {
        return texts_cs::cache_without_key;
    }
    // Converting the key may append to the record's strings, but not to its keys, so the position
    // computed below is still that of this entry.
    auto converted = key(key_found->second);
    if (!converted.has_value()) {
        return converted.error();
    }
    if (m_record.keys.size() >= list_limit) {
        return texts_cs::too_many_caches;
    }
    m_record.keys.push_back(*converted);
    uint32_t const position = uint32_t(m_record.keys.size() - 1);
    m_caches.emplace(cache, position);
    return position;
}

base::Result<uint32_t, std::string_view> Exporter::shape(uint32_t shape_word)
{
    if (auto found = m_shapes.find(shape_word); found != m_shapes.end()) {
        return found->second;
    }
    ObjectShapeRecord const& record = m_heap.shapes.shape(shape_word);
    CompiledShape compiled;
    // Two prototypes can be expressed: none at all, and the realm's %Object.prototype%. Any other
    // object would need an identity that the record cannot carry.
    if (record.prototype.is_empty()) {
        compiled.null_prototype = true;
    } else if (!(record.prototype == m_object_prototype)) {
        return texts_cs::shape_prototype;
    }
    // The flag is stored apart from the keys because import builds the shape by adding keys one at
    // a time, and then has to set or clear the flag to match.
    compiled.high_bit_clear = (shape_word & shape_word_flag) == 0;
    std::vector<PropertyKey> keys;
    {
        // The keys are copied out first, so the loop below holds no view into the heap's array
        // while key() runs.
        auto stored = m_heap.element_arrays.property_key_vector_get(record.keys, record.len);
        keys.assign(stored.begin(), stored.end());
    }
    for (PropertyKey stored : keys) {
        // Unused slots follow the real keys, so the first vacant one ends the list: a, b, vacant,
        // vacant yields two keys.
        if (stored.is_vacant()) {
            break;
        }
        auto converted = key(stored);
        if (!converted.has_value()) {
            return converted.error();
        }
        // The order matters, since import replays the keys as successive additions and property
        // slots follow that order.
        compiled.keys.push_back(*converted);
    }
    if (m_record.shapes.size() >= list_limit) {
        return texts_cs::too_many_shapes;
    }
    m_record.shapes.push_back(std::move(compiled));
    uint32_t const position = uint32_t(m_record.shapes.size() - 1);
    m_shapes.emplace(shape_word, position);
    return position;
}

// Accepts an array only if it looks like a tagged template's strings: an own "raw" property that
// holds an array of the same length. Other arrays end the export.
base::Result<CompiledObject, std::string_view> Exporter::template_object(Value array)
{
    ArrayIndex const cooked_index = ArrayIndex::from_u32(array.index());
    OrdinaryObjectIndex const backing = m_heap.arrays.backing_object(cooked_index);
    // Own named properties live on the backing object, so an array without one cannot have "raw".
    if (backing.is_none()) {
        return texts_cs::not_template_object;
    }
    auto raw_property = ordinary_get_own_property(m_heap, backing, property_key_from_str(m_heap, "raw"));
    if (!raw_property.has_value() || raw_property->value.tag() != ValueTag::Array) {
        return texts_cs::not_template_object;
    }
    ArrayIndex const raw_index = ArrayIndex::from_u32(raw_property->value.index());
    ElementsVector const cooked_elements = m_heap.arrays.elements(cooked_index);
    ElementsVector const raw_elements = m_heap.arrays.elements(raw_index);
    if (cooked_elements.len != raw_elements.len) {
        return texts_cs::not_template_object;
    }
    CompiledObject object;
    object.kind = CompiledObjectKind::Template;
    auto walk = [&](ElementsVector elements, bool undefined_allowed,
                    std::vector<CompiledConstant>& out) -> std::optional<std::string_view> {
        std::vector<Value> values;
        {
            auto stored = m_heap.element_arrays.elements_vector_get(elements);
            // The stored storage may be longer than the array's length, so the copy stops at
            // whichever is shorter.
            values.assign(stored.begin(), stored.begin() + std::min<size_t>(stored.size(), elements.len));
        }
        for (Value element : values) {
            if (element.is_empty()) {
                break;
            }
            if (element.is_undefined() && undefined_allowed) {
                out.push_back({ CompiledConstantKind::Undefined, CompiledStringKind::None, 0 });
                continue;
            }
            if (!element.is_string()) {
                return texts_cs::not_template_object;
            }
            // The element is known to be a string here, so this call back into constant() goes no
            // deeper and cannot reach another template.
            auto exported = constant(element);
            if (!exported.has_value()) {
                return exported.error();
            }
            out.push_back(*exported);
        }
        return std::nullopt;
    };
    if (auto failed = walk(cooked_elements, true, object.cooked)) {
        return *failed;
    }
    if (auto failed = walk(raw_elements, false, object.raw)) {
        return *failed;
    }
    return object;
}

base::Result<CompiledObject, std::string_view> Exporter::regexp_literal(Value regexp)
{
    RegExpHeapData const& record = m_heap.regexps[RegExpIndex::from_u32(regexp.index())];
    // The record keeps just the flags and the pattern. A literal with a backing object, or with a
    // last_index other than 0 or 0xFFFFFFFF, has state that would be lost, so it is refused.
    if (!record.backing_object.is_none() || (record.last_index != 0 && record.last_index != 0xFFFFFFFF)) {
        return texts_cs::used_regexp;
    }
    uint8_t const flags = record.flags;
    Value const source = record.source;
    auto pattern = string(source);
    if (!pattern.has_value()) {
        return pattern.error();
    }
    CompiledObject object;
    object.kind = CompiledObjectKind::RegExp;
    object.flags = flags;
    object.pattern = *pattern;
    return object;
}

// Small kinds travel as their payload, a heap number as its bits, and strings, bigints and objects
// as references into the record's lists. The kind tells import how to read the payload.
base::Result<CompiledConstant, std::string_view> Exporter::constant(Value value)
{
    auto plain = [](CompiledConstantKind kind, uint64_t payload) {
        return CompiledConstant { kind, CompiledStringKind::None, payload };
    };
    switch (value.tag()) {
    case ValueTag::Empty:
        return plain(CompiledConstantKind::Empty, 0);
    case ValueTag::Undefined:
        return plain(CompiledConstantKind::Undefined, 0);
    case ValueTag::Null:
        return plain(CompiledConstantKind::Null, 0);
    case ValueTag::Boolean:
        return plain(CompiledConstantKind::Boolean, inline_payload(value));
    case ValueTag::Integer:
        return plain(CompiledConstantKind::Integer, inline_payload(value));
    case ValueTag::SmallF64:
        return plain(CompiledConstantKind::SmallF64, inline_payload(value));
    case ValueTag::SmallBigInt:
        return plain(CompiledConstantKind::SmallBigInt, inline_payload(value));
    case ValueTag::String:
    case ValueTag::SmallString: {
        auto reference = string(value);
        if (!reference.has_value()) {
            return reference.error();
        }
        return CompiledConstant { CompiledConstantKind::String, reference->kind, reference->payload };
    }
    // The double is copied bit for bit instead of being converted, so that -0.0 and the lowest
    // fraction bits survive.
    case ValueTag::Number: {
        double const number = m_heap.numbers[HeapNumberIndex::from_u32(value.index())];
        uint64_t bits = 0;
        std::memcpy(&bits, &number, sizeof bits);
        return plain(CompiledConstantKind::Number, bits);
    }
    // The magnitude goes out as limbs, least significant first, with the sign beside it. With
    // 64-bit limbs, 2^64 becomes digits 0, 1. Bigints are not shared: each use of one adds its own
    // entry.
    case ValueTag::BigInt: {
        BigIntHeapData const& record = m_heap.bigints[HeapBigIntIndex::from_u32(value.index())];
        CompiledBigInt bigint;
        bigint.negative = record.sign() < 0;
        for (size_t i = 0; i < record.digit_count(); ++i) {
            bigint.digits.push_back(uint64_t(mpz_getlimbn(record.get(), mp_size_t(i))));
        }
        m_record.bigints.push_back(std::move(bigint));
        return plain(CompiledConstantKind::BigInt, m_record.bigints.size() - 1);
    }
    default:
        break;
    }
    // From here on the value is an object. Sharing by identity makes two references to one object
    // import as one object again, which script code could observe for a template object.
    uint64_t const identity = value.bits();
    if (auto found = m_objects.find(identity); found != m_objects.end()) {
        return plain(CompiledConstantKind::Object, found->second);
    }
    CompiledObject object;
    // The intrinsics are recorded by role, with no contents, so import can put the target realm's
    // own prototypes in their place.
    if (value == m_object_prototype) {
        object.kind = CompiledObjectKind::ObjectPrototype;
    } else if (value == m_function_prototype) {
        object.kind = CompiledObjectKind::FunctionPrototype;
    } else if (value.tag() == ValueTag::Array) {
        auto made = template_object(value);
        if (!made.has_value()) {
            return made.error();
        }
        object = std::move(*made);
    } else if (value.tag() == ValueTag::RegExp) {
        auto made = regexp_literal(value);
        if (!made.has_value()) {
            return made.error();
        }
        object = std::move(*made);
    } else {
        // Any other kind of object has no description in the record, so the whole export fails
        // instead of leaving the constant out.
        return texts_cs::object_constant;
    }
    if (m_record.objects.size() >= list_limit) {
        return texts_cs::too_many_objects;
    }
    m_record.objects.push_back(std::move(object));
    uint32_t const position = uint32_t(m_record.objects.size() - 1);
    m_objects.emplace(identity, position);
    return plain(CompiledConstantKind::Object, position);
}

// The entry of one executable whose referred executables are all exported already.
base::Result<CompiledExecutable, std::string_view> Exporter::build(ExecutableIndex index)
{
    // References to other executables are resolved first, then caches, constants and shapes. Each
    // output list keeps the order of its source list, because import writes entry i back to index
    // i.
    CompiledExecutable out;
    // Shared handles first: the record reference does not outlive this block's reads.
    std::shared_ptr<ExecutableCode const> code;
    // Copied so that the loops below, which look up other heap data, do not depend on the
    // executable's record staying where it is.
    std::vector<Value> wide;
    std::vector<uint32_t> shape_words;
    {
        ExecutableRecord const& record = m_heap.executables[index];
        out.code = record.code;
        out.switch_tables = record.switch_tables;
        // Copying the shared pointer keeps the code tables alive and readable after the record
        // reference is gone.
        code = record.executable_code;
        wide.assign(record.wide_constants.begin(), record.wide_constants.end());
        shape_words.assign(record.object_shapes.begin(), record.object_shapes.end());
        for (FunctionExpressionRecord const& function : record.functions) {
            CompiledFunction entry { function, std::nullopt };
            // The copied fields still hold an index into this heap, which means nothing elsewhere.
            // It is cleared, and the position beside it takes over.
            entry.fields.executable = ExecutableIndex();
            if (!function.executable.is_none()) {
                entry.executable = mapped(function.executable);
            }
            out.functions.push_back(std::move(entry));
        }
        for (ArrowFunctionRecord const& arrow : record.arrows) {
            CompiledArrow entry { arrow, std::nullopt };
            entry.fields.executable = ExecutableIndex();
            if (!arrow.executable.is_none()) {
                entry.executable = mapped(arrow.executable);
            }
            out.arrows.push_back(std::move(entry));
        }
        for (ClassInitializerRecord const& entry : record.classes) {
            out.classes.push_back({ entry.has_parent,
                entry.field_initializer.is_none() ? std::nullopt : mapped(entry.field_initializer) });
        }
        if (!record.field_initializer_link.is_none()) {
            out.field_initializer_link = mapped(record.field_initializer_link);
        }
        out.argument_push_count = record.argument_push_count;
        out.environment_requirement = record.environment_requirement;
    }
    // Each binding site names the first constant identical to its name.
    absl::flat_hash_map<uint64_t, uint16_t> first_string;
    // emplace keeps an existing entry, so the earliest index wins: for constants x, y, x the name
    // x maps to 0. Comparing bits means comparing identity, not text, for heap strings.
    for (size_t i = 0; i < code->constants.size(); ++i) {
        Value const constant = code->constants[i];
        if (constant.is_string()) {
            first_string.emplace(constant.bits(), uint16_t(std::min<size_t>(i, 0xFFFF)));
        }
    }
    for (BindingSiteCache const& site : code->binding_sites) {
        // 0xFFFF is written for a site that has no name or whose name matches no constant.
        auto found = site.name.is_empty() ? first_string.end() : first_string.find(site.name.bits());
        out.site_names.push_back(found == first_string.end() ? uint16_t(0xFFFF) : found->second);
    }
    for (uint32_t cache_number : code->property_names) {
        auto position = cache(cache_number);
        if (!position.has_value()) {
            return position.error();
        }
        out.caches.push_back(*position);
    }
    for (Value value : code->constants) {
        auto exported = constant(value);
        if (!exported.has_value()) {
            return exported.error();
        }
        out.constants.push_back(*exported);
    }
    // Wide constants use the same conversion and the same shared lists, so an object found in both
    // tables still gets one entry.
    for (Value value : wide) {
        auto exported = constant(value);
        if (!exported.has_value()) {
            return exported.error();
        }
        out.wide_constants.push_back(*exported);
    }
    for (uint32_t word : shape_words) {
        auto position = shape(word);
        if (!position.has_value()) {
            return position.error();
        }
        out.shapes.push_back(*position);
    }
    return out;
}

// Exports `root` and every executable it reaches, each after the ones it refers to. An explicit
// stack in place of recursion: functions nest as deeply as the source does.
base::Result<uint32_t, std::string_view> Exporter::executable(ExecutableIndex root)
{
    // Each executable is visited twice: first with `expanded` false, to push what it refers to,
    // and then with it true, to be built once those are done.
    struct Pending {
        ExecutableIndex index;
        bool expanded;
    };
    std::vector<Pending> stack { { root, false } };
    while (!stack.empty()) {
        // `top` refers into the vector and the pushes below may move it. That is why the index is
        // copied here and `expanded` is set before the first push.
        Pending& top = stack.back();
        ExecutableIndex const index = top.index;
        // An executable can be on the stack twice. If the root refers to B and C, and B refers to
        // C, C is pushed by both: it is built above B, and the root's copy is dropped here. The
        // resulting order is C, B, root.
        if (mapped(index).has_value()) {
            stack.pop_back();
            continue;
        }
        if (!top.expanded) {
            if (m_in_progress.contains(index.value())) {
                return texts_cs::refers_to_itself;
            }
            top.expanded = true;
            // Marked before its references are examined, so that an executable referring directly
            // to itself is caught too.
            m_in_progress.insert(index.value());
            std::vector<ExecutableIndex> children;
            {
                ExecutableRecord const& record = m_heap.executables[index];
                for (auto const& function : record.functions) {
                    children.push_back(function.executable);
                }
                for (auto const& arrow : record.arrows) {
                    children.push_back(arrow.executable);
                }
                for (auto const& entry : record.classes) {
                    children.push_back(entry.field_initializer);
                }
                // The link may be none; the loop below skips such entries, so they need no check
                // while collecting.
                children.push_back(record.field_initializer_link);
            }
            // Pushed in reverse, so that the first reference is exported first.
            for (auto child = children.rbegin(); child != children.rend(); ++child) {
                if (child->is_none() || mapped(*child).has_value()) {
                    continue;
                }
                // An unfinished executable is an ancestor of this one. Neither could be placed
                // after the other in the list, so a cycle cannot be exported.
                if (m_in_progress.contains(child->value())) {
                    return texts_cs::refers_to_itself;
                }
                stack.push_back({ *child, false });
            }
            continue;
        }
        // Second visit: everything pushed above this entry has been exported and popped, which is
        // what build() relies on.
        auto built = build(index);
        if (!built.has_value()) {
            return built.error();
        }
        if (m_record.executables.size() >= list_limit) {
            return texts_cs::too_many_executables;
        }
        // The push comes before the map entry, so the size minus one is this executable's
        // position. Leaving m_in_progress at the same time lets later executables refer to it
        // freely.
        m_record.executables.push_back(std::move(*built));
        m_executables.emplace(index.value(), uint32_t(m_record.executables.size() - 1));
        m_in_progress.erase(index.value());
        stack.pop_back();
    }
    // The stack empties only after the root was built or found mapped, so the lookup succeeds.
    return *mapped(root);
}

template<typename T> void shrink(std::vector<T>& list) { list.shrink_to_fit(); }

}

// Reads the script's heap data and gives back a record that owns its text and lists. The realm
// used to recognise prototypes is the script's own.
base::Result<CompiledScript, std::string_view> export_compiled_script(Agent& agent, ScriptIndex script)
{
    Heap& heap = agent.heap;
    ScriptRecord const& record = heap.scripts[script];
    if (record.executable.is_none()) {
        return std::string_view {};
    }
    ExecutableIndex const root = record.executable;
    // Stays absent when the script has no source code, which import then reproduces by leaving the
    // source index none.
    std::optional<std::string> source_text;
    if (!record.source_code.is_none()) {
        HeapStringIndex const source = heap.source_codes[record.source_code].source;
        source_text = std::string(string_bytes(heap, Value::heap(ValueTag::String, source.value())));
    }
    Exporter exporter(agent, record.realm);
    auto position = exporter.executable(root);
    if (!position.has_value()) {
        return position.error();
    }
    CompiledScript out = exporter.take();
    // Positions are unique, so the script's executable is last unless a function reached it.
    if (*position + 1 != out.executables.size()) {
        // Import takes the last executable as the script's own and stores no position for it: a
        // root at position 2 needs a list of exactly three.
        return texts_cs::script_executable_reached;
    }
    // The script is looked up again here, so nothing below depends on the reference taken before
    // the walk.
    ScriptRecord const& again = heap.scripts[script];
    out.source_text = std::move(source_text);
    out.lexical_declarations = again.lexical_declarations;
    out.var_names = again.var_names;
    out.function_names = again.function_names;
    out.declared_var_names = again.declared_var_names;
    out.hoisted_function_names = again.hoisted_function_names;
    out.is_strict = again.is_strict;
    // Growing by push_back leaves spare capacity; it is released because the finished record no
    // longer grows.
    shrink(out.strings);
    shrink(out.keys);
    shrink(out.shapes);
    shrink(out.bigints);
    shrink(out.objects);
    shrink(out.executables);
    return out;
}

namespace {

// The import's tables. The values it makes stay rooted until the import ends.
class Importer {
public:
    // The record is kept by reference and must outlive the importer. The tables root their
    // contents in the agent's scoped roots, so a root scope has to be open around the importer.
    Importer(Agent& agent, RealmIndex realm, CompiledScript const& record)
        : m_agent(agent)
        , m_heap(agent.heap)
        , m_record(record)
        , m_strings(agent.scoped_roots)
        , m_objects(agent.scoped_roots)
        , m_executables(agent.scoped_roots)
        , m_prototypes(agent.scoped_roots)
    {
        RealmIntrinsicBases const bases = realm_intrinsic_bases(m_heap, realm);
        m_prototypes.push_back(intrinsic_prototype_for(bases, ProtoIntrinsics::Object));
        m_prototypes.push_back(intrinsic_prototype_for(bases, ProtoIntrinsics::Function));
    }

    // Run each of these once, in the order declared. Caches and shapes need the strings for their
    // keys, objects need strings for patterns and template text, and executables refer to all
    // four.
    void strings();
    void caches();
    void shapes();
    void objects();
    void executables();
    // Fails the engine check unless the position is already filled, so during executables() it
    // reaches just the ones made so far.
    ExecutableIndex executable_at(uint32_t position) const
    {
        check(position, m_executables.size());
        return m_executables.get(position);
    }
    size_t executable_count() const { return m_executables.size(); }

private:
    // Compares at 64 bits, before a payload is narrowed to size_t for indexing.
    static void check(uint64_t position, size_t size) { engine_check(position < size, texts_cs::position_outside); }
    Value string(CompiledStringRef reference) const;
    PropertyKey key(CompiledKey key) const;
    Value constant(CompiledConstant constant);
    // An absent position becomes a none index, mirroring how the export treats a missing
    // reference.
    ExecutableIndex optional_executable(std::optional<uint32_t> position) const
    {
        return position.has_value() ? executable_at(*position) : ExecutableIndex();
    }

    Agent& m_agent;
    Heap& m_heap;
    CompiledScript const& m_record;
    // Filled in record order with one value per entry, so a record position indexes it directly.
    // Rooted because later steps allocate while these strings may have no other owner yet.
    RootedVector<Value> m_strings;
    std::vector<uint32_t> m_caches;
    std::vector<uint32_t> m_shapes;
    RootedVector<Value> m_objects;
    RootedVector<ExecutableIndex> m_executables;
    // %Object.prototype% and %Function.prototype% of the target realm.
    RootedVector<Value> m_prototypes;
};

// An inline string is rebuilt from its payload and needs no table. A listed one is looked up, so
// strings() must have run.
Value Importer::string(CompiledStringRef reference) const
{
    if (reference.kind == CompiledStringKind::Inline) {
        return inline_value(ValueTag::SmallString, reference.payload & payload_mask);
    }
    // Catches a reference whose kind says it is not a string, before its payload is used as a
    // position.
    engine_check(reference.kind == CompiledStringKind::Listed, texts_cs::position_outside);
    check(reference.payload, m_strings.size());
    return m_strings.get(size_t(reference.payload));
}

// Both string kinds go through string(), so they get the same bounds check and masking as
// constants do.
PropertyKey Importer::key(CompiledKey key) const
{
    switch (key.kind) {
    case CompiledKeyKind::Integer:
        // Undoes the export's mask: 0x00FFFFFFFFFFFFFF shifted left by 8 has all its upper bits
        // set again, which is -1 with the tag in the low byte.
        return PropertyKey::from_bits((key.payload << 8) | uint8_t(ValueTag::Integer));
    case CompiledKeyKind::Inline:
        return PropertyKey::from_string_value(string({ CompiledStringKind::Inline, key.payload }));
    case CompiledKeyKind::Listed:
        return PropertyKey::from_string_value(string({ CompiledStringKind::Listed, key.payload }));
    }
    // Reached when the kind is none of the enumerators, which a damaged record could hold.
    engine_stop(texts_cs::position_outside);
}

void Importer::strings()
{
    m_strings.reserve(m_record.strings.size());
    for (CompiledString const& entry : m_record.strings) {
        if (!entry.wtf8) {
            m_strings.push_back(m_heap.string_from_str(entry.bytes));
            continue;
        }
        // Text holding a lone surrogate is not valid UTF-8, so it takes the owned-text path. The
        // buffer is handed to the heap with its length and is not freed here.
        char* owned = new char[entry.bytes.size()];
        std::memcpy(owned, entry.bytes.data(), entry.bytes.size());
        m_strings.push_back(m_heap.string_from_owned_text(owned, entry.bytes.size(), entry.bytes.size()));
    }
}

void Importer::caches()
{
    m_caches.reserve(m_record.keys.size());
    for (CompiledKey const& entry : m_record.keys) {
        // Inserts the key into this heap's cache table and keeps the number it got, so position i
        // of the record leads to a cache number valid here.
        m_caches.push_back(lookup_cache_insert(m_heap, key(entry)));
    }
}

void Importer::shapes()
{
    m_shapes.reserve(m_record.shapes.size());
    for (CompiledShape const& entry : m_record.shapes) {
        // Word 1 is the starting shape for an entry without a prototype; the branch below replaces
        // it for the others.
        uint32_t word = 1;
        if (!entry.null_prototype) {
            Value const prototype = m_prototypes.get(0);
            word = m_heap.shapes.root_shape_of(prototype);
            // Zero means this heap has no root shape for the prototype yet, so one without keys is
            // pushed and used as the start.
            if (word == 0) {
                ObjectShapeRecord root;
                root.prototype = prototype;
                word = m_heap.shapes.shape_push(root, 0, m_heap.alloc_counter);
            }
        }
        // Rebuilds the shape by taking the key transitions one after another from the root. A
        // record with keys a, b goes root, then root with a, then that with b.
        for (CompiledKey const& stored : entry.keys) {
            auto child = shape_with_added_key(m_heap, word, key(stored));
            engine_check(child.has_value(), texts_cs::shape_transition);
            word = *child;
        }
        // The flag is set to match the exported word whatever the transitions returned. Clearing
        // it must leave a nonzero word, hence the check.
        if (entry.high_bit_clear) {
            word &= ~shape_word_flag;
            engine_check(word != 0, texts_cs::shape_index);
        } else {
            word |= shape_word_flag;
        }
        m_shapes.push_back(word);
    }
}

// Reverses the export's conversion. Numbers and bigints are made anew on each call, so the caller
// has to root the result before it makes the next one.
Value Importer::constant(CompiledConstant constant)
{
    switch (constant.kind) {
    case CompiledConstantKind::Empty:
        return Value();
    case CompiledConstantKind::Undefined:
        return Value::undefined();
    case CompiledConstantKind::Null:
        return Value::null();
    case CompiledConstantKind::Boolean:
        return inline_value(ValueTag::Boolean, constant.payload & payload_mask);
    case CompiledConstantKind::Integer:
        return inline_value(ValueTag::Integer, constant.payload & payload_mask);
    case CompiledConstantKind::SmallF64:
        return inline_value(ValueTag::SmallF64, constant.payload & payload_mask);
    case CompiledConstantKind::SmallBigInt:
        return inline_value(ValueTag::SmallBigInt, constant.payload & payload_mask);
    case CompiledConstantKind::String:
        return string({ constant.string_kind, constant.payload });
    case CompiledConstantKind::Number: {
        double number = 0;
        std::memcpy(&number, &constant.payload, sizeof number);
        return number_from_f64(m_heap, number);
    }
    // The arguments to mpz_import mean least significant digit first, 8 bytes per digit, native
    // byte order and no unused bits: digits 0, 1 give 2^64. With no digits the value stays at the
    // zero set by mpz_init, and the sign is applied last.
    case CompiledConstantKind::BigInt: {
        check(constant.payload, m_record.bigints.size());
        CompiledBigInt const& bigint = m_record.bigints[size_t(constant.payload)];
        mpz_t value;
        mpz_init(value);
        if (!bigint.digits.empty()) {
            mpz_import(value, bigint.digits.size(), -1, sizeof(uint64_t), 0, 0, bigint.digits.data());
        }
        if (bigint.negative) {
            mpz_neg(value, value);
        }
        Value made = m_heap.create_bigint(value);
        mpz_clear(value);
        return made;
    }
    // While objects() is still running, just the entries before the current one pass this check.
    case CompiledConstantKind::Object:
        check(constant.payload, m_objects.size());
        return m_objects.get(size_t(constant.payload));
    }
    engine_stop(texts_cs::position_outside);
}

// Pushes one value for each entry, so positions in the record stay valid as indices into
// m_objects.
void Importer::objects()
{
    m_objects.reserve(m_record.objects.size());
    for (CompiledObject const& entry : m_record.objects) {
        switch (entry.kind) {
        case CompiledObjectKind::ObjectPrototype:
            // Index 0 is %Object.prototype% and index 1 is %Function.prototype%, in the order the
            // constructor pushed them.
            m_objects.push_back(m_prototypes.get(0));
            break;
        case CompiledObjectKind::FunctionPrototype:
            m_objects.push_back(m_prototypes.get(1));
            break;
        case CompiledObjectKind::RegExp: {
            // As the compiler makes a literal's record: the matcher is built on first use.
            Value const pattern = string(entry.pattern);
            uint64_t const bytes = string_bytes(m_heap, pattern).size();
            RegExpHeapData record;
            record.source = pattern;
            record.flags = entry.flags;
            record.matcher = std::make_shared<RegExpMatcher>();
            RegExpIndex const index = m_heap.regexps.push(std::move(record));
            // Charges the heap 64 units per pattern byte, so a 10-byte pattern costs 640. A
            // product that would overflow is capped at the maximum instead of wrapping to a small
            // charge.
            m_heap.charge(bytes > UINT64_MAX / 64 ? UINT64_MAX : 64 * bytes);
            m_objects.push_back(Value::heap(ValueTag::RegExp, index.value()));
            break;
        }
        case CompiledObjectKind::Template: {
            // Both lists stay rooted until the template object is created, since making one
            // element must not lose those before it.
            RootedVector<Value> cooked(m_agent.scoped_roots);
            RootedVector<Value> raw(m_agent.scoped_roots);
            for (CompiledConstant const& element : entry.cooked) {
                cooked.push_back(constant(element));
            }
            for (CompiledConstant const& element : entry.raw) {
                raw.push_back(constant(element));
            }
            m_objects.push_back(bytecode::create_template_object(m_agent, cooked.elements(), raw.elements()));
            break;
        }
        }
    }
}

// Relies on the export's order: an entry refers just to earlier ones. Entry 1 may name position 0,
// but naming 1 or 2 fails the bounds check, as those are not pushed yet.
void Importer::executables()
{
    m_executables.reserve(m_record.executables.size());
    for (CompiledExecutable const& entry : m_record.executables) {
        // The constants are gathered in rooted lists before the new record exists, because making
        // them can allocate and the record itself is not in the heap yet.
        RootedVector<Value> constants(m_agent.scoped_roots);
        RootedVector<Value> wide(m_agent.scoped_roots);
        for (CompiledConstant const& value : entry.constants) {
            constants.push_back(constant(value));
        }
        for (CompiledConstant const& value : entry.wide_constants) {
            wide.push_back(constant(value));
        }
        ExecutableRecord record;
        std::span<Value const> const values = constants.elements();
        // Sizes the tables up front so the loops below can assign by index. Functions have no
        // count here and are appended instead.
        allocate_executable_tables(record,
            { .constants = values.size(),
                .wide_constants = wide.size(),
                .property_names = entry.caches.size(),
                .binding_sites = entry.site_names.size(),
                .object_shapes = entry.shapes.size(),
                .arrows = entry.arrows.size(),
                .classes = entry.classes.size() });
        ExecutableCode& code = *record.executable_code;
        for (size_t i = 0; i < entry.caches.size(); ++i) {
            check(entry.caches[i], m_caches.size());
            code.property_names[i] = m_caches[entry.caches[i]];
        }
        std::ranges::copy(values, code.constants.begin());
        for (size_t i = 0; i < entry.site_names.size(); ++i) {
            uint16_t const name = entry.site_names[i];
            // The index must fall inside the constants and name a string. With 10 constants,
            // 0xFFFF fails the first test, and the site keeps the name it was allocated with.
            if (name < values.size() && values[name].is_string()) {
                code.binding_sites[i].name = values[name];
            }
        }
        record.code = entry.code;
        record.switch_tables = entry.switch_tables;
        std::ranges::copy(wide.elements(), record.wide_constants.begin());
        for (size_t i = 0; i < entry.shapes.size(); ++i) {
            check(entry.shapes[i], m_shapes.size());
            record.object_shapes[i] = m_shapes[entry.shapes[i]];
        }
        for (CompiledFunction const& function : entry.functions) {
            FunctionExpressionRecord fields = function.fields;
            // The copied fields carry a none index from the export; the position beside them
            // supplies the index in this heap.
            fields.executable = optional_executable(function.executable);
            record.functions.push_back(std::move(fields));
        }
        for (size_t i = 0; i < entry.arrows.size(); ++i) {
            record.arrows[i] = entry.arrows[i].fields;
            record.arrows[i].executable = optional_executable(entry.arrows[i].executable);
        }
        for (size_t i = 0; i < entry.classes.size(); ++i) {
            record.classes[i]
                = { entry.classes[i].has_parent, optional_executable(entry.classes[i].field_initializer) };
        }
        record.field_initializer_link = optional_executable(entry.field_initializer_link);
        record.argument_push_count = entry.argument_push_count;
        record.environment_requirement = entry.environment_requirement;
        // Pushed last, when its tables are complete. This is also what makes its position
        // available to the entries that follow.
        m_executables.push_back(bytecode::push_executable(m_heap, std::move(record)));
    }
}

}

// Builds a new script in `realm` from the record, which is only read. `host_defined` is stored on
// the script as given.
ScriptIndex import_compiled_script(Agent& agent, RealmIndex realm, CompiledScript const& record, uint64_t host_defined)
{
    Heap& heap = agent.heap;
    // Everything rooted below is released when this scope ends, so it must be opened before the
    // source and the importer add their roots.
    RootScope scope(agent.scoped_roots);
    SourceCodeIndex source_code;
    if (record.source_text.has_value()) {
        Value const source = heap.create_source_string(*record.source_text);
        source_code = create_source_code(heap, HeapStringIndex::from_u32(source.index()), source_code_flags::script);
    }
    // The source code entry belongs to no script until the end, so it is rooted across the
    // allocations of the import and read back through the root.
    Rooted<SourceCodeIndex> rooted_source(agent.scoped_roots, source_code);
    Importer importer(agent, realm, record);
    importer.strings();
    importer.caches();
    importer.shapes();
    importer.objects();
    importer.executables();
    // Guards the subtraction below: with an empty list, the size minus one would wrap around.
    engine_check(importer.executable_count() != 0, texts_cs::needs_own_executable);
    ScriptRecord script;
    script.realm = realm;
    script.source_code = rooted_source.get();
    // The last executable is the script's own, as the export checked before it returned the
    // record.
    script.executable = importer.executable_at(uint32_t(importer.executable_count() - 1));
    script.is_strict = record.is_strict;
    script.host_defined = host_defined;
    script.lexical_declarations = record.lexical_declarations;
    script.var_names = record.var_names;
    script.function_names = record.function_names;
    script.declared_var_names = record.declared_var_names;
    script.hoisted_function_names = record.hoisted_function_names;
    return heap.scripts.push(std::move(script));
}

}
