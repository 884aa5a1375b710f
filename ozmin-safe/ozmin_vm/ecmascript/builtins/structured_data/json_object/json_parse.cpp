#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/failure_text_builder.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/array_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/property_operation_wrappers.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/proxy.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/structured_data/json_object/json_object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/structured_data/json_object/json_texts.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/intrinsic_prototypes.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string_search.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/heap/lookup_cache.h"
#include "ozmin-safe/ozmin_vm/heap/ordinary_object.h"
#include "ozmin-safe/ozmin_vm/table/table.h"

namespace ozmin::vm {

namespace {

constexpr size_t max_open_containers = 5000;

// An array or object whose closing bracket is still ahead. The parse runs no script and
// allocation never collects, so the values held here need no rooting.
struct OpenContainer {
    bool is_object { false };
    std::vector<Value> elements;
    OrdinaryObjectIndex object;
    PropertyKey key { PropertyKey::integer(0) };
    // An object's members wait here (their values in `elements`) until it closes and are
    // then stored at once.
    std::vector<PropertyKey> pending_keys;
    bool stored { false };
    // Past `key_set_threshold` members: each waiting key's offset + 1 by the key's table key,
    // so that a repeated key replaces its value without a search.
    Table<uint32_t, IndexSlotTraits> key_offsets;
};

// The bytes that end a plain run inside a string: '"', '\\' and the controls.
constexpr std::array<bool, 256> string_stops = [] {
    std::array<bool, 256> stops {};
    for (int c = 0; c < 0x20; ++c) {
        stops[size_t(c)] = true;
    }
    stops['"'] = true;
    stops['\\'] = true;
    return stops;
}();

// Members past this many are found again through the key offsets.
constexpr uint32_t key_set_threshold = 16;

// The open containers, innermost last; a closed one keeps its storage for the next.
class OpenStack {
public:
    size_t size() const { return m_depth; }
    bool empty() const { return m_depth == 0; }
    OpenContainer& back() { return m_open[m_depth - 1]; }
    void pop_back() { --m_depth; }
    OpenContainer& emplace_back()
    {
        if (m_depth == m_open.size()) {
            m_open.emplace_back();
        }
        OpenContainer& open = m_open[m_depth++];
        open.is_object = false;
        open.elements.clear();
        open.object = OrdinaryObjectIndex();
        open.key = PropertyKey::integer(0);
        open.pending_keys.clear();
        open.stored = false;
        if (open.key_offsets.group_count() != 0) {
            open.key_offsets.with_capacity(0);
        }
        return open;
    }

private:
    std::vector<OpenContainer> m_open;
    size_t m_depth { 0 };
};

class JsonParser {
public:
    JsonParser(Agent& agent, std::string_view text)
        : m_agent(agent)
        , m_text(text)
        , m_strings_at_start(agent.heap.strings.size())
    {
    }

    JsResult<Value> parse()
    {
        // The parse runs no script and allocation never collects within it, so it is one
        // allocation point: the values waiting in the container stack stay current.
        OZMIN_VM_ALLOCATION_POINT();
        OpenStack stack;
        Value value;
        while (true) {
            // Parse a value.
            skip_whitespace();
            if (at_end()) {
                return end_of_input();
            }
            char c = m_text[m_position];
            bool have_value = true;
            if (c == '"') {
                value = OZMIN_TRY(parse_string());
            } else if (c == '-' || (c >= '0' && c <= '9')) {
                value = OZMIN_TRY(parse_number());
            } else if (c == 't') {
                OZMIN_TRY_VOID(parse_literal("true"));
                value = Value::boolean(true);
            } else if (c == 'f') {
                OZMIN_TRY_VOID(parse_literal("false"));
                value = Value::boolean(false);
            } else if (c == 'n') {
                OZMIN_TRY_VOID(parse_literal("null"));
                value = Value::null();
            } else if (c == '[') {
                OZMIN_TRY_VOID(m_agent.take_step());
                ++m_position;
                skip_whitespace();
                if (!at_end() && m_text[m_position] == ']') {
                    ++m_position;
                    value = array_create_or_oom(m_agent, {});
                } else {
                    if (stack.size() >= max_open_containers) {
                        return too_deep();
                    }
                    stack.emplace_back();
                    have_value = false;
                }
            } else if (c == '{') {
                OZMIN_TRY_VOID(m_agent.take_step());
                ++m_position;
                OrdinaryObjectIndex object = new_object();
                skip_whitespace();
                if (!at_end() && m_text[m_position] == '}') {
                    ++m_position;
                    value = Value::heap(ValueTag::Object, object.value());
                } else {
                    if (stack.size() >= max_open_containers) {
                        return too_deep();
                    }
                    PropertyKey key = OZMIN_TRY(parse_member_key());
                    OpenContainer& open = stack.emplace_back();
                    open.is_object = true;
                    open.object = object;
                    open.key = key;
                    have_value = false;
                }
            } else {
                return unexpected_token();
            }
            if (!have_value) {
                continue;
            }
            // A value is complete: hand it to the innermost open container.
            bool next_value = false;
            while (!next_value) {
                if (stack.empty()) {
                    skip_whitespace();
                    if (!at_end()) {
                        return failure(json_texts::trailing, units_before());
                    }
                    return value;
                }
                OpenContainer& top = stack.back();
                if (top.is_object) {
                    OZMIN_TRY_VOID(define_member(top, value));
                    skip_whitespace();
                    if (at_end()) {
                        return end_of_input();
                    }
                    char d = m_text[m_position];
                    if (d == '}') {
                        ++m_position;
                        if (!top.stored) {
                            store_pending_members(top);
                        }
                        value = Value::heap(ValueTag::Object, top.object.value());
                        stack.pop_back();
                    } else if (d == ',') {
                        ++m_position;
                        skip_whitespace();
                        top.key = OZMIN_TRY(parse_member_key());
                        next_value = true;
                    } else {
                        return unexpected_token();
                    }
                } else {
                    top.elements.push_back(value);
                    if ((top.elements.size() & 0xFFF) == 0) {
                        OZMIN_TRY_VOID(m_agent.take_step());
                        OZMIN_TRY_VOID(m_agent.check_heap_allocation(8 * top.elements.size()));
                    }
                    skip_whitespace();
                    if (at_end()) {
                        return end_of_input();
                    }
                    char d = m_text[m_position];
                    if (d == ']') {
                        ++m_position;
                        value = new_array(top.elements);
                        stack.pop_back();
                    } else if (d == ',') {
                        ++m_position;
                        next_value = true;
                    } else {
                        return unexpected_token();
                    }
                }
            }
        }
    }

private:
    bool at_end() const { return m_position >= m_text.size(); }

    void skip_whitespace()
    {
        while (m_position < m_text.size()) {
            auto c = uint8_t(m_text[m_position]);
            // OPTIMIZATION: one comparison for the bytes above the space, nearly all of them.
            if (c > ' ' || (c != ' ' && c != '\t' && c != '\n' && c != '\r')) {
                return;
            }
            ++m_position;
        }
    }

    uint64_t units_before() const { return wtf8_units_before(m_text, std::min(m_position, m_text.size())); }

    Thrown failure(std::string_view pattern, uint64_t position)
    {
        return m_agent.throw_exception(ExceptionType::SyntaxError, base::fill_text(pattern, position));
    }
    Thrown end_of_input()
    {
        return m_agent.throw_exception_with_message(ExceptionType::SyntaxError, json_texts::end_of_input);
    }
    Thrown too_deep() { return m_agent.throw_exception_with_message(ExceptionType::RangeError, json_texts::too_deep); }
    Thrown unexpected_token()
    {
        if (at_end()) {
            return end_of_input();
        }
        size_t width = std::min(wtf8_width(uint8_t(m_text[m_position])), m_text.size() - m_position);
        std::string shown(m_text.substr(m_position, width));
        if (width == 3 && uint8_t(shown[0]) == 0xED && uint8_t(shown[1]) >= 0xA0) {
            shown = "\xEF\xBF\xBD";
        }
        return m_agent.throw_exception(
            ExceptionType::SyntaxError, base::fill_text(json_texts::unexpected_token, shown, units_before()));
    }

    // Defines the member of an open object; a key seen before replaces its value in place.
    JsResult<void> define_member(OpenContainer& top, Value value)
    {
        size_t const count = top.pending_keys.size();
        if (count >= key_set_threshold) {
            return define_member_of_large_object(top, value);
        }
        for (size_t i = 0; i < count; ++i) {
            if (top.pending_keys[i] == top.key) {
                top.elements[i] = value;
                return {};
            }
        }
        top.pending_keys.push_back(top.key);
        top.elements.push_back(value);
        return {};
    }

    // `define_member` past `key_set_threshold` members.
    JsResult<void> define_member_of_large_object(OpenContainer& top, Value value)
    {
        size_t const count = top.pending_keys.size();
        // The heap's seeded table key: integer keys come from the text.
        StringHasher const& hasher = m_agent.heap.string_hasher();
        auto rehash = [&](uint32_t slot) { return hasher.table_key(top.pending_keys[slot - 1].bits()); };
        if (top.key_offsets.group_count() == 0) {
            top.key_offsets.reserve(2 * count, rehash);
            for (size_t i = 0; i < count; ++i) {
                top.key_offsets.insert_no_grow(hasher.table_key(top.pending_keys[i].bits()), uint32_t(i + 1));
            }
        }
        uint64_t hash = hasher.table_key(top.key.bits());
        auto probe
            = top.key_offsets.find_or_place(hash, [&](uint32_t slot) { return top.pending_keys[slot - 1] == top.key; });
        if (probe.found) {
            top.elements[top.key_offsets.slot(*probe.found) - 1] = value;
            return {};
        }
        if (!probe.place || !top.key_offsets.insert_at(*probe.place, hash, uint32_t(count + 1))) {
            top.key_offsets.make_room(rehash);
            top.key_offsets.insert_no_grow(hash, uint32_t(count + 1));
        }
        // A large object's waiting members take steps and count against the heap as the
        // array elements do.
        if (((count + 1) & 0xFFF) == 0) {
            OZMIN_TRY_VOID(m_agent.take_step());
            OZMIN_TRY_VOID(m_agent.check_heap_allocation(16 * (count + 1)));
        }
        top.pending_keys.push_back(top.key);
        top.elements.push_back(value);
        return {};
    }

    // Stores the waiting members of an object (distinct keys, in order) at once; when that
    // fails the general definition takes them one by one.
    void store_pending_members(OpenContainer& top)
    {
        top.stored = true;
        if (top.pending_keys.empty()) {
            return;
        }
        Heap& heap = m_agent.heap;
        if (top.pending_keys.size() > key_set_threshold) {
            store_large_object(top);
            return;
        }
        uint32_t root = heap.objects[top.object].shape_word;
        ShapeRun& run = m_shape_runs[(top.pending_keys[0].bits() ^ (top.pending_keys[0].bits() >> 17)) % 16];
        if (run.shape != 0 && run.root == root && run.keys == top.pending_keys) {
            if (!ordinary_object_store_fresh_data_properties(heap, top.object, run.shape, top.elements).is_error()) {
                return;
            }
        } else if (!ordinary_object_define_fresh_data_properties(heap, top.object, top.pending_keys, top.elements)
                        .is_error()) {
            run.root = root;
            run.shape = heap.objects[top.object].shape_word;
            run.keys = top.pending_keys;
            return;
        }
        for (size_t i = 0; i < top.pending_keys.size(); ++i) {
            (void)ordinary_create_data_property(m_agent, top.object, top.pending_keys[i], top.elements[i]);
        }
    }

    // OPTIMIZATION: a large object takes a shape of its own with every key at once (no
    // shared shape per key: few objects repeat a long run); past the largest class that is
    // made whole, or when an allocation is refused, its own shape grows key by key.
    void store_large_object(OpenContainer& top)
    {
        Heap& heap = m_agent.heap;
        if (top.pending_keys.size() <= max_fresh_private_keys
            && !ordinary_object_define_fresh_private_data_properties(heap, top.object, top.pending_keys, top.elements)
                    .is_error()) {
            return;
        }
        (void)make_shape_private(heap, top.object);
        for (size_t i = 0; i < top.pending_keys.size(); ++i) {
            if (ordinary_object_append_property(heap, top.object, top.pending_keys[i], top.elements[i], std::nullopt)
                    .is_error()) {
                (void)ordinary_create_data_property(m_agent, top.object, top.pending_keys[i], top.elements[i]);
            }
        }
    }

    // ECMA-262 CreateArrayFromList. OPTIMIZATION: the parse is one allocation point (see
    // `parse`), so the elements go into the new array's storage without a rooted copy; a
    // refused array takes the out-of-memory rule of `array_create_or_oom`.
    Value new_array(std::span<Value const> values)
    {
        auto created = array_create(m_agent, values.size(), values.size());
        if (created.is_error()) {
            return array_create_or_oom(m_agent, values);
        }
        Value array = created.value();
        ElementsVector elements = m_agent.heap.arrays.elements(ArrayIndex::from_u32(array.index()));
        if (elements.len != 0) {
            auto places = m_agent.heap.element_arrays.elements_vector_get_mut(elements);
            std::copy_n(values.begin(), std::min(values.size(), places.size()), places.begin());
        }
        return array;
    }

    OrdinaryObjectIndex new_object()
    {
        Value prototype = intrinsic_prototype_for(m_agent.running_realm_intrinsics(), ProtoIntrinsics::Object);
        return ordinary_object_create_empty(m_agent.heap, prototype);
    }

    JsResult<void> parse_literal(std::string_view literal)
    {
        if (m_text.substr(m_position, literal.size()) == literal) {
            m_position += literal.size();
            return {};
        }
        for (char expected : literal) {
            if (at_end()) {
                return end_of_input();
            }
            if (m_text[m_position] != expected) {
                return unexpected_token();
            }
            ++m_position;
        }
        return {};
    }

    JsResult<PropertyKey> parse_member_key()
    {
        if (at_end()) {
            return end_of_input();
        }
        if (m_text[m_position] != '"') {
            return unexpected_token();
        }
        PropertyKey key = OZMIN_TRY(parse_key_text());
        skip_whitespace();
        if (at_end()) {
            return end_of_input();
        }
        if (m_text[m_position] != ':') {
            return unexpected_token();
        }
        ++m_position;
        return key;
    }

    // A member name as a property key. OPTIMIZATION: a name without escapes is made from its
    // bytes in the text; only one that starts like an integer is checked for one.
    JsResult<PropertyKey> parse_key_text()
    {
        size_t start = m_position + 1;
        size_t saved = m_position;
        m_position = start;
        skip_plain();
        if (m_position < m_text.size() && m_text[m_position] == '"') {
            std::string_view run = m_text.substr(start, m_position - start);
            ++m_position;
            if ((m_position & 0xFFF) < run.size() || run.size() > 4096) {
                OZMIN_TRY_VOID(m_agent.take_step());
            }
            if (!run.empty() && (run[0] == '-' || (run[0] >= '0' && run[0] <= '9'))) {
                if (auto n = integer_key_of_text(run)) {
                    return PropertyKey::integer(*n);
                }
            }
            return PropertyKey::from_string_value(run.size() <= 7 ? Value::small_string(run) : heap_string(run));
        }
        m_position = saved;
        Value name = OZMIN_TRY(parse_string());
        return property_key_from_value(m_agent.heap, name);
    }

    // Grows the string table and the string records at once for the strings the rest of the
    // text is likely to make (see `heap_string`). Out of line: the hot path only tests for room.
    [[gnu::noinline]] void make_room_for_the_rest()
    {
        Heap& heap = m_agent.heap;
        uint64_t made = heap.strings.size() - m_strings_at_start;
        uint64_t remaining = m_text.size() - m_position;
        uint64_t estimate = m_position == 0 ? 0 : made * remaining / m_position;
        uint64_t items = heap.string_table().items();
        uint64_t room = std::min({ estimate, remaining / 10, 8 * items });
        if (room <= items) {
            return;
        }
        heap.reserve_string_table(room);
        // The records too, in no more bytes than the rest of the text and only when the heap
        // limit would let that many strings be made: room held ahead of the strings never passes
        // the text's own size nor what the limit allows.
        uint64_t records = std::min<uint64_t>(room, remaining / sizeof(StringRecord));
        uint64_t record_bytes = records * sizeof(StringRecord);
        if (records > 0
            && (!m_agent.heap_limit
                || (record_bytes <= *m_agent.heap_limit
                    && m_agent.heap_usage_estimate() <= *m_agent.heap_limit - record_bytes))) {
            heap.strings.reserve_more(records);
        }
    }

    // The interned string of a text of more than 7 bytes. OPTIMIZATION: when the string table
    // is full, it and the string records grow at once to what the text read so far suggests
    // for the rest (at most eight times its strings, and no more than the rest of the text can
    // hold: a heap string takes 10 bytes with its quotes), so a long text does not double them
    // many times.
    Value heap_string(std::string_view text)
    {
        Heap& heap = m_agent.heap;
        if (heap.string_table().growth_left() == 0) [[unlikely]] {
            make_room_for_the_rest();
        }
        return heap.string_from_str(text);
    }

    static int hex_digit(char c)
    {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    }

    // Moves past the bytes of a string that need no look: all but '"', '\\' and controls.
    void skip_plain()
    {
        auto const* p = reinterpret_cast<uint8_t const*>(m_text.data());
        size_t n = m_text.size();
#if defined(__SSE2__)
        // OPTIMIZATION: sixteen bytes at a time, up to the first '"', '\\' or control.
        __m128i const quote = _mm_set1_epi8('"');
        __m128i const backslash = _mm_set1_epi8('\\');
        __m128i const control_top = _mm_set1_epi8(0x1F);
        while (m_position + 16 <= n) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p + m_position));
            __m128i stops = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                _mm_cmpeq_epi8(_mm_min_epu8(v, control_top), v));
            auto mask = unsigned(_mm_movemask_epi8(stops));
            if (mask != 0) {
                m_position += size_t(__builtin_ctz(mask));
                return;
            }
            m_position += 16;
        }
#endif
        while (m_position + 4 <= n && !string_stops[p[m_position]] && !string_stops[p[m_position + 1]]
            && !string_stops[p[m_position + 2]] && !string_stops[p[m_position + 3]]) {
            m_position += 4;
        }
        while (m_position < n && !string_stops[p[m_position]]) {
            ++m_position;
        }
    }

    // Appends a run of the text to a string's buffer. Only a \u escape can leave a lead
    // surrogate that the run's first code point (a trail surrogate) joins; the text's own
    // runs hold no lead surrogate followed by a trail.
    static void append_run(std::string& buffer, std::string_view run, bool after_unit_escape)
    {
        if (after_unit_escape) {
            wtf8_append(buffer, run);
        } else {
            buffer.append(run);
        }
    }

    JsResult<Value> parse_string()
    {
        ++m_position;
        size_t start = m_position;
        // The run without escapes.
        while (true) {
            skip_plain();
            if (at_end()) {
                return end_of_input();
            }
            uint8_t c = uint8_t(m_text[m_position]);
            if (c == '"') {
                std::string_view run = m_text.substr(start, m_position - start);
                ++m_position;
                if ((m_position & 0xFFF) < run.size() || run.size() > 4096) {
                    OZMIN_TRY_VOID(m_agent.take_step());
                }
                return run.size() <= 7 ? Value::small_string(run) : heap_string(run);
            }
            if (c < 0x20) {
                return failure(json_texts::bad_control, units_before());
            }
            if (c == '\\') {
                break;
            }
            ++m_position;
        }
        // One buffer serves every string with escapes.
        std::string& buffer = m_buffer;
        buffer.assign(m_text.substr(start, m_position - start));
        size_t run_start = m_position;
        bool after_unit_escape = false;
        while (true) {
            skip_plain();
            if (at_end()) {
                return end_of_input();
            }
            uint8_t c = uint8_t(m_text[m_position]);
            if (c == '"') {
                append_run(buffer, m_text.substr(run_start, m_position - run_start), after_unit_escape);
                ++m_position;
                break;
            }
            if (c < 0x20) {
                return failure(json_texts::bad_control, units_before());
            }
            if (c != '\\') {
                ++m_position;
                continue;
            }
            append_run(buffer, m_text.substr(run_start, m_position - run_start), after_unit_escape);
            after_unit_escape = false;
            ++m_position;
            if (at_end()) {
                return end_of_input();
            }
            char e = m_text[m_position];
            uint32_t unit = 0;
            // A short escape gives one ASCII byte, which no surrogate joins.
            char plain = 0;
            switch (e) {
            case '"':
                plain = '"';
                break;
            case '/':
                plain = '/';
                break;
            case '\\':
                plain = '\\';
                break;
            case 'b':
                plain = 0x08;
                break;
            case 'f':
                plain = 0x0C;
                break;
            case 'n':
                plain = 0x0A;
                break;
            case 'r':
                plain = 0x0D;
                break;
            case 't':
                plain = 0x09;
                break;
            case 'u':
                for (int k = 0; k < 4; ++k) {
                    ++m_position;
                    if (at_end()) {
                        return end_of_input();
                    }
                    int digit = hex_digit(m_text[m_position]);
                    if (digit < 0) {
                        return failure(json_texts::bad_escape, units_before());
                    }
                    unit = (unit << 4) | uint32_t(digit);
                }
                break;
            default:
                return failure(json_texts::bad_escape, units_before());
            }
            if (plain != 0) {
                buffer.push_back(plain);
            } else {
                wtf8_append_code_point(buffer, unit);
                after_unit_escape = true;
            }
            ++m_position;
            run_start = m_position;
        }
        return buffer.size() <= 7 ? Value::small_string(buffer) : heap_string(buffer);
    }

    JsResult<Value> parse_number()
    {
        size_t start = m_position;
        bool negative = false;
        if (m_text[m_position] == '-') {
            negative = true;
            ++m_position;
        }
        auto digit_here = [&]() { return !at_end() && uint8_t(m_text[m_position] - '0') <= 9; };
        if (!digit_here()) {
            return unexpected_token();
        }
        if (m_text[m_position] == '0') {
            ++m_position;
        } else {
            while (digit_here()) {
                ++m_position;
            }
        }
        size_t integer_end = m_position;
        bool plain = true;
        if (!at_end() && m_text[m_position] == '.') {
            plain = false;
            ++m_position;
            if (!digit_here()) {
                return unexpected_token();
            }
            while (digit_here()) {
                ++m_position;
            }
        }
        size_t fraction_end = m_position;
        if (!at_end() && (m_text[m_position] == 'e' || m_text[m_position] == 'E')) {
            plain = false;
            ++m_position;
            if (!at_end() && (m_text[m_position] == '+' || m_text[m_position] == '-')) {
                ++m_position;
            }
            if (!digit_here()) {
                return unexpected_token();
            }
            while (digit_here()) {
                ++m_position;
            }
        }
        size_t digits = integer_end - start - (negative ? 1 : 0);
        if (plain && digits <= 15) {
            // OPTIMIZATION: short integers are exact without the decimal conversion.
            int64_t n = 0;
            for (size_t i = integer_end - digits; i < integer_end; ++i) {
                n = n * 10 + (m_text[i] - '0');
            }
            if (negative && n == 0) {
                return number_from_f64(m_agent.heap, -0.0);
            }
            return Value::integer(negative ? -n : n);
        }
        if (fraction_end == m_position && fraction_end > integer_end
            && digits + (fraction_end - integer_end - 1) <= 15) {
            // OPTIMIZATION: without an exponent and with at most 15 digits in all, the digits
            // as an integer and the power of ten are exact doubles, so their quotient is the
            // correctly rounded value.
            size_t fraction = fraction_end - integer_end - 1;
            int64_t n = 0;
            for (size_t i = integer_end - digits; i < integer_end; ++i) {
                n = n * 10 + (m_text[i] - '0');
            }
            for (size_t i = integer_end + 1; i < fraction_end; ++i) {
                n = n * 10 + (m_text[i] - '0');
            }
            static constexpr double powers[]
                = { 1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15 };
            double d = double(n) / powers[fraction];
            return number_from_f64(m_agent.heap, negative ? -d : d);
        }
        double d = 0;
        std::string_view number = m_text.substr(start, m_position - start);
        auto result = std::from_chars(number.data(), number.data() + number.size(), d);
        if (result.ec == std::errc::result_out_of_range) {
            // Past the double range: an infinity or a zero of the number's sign.
            bool tiny
                = number.find_first_of("eE") != std::string_view::npos && number[number.find_first_of("eE") + 1] == '-';
            d = tiny ? (negative ? -0.0 : 0.0) : (negative ? -HUGE_VAL : HUGE_VAL);
        }
        return number_from_f64(m_agent.heap, d);
    }

    Agent& m_agent;
    std::string_view m_text;
    // The heap's string count when the parse began.
    size_t m_strings_at_start { 0 };
    size_t m_position { 0 };
    std::string m_buffer;
    // The shapes that small objects' key runs last reached, by their first key: objects in
    // an array mostly repeat one run. The parse makes no collection, so shapes stay put.
    struct ShapeRun {
        uint32_t root { 0 };
        uint32_t shape { 0 };
        std::vector<PropertyKey> keys;
    };
    std::array<ShapeRun, 16> m_shape_runs {};
};

// The enumerable own string and integer keys of an object, for the reviver walk.
JsResult<std::vector<PropertyKey>> enumerable_own_keys(Agent& agent, Object object)
{
    std::vector<PropertyKey> keys;
    if (auto fast = object.try_own_property_keys(agent); fast && object.kind() != ValueTag::Proxy) {
        for (PropertyKey key : *fast) {
            if (key.tag() == uint8_t(ValueTag::Symbol)) {
                continue;
            }
            TryOwnProperty own = object.try_get_own_property(agent, key);
            if (own.code == TryOwnProperty::Code::Found && own.descriptor.enumerable == 1) {
                keys.push_back(key);
            }
        }
        return keys;
    }
    RootedVector<Value> holder(agent.scoped_roots);
    holder.push_back(object.value());
    auto all = OZMIN_TRY(object.internal_own_property_keys(agent));
    RootedVector<PropertyKey> rooted(agent.scoped_roots);
    for (PropertyKey key : all) {
        if (key.tag() != uint8_t(ValueTag::Symbol)) {
            rooted.push_back(key);
        }
    }
    for (size_t i = 0; i < rooted.elements().size(); ++i) {
        PropertyKey key = rooted.elements()[i];
        auto descriptor = OZMIN_TRY(Object::try_from(holder.elements()[0])->internal_get_own_property(agent, key));
        if (descriptor && descriptor->enumerable == 1) {
            keys.push_back(rooted.elements()[i]);
        }
    }
    return keys;
}

// ECMA-262 InternalizeJSONProperty ( holder, name, reviver ).
JsResult<Value> internalize(Agent& agent, Value holder, PropertyKey name, Value reviver)
{
    if (agent.native_stack_exceeded()) {
        return agent.throw_stack_overflow();
    }
    RootScope scope(agent.scoped_roots);
    Rooted<Value> rooted_holder(agent.scoped_roots, holder);
    Rooted<PropertyKey> rooted_name(agent.scoped_roots, name);
    Rooted<Value> rooted_reviver(agent.scoped_roots, reviver);
    Value value = OZMIN_TRY(get(agent, *Object::try_from(holder), name));
    Rooted<Value> rooted_value(agent.scoped_roots, value);
    if (value.is_object()) {
        bool array = OZMIN_TRY(is_array(agent, value));
        std::vector<PropertyKey> plain_keys;
        uint64_t length = 0;
        if (array) {
            Value length_value = OZMIN_TRY(
                get(agent, *Object::try_from(rooted_value.get()), property_key_from_str(agent.heap, "length")));
            int64_t n = OZMIN_TRY(to_integer_or_infinity(agent, length_value));
            length = n < 0 ? 0 : std::min<uint64_t>(uint64_t(n), 9007199254740991);
        } else {
            plain_keys = OZMIN_TRY(enumerable_own_keys(agent, *Object::try_from(rooted_value.get())));
        }
        RootedVector<PropertyKey> keys(agent.scoped_roots);
        for (PropertyKey key : plain_keys) {
            keys.push_back(key);
        }
        uint64_t count = array ? length : keys.elements().size();
        for (uint64_t i = 0; i < count; ++i) {
            PropertyKey key = array ? PropertyKey::integer(int64_t(i)) : keys.elements()[i];
            Rooted<PropertyKey> rooted_key(agent.scoped_roots, key);
            Value element = OZMIN_TRY(internalize(agent, rooted_value.get(), key, rooted_reviver.get()));
            Object target = *Object::try_from(rooted_value.get());
            if (element.is_undefined()) {
                (void)OZMIN_TRY(target.internal_delete(agent, rooted_key.get()));
            } else {
                (void)OZMIN_TRY(target.internal_define_own_property(
                    agent, rooted_key.get(), PropertyDescriptor::data(element, true, true, true)));
            }
        }
    }
    Value name_value = property_key_to_value(agent.heap, rooted_name.get());
    Value call_arguments[2] = { name_value, rooted_value.get() };
    return call(agent, rooted_reviver.get(), rooted_holder.get(), ArgumentsList(call_arguments, 2));
}

}

JsResult<bool> is_array(Agent& agent, Value value)
{
    while (true) {
        if (value.tag() == ValueTag::Array) {
            return true;
        }
        if (value.tag() != ValueTag::Proxy) {
            return false;
        }
        value = OZMIN_TRY(Proxy::get_target_or_throw(agent, ProxyIndex::from_u32(value.index()))).target.value();
    }
}

JsResult<Value> json_parse_text(Agent& agent, std::string_view text)
{
    JsonParser parser(agent, text);
    return parser.parse();
}

JsResult<Value> json_parse(Agent& agent, Value, ArgumentsList arguments)
{
    Value text_value = arguments.get(0);
    if (!text_value.is_string()) {
        text_value = OZMIN_TRY(to_string(agent, text_value));
    }
    // The parse reads a copy: nothing it does can change the text, but the copy keeps the
    // bytes of a small string in one place.
    std::string text(string_bytes(agent.heap, text_value));
    Value unfiltered = OZMIN_TRY(json_parse_text(agent, text));
    Value reviver = arguments.get(1);
    if (!is_callable(agent.heap, reviver)) {
        return unfiltered;
    }
    Rooted<Value> rooted(agent.scoped_roots, unfiltered);
    Value prototype = intrinsic_prototype_for(agent.running_realm_intrinsics(), ProtoIntrinsics::Object);
    Rooted<OrdinaryObjectIndex> root(agent.scoped_roots, ordinary_object_create_empty(agent.heap, prototype));
    (void)ordinary_create_data_property(
        agent, root.get(), PropertyKey::from_string_value(Value::empty_string()), rooted.get());
    return internalize(agent, Value::heap(ValueTag::Object, root.get().value()),
        PropertyKey::from_string_value(Value::empty_string()), arguments.get(1));
}

}
