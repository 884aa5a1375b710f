/*
 * Turns an engine value into JSON text: a recursive serializer walks the value and appends to one
 * string, which becomes the result once the walk ends. serialize_property reads a member through
 * the general lookup and hands it to serialize_value, which writes primitives or calls
 * serialize_object and serialize_array, and these come back to it for their members. What was read
 * from the heap is kept beside a step count, and once that count has moved it is read again from a
 * root. The gap and the property list must be set before the walk begins.
 */
#include <algorithm>
#include <array>
#include <charconv>
#include <span>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/property_operation_wrappers.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/structured_data/json_object/json_object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/structured_data/json_object/json_texts.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/intrinsic_prototypes.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string_search.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/heap/heap.h"
#include "ozmin-safe/ozmin_vm/heap/ordinary_object.h"

namespace ozmin::vm {

namespace {

// One below 1 << 30, the size at which check_output and quote throw a RangeError.
constexpr uint64_t max_output_bytes = 0x3FFFFFFF;

char const hex_digits[] = "0123456789abcdef";

// The JSON Serialization Record, with the output and the stack of open objects.
class Serializer {
public:
    // `replacer` is the replacer function, or empty.
    Serializer(Agent& agent, Value replacer)
        : m_agent(agent)
        , m_property_list(agent.scoped_roots)
        , m_replacer(agent.scoped_roots, replacer)
        , m_to_json(agent.scoped_roots, property_key_from_str(agent.heap, "toJSON"))
        , m_keys(agent.scoped_roots)
    {
    }

    Agent& m_agent;
    // The objects being serialized, each rooted by the level that serializes it.
    std::vector<Rooted<Value> const*> m_stack;
    // Filled by json_stringify from an array replacer, without duplicates and in order of first
    // appearance. It is read when m_has_property_list is set.
    RootedVector<PropertyKey> m_property_list;
    // Kept apart from the list because an empty list still counts: with [] as replacer, {"a":1}
    // serializes as {}.
    bool m_has_property_list { false };
    Rooted<Value> m_replacer;
    // Made once here, since the lookup is needed for many of the values visited.
    Rooted<PropertyKey> m_to_json;
    // Counts the steps that may collect or run script (the general [[Get]], toJSON and the
    // replacer, proxy traps): a holder read before the count moved is read again.
    uint64_t m_general_steps { 0 };
    // The keys of the objects being serialized, and their slots.
    RootedVector<PropertyKey> m_keys;
    // Runs parallel to m_keys: both are pushed together and cut back to the same base, so index i
    // means the same member in both.
    std::vector<uint32_t> m_slots;
    static constexpr uint32_t no_slot = UINT32_MAX;
    // Remembers that a lookup of "toJSON" found nothing callable. The entry holds just while steps
    // equals m_general_steps, because script run later could add such a method.
    struct ToJsonCacheEntry {
        uint64_t word { 0 };
        uint64_t steps { 0 };
    };
    // Direct mapped: the word modulo 16 picks the entry, and a colliding word overwrites it. A
    // lost entry costs one more lookup, not a wrong answer.
    std::array<ToJsonCacheEntry, 16> m_to_json_cache {};
    // The raw bits of the values in m_stack, in the same order, so that the cycle check in enter
    // compares plain integers.
    std::vector<uint64_t> m_open_words;
    // The value of m_general_steps when m_open_words was last filled. If the two differ, the words
    // may be out of date.
    uint64_t m_open_words_read { 0 };
    // The text of one indentation level. Empty means compact output, with no line breaks and no
    // space after a colon.
    std::string m_gap;
    // The gap repeated once for each object or array now open.
    std::string m_indent;
    std::string m_out;

    // The output check after a piece was written: the length bound, then the heap limit at
    // each new 4 KiB block.
    JsResult<void> check_output(size_t before)
    {
        // The whole output is measured, so brackets and commas appended without a check of their
        // own are counted by the next piece that is checked.
        if (m_out.size() >= (uint64_t(1) << 30)) {
            return m_agent.throw_exception_with_message(ExceptionType::RangeError, json_texts::invalid_length);
        }
        // The XOR reaches 4096 when the sizes differ in bit 12 or above, that is, lie in different
        // 4 KiB blocks. From 4090 to 4100 it gives 0x1FFE and the checks run; from 4100 to 4200 it
        // gives 0x6C and they are skipped.
        if ((before ^ m_out.size()) >= 4096) {
            OZMIN_TRY_VOID(m_agent.take_step());
            OZMIN_TRY_VOID(m_agent.check_heap_allocation(m_out.size()));
        }
        return {};
    }

    // Appends the string with quotes and escapes, and does its own output check, so callers need
    // none afterwards.
    JsResult<void> quote(Value string)
    {
        size_t before = m_out.size();
        Value local = string;
        std::string_view text = string_bytes(m_agent.heap, local);
        // An input byte grows to six output bytes at most, and the quotes add two. With 100 bytes
        // written and 10 to come the bound is 162, so the counting pass below is left for outputs
        // near the limit.
        if (before + 6 * text.size() + 2 > max_output_bytes) {
            // The exact size decides before anything is written.
            uint64_t size = 2;
            for (size_t i = 0; i < text.size(); ++i) {
                uint8_t c = uint8_t(text[i]);
                size += c == '"' || c == '\\' || c == 8 || c == 9 || c == 10 || c == 12 || c == 13 ? 2
                    : c < 0x20                                                                     ? 6
                                                                                                   : 1;
                if (c == 0xED && i + 1 < text.size() && uint8_t(text[i + 1]) >= 0xA0) {
                    size += 3;
                    i += 2;
                }
            }
            if (before + size >= (uint64_t(1) << 30)) {
                return m_agent.throw_exception_with_message(ExceptionType::RangeError, json_texts::invalid_length);
            }
            OZMIN_TRY_VOID(m_agent.check_heap_allocation(before + size));
        }
        json_quote(m_out, text);
        return check_output(before);
    }

    // ECMA-262 SerializeJSONProperty ( state, key, holder ): false when the value does not
    // serialize (nothing is written then).
    JsResult<bool> serialize_property(PropertyKey key, Value holder)
    {
        // Moved before the lookup, which may run a getter. The caller compares counts after this
        // returns and then reads its holder again from the root.
        ++m_general_steps;
        RootScope scope(m_agent.scoped_roots);
        // Key and holder are rooted before the lookup because it may collect, and both are needed
        // again afterwards for toJSON and the replacer.
        Rooted<PropertyKey> rooted_key(m_agent.scoped_roots, key);
        Rooted<Value> rooted_holder(m_agent.scoped_roots, holder);
        Value value = OZMIN_TRY(get(m_agent, *Object::try_from(holder), key));
        return serialize_value(rooted_key.get(), rooted_holder.get(), value);
    }

    // Appends without checking the output size; callers run check_output afterwards.
    void write_number(Value value)
    {
        if (value.is_integer()) {
            char digits[24];
            auto written = std::to_chars(digits, digits + sizeof(digits), value.inline_integer());
            m_out.append(digits, size_t(written.ptr - digits));
            return;
        }
        double d = number_value(m_agent.heap, value);
        // JSON has no text for NaN or the infinities, so they are written as null.
        if (!std::isfinite(d)) {
            m_out.append("null");
            return;
        }
        NumberTextBuffer text;
        format_number_decimal(text, d);
        m_out.append(text.view());
    }

    // SerializeJSONProperty from the step after its Get, with `value` what Get read. Without a
    // replacer, primitives are written at once and plain objects and arrays whose toJSON
    // lookup runs no script go straight to their serializers.
    JsResult<bool> serialize_value(PropertyKey key, Value holder, Value value)
    {
        // The path without script. It leaves m_general_steps alone for primitives, so a caller
        // going through a long array of numbers keeps its holder and slot views without reading
        // them again.
        if (m_replacer.get().is_empty()) {
            size_t before = m_out.size();
            if (value.is_string()) {
                OZMIN_TRY_VOID(quote(value));
                return true;
            }
            if (value.is_number()) {
                write_number(value);
                OZMIN_TRY_VOID(check_output(before));
                return true;
            }
            if (value.is_null() || value.is_boolean()) {
                m_out.append(value.is_null() ? "null" : value.boolean_value() ? "true" : "false");
                OZMIN_TRY_VOID(check_output(before));
                return true;
            }
            // toJSON is looked up on objects and bigints alone, so with no replacer these two are
            // already decided: nothing is written and the caller drops the member or writes null.
            if (value.is_undefined() || value.is_symbol()) {
                return false;
            }
            // Other kinds, such as proxies, primitive wrappers and bigints, fall through to the
            // general path.
            if (value.tag() == ValueTag::Object || value.tag() == ValueTag::Array) {
                // [[Get]] of "toJSON" without script: a getter or a proxy on the chain takes
                // the general path below.
                bool plain = to_json_known_plain(value);
                if (!plain) {
                    TryGetResult to_json = Object::try_from(value)->try_get(m_agent, m_to_json.get(), 0);
                    // Plain means the lookup ended without script, in either nothing or a value
                    // that can't be called. Any other answer leaves plain false and the general
                    // path repeats the lookup in full.
                    plain = to_json.code == TryGetResult::Code::Unset
                        || (to_json.code == TryGetResult::Code::Value && !is_callable(m_agent.heap, to_json.payload));
                    if (plain) {
                        remember_to_json_plain(value);
                    }
                }
                if (plain) {
                    RootScope scope(m_agent.scoped_roots);
                    // m_stack keeps the address of this root, so it has to outlive the nested
                    // call; it stays in this frame until that call has returned and popped it.
                    Rooted<Value> rooted_value(m_agent.scoped_roots, value);
                    if (value.tag() == ValueTag::Array) {
                        OZMIN_TRY_VOID(serialize_array(rooted_value, value));
                    } else {
                        OZMIN_TRY_VOID(serialize_object(rooted_value, value));
                    }
                    return true;
                }
            }
        }
        // From here on script may run or a collection may happen, so the count moves first. With a
        // replacer set, this happens for each value, primitives included.
        ++m_general_steps;
        RootScope scope(m_agent.scoped_roots);
        Rooted<PropertyKey> rooted_key(m_agent.scoped_roots, key);
        Rooted<Value> rooted_holder(m_agent.scoped_roots, holder);
        Rooted<Value> rooted_value(m_agent.scoped_roots, value);
        // Bigints are included because a toJSON method may be found on their prototype, which lets
        // a program serialize them instead of meeting the TypeError below.
        if (value.is_object() || value.is_bigint()) {
            Value to_json = OZMIN_TRY(get_v(m_agent, value, m_to_json.get()));
            if (is_callable(m_agent.heap, to_json)) {
                Value call_arguments[1] = { property_key_to_value(m_agent.heap, rooted_key.get()) };
                value = OZMIN_TRY(call(m_agent, to_json, rooted_value.get(), ArgumentsList(call_arguments, 1)));
                rooted_value.set(value);
            }
        }
        // Runs after toJSON and sees its result: an object whose toJSON returns "x" reaches the
        // replacer as "x". The holder is passed as the this value.
        if (!m_replacer.get().is_empty()) {
            Value call_arguments[2] = { property_key_to_value(m_agent.heap, rooted_key.get()), rooted_value.get() };
            value = OZMIN_TRY(call(m_agent, m_replacer.get(), rooted_holder.get(), ArgumentsList(call_arguments, 2)));
            rooted_value.set(value);
        }
        // Read back from the root because the toJSON lookup may have collected even when there was
        // nothing to call, leaving the local copy out of date.
        value = rooted_value.get();
        // Wrapper objects are written as what they hold, so new Number(5) gives 5. Numbers and
        // strings go through the full conversions, which may run script, while booleans and
        // bigints are taken straight from the wrapper. A wrapped symbol matches no case and goes
        // on as an object.
        if (value.tag() == ValueTag::PrimitiveObject) {
            Value held = m_agent.heap.primitive_objects[PrimitiveObjectIndex::from_u32(value.index())].value;
            if (held.is_number()) {
                value = OZMIN_TRY(to_number(m_agent, value));
            } else if (held.is_string()) {
                value = OZMIN_TRY(to_string(m_agent, value));
            } else if (held.is_boolean() || held.is_bigint()) {
                value = held;
            }
            rooted_value.set(value);
        }
        size_t before = m_out.size();
        if (value.is_null()) {
            m_out.append("null");
        } else if (value.is_boolean()) {
            m_out.append(value.boolean_value() ? "true" : "false");
        } else if (value.is_string()) {
            OZMIN_TRY_VOID(quote(value));
            return true;
        } else if (value.is_number()) {
            write_number(value);
        } else if (value.is_bigint()) {
            return m_agent.throw_exception_with_message(ExceptionType::TypeError, json_texts::bigint);
        } else if (value.is_object() && !is_callable(m_agent.heap, value)) {
            // Asked through is_array and not by tag, since a proxy for an array must also be
            // written with brackets. It can fail, and the error is passed on.
            bool array = OZMIN_TRY(is_array(m_agent, value));
            if (array) {
                OZMIN_TRY_VOID(serialize_array(rooted_value, value));
            } else {
                OZMIN_TRY_VOID(serialize_object(rooted_value, value));
            }
            return true;
        } else {
            // Undefined, symbols and callable objects end here with nothing written.
            return false;
        }
        OZMIN_TRY_VOID(check_output(before));
        return true;
    }

    // Opens `rooted`, whose value is `value` (read since the last general step).
    JsResult<void> enter(Rooted<Value> const& rooted, Value value)
    {
        // Nesting in the value becomes recursion on the native stack, so the depth is checked once
        // for each object or array opened, before anything is pushed.
        if (m_agent.native_stack_exceeded()) {
            return m_agent.throw_stack_overflow();
        }
        // The open objects' words, read again after a step that may have moved them.
        if (m_open_words_read != m_general_steps) {
            m_open_words.clear();
            for (Rooted<Value> const* open : m_stack) {
                m_open_words.push_back(open->get().bits());
            }
            m_open_words_read = m_general_steps;
        }
        uint64_t word = value.bits();
        // Compares with the open ancestors alone. The same object twice side by side, as in [a,
        // a], is fine because the first has been popped when the second is entered; an object
        // inside itself is still on the stack and throws.
        for (uint64_t open : m_open_words) {
            if (open == word) {
                return m_agent.throw_exception_with_message(ExceptionType::TypeError, json_texts::cyclical);
            }
        }
        // Both stacks are popped by serialize_object and serialize_array at their normal end.
        // After an error they stay as they are, which does no harm because the error ends the
        // whole serialization.
        m_stack.push_back(&rooted);
        m_open_words.push_back(word);
        return {};
    }

    // With an empty gap this writes nothing, so callers use it for both layouts.
    void open_line()
    {
        if (!m_gap.empty()) {
            m_out.push_back('\n');
            m_out.append(m_indent);
        }
    }

    // The key text of a member: integer keys are their digits, which need no escape.
    JsResult<void> quote_key(PropertyKey key)
    {
        if (!key.is_integer()) {
            return quote(key.as_value());
        }
        size_t before = m_out.size();
        char digits[24];
        auto written = std::to_chars(digits, digits + sizeof(digits), key.integer_value());
        m_out.push_back('"');
        m_out.append(digits, size_t(written.ptr - digits));
        m_out.push_back('"');
        return check_output(before);
    }

    // The stored keys and values of an ordinary object (none for other kinds): a key that
    // still sits in its slot has there what [[Get]] answers, or empty for an accessor.
    void read_slots(Value holder, std::span<PropertyKey const>& keys, std::span<Value const>& entries)
    {
        // Cleared first so that a holder of another kind leaves no views from an earlier read
        // behind. The views point into heap storage and hold until the next general step.
        keys = {};
        entries = {};
        if (holder.tag() != ValueTag::Object) {
            return;
        }
        Heap& heap = m_agent.heap;
        auto index = OrdinaryObjectIndex::from_u32(holder.index());
        ElementsVector values = ordinary_object_values(heap, index);
        auto const& shape = heap.shapes.shape(heap.objects[index].shape_word);
        keys = heap.element_arrays.property_key_vector_get(shape.keys, values.len);
        entries = heap.element_arrays.elements_vector_get(values);
    }

    // EnumerableOwnProperties ( O, key ) of an ordinary object without integer keys, pushed
    // on the key stack with the slot of each key; false (nothing pushed) for other objects.
    bool push_plain_keys(Value object)
    {
        Heap& heap = m_agent.heap;
        if (object.tag() != ValueTag::Object) {
            return false;
        }
        auto index = OrdinaryObjectIndex::from_u32(object.index());
        ElementsVector values = ordinary_object_values(heap, index);
        auto const& shape = heap.shapes.shape(heap.objects[index].shape_word);
        auto stored = heap.element_arrays.property_key_vector_get(shape.keys, values.len);
        // A full pass before anything is pushed. Integer keys must be listed first and in
        // ascending order, whatever the order of storage, so {b:1, 2:0} is left to the general
        // listing, which has to find m_keys untouched.
        for (PropertyKey key : stored) {
            if (key.is_integer()) {
                return false;
            }
        }
        auto read = heap.element_arrays.elements_vector_get_with_descriptors(values);
        for (uint32_t slot = 0; slot < stored.size(); ++slot) {
            uint8_t tag = stored[slot].tag();
            // Skips symbol keys, yet the slot number still counts them: stored keys a, a symbol, b
            // give the keys a and b with slots 0 and 2.
            if (tag != uint8_t(ValueTag::String) && tag != uint8_t(ValueTag::SmallString)) {
                continue;
            }
            // No descriptor for a slot means an ordinary enumerable property. Enumerable accessors
            // are listed too; their stored entry is empty, so serialize_object later reads them
            // through the general lookup.
            ElementDescriptor const* descriptor = read.descriptors != nullptr ? read.descriptors->find(slot) : nullptr;
            if (descriptor == nullptr || (descriptor->kind & ElementDescriptor::not_enumerable) == 0) {
                m_keys.push_back(stored[slot]);
                m_slots.push_back(slot);
            }
        }
        return true;
    }

    // Whether the object's "toJSON" was found absent or not callable at this step count.
    bool to_json_known_plain(Value value) const
    {
        uint64_t word = to_json_cache_word(value);
        auto const& entry = m_to_json_cache[word % m_to_json_cache.size()];
        // The count must match as well as the word: the same shape may answer differently once
        // script has changed a prototype.
        return word != 0 && entry.word == word && entry.steps == m_general_steps;
    }
    void remember_to_json_plain(Value value)
    {
        uint64_t word = to_json_cache_word(value);
        if (word != 0) {
            m_to_json_cache[word % m_to_json_cache.size()] = { word, m_general_steps };
        }
    }
    // What decides the "toJSON" lookup while no script runs: an ordinary object's shape word,
    // or for an Array without a backing object its kind alone; 0 for the rest.
    uint64_t to_json_cache_word(Value value) const
    {
        Heap& heap = m_agent.heap;
        if (value.tag() == ValueTag::Object) {
            // The high bits tell the two kinds apart and keep the word from being 0, even for
            // shape word 0, because 0 stands for a value that can't be cached.
            return (uint64_t(1) << 32) | heap.objects[OrdinaryObjectIndex::from_u32(value.index())].shape_word;
        }
        if (value.tag() == ValueTag::Array
            && heap.arrays.backing_object(ArrayIndex::from_u32(value.index())).is_none()) {
            return uint64_t(2) << 32;
        }
        return 0;
    }

    // SerializeJSONObject of `rooted`, whose value is `value` (read since the last general
    // step).
    JsResult<void> serialize_object(Rooted<Value> const& rooted, Value value)
    {
        OZMIN_TRY_VOID(enter(rooted, value));
        // Taken before the listing below may move the count. The loop then sees a difference and
        // reads the holder again from the root instead of using the old value.
        uint64_t value_read = m_general_steps;
        std::string stepback = m_indent;
        m_indent += m_gap;
        // This object's keys are m_keys from `base` on; m_slots holds where each sat when
        // listed (no_slot: unknown), and a key still there is read in place.
        size_t base = m_keys.size();
        // The list replaces the object's own keys and sets their order. A listed key the object
        // lacks reads as undefined and is dropped like any other member that does not serialize.
        if (m_has_property_list) {
            for (PropertyKey key : m_property_list.elements()) {
                m_keys.push_back(key);
                m_slots.push_back(no_slot);
            }
        } else if (!push_plain_keys(value)) {
            // EnumerableOwnProperties: the enumerable string keys, all listed before any is
            // serialized.
            ++m_general_steps;
            auto own = OZMIN_TRY(Object::try_from(value)->internal_own_property_keys(m_agent));
            // The keys are copied into roots because asking for a descriptor can run a proxy trap,
            // and so collect, between one key and the next.
            RootedVector<PropertyKey> listed(m_agent.scoped_roots);
            for (PropertyKey key : own) {
                if (key.tag() != uint8_t(ValueTag::Symbol)) {
                    listed.push_back(key);
                }
            }
            for (size_t i = 0; i < listed.size(); ++i) {
                auto descriptor
                    = OZMIN_TRY(Object::try_from(rooted.get())->internal_get_own_property(m_agent, listed.get(i)));
                // A key may have gone since it was listed, in which case there is no descriptor
                // and it is left out.
                if (descriptor && descriptor->enumerable == 1) {
                    m_keys.push_back(listed.get(i));
                    m_slots.push_back(no_slot);
                }
            }
        }
        // Fixed before the loop. Nested objects push their keys above this point and pop them
        // again, so the range from base to end still belongs to this object after each member.
        size_t end = m_keys.size();
        m_out.push_back('{');
        bool any = false;
        Value holder = value;
        uint64_t holder_read = value_read;
        // The holder's stored keys and values, read again after a general step (only those
        // make script run or records move).
        std::span<PropertyKey const> slot_keys;
        std::span<Value const> slot_entries;
        // A count that isn't reached in practice, so the first member with a known slot triggers a
        // read.
        uint64_t slots_read = ~uint64_t(0);
        for (size_t i = base; i < end; ++i) {
            PropertyKey key = m_keys.get(i);
            if (holder_read != m_general_steps) {
                holder = rooted.get();
                holder_read = m_general_steps;
            }
            Value in_place;
            if (uint32_t slot = m_slots[i]; slot != no_slot) {
                if (slots_read != m_general_steps) {
                    read_slots(holder, slot_keys, slot_entries);
                    slots_read = m_general_steps;
                }
                // An accessor's entry is empty.
                if (slot < slot_keys.size() && slot < slot_entries.size() && slot_keys[slot] == key) {
                    in_place = slot_entries[slot];
                }
            }
            // Comma, line break and key go out before it is known whether the value serializes,
            // and are cut off again if it does not. For {a: undefined, b: 1} the text "a": is
            // removed and any stays false, so b gets no comma and the result is {"b":1}.
            size_t mark = m_out.size();
            if (any) {
                m_out.push_back(',');
            }
            open_line();
            OZMIN_TRY_VOID(quote_key(key));
            m_out.push_back(':');
            if (!m_gap.empty()) {
                m_out.push_back(' ');
            }
            bool written = false;
            if (!in_place.is_empty()) {
                // A data property read in place: what [[Get]] would answer.
                written = OZMIN_TRY(serialize_value(key, holder, in_place));
            } else {
                written = OZMIN_TRY(serialize_property(key, holder));
            }
            if (!written) {
                m_out.resize(mark);
                continue;
            }
            any = true;
        }
        // Restored before the closing line so that the brace lines up with the line that opened
        // the object. An empty object stays {} even with a gap.
        m_indent = stepback;
        if (any) {
            open_line();
        }
        m_out.push_back('}');
        // Gives back the keys pushed by this object, so the enclosing object's range is again at
        // the top.
        while (m_keys.size() > base) {
            m_keys.pop_back();
        }
        m_slots.resize(base);
        m_stack.pop_back();
        m_open_words.pop_back();
        return {};
    }

    // An array's own element `i` when it holds a data value (what [[Get]] answers); empty for
    // holes, accessors and other kinds.
    Value element_in_place(Value holder, uint64_t i)
    {
        if (holder.tag() != ValueTag::Array) {
            return Value();
        }
        Heap& heap = m_agent.heap;
        ElementsVector elements = heap.arrays.elements(ArrayIndex::from_u32(holder.index()));
        // Script may have shortened the array since its length was taken. An index past the end is
        // then empty and goes through the general lookup.
        if (i >= elements.len) {
            return Value();
        }
        auto entries = heap.element_arrays.elements_vector_get(elements);
        return i < entries.size() ? entries[i] : Value();
    }

    // SerializeJSONArray of `rooted`, whose value is `value` (read since the last general
    // step).
    JsResult<void> serialize_array(Rooted<Value> const& rooted, Value value)
    {
        OZMIN_TRY_VOID(enter(rooted, value));
        uint64_t value_read = m_general_steps;
        std::string stepback = m_indent;
        m_indent += m_gap;
        uint64_t length = 0;
        // A true Array's length is read without a general step, so the holder stays current.
        // Anything else, such as a proxy for an array, is asked for its length, which may run
        // script.
        if (value.tag() == ValueTag::Array) {
            // An Array's "length" is its element count.
            length = m_agent.heap.arrays.elements(ArrayIndex::from_u32(value.index())).len;
        } else {
            ++m_general_steps;
            Value length_value
                = OZMIN_TRY(get(m_agent, *Object::try_from(value), property_key_from_str(m_agent.heap, "length")));
            int64_t n = OZMIN_TRY(to_integer_or_infinity(m_agent, length_value));
            // Negative lengths count as 0 and large ones are cut to 2^53 - 1. The length is fixed
            // here, so elements appended while the loop runs are not written.
            length = n < 0 ? 0 : std::min<uint64_t>(uint64_t(n), 9007199254740991);
        }
        m_out.push_back('[');
        Value holder = value;
        uint64_t holder_read = value_read;
        for (uint64_t i = 0; i < length; ++i) {
            if (i > 0) {
                m_out.push_back(',');
            }
            open_line();
            if (holder_read != m_general_steps) {
                holder = rooted.get();
                holder_read = m_general_steps;
            }
            Value element = element_in_place(holder, i);
            bool written = false;
            if (!element.is_empty()) {
                written = OZMIN_TRY(serialize_value(PropertyKey::integer(int64_t(i)), holder, element));
            } else {
                written = OZMIN_TRY(serialize_property(PropertyKey::integer(int64_t(i)), holder));
            }
            // An element can't be dropped as an object member can, since later ones would change
            // their index: [undefined, 1] becomes [null,1].
            if (!written) {
                m_out.append("null");
            }
            // True at i = 4095, 8191 and so on, so a long run of elements that write nothing
            // through check_output still takes steps.
            if ((i & 0xFFF) == 0xFFF) {
                OZMIN_TRY_VOID(m_agent.take_step());
            }
        }
        m_indent = stepback;
        if (length > 0) {
            open_line();
        }
        m_out.push_back(']');
        m_stack.pop_back();
        m_open_words.pop_back();
        return {};
    }
};

}

namespace {

// The bytes that end a run of plain text in a quoted string: controls, '"', '\\', and 0xED,
// the lead byte of an encoded surrogate.
constexpr std::array<bool, 256> quote_stops = [] {
    std::array<bool, 256> stops {};
    for (int c = 0; c < 0x20; ++c) {
        stops[size_t(c)] = true;
    }
    stops['"'] = true;
    stops['\\'] = true;
    // Also the lead byte of ordinary characters from U+D000 to U+D7FF; json_quote looks at the
    // next byte to tell them from surrogates.
    stops[0xED] = true;
    return stops;
}();

}

// Copies plain text in whole runs and breaks a run where an escape is needed. Other non-ASCII
// bytes pass through unchanged.
void json_quote(std::string& out, std::string_view text)
{
    out.push_back('"');
    // Start of the bytes not yet copied to out; those from run up to i need no escape.
    size_t run = 0;
#if defined(__SSE2__)
    __m128i const quote = _mm_set1_epi8('"');
    __m128i const backslash = _mm_set1_epi8('\\');
    __m128i const surrogate_lead = _mm_set1_epi8(char(0xED));
    __m128i const control_top = _mm_set1_epi8(0x1F);
#endif
    for (size_t i = 0; i < text.size(); ++i) {
#if defined(__SSE2__)
        // OPTIMIZATION: plain bytes are passed over sixteen at a time.
        while (i + 16 <= text.size()) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(text.data() + i));
            // SSE2 has no unsigned byte comparison, so controls are found by a minimum: min(v,
            // 0x1F) equals v just when v is at most 0x1F. 0x0A stays 0x0A and stops; 0x41 becomes
            // 0x1F and does not.
            __m128i stops = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                _mm_or_si128(_mm_cmpeq_epi8(v, surrogate_lead), _mm_cmpeq_epi8(_mm_min_epu8(v, control_top), v)));
            auto mask = unsigned(_mm_movemask_epi8(stops));
            if (mask != 0) {
                // One mask bit stands for one byte, lowest first. If byte 5 is the first stop, bit
                // 5 is the lowest set and i moves on by 5, right onto it.
                i += size_t(__builtin_ctz(mask));
                break;
            }
            i += 16;
        }
#endif
        // Plain bytes are passed over four at a time.
        while (i + 4 <= text.size() && !quote_stops[uint8_t(text[i])] && !quote_stops[uint8_t(text[i + 1])]
            && !quote_stops[uint8_t(text[i + 2])] && !quote_stops[uint8_t(text[i + 3])]) {
            i += 4;
        }
        while (i < text.size() && !quote_stops[uint8_t(text[i])]) {
            ++i;
        }
        if (i == text.size()) {
            break;
        }
        uint8_t c = uint8_t(text[i]);
        char const* escape = nullptr;
        switch (c) {
        case '"':
            escape = "\\\"";
            break;
        case '\\':
            escape = "\\\\";
            break;
        case 0x08:
            escape = "\\b";
            break;
        case 0x09:
            escape = "\\t";
            break;
        case 0x0A:
            escape = "\\n";
            break;
        case 0x0C:
            escape = "\\f";
            break;
        case 0x0D:
            escape = "\\r";
            break;
        default:
            break;
        }
        // After 0xED, a second byte of 0xA0 or more means a code point from U+D800 to U+DFFF. In
        // WTF-8 a proper pair is stored as one four-byte sequence, so a surrogate found in this
        // form stands alone.
        bool lone = c == 0xED && i + 2 < text.size() && uint8_t(text[i + 1]) >= 0xA0;
        if (escape == nullptr && c >= 0x20 && !lone) {
            // An ordinary character that happens to start with 0xED. run is not moved, so its
            // bytes are copied with the text around them.
            continue;
        }
        out.append(text.substr(run, i - run));
        if (escape != nullptr) {
            out.append(escape);
            run = i + 1;
        } else if (lone) {
            uint32_t unit = wtf8_decode_at(text, i);
            out.append("\\u");
            out.push_back(hex_digits[(unit >> 12) & 0xF]);
            out.push_back(hex_digits[(unit >> 8) & 0xF]);
            out.push_back(hex_digits[(unit >> 4) & 0xF]);
            out.push_back(hex_digits[unit & 0xF]);
            // Steps over two of the three bytes; the loop's own increment takes the third.
            i += 2;
            run = i + 1;
        } else {
            out.append("\\u00");
            out.push_back(hex_digits[c >> 4]);
            out.push_back(hex_digits[c & 0xF]);
            run = i + 1;
        }
    }
    // Copies what follows the last escape: the whole text if there was none, or nothing if the
    // text ended in one.
    out.append(text.substr(run));
    out.push_back('"');
}

JsResult<Value> json_stringify(Agent& agent, Value, ArgumentsList arguments)
{
    RootScope scope(agent.scoped_roots);
    // Value and space are rooted up front because reading an array replacer below can run script
    // before either is used.
    Rooted<Value> value(agent.scoped_roots, arguments.get(0));
    Rooted<Value> space(agent.scoped_roots, arguments.get(2));
    Value replacer = arguments.get(1);
    bool functional = is_callable(agent.heap, replacer);
    Serializer serializer(agent, functional ? replacer : Value());
    if (!functional && replacer.is_object()) {
        bool array = OZMIN_TRY(is_array(agent, replacer));
        if (array) {
            serializer.m_has_property_list = true;
            Rooted<Value> rooted_replacer(agent.scoped_roots, replacer);
            Value length_value
                = OZMIN_TRY(get(agent, *Object::try_from(replacer), property_key_from_str(agent.heap, "length")));
            int64_t n = OZMIN_TRY(to_integer_or_infinity(agent, length_value));
            // No upper cut here; the step taken in each round lets a huge claimed length be
            // stopped.
            uint64_t length = n < 0 ? 0 : uint64_t(n);
            for (uint64_t k = 0; k < length; ++k) {
                OZMIN_TRY_VOID(agent.take_step());
                Value v
                    = OZMIN_TRY(get(agent, *Object::try_from(rooted_replacer.get()), PropertyKey::integer(int64_t(k))));
                // Stays unset for elements that are not strings, numbers or wrappers of these, and
                // such elements are skipped without error.
                std::optional<Value> item;
                if (v.is_string()) {
                    item = v;
                } else if (v.is_number()) {
                    item = number_to_string(agent.heap, v);
                } else if (v.tag() == ValueTag::PrimitiveObject) {
                    Value held = agent.heap.primitive_objects[PrimitiveObjectIndex::from_u32(v.index())].value;
                    if (held.is_string() || held.is_number()) {
                        item = OZMIN_TRY(to_string(agent, v));
                    }
                }
                if (!item) {
                    continue;
                }
                // Numbers were turned into strings first, so 1 and "1" name the same key and the
                // later one is dropped.
                PropertyKey key = property_key_from_value(agent.heap, *item);
                bool seen = false;
                for (PropertyKey existing : serializer.m_property_list.elements()) {
                    seen = seen || existing == key;
                }
                if (!seen) {
                    serializer.m_property_list.push_back(key);
                }
            }
        }
    }
    Value gap_value = space.get();
    if (gap_value.tag() == ValueTag::PrimitiveObject) {
        Value held = agent.heap.primitive_objects[PrimitiveObjectIndex::from_u32(gap_value.index())].value;
        if (held.is_number()) {
            gap_value = OZMIN_TRY(to_number(agent, gap_value));
        } else if (held.is_string()) {
            gap_value = OZMIN_TRY(to_string(agent, gap_value));
        }
    }
    if (gap_value.is_number()) {
        int64_t n = OZMIN_TRY(to_integer_or_infinity(agent, gap_value));
        // A space of 20 gives ten blanks; 0 or a negative number gives an empty gap and so compact
        // output.
        serializer.m_gap.assign(size_t(std::clamp<int64_t>(n, 0, 10)), ' ');
    } else if (gap_value.is_string()) {
        // The first ten UTF-16 code units, unchanged.
        Value local = gap_value;
        std::string_view text = string_bytes(agent.heap, local);
        Wtf8Position cut = wtf8_position_of(text, 10);
        serializer.m_gap.assign(text.substr(0, cut.byte));
        // The tenth unit may be the first half of a surrogate pair, and that half is kept. After
        // nine letters, U+1F600 gives 0xF600 >> 10 = 0x3D, so 0xD83D is appended.
        if (cut.split) {
            uint32_t cp = wtf8_decode_at(text, cut.byte);
            wtf8_append_code_point(serializer.m_gap, 0xD800 | ((cp - 0x10000) >> 10));
        }
    }
    Value prototype = intrinsic_prototype_for(agent.running_realm_intrinsics(), ProtoIntrinsics::Object);
    // The holder of the outermost value. It lets the top level go through serialize_property like
    // any member, and it is what a replacer function receives as this on its first call.
    Rooted<OrdinaryObjectIndex> wrapper(agent.scoped_roots, ordinary_object_create_empty(agent.heap, prototype));
    (void)ordinary_create_data_property(
        agent, wrapper.get(), PropertyKey::from_string_value(Value::empty_string()), value.get());
    bool written = OZMIN_TRY(serializer.serialize_property(
        PropertyKey::from_string_value(Value::empty_string()), Value::heap(ValueTag::Object, wrapper.get().value())));
    // The top value was undefined, a symbol or callable, so the result is undefined and not a
    // string.
    if (!written) {
        return Value::undefined();
    }
    // Up to seven bytes fit in the value itself, as with true or {}; longer text is made a heap
    // string.
    return serializer.m_out.size() <= 7 ? Value::small_string(serializer.m_out)
                                        : agent.heap.string_from_str(serializer.m_out);
}

namespace {

// clang-format off
constexpr NamedBehaviour behaviours[] = {
    { "JSON", "parse", json_parse },
    { "JSON", "stringify", json_stringify },
};
// clang-format on

}

std::span<NamedBehaviour const> json_behaviours() { return behaviours; }

}
