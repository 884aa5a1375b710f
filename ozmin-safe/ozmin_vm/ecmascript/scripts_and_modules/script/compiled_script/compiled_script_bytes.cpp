/*
 * Turns a CompiledScript into a flat little-endian byte form and back, checking the bytes on the
 * way in. The encoder walks the record through a Writer and checks nothing; the decoder reads
 * through a Reader, which holds the one cursor and the first fault. The bytes carry no field
 * names, so Decoder::run must read in exactly the order encode_compiled_script writes. Lists stand
 * before whatever points into them, which lets a position be checked as soon as it is read. After
 * a fault the loops stop and the caller gets the fault's text instead of a record.
 */
#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/script/compiled_script/compiled_script_bytes.h"

#include <cstring>
#include <string>
#include <utility>

#include "ozmin-safe/ozmin_vm/ecmascript/scripts_and_modules/script/compiled_script/compiled_text.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/code_verifier.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/executable.h"
#include "ozmin-safe/ozmin_vm/engine/bytecode/instructions.h"
#include "ozmin-safe/ozmin_vm/heap/function_records.h"

namespace ozmin::vm {

namespace texts_cb = compiled_bytes_texts;

namespace {

constexpr uint8_t magic[4] = { 'O', 'Z', 'C', 'S' };
// The decoder accepts exactly this number and converts nothing, so a change to the order, width or
// meaning of a field needs a new value here along with matching edits in the encoder and the
// Decoder.
constexpr uint32_t format_version = 1;
// Bytes that follow the instructions in a code buffer. The encoder leaves them out and the decoder
// has them added again, so both must use the same number.
constexpr size_t padding = 8;

// Appends items to one growing buffer. It checks nothing: a record that breaks the rules is
// written as it stands, and the Decoder is where that shows.
class Writer {
public:
    void u8(uint8_t value) { m_out.push_back(value); }
    void u16(uint16_t value) { little(value, 2); }
    void u32(uint32_t value) { little(value, 4); }
    void u64(uint64_t value) { little(value, 8); }
    // Counts take four bytes, so the size must fit 32 bits; the cast keeps only the low ones.
    void count(size_t value) { u32(uint32_t(value)); }
    void bytes(std::string_view text)
    {
        count(text.size());
        m_out.insert(m_out.end(), text.begin(), text.end());
    }
    void raw(std::span<uint8_t const> data) { m_out.insert(m_out.end(), data.begin(), data.end()); }
    // An optional position: one presence byte, then four bytes only if there is a value. None
    // becomes 00, and position 5 becomes 01 05 00 00 00.
    void position(std::optional<uint32_t> value)
    {
        u8(value.has_value() ? 1 : 0);
        if (value.has_value()) {
            u32(*value);
        }
    }
    // The tag decides the length: 8 bytes in total for Inline, 5 for Listed, and the tag alone for
    // None.
    void string(CompiledStringRef reference)
    {
        u8(uint8_t(reference.kind));
        if (reference.kind == CompiledStringKind::Inline) {
            little(reference.payload, 7);
        } else if (reference.kind == CompiledStringKind::Listed) {
            u32(uint32_t(reference.payload));
        }
    }
    void key(CompiledKey key)
    {
        u8(uint8_t(key.kind));
        // Inline text and integer keys both fill the 56-bit payload, so they share the seven-byte
        // form; a Listed key is a position and takes four.
        little(key.payload, key.kind == CompiledKeyKind::Listed ? 4 : 7);
    }
    void constant(CompiledConstant constant)
    {
        // The kind byte comes first because it tells the reader how many bytes follow. A String
        // carries a second tag, that of its reference: listed string 3 is written as 03 01 03 00
        // 00 00.
        u8(uint8_t(constant.kind));
        switch (constant.kind) {
        case CompiledConstantKind::Undefined:
        case CompiledConstantKind::Null:
        case CompiledConstantKind::Empty:
            break;
        case CompiledConstantKind::Boolean:
            u8(uint8_t(constant.payload));
            break;
        case CompiledConstantKind::Integer:
        case CompiledConstantKind::SmallF64:
        case CompiledConstantKind::SmallBigInt:
            little(constant.payload, 7);
            break;
        case CompiledConstantKind::Number:
            u64(constant.payload);
            break;
        case CompiledConstantKind::String:
            string({ constant.string_kind, constant.payload });
            break;
        case CompiledConstantKind::BigInt:
        case CompiledConstantKind::Object:
            u32(uint32_t(constant.payload));
            break;
        }
    }
    // Gives the buffer away without copying it, so this must be the last call on a Writer.
    std::vector<uint8_t> take() { return std::move(m_out); }

private:
    void little(uint64_t value, unsigned width)
    {
        // Shifting makes the low byte come first whatever the byte order of the host: 0x01020304
        // at width 4 becomes 04 03 02 01. Bits above the width are dropped, which is how a 56-bit
        // payload takes 7 bytes.
        for (unsigned i = 0; i < width; ++i) {
            m_out.push_back(uint8_t(value >> (8 * i)));
        }
    }
    std::vector<uint8_t> m_out;
};

// Reads the byte form front to back; every read checks the bytes left. The reads answer
// nothing useful once `failed()`; the caller checks after each item.
class Reader {
public:
    explicit Reader(std::span<uint8_t const> bytes)
        : m_bytes(bytes)
    {
    }
    bool failed() const { return m_fault.has_value(); }
    std::string fault() const { return m_fault.value_or(""); }
    // Only the first fault is kept. Later ones tend to be consequences of the zeros that failed
    // reads answer, and would hide the real cause.
    void fail(std::string_view text)
    {
        if (!m_fault.has_value()) {
            m_fault = std::string(text);
        }
    }
    // Takes an owned text, for messages put together at run time such as the code verifier's.
    void fail(std::string text)
    {
        if (!m_fault.has_value()) {
            m_fault = std::move(text);
        }
    }
    size_t left() const { return m_bytes.size() - m_at; }

    // The base of the number reads. On a fault it answers 0 and leaves the cursor where it was;
    // since the fault stays set, later reads answer 0 as well, so a caller may read several fields
    // in a row and check once.
    uint64_t little(unsigned width)
    {
        if (failed() || left() < width) {
            fail(texts_cb::truncated);
            return 0;
        }
        uint64_t value = 0;
        for (unsigned i = 0; i < width; ++i) {
            value |= uint64_t(m_bytes[m_at + i]) << (8 * i);
        }
        m_at += width;
        return value;
    }
    uint8_t u8() { return uint8_t(little(1)); }
    uint16_t u16() { return uint16_t(little(2)); }
    uint32_t u32() { return uint32_t(little(4)); }
    uint64_t u64() { return little(8); }
    bool flag()
    {
        // Only 0 and 1 are accepted, so a flag has a single byte form for each value. A bad byte
        // reads as false.
        uint8_t const value = u8();
        if (value > 1) {
            fail(texts_cb::bad_flag);
        }
        return value == 1;
    }
    // A count of items that take at least `each` bytes apiece: never more than the bytes left
    // can hold, so no count makes a large allocation.
    uint32_t count(size_t each)
    {
        // The product is taken in 64 bits so that a large count cannot wrap round. With `each` 5
        // and 12 bytes left, a count of 2 passes and 3 is refused, as it needs 15. After a fault
        // the answer is 0, so the caller's loop does not run.
        uint32_t const value = u32();
        if (!failed() && uint64_t(value) * each > left()) {
            fail(texts_cb::bad_count);
            return 0;
        }
        return failed() ? 0 : value;
    }
    // The span points into the input and owns nothing, so it is valid only as long as the input
    // bytes are. On a fault it is empty, whatever length was asked for.
    std::span<uint8_t const> raw(size_t length)
    {
        if (failed() || left() < length) {
            fail(texts_cb::truncated);
            return {};
        }
        auto out = m_bytes.subspan(m_at, length);
        m_at += length;
        return out;
    }
    std::string bytes()
    {
        uint32_t const length = count(1);
        auto data = raw(length);
        return std::string(reinterpret_cast<char const*>(data.data()), data.size());
    }
    std::string name()
    {
        // Stricter than bytes(): the text must be valid UTF-8. The string list uses bytes()
        // instead, because its entries may be WTF-8.
        std::string text = bytes();
        if (!failed() && !compiled_text_is_utf8(text)) {
            fail(texts_cb::bad_string);
        }
        return text;
    }
    std::optional<uint32_t> position(size_t limit)
    {
        if (!flag()) {
            return std::nullopt;
        }
        uint32_t const value = u32();
        // `limit` is the index of the executable being read, so a reference can only go to an
        // earlier one. Executable 2 may name 0 or 1, and executable 0 can name none; this rules
        // out cycles and references to itself.
        if (!failed() && value >= limit) {
            fail(texts_cb::bad_order);
        }
        return value;
    }
    bool at_end() const { return m_at == m_bytes.size(); }

private:
    std::span<uint8_t const> m_bytes;
    size_t m_at { 0 };
    std::optional<std::string> m_fault;
};

// Whether seven payload bytes are a small string: WTF-8 text, then 0xFF padding only.
bool is_small_string_payload(uint64_t payload)
{
    // The first 0xFF byte ends the text, as that byte does not occur in UTF-8 or WTF-8. For "ab"
    // the payload is 0xFFFFFFFFFF6261: two text bytes, then five of padding. Seven text bytes
    // leave no padding at all.
    char text[7];
    size_t length = 0;
    while (length < 7 && ((payload >> (8 * length)) & 0xFF) != 0xFF) {
        text[length] = char(payload >> (8 * length));
        ++length;
    }
    // Checks the rest from the first 0xFF on. A text byte after padding would give the same text a
    // second payload, and two equal strings could then compare as different.
    for (size_t i = length; i < 7; ++i) {
        if (((payload >> (8 * i)) & 0xFF) != 0xFF) {
            return false;
        }
    }
    return compiled_text_is_wtf8({ text, length });
}

// Moves bit 55, the sign of the 56-bit payload, up to bit 63 and shifts back arithmetically:
// 0xFFFFFFFFFFFFFF becomes -1, and 5 stays 5.
int64_t sign_extend(uint64_t payload) { return int64_t(payload << 8) >> 8; }

bool is_integer_payload(uint64_t payload)
{
    // 56 bits hold more than the range of integer values, so a payload that fits its bytes can
    // still be out of range.
    int64_t const n = sign_extend(payload);
    return n >= -max_safe_integer && n <= max_safe_integer;
}

// Builds the record list by list from one Reader. Its methods check positions against what
// m_record holds so far, so the order in which run() fills the lists is part of the checking. An
// instance is good for one run(), which moves the record out.
class Decoder {
public:
    explicit Decoder(std::span<uint8_t const> bytes)
        : m_in(bytes)
    {
    }
    base::Result<CompiledScript, std::string> run();

private:
    CompiledStringRef string(bool optional);
    CompiledKey key();
    CompiledConstant constant();
    void executable(size_t index);

    Reader m_in;
    CompiledScript m_record;
};

CompiledStringRef Decoder::string(bool optional)
{
    // A failed read answers 0, which is also the tag of Inline. That branch then reads another 0
    // and skips its check, so the fault already stored stays the one reported.
    uint8_t const kind = m_in.u8();
    if (kind == uint8_t(CompiledStringKind::Inline)) {
        uint64_t const payload = m_in.little(7);
        if (!m_in.failed() && !is_small_string_payload(payload)) {
            m_in.fail(texts_cb::bad_string);
        }
        return { CompiledStringKind::Inline, payload };
    }
    if (kind == uint8_t(CompiledStringKind::Listed)) {
        uint32_t const position = m_in.u32();
        // The string list is read before any key, object or constant, so its size is final here.
        if (!m_in.failed() && position >= m_record.strings.size()) {
            m_in.fail(texts_cb::bad_position);
        }
        return { CompiledStringKind::Listed, position };
    }
    // None passes only where the caller allows a missing string; an unknown tag is refused either
    // way.
    if (kind != uint8_t(CompiledStringKind::None) || !optional) {
        m_in.fail(texts_cb::bad_tag);
    }
    return {};
}

CompiledKey Decoder::key()
{
    // Unlike a string reference, a key has no form for "nothing", and tag 2 means an integer here.
    uint8_t const kind = m_in.u8();
    if (kind == uint8_t(CompiledKeyKind::Integer)) {
        uint64_t const payload = m_in.little(7);
        if (!m_in.failed() && !is_integer_payload(payload)) {
            m_in.fail(texts_cb::bad_payload);
        }
        return { CompiledKeyKind::Integer, payload };
    }
    if (kind == uint8_t(CompiledKeyKind::Inline)) {
        uint64_t const payload = m_in.little(7);
        if (!m_in.failed() && !is_small_string_payload(payload)) {
            m_in.fail(texts_cb::bad_string);
        }
        return { CompiledKeyKind::Inline, payload };
    }
    if (kind == uint8_t(CompiledKeyKind::Listed)) {
        uint32_t const position = m_in.u32();
        if (!m_in.failed() && position >= m_record.strings.size()) {
            m_in.fail(texts_cb::bad_position);
        }
        return { CompiledKeyKind::Listed, position };
    }
    m_in.fail(texts_cb::bad_tag);
    return {};
}

CompiledConstant Decoder::constant()
{
    CompiledConstant out;
    uint8_t const kind = m_in.u8();
    if (m_in.failed()) {
        return out;
    }
    // Checked before the cast, so that out.kind holds one of the enumerators and the switch below
    // covers what can arrive. Empty has the highest number and must keep it, or this bound must
    // change.
    if (kind > uint8_t(CompiledConstantKind::Empty)) {
        m_in.fail(texts_cb::bad_tag);
        return out;
    }
    out.kind = CompiledConstantKind(kind);
    switch (out.kind) {
    case CompiledConstantKind::Undefined:
    case CompiledConstantKind::Null:
    case CompiledConstantKind::Empty:
        break;
    case CompiledConstantKind::Boolean:
        out.payload = m_in.flag() ? 1 : 0;
        break;
    case CompiledConstantKind::Integer:
        out.payload = m_in.little(7);
        if (!m_in.failed() && !is_integer_payload(out.payload)) {
            m_in.fail(texts_cb::bad_payload);
        }
        break;
    case CompiledConstantKind::SmallF64:
    case CompiledConstantKind::SmallBigInt:
        // These payloads have no range check: the 56 bits are taken as they come.
        out.payload = m_in.little(7);
        break;
    case CompiledConstantKind::Number:
        out.payload = m_in.u64();
        break;
    case CompiledConstantKind::String: {
        // false, because a String constant must have a text; this also keeps None out of
        // string_kind for this kind.
        CompiledStringRef const reference = string(false);
        out.string_kind = reference.kind;
        out.payload = reference.payload;
        break;
    }
    case CompiledConstantKind::BigInt:
        out.payload = m_in.u32();
        // The bigint list is complete before the first constant is read.
        if (!m_in.failed() && out.payload >= m_record.bigints.size()) {
            m_in.fail(texts_cb::bad_position);
        }
        break;
    case CompiledConstantKind::Object:
        out.payload = m_in.u32();
        // For an executable's constants the object list is complete. Inside a template it holds
        // only the objects before it, but the template check refuses an Object entry anyway.
        if (!m_in.failed() && out.payload >= m_record.objects.size()) {
            m_in.fail(texts_cb::bad_position);
        }
        break;
    }
    return out;
}

// A stand-in value of a constant's kind, for the verifier and the switch tables, which read
// only kinds and integer values.
Value kind_value(CompiledConstant constant)
{
    // Integers must keep their real value, since the switch tables read it, so the payload is
    // sign-extended. Doubles, bigints, strings and objects get one fixed value per kind; these
    // must not be used as the script's actual constants.
    switch (constant.kind) {
    case CompiledConstantKind::Empty:
        return Value();
    case CompiledConstantKind::Undefined:
        return Value::undefined();
    case CompiledConstantKind::Null:
        return Value::null();
    case CompiledConstantKind::Boolean:
        return Value::boolean(constant.payload != 0);
    case CompiledConstantKind::Integer:
        return Value::integer(sign_extend(constant.payload));
    case CompiledConstantKind::SmallF64:
    case CompiledConstantKind::Number:
        return Value::small_f64_unchecked(0.5);
    case CompiledConstantKind::SmallBigInt:
    case CompiledConstantKind::BigInt:
        return Value::small_bigint(0);
    case CompiledConstantKind::String:
        return Value::empty_string();
    case CompiledConstantKind::Object:
        return Value::heap(ValueTag::Object, 1);
    }
    return Value();
}

void Decoder::executable(size_t index)
{
    // Built in a local and added to the record only at the very end, once the code and switch
    // tables have passed. So when executable `index` is being read, the list holds exactly the
    // `index` executables before it, which is what the limit given to position() relies on.
    CompiledExecutable out;
    uint32_t const code_length = m_in.count(1);
    auto const code_bytes = m_in.raw(code_length);
    if (m_in.failed()) {
        return;
    }
    // The stored length leaves out the padding, so it is added again here; code_length below
    // counts instruction bytes only.
    out.code = make_code_bytes(code_bytes, padding);
    // Stays valid until `out` is moved into the record, as out.code keeps the buffer alive.
    CodeBytes const* const code = out.code.get();

    uint32_t const caches = m_in.count(4);
    // The pattern of the list loops here: count() has already bounded the number by the bytes
    // left, and the fault check ends the loop at the first bad item. An item may still be added
    // after a fault, but the executable is then dropped.
    for (uint32_t i = 0; i < caches && !m_in.failed(); ++i) {
        uint32_t const position = m_in.u32();
        if (!m_in.failed() && position >= m_record.keys.size()) {
            m_in.fail(texts_cb::bad_position);
        }
        out.caches.push_back(position);
    }
    uint32_t const constants = m_in.count(1);
    for (uint32_t i = 0; i < constants && !m_in.failed(); ++i) {
        out.constants.push_back(constant());
    }
    uint32_t const wide = m_in.count(1);
    for (uint32_t i = 0; i < wide && !m_in.failed(); ++i) {
        out.wide_constants.push_back(constant());
    }
    uint32_t const shapes = m_in.count(4);
    for (uint32_t i = 0; i < shapes && !m_in.failed(); ++i) {
        uint32_t const position = m_in.u32();
        if (!m_in.failed() && position >= m_record.shapes.size()) {
            m_in.fail(texts_cb::bad_position);
        }
        out.shapes.push_back(position);
    }
    // 22 is the size of an entry with an empty name and no executable: 4 for the name's length, 8
    // for the source range, 1 for the absent position, 4 for the argument count and 5 single
    // bytes.
    uint32_t const functions = m_in.count(22);
    for (uint32_t i = 0; i < functions && !m_in.failed(); ++i) {
        CompiledFunction function;
        function.fields.name = m_in.name();
        function.fields.source_start = m_in.u32();
        function.fields.source_end = m_in.u32();
        function.executable = m_in.position(index);
        function.fields.expected_argument_count = m_in.u32();
        function.fields.kind = m_in.u8();
        function.fields.strict = m_in.flag();
        function.fields.own_use_strict = m_in.flag();
        function.fields.name_source = m_in.u8();
        function.fields.is_expression = m_in.flag();
        // The kind is kept as a plain byte, so it must be checked here against the FunctionKind
        // range and its reserved gap. An empty source range, with start equal to end, is accepted.
        if (function.fields.kind > uint8_t(FunctionKind::AsyncArrow)
            || function.fields.kind == uint8_t(FunctionKind::Reserved) || function.fields.name_source > 2
            || function.fields.source_start > function.fields.source_end) {
            m_in.fail(texts_cb::bad_entry);
        }
        out.functions.push_back(std::move(function));
    }
    // 16 is the size of an entry without an executable: 8 for the source range, 1 for the absent
    // position, 4 for the argument count and 3 single bytes.
    uint32_t const arrows = m_in.count(16);
    for (uint32_t i = 0; i < arrows && !m_in.failed(); ++i) {
        CompiledArrow arrow;
        arrow.fields.source_start = m_in.u32();
        arrow.fields.source_end = m_in.u32();
        arrow.executable = m_in.position(index);
        arrow.fields.expected_argument_count = m_in.u32();
        arrow.fields.kind = m_in.u8();
        arrow.fields.strict = m_in.flag();
        arrow.fields.name_source = m_in.u8();
        // Narrower than for functions: only the two arrow kinds may stand in this table.
        if ((arrow.fields.kind != uint8_t(FunctionKind::Arrow)
                && arrow.fields.kind != uint8_t(FunctionKind::AsyncArrow))
            || arrow.fields.name_source > 2 || arrow.fields.source_start > arrow.fields.source_end) {
            m_in.fail(texts_cb::bad_entry);
        }
        out.arrows.push_back(arrow);
    }
    uint32_t const classes = m_in.count(2);
    for (uint32_t i = 0; i < classes && !m_in.failed(); ++i) {
        CompiledClass entry;
        entry.has_parent = m_in.flag();
        entry.field_initializer = m_in.position(index);
        out.classes.push_back(entry);
    }
    uint32_t const sites = m_in.count(2);
    for (uint32_t i = 0; i < sites && !m_in.failed(); ++i) {
        out.site_names.push_back(m_in.u16());
    }
    // The switch tables: the pairs are read, the dense arrays rebuilt from them.
    std::vector<Value> kinds;
    // One value per constant in the same order, so a constant index is valid in both lists. The
    // verifier and build_switch_table both read it.
    kinds.reserve(out.constants.size());
    for (CompiledConstant const& constant : out.constants) {
        kinds.push_back(kind_value(constant));
    }
    auto tables = std::make_shared<std::vector<SwitchTableRecord>>();
    // The pairs wait here because their targets can be checked only against verified code, while
    // the verifier needs to know how many tables there are.
    std::vector<SwitchTablePairs> pairs_list;
    uint32_t const switch_count = m_in.count(4);
    for (uint32_t i = 0; i < switch_count && !m_in.failed(); ++i) {
        SwitchTablePairs pairs;
        uint32_t const count = m_in.count(8);
        for (uint32_t k = 0; k < count && !m_in.failed(); ++k) {
            uint32_t const constant_index = m_in.u32();
            uint32_t const target = m_in.u32();
            pairs.emplace_back(constant_index, target);
        }
        pairs_list.push_back(std::move(pairs));
    }
    out.field_initializer_link = m_in.position(index);
    if (m_in.flag()) {
        out.argument_push_count = m_in.u16();
    }
    out.environment_requirement = m_in.u8();
    if (!m_in.failed() && out.environment_requirement > 2) {
        m_in.fail(texts_cb::bad_entry);
    }
    // Stops before the verifier: after a fault the tables may be cut short, and their sizes would
    // give a misleading code fault.
    if (m_in.failed()) {
        return;
    }
    // The verifier gets the sizes of the tables just read, so it must run after they are complete.
    // Wide constants are given by number only, without their kinds.
    bytecode::CodeTables const code_tables { .constants = kinds,
        .wide_constants = uint32_t(out.wide_constants.size()),
        .functions = uint32_t(out.functions.size()),
        .arrows = uint32_t(out.arrows.size()),
        .class_initializers = uint32_t(out.classes.size()),
        .shapes = uint32_t(out.shapes.size()),
        .case_tables = uint32_t(pairs_list.size()),
        .property_names = uint32_t(out.caches.size()),
        .binding_sites = uint32_t(out.site_names.size()) };
    if (auto fault = bytecode::find_code_fault(*code, code_tables)) {
        m_in.fail(std::string(texts_cb::bad_code) + std::string(fault->text));
        return;
    }
    // Sound code decodes instruction by instruction, so its starts are a walk away.
    std::vector<bool> starts(code_length + 1, false);
    // Needs the verifier's pass first, because it takes each step from the opcode it finds. With
    // instructions of 1, 3 and 2 bytes it marks 0, 1 and 4.
    for (uint32_t ip = 0; ip < code_length; ip += bytecode::instruction_length(bytecode::Opcode((*code)[ip]))) {
        starts[ip] = true;
    }
    // The end of the code counts as a valid target too, which is why `starts` has one entry more
    // than there are code bytes.
    starts[code_length] = true;
    for (SwitchTablePairs& pairs : pairs_list) {
        for (auto const& [constant_index, target] : pairs) {
            // The order of the tests matters: `target > code_length` must fail before
            // starts[target] is read. The constant index is checked because the table is built by
            // looking it up in `kinds`.
            if (constant_index >= out.constants.size() || target > code_length || !starts[target]) {
                m_in.fail(texts_cb::bad_switch);
                return;
            }
        }
        // Moves the pairs away, so it has to follow the loop that checks them.
        tables->push_back(bytecode::build_switch_table(std::move(pairs), kinds));
    }
    out.switch_tables = std::move(tables);
    m_record.executables.push_back(std::move(out));
}

base::Result<CompiledScript, std::string> Decoder::run()
{
    auto header = m_in.raw(4);
    // The failure test comes first, as the span is empty when fewer than four bytes exist and must
    // not be compared. Such short input is reported as bad magic, not as truncated.
    if (m_in.failed() || std::memcmp(header.data(), magic, 4) != 0) {
        return std::string(texts_cb::bad_magic);
    }
    // A failed read answers 0, which differs from the version too, so the branch asks the reader
    // which of the two happened.
    if (m_in.u32() != format_version) {
        return std::string(m_in.failed() ? texts_cb::truncated : texts_cb::bad_version);
    }
    if (m_in.flag()) {
        m_record.source_text = m_in.name();
    }
    uint32_t const strings = m_in.count(5);
    for (uint32_t i = 0; i < strings && !m_in.failed(); ++i) {
        bool const wtf8 = m_in.flag();
        std::string text = m_in.bytes();
        // A text of 7 bytes or fewer belongs inline in its reference. Refusing it here keeps one
        // form per text, so equal strings have equal references.
        if (!m_in.failed()
            && (text.size() <= 7 || !(wtf8 ? compiled_text_is_wtf8(text) : compiled_text_is_utf8(text)))) {
            m_in.fail(texts_cb::bad_string);
        }
        m_record.strings.push_back({ std::move(text), wtf8 });
    }
    // 5 is the shorter form of a key, a tag and a four-byte position; the other forms take 8
    // bytes.
    uint32_t const keys = m_in.count(5);
    for (uint32_t i = 0; i < keys && !m_in.failed(); ++i) {
        m_record.keys.push_back(key());
    }
    uint32_t const shapes = m_in.count(6);
    for (uint32_t i = 0; i < shapes && !m_in.failed(); ++i) {
        CompiledShape shape;
        shape.null_prototype = m_in.flag();
        shape.high_bit_clear = m_in.flag();
        uint32_t const count = m_in.count(5);
        for (uint32_t k = 0; k < count && !m_in.failed(); ++k) {
            shape.keys.push_back(key());
        }
        m_record.shapes.push_back(std::move(shape));
    }
    uint32_t const bigints = m_in.count(5);
    for (uint32_t i = 0; i < bigints && !m_in.failed(); ++i) {
        CompiledBigInt bigint;
        bigint.negative = m_in.flag();
        uint32_t const digits = m_in.count(8);
        for (uint32_t k = 0; k < digits && !m_in.failed(); ++k) {
            bigint.digits.push_back(m_in.u64());
        }
        // The heap's digits are normalised: no high zero digit, and zero is never negative.
        if (!m_in.failed() && (bigint.digits.empty() ? bigint.negative : bigint.digits.back() == 0)) {
            // Digits stand least significant first, so back() is the highest: {0, 5} passes, while
            // {5, 0} is refused because it equals {5}. No digits at all is zero, which passes only
            // without the sign.
            m_in.fail(texts_cb::bad_payload);
        }
        m_record.bigints.push_back(std::move(bigint));
    }
    // One byte apiece is the true minimum, since the two prototype kinds are a tag and nothing
    // more.
    uint32_t const objects = m_in.count(1);
    for (uint32_t i = 0; i < objects && !m_in.failed(); ++i) {
        CompiledObject object;
        uint8_t const kind = m_in.u8();
        if (m_in.failed()) {
            break;
        }
        if (kind > uint8_t(CompiledObjectKind::FunctionPrototype)) {
            m_in.fail(texts_cb::bad_tag);
            break;
        }
        object.kind = CompiledObjectKind(kind);
        if (object.kind == CompiledObjectKind::RegExp) {
            object.flags = m_in.u8();
            object.pattern = string(false);
        } else if (object.kind == CompiledObjectKind::Template) {
            // Template entries are strings, which name no object: the list is not needed yet.
            uint32_t const cooked = m_in.count(1);
            for (uint32_t k = 0; k < cooked && !m_in.failed(); ++k) {
                object.cooked.push_back(constant());
            }
            uint32_t const raw = m_in.count(1);
            for (uint32_t k = 0; k < raw && !m_in.failed(); ++k) {
                object.raw.push_back(constant());
            }
            // Raw entries must be strings, while a cooked one may be Undefined: in ECMAScript a
            // tagged template's piece with an invalid escape has no cooked text.
            bool sound = cooked == raw;
            for (CompiledConstant const& entry : object.cooked) {
                sound = sound
                    && (entry.kind == CompiledConstantKind::String || entry.kind == CompiledConstantKind::Undefined);
            }
            for (CompiledConstant const& entry : object.raw) {
                sound = sound && entry.kind == CompiledConstantKind::String;
            }
            if (!m_in.failed() && !sound) {
                m_in.fail(texts_cb::bad_template);
            }
        }
        m_record.objects.push_back(std::move(object));
    }
    // 40 is a lower bound: ten counts of four bytes, for the code and the nine tables. The three
    // or more bytes after them are left out, which only makes the bound looser.
    uint32_t const executables = m_in.count(40);
    for (uint32_t i = 0; i < executables && !m_in.failed(); ++i) {
        executable(i);
    }
    // The last executable is the script's own, so an empty list leaves nothing to run.
    if (!m_in.failed() && executables == 0) {
        m_in.fail(texts_cb::no_executable);
    }
    auto names = [&](std::vector<std::string>& list) {
        uint32_t const count = m_in.count(4);
        for (uint32_t i = 0; i < count && !m_in.failed(); ++i) {
            list.push_back(m_in.name());
        }
    };
    uint32_t const lexical = m_in.count(5);
    for (uint32_t i = 0; i < lexical && !m_in.failed(); ++i) {
        ScriptLexicalName entry;
        entry.name = m_in.name();
        entry.is_constant = m_in.flag();
        m_record.lexical_declarations.push_back(std::move(entry));
    }
    // The four lists look alike in the bytes and are told apart by their order alone, which must
    // match the list order at the end of encode_compiled_script.
    names(m_record.var_names);
    names(m_record.function_names);
    names(m_record.declared_var_names);
    names(m_record.hoisted_function_names);
    m_record.is_strict = m_in.flag();
    // Leftover bytes are a fault, so a valid form followed by extra data is refused and not
    // silently cut.
    if (!m_in.failed() && !m_in.at_end()) {
        m_in.fail(texts_cb::trailing);
    }
    if (m_in.failed()) {
        return m_in.fault();
    }
    // m_record is a member, so without the explicit move the whole record would be copied.
    return std::move(m_record);
}

}

// Writes what the record holds without checking it, so the record should come from an export or a
// decode. The order of the writes is the format: a change here needs the same change in
// Decoder::run or Decoder::executable.
std::vector<uint8_t> encode_compiled_script(CompiledScript const& record)
{
    Writer out;
    out.raw(magic);
    out.u32(format_version);
    out.u8(record.source_text.has_value() ? 1 : 0);
    if (record.source_text.has_value()) {
        out.bytes(*record.source_text);
    }
    out.count(record.strings.size());
    for (CompiledString const& entry : record.strings) {
        out.u8(entry.wtf8 ? 1 : 0);
        out.bytes(entry.bytes);
    }
    out.count(record.keys.size());
    for (CompiledKey const& entry : record.keys) {
        out.key(entry);
    }
    out.count(record.shapes.size());
    for (CompiledShape const& shape : record.shapes) {
        out.u8(shape.null_prototype ? 1 : 0);
        out.u8(shape.high_bit_clear ? 1 : 0);
        out.count(shape.keys.size());
        for (CompiledKey const& entry : shape.keys) {
            out.key(entry);
        }
    }
    out.count(record.bigints.size());
    for (CompiledBigInt const& bigint : record.bigints) {
        out.u8(bigint.negative ? 1 : 0);
        out.count(bigint.digits.size());
        for (uint64_t digit : bigint.digits) {
            out.u64(digit);
        }
    }
    out.count(record.objects.size());
    for (CompiledObject const& object : record.objects) {
        out.u8(uint8_t(object.kind));
        // The two prototype kinds write their tag only, as the importing realm supplies the object
        // itself.
        if (object.kind == CompiledObjectKind::RegExp) {
            out.u8(object.flags);
            out.string(object.pattern);
        } else if (object.kind == CompiledObjectKind::Template) {
            out.count(object.cooked.size());
            for (CompiledConstant const& entry : object.cooked) {
                out.constant(entry);
            }
            out.count(object.raw.size());
            for (CompiledConstant const& entry : object.raw) {
                out.constant(entry);
            }
        }
    }
    out.count(record.executables.size());
    for (CompiledExecutable const& entry : record.executables) {
        std::span<uint8_t const> code(*entry.code);
        // Drops the padding from the end: a 20-byte buffer is written as a count of 12 and 12
        // bytes. A buffer shorter than the padding gives empty code, so the subtraction cannot
        // wrap below zero.
        code = code.first(code.size() >= padding ? code.size() - padding : 0);
        out.count(code.size());
        out.raw(code);
        out.count(entry.caches.size());
        for (uint32_t position : entry.caches) {
            out.u32(position);
        }
        out.count(entry.constants.size());
        for (CompiledConstant const& constant : entry.constants) {
            out.constant(constant);
        }
        out.count(entry.wide_constants.size());
        for (CompiledConstant const& constant : entry.wide_constants) {
            out.constant(constant);
        }
        out.count(entry.shapes.size());
        for (uint32_t position : entry.shapes) {
            out.u32(position);
        }
        out.count(entry.functions.size());
        for (CompiledFunction const& function : entry.functions) {
            out.bytes(function.fields.name);
            out.u32(function.fields.source_start);
            out.u32(function.fields.source_end);
            out.position(function.executable);
            out.u32(function.fields.expected_argument_count);
            out.u8(function.fields.kind);
            out.u8(function.fields.strict ? 1 : 0);
            out.u8(function.fields.own_use_strict ? 1 : 0);
            out.u8(function.fields.name_source);
            out.u8(function.fields.is_expression ? 1 : 0);
        }
        out.count(entry.arrows.size());
        for (CompiledArrow const& arrow : entry.arrows) {
            out.u32(arrow.fields.source_start);
            out.u32(arrow.fields.source_end);
            out.position(arrow.executable);
            out.u32(arrow.fields.expected_argument_count);
            out.u8(arrow.fields.kind);
            out.u8(arrow.fields.strict ? 1 : 0);
            out.u8(arrow.fields.name_source);
        }
        out.count(entry.classes.size());
        for (CompiledClass const& entry_class : entry.classes) {
            out.u8(entry_class.has_parent ? 1 : 0);
            out.position(entry_class.field_initializer);
        }
        out.count(entry.site_names.size());
        for (uint16_t name : entry.site_names) {
            out.u16(name);
        }
        // A missing table list is written as zero tables. Decoding gives an empty list for it, not
        // a null pointer.
        size_t const tables = entry.switch_tables == nullptr ? 0 : entry.switch_tables->size();
        out.count(tables);
        for (size_t i = 0; i < tables; ++i) {
            // Only the pairs are written; the decoder rebuilds the rest of the table from them and
            // the constants.
            SwitchTablePairs const& pairs = (*entry.switch_tables)[i].pairs;
            out.count(pairs.size());
            for (auto const& [constant, target] : pairs) {
                out.u32(constant);
                out.u32(target);
            }
        }
        out.position(entry.field_initializer_link);
        out.u8(entry.argument_push_count.has_value() ? 1 : 0);
        if (entry.argument_push_count.has_value()) {
            out.u16(*entry.argument_push_count);
        }
        out.u8(entry.environment_requirement);
    }
    out.count(record.lexical_declarations.size());
    for (ScriptLexicalName const& entry : record.lexical_declarations) {
        out.bytes(entry.name);
        out.u8(entry.is_constant ? 1 : 0);
    }
    for (auto const* list :
        { &record.var_names, &record.function_names, &record.declared_var_names, &record.hoisted_function_names }) {
        out.count(list->size());
        for (std::string const& name : *list) {
            out.bytes(name);
        }
    }
    out.u8(record.is_strict ? 1 : 0);
    return out.take();
}

base::Result<CompiledScript, std::string> decode_compiled_script(std::span<uint8_t const> bytes)
{
    return Decoder(bytes).run();
}

}
