#include "ozmin-safe/ozmin_vm/ecmascript/builtins/text_processing/regexp_objects/regexp_core.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/function_calls.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/type_conversion.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/array_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/creation_from_constructor.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/creation_from_kind.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/property_operation_wrappers.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/text_processing/regexp_objects/regexp_texts.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/text_processing/string_objects/string_support.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/intrinsic_prototypes.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/intrinsic_slots.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/number.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string_search.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"
#include "ozmin-safe/ozmin_vm/failure_texts.h"
#include "ozmin-safe/ozmin_vm/heap/ordinary_object.h"
#include "ozmin-safe/quarrow/literal_search.h"

namespace ozmin::vm {

namespace {

constexpr uint64_t max_length = 9007199254740991;

PropertyKey key(Agent& agent, std::string_view text) { return property_key_from_str(agent.heap, text); }

Thrown type_error(Agent& agent, std::string_view text)
{
    return agent.throw_exception_with_message(ExceptionType::TypeError, text);
}

// Asked by the matcher at every refill: stops the match when the script must end.
class AgentInterrupt final : public quarrow::InterruptHook {
public:
    AgentInterrupt(Agent& agent, uint64_t usage)
        : m_agent(agent)
        , m_usage(usage)
    {
    }
    bool should_stop() override
    {
        if (m_agent.termination != TerminationState::Running) {
            m_agent.step_budget = 1;
            return true;
        }
        if (m_agent.host_hooks->poll_interrupt()) {
            m_agent.stop_as_interrupted();
            return true;
        }
        if (m_agent.heap_limit && m_usage > *m_agent.heap_limit) {
            // A collection may still help; the interpreter makes it after the match.
            m_agent.request_collection();
        }
        return false;
    }

private:
    Agent& m_agent;
    uint64_t m_usage;
};

Value substring_or_undefined(Agent& agent, Value string, quarrow::Capture const& capture)
{
    if (!capture) {
        return Value::undefined();
    }
    return detail::utf16_substring(agent, string, capture->first, capture->second);
}

}

std::string regexp_flags_text(uint8_t flags)
{
    std::string text;
    struct Letter {
        uint8_t bit;
        char letter;
    };
    constexpr Letter letters[] = { { regexp_flags::has_indices, 'd' }, { regexp_flags::global, 'g' },
        { regexp_flags::ignore_case, 'i' }, { regexp_flags::multiline, 'm' }, { regexp_flags::dot_all, 's' },
        { regexp_flags::unicode, 'u' }, { regexp_flags::unicode_sets, 'v' }, { regexp_flags::sticky, 'y' } };
    for (auto letter : letters) {
        if (flags & letter.bit) {
            text += letter.letter;
        }
    }
    return text;
}

bool is_regexp_object(Value value) { return value.tag() == ValueTag::RegExp; }
RegExpIndex regexp_index(Value regexp) { return RegExpIndex::from_u32(regexp.index()); }

Value regexp_constructor_intrinsic(Agent& agent)
{
    return intrinsic_function(agent.running_realm_intrinsics(), IntrinsicFunction::RegExp);
}

Value regexp_exec_intrinsic(Agent& agent)
{
    return intrinsic_function(agent.running_realm_intrinsics(), IntrinsicFunction::RegExpPrototypeExec);
}

JsResult<std::shared_ptr<quarrow::RegexProgram const>> regexp_program(Agent& agent, RegExpIndex regexp)
{
    auto& record = agent.heap.regexps[regexp];
    if (!record.matcher) {
        record.matcher = std::make_shared<RegExpMatcher>();
    }
    std::shared_ptr<RegExpMatcher> matcher = record.matcher;
    if (!matcher->compiled) {
        // The cell is shared with the literal's record and its other objects: one compile for all.
        Value source = record.source;
        auto compiled = quarrow::compile_pattern(string_bytes(agent.heap, source), regexp_flags_text(record.flags));
        matcher->compiled = true;
        if (compiled) {
            matcher->program = compiled.release_value();
        } else {
            matcher->error = compiled.release_error();
        }
    }
    if (!matcher->program) {
        return agent.throw_exception(ExceptionType::SyntaxError, matcher->error);
    }
    return matcher->program;
}

JsResult<void> set_last_index(Agent& agent, Value regexp, uint64_t value)
{
    auto object = Object::try_from(regexp);
    Value number
        = value <= uint64_t(INT32_MAX) ? Value::integer(int64_t(value)) : number_from_f64(agent.heap, double(value));
    bool written = OZMIN_TRY(object->internal_set(agent, key(agent, "lastIndex"), number, regexp));
    if (!written) {
        return type_error(agent, regexp_texts::could_not_set_last_index);
    }
    return {};
}

JsResult<uint64_t> to_length(Agent& agent, Value value)
{
    if (value.is_integer()) {
        int64_t n = value.inline_integer();
        return n <= 0 ? 0 : std::min<uint64_t>(uint64_t(n), max_length);
    }
    int64_t n = OZMIN_TRY(to_integer_or_infinity(agent, value));
    return n <= 0 ? 0 : std::min<uint64_t>(uint64_t(n), max_length);
}

uint64_t advance_string_index(Agent& agent, Value string, uint64_t index, bool unicode)
{
    if (!unicode) {
        return index + 1;
    }
    uint64_t length = string_utf16_length(agent.heap, string);
    if (index + 1 >= length) {
        return index + 1;
    }
    uint16_t first = string_code_unit_at(agent.heap, string, index);
    if (first >= 0xD800 && first <= 0xDBFF) {
        uint16_t second = string_code_unit_at(agent.heap, string, index + 1);
        if (second >= 0xDC00 && second <= 0xDFFF) {
            return index + 2;
        }
    }
    return index + 1;
}

JsResult<Value> regexp_alloc(Agent& agent, Value new_target)
{
    auto prototype = OZMIN_TRY(get_prototype_from_constructor(agent, new_target, ProtoIntrinsics::RegExp));
    Object object = ordinary_create_from_kind(agent, ProtoIntrinsics::RegExp, prototype);
    auto& record = agent.heap.regexps[regexp_index(object.value())];
    record.source = Value::empty_string();
    record.last_index = UINT32_MAX;
    return object.value();
}

JsResult<Value> regexp_initialize(
    Agent& agent, Value regexp, Value pattern, Value flags, std::optional<uint8_t> flag_bits)
{
    Rooted<Value> rooted_regexp(agent.scoped_roots, regexp);
    Rooted<Value> rooted_flags(agent.scoped_roots, flags);
    Value p = Value::empty_string();
    if (!pattern.is_undefined()) {
        p = OZMIN_TRY(detail::argument_string(agent, pattern));
    }
    Rooted<Value> rooted_pattern(agent.scoped_roots, p);
    std::string flags_text;
    if (flag_bits) {
        flags_text = regexp_flags_text(*flag_bits);
    } else if (!rooted_flags.get().is_undefined()) {
        Value f = OZMIN_TRY(detail::argument_string(agent, rooted_flags.get()));
        flags_text = std::string(string_bytes(agent.heap, f));
    }
    p = rooted_pattern.get();
    std::string_view pattern_bytes = string_bytes(agent.heap, p);
    uint64_t bytes = pattern_bytes.size();
    OZMIN_TRY_VOID(agent.check_heap_allocation(bytes > UINT64_MAX / 256 ? UINT64_MAX : 256 * bytes));
    p = rooted_pattern.get();
    auto compiled = quarrow::compile_pattern(string_bytes(agent.heap, p), flags_text);
    if (!compiled) {
        return agent.throw_exception(ExceptionType::SyntaxError, compiled.error());
    }
    uint8_t bits = 0;
    for (char c : flags_text) {
        size_t at = std::string_view("gimsuydv").find(c);
        bits |= uint8_t(1u << at);
    }
    auto matcher = std::make_shared<RegExpMatcher>();
    matcher->compiled = true;
    matcher->program = compiled.release_value();
    auto& record = agent.heap.regexps[regexp_index(rooted_regexp.get())];
    record.source = rooted_pattern.get();
    record.flags = bits;
    record.matcher = std::move(matcher);
    OZMIN_TRY_VOID(set_last_index(agent, rooted_regexp.get(), 0));
    return rooted_regexp.get();
}

namespace {

// What matches of a record's program over a string need: the subject (the UTF-16 copy of a
// non-ASCII string stays in the record for the next match of the same string) and the limits.
// Valid until the heap allocates. The string is held here because a short string keeps its
// bytes in the value itself.
struct MatcherRun {
    std::shared_ptr<quarrow::RegexProgram const> program;
    Value string;
    quarrow::Subject subject;
    std::optional<AgentInterrupt> interrupt;
    quarrow::MatchLimits limits;
};

JsResult<void> prepare_run(Agent& agent, RegExpIndex regexp, Value string, MatcherRun& run)
{
    run.program = agent.heap.regexps[regexp].matcher->program;
    Heap& heap = agent.heap;
    uint64_t usage = agent.heap_usage_estimate();
    uint64_t room = 0;
    uint64_t const* room_pointer = nullptr;
    if (agent.heap_limit) {
        room = usage >= *agent.heap_limit ? 0 : *agent.heap_limit - usage;
        room_pointer = &room;
    }
    run.interrupt.emplace(agent, usage);
    run.limits = { quarrow::entry_limit_for_room(room_pointer), &*run.interrupt };
    run.string = string;
    std::string_view bytes = string_bytes(heap, run.string);
    quarrow::Subject& subject = run.subject;
    bool unicode = run.program->flags.unicode;
    subject.unicode = unicode;
    auto& record = heap.regexps[regexp];
    // Only a non-ASCII string has a copy. Neither test makes the string's UTF-16 index map:
    // the pieces of the matches are cut from the copy.
    bool cached = string.tag() == ValueTag::String && record.utf16_cache_key == string;
    if (!cached && string_is_ascii(heap, string)) {
        subject.form = quarrow::SubjectForm::Bytes;
        subject.bytes = { reinterpret_cast<uint8_t const*>(bytes.data()), bytes.size() };
        return {};
    }
    if (!cached) {
        // Room for a unit a byte, then cut to the units written.
        auto& units = record.utf16_cache;
        size_t capacity_before = units.capacity();
        units.resize(bytes.size());
        units.resize(wtf8_to_utf16(bytes, units.data()));
        record.utf16_cache_key = string.tag() == ValueTag::String ? string : Value();
        if (units.capacity() > capacity_before) {
            OZMIN_TRY_VOID(agent.check_heap_allocation(2 * units.capacity()));
        }
    }
    auto& copy = heap.regexps[regexp].utf16_cache;
    subject.form = unicode ? quarrow::SubjectForm::Utf16 : quarrow::SubjectForm::Ucs2;
    subject.units = { copy.data(), copy.size() };
    return {};
}

// The matcher's working state, kept for the next match of the same program (a search for
// every match runs one after another); the cache holds the program while it serves it.
quarrow::MatchScratch& scratch_for(MatcherRun const& run)
{
    struct ScratchCache {
        std::shared_ptr<quarrow::RegexProgram const> program;
        quarrow::MatchScratch scratch;
    };
    thread_local ScratchCache cache;
    if (cache.program != run.program) {
        cache.scratch.clear();
        cache.program = run.program;
    }
    return cache.scratch;
}

// The error an aborted match throws.
Thrown aborted_match_error(Agent& agent, quarrow::BudgetState state)
{
    if (agent.termination != TerminationState::Running) {
        agent.step_budget = 1;
        return agent.throw_exception_with_message(ExceptionType::Error,
            agent.termination == TerminationState::Interrupted ? texts::terminated_interrupted : texts::terminated_oom);
    }
    if (state == quarrow::BudgetState::Interrupted) {
        return agent.throw_exception_with_message(ExceptionType::Error, regexp_texts::interrupted);
    }
    return agent.throw_exception_with_message(ExceptionType::RangeError, regexp_texts::too_complex);
}

// One match of a prepared run.
JsResult<std::optional<RegExpMatch>> run_once(Agent& agent, MatcherRun& run, uint64_t start, bool sticky)
{
    auto outcome = quarrow::match(*run.program, run.subject, start, sticky, run.limits, scratch_for(run));
    switch (outcome.kind) {
    case quarrow::MatchOutcome::Kind::NoMatch:
        return std::optional<RegExpMatch>();
    case quarrow::MatchOutcome::Kind::Aborted:
        return aborted_match_error(agent, outcome.state);
    case quarrow::MatchOutcome::Kind::Match:
        break;
    }
    return std::optional<RegExpMatch>(RegExpMatch { outcome.start, outcome.end, std::move(outcome.captures) });
}

// AdvanceStringIndex over a prepared subject: past a surrogate pair in the unicode modes.
uint64_t advance_in_subject(quarrow::Subject const& subject, uint64_t position)
{
    uint64_t length = subject.length();
    bool pair = subject.form == quarrow::SubjectForm::Utf16 && position + 1 < length
        && subject.units[position] >= 0xD800 && subject.units[position] <= 0xDBFF
        && subject.units[position + 1] >= 0xDC00 && subject.units[position + 1] <= 0xDFFF;
    return position + (pair ? 2 : 1);
}

}

JsResult<std::optional<RegExpMatch>> regexp_run_matcher(
    Agent& agent, RegExpIndex regexp, Value string, uint64_t start, bool sticky)
{
    MatcherRun run;
    OZMIN_TRY_VOID(prepare_run(agent, regexp, string, run));
    // The program is shared, and the units stay put: nothing below allocates in the heap.
    return run_once(agent, run, start, sticky);
}

JsResult<std::vector<RegExpMatch>> regexp_collect_matches(Agent& agent, RegExpIndex regexp, Value string, bool global)
{
    std::vector<RegExpMatch> matches;
    MatcherRun run;
    OZMIN_TRY_VOID(prepare_run(agent, regexp, string, run));
    // Between matches only steps and growth checks run, which allocate nothing in the heap (a
    // throw ends the loop), so the subject stays valid.
    quarrow::Subject const& subject = run.subject;
    uint64_t length = subject.length();
    uint64_t position = 0;
    while (position <= length) {
        OZMIN_TRY_VOID(agent.take_step());
        auto match = OZMIN_TRY(run_once(agent, run, position, false));
        if (!match) {
            break;
        }
        OZMIN_TRY_VOID(check_growth(agent, matches.size(), 32 + 16 * match->captures.size()));
        position = match->end == match->start ? advance_in_subject(subject, match->end) : match->end;
        matches.push_back(std::move(*match));
        if (!global) {
            break;
        }
    }
    return matches;
}

JsResult<void> regexp_collect_match_ranges(
    Agent& agent, RegExpIndex regexp, Value string, std::vector<PieceRange>& ranges)
{
    MatcherRun run;
    OZMIN_TRY_VOID(prepare_run(agent, regexp, string, run));
    // As regexp_collect_matches: nothing between matches allocates in the heap. The matches
    // come in batches of 4096: a step for each search and the growth check after each batch.
    quarrow::MatchScratch& scratch = scratch_for(run);
    uint64_t position = 0;
    while (true) {
        size_t before = ranges.size();
        auto batch = quarrow::match_batch(*run.program, run.subject, position, run.limits, scratch, ranges, 4096);
        bool more = batch.kind == quarrow::MatchOutcome::Kind::Match;
        OZMIN_TRY_VOID(agent.charge_steps(ranges.size() - before + (more ? 0 : 1)));
        if (batch.kind == quarrow::MatchOutcome::Kind::Aborted) {
            return aborted_match_error(agent, batch.state);
        }
        if ((before >> 12) != (ranges.size() >> 12)) {
            // A match's range, then its slot and piece in the array made of them.
            OZMIN_TRY_VOID(agent.check_heap_allocation(24 * ranges.size()));
        }
        if (!more) {
            return {};
        }
        position = batch.next;
    }
}

JsResult<std::optional<Value>> regexp_literal_match_array(Agent& agent, RegExpIndex regexp, Value string)
{
    std::shared_ptr<quarrow::RegexProgram const> program = agent.heap.regexps[regexp].matcher->program;
    Heap& heap = agent.heap;
    if (program->wtf8_literal.empty() || string.tag() != ValueTag::String) {
        return std::optional<Value>();
    }
    std::string_view bytes = string_bytes(heap, string);
    if (bytes.size() >= quarrow::MatchRange::absent) {
        return std::optional<Value>();
    }
    Rooted<Value> subject(agent.scoped_roots, string);
    // As regexp_collect_match_ranges: batches of 4096, a step for each match and one for the
    // search that finds none, the growth check after each batch. Nothing here allocates in
    // the heap, so the bytes stay valid.
    std::vector<quarrow::MatchRange> batch(4096);
    std::span<uint8_t const> text(reinterpret_cast<uint8_t const*>(bytes.data()), bytes.size());
    uint64_t count = 0;
    size_t position = 0;
    while (true) {
        size_t next = position;
        size_t found = quarrow::find_prefix_all(
            text, position, program->wtf8_literal, program->wtf8_probe, batch.data(), batch.size(), next);
        bool more = found == batch.size();
        uint64_t before = count;
        count += found;
        OZMIN_TRY_VOID(agent.charge_steps(found + (more ? 0 : 1)));
        if ((before >> 12) != (count >> 12)) {
            OZMIN_TRY_VOID(agent.check_heap_allocation(24 * count));
        }
        if (!more) {
            break;
        }
        position = next;
    }
    if (count == 0) {
        return std::optional<Value>(Value::null());
    }
    // As array_of_string_pieces: the array first, at its final size; every piece is the
    // literal (the string itself when the literal is all of it).
    auto created = array_create(agent, count, count);
    if (created.is_error()) {
        if (agent.termination == TerminationState::Running) {
            agent.termination = TerminationState::OutOfMemory;
        }
        agent.step_budget = 1;
        return std::optional<Value>(array_create_or_oom(agent, {}));
    }
    Rooted<Value> array(agent.scoped_roots, created.value());
    std::string literal;
    for (quarrow::PrefixUnit const& unit : program->wtf8_literal) {
        literal += char(unit.a);
    }
    Value piece;
    if (literal.size() == string_byte_length(heap, subject.get())) {
        piece = subject.get();
    } else if (literal.size() <= 7) {
        piece = Value::small_string(literal);
    } else {
        piece = heap.string_from_str(literal);
    }
    ElementsVector elements = heap.arrays.elements(ArrayIndex::from_u32(array.get().index()));
    std::span<Value> places = heap.element_arrays.elements_vector_get_mut(elements);
    std::fill(places.begin(), places.begin() + ptrdiff_t(count), piece);
    return std::optional<Value>(array.get());
}

JsResult<void> regexp_collect_split_pieces(
    Agent& agent, RegExpIndex regexp, Value string, uint64_t limit, bool unicode, std::vector<PieceRange>& pieces)
{
    MatcherRun run;
    OZMIN_TRY_VOID(prepare_run(agent, regexp, string, run));
    // As regexp_collect_matches: nothing between matches allocates in the heap.
    quarrow::Subject const& subject = run.subject;
    uint64_t size = subject.length();
    auto add = [&](PieceRange piece) -> JsResult<bool> {
        // Each piece is held twice: in the list, then in the array made of it.
        OZMIN_TRY_VOID(check_growth(agent, pieces.size(), 16));
        pieces.push_back(piece);
        return pieces.size() >= limit;
    };
    // The sticky attempts of ECMA-262 at each position q become searches from q: an attempt
    // that fails or ends where the last piece began moves on by one character, as the search
    // does.
    uint64_t p = 0;
    uint64_t q = 0;
    while (q < size) {
        OZMIN_TRY_VOID(agent.take_step());
        auto match = OZMIN_TRY(run_once(agent, run, q, false));
        if (!match || match->start >= size) {
            break;
        }
        uint64_t e = std::min<uint64_t>(match->end, size);
        if (e == p) {
            q = unicode ? advance_in_subject(subject, match->start) : match->start + 1;
            continue;
        }
        bool full = OZMIN_TRY(add({ uint32_t(p), uint32_t(match->start) }));
        if (full) {
            return {};
        }
        p = e;
        for (auto const& capture : match->captures) {
            bool done = OZMIN_TRY(
                add(capture ? PieceRange { uint32_t(capture->first), uint32_t(capture->second) } : PieceRange {}));
            if (done) {
                return {};
            }
        }
        q = p;
    }
    (void)OZMIN_TRY(add({ uint32_t(p), uint32_t(size) }));
    return {};
}

namespace {

// Makes the pieces from `i` on of an ASCII subject's `bytes` while they are 1 to 7 bytes long
// and the subject goes on for 8 bytes from their start; gives where it stopped.
size_t fill_small_pieces(std::string_view bytes, std::span<PieceRange const> ranges, size_t i, Value* places)
{
    char const* data = bytes.data();
    size_t const size = bytes.size();
    size_t const count = ranges.size();
    static_assert(std::endian::native == std::endian::little);
    for (; i < count; ++i) {
        uint32_t start = ranges[i].start;
        // An absent piece has a length of 0 here, as an empty one.
        uint32_t length = ranges[i].end - start;
        if (length - 1 >= 7 || size - start < 8) {
            break;
        }
        uint64_t word = 0;
        std::memcpy(&word, data + start, 8);
        uint64_t payload = word | (~uint64_t(0) << (8 * length));
        places[i] = Value::from_bits((payload << 8) | uint8_t(ValueTag::SmallString));
    }
    return i;
}

// The WTF-8 bytes of the units `units[start, end)` of a UTF-16 text, `end` above `start`,
// into `word` when they are at most 7 (gives false when they are more). A surrogate pair inside
// the range is one character; a half cut off by an end is a lone surrogate.
bool small_piece_of_units(std::span<char16_t const> units, uint32_t start, uint32_t end, uint64_t& word)
{
    uint64_t payload = 0;
    unsigned shift = 0;
    for (uint32_t at = start; at < end; ++at) {
        uint32_t c = units[at];
        if (c < 0x80) {
            payload |= uint64_t(c) << shift;
            shift += 8;
        } else if (c < 0x800) {
            payload |= (uint64_t(0xC0 | (c >> 6)) | uint64_t(0x80 | (c & 0x3F)) << 8) << shift;
            shift += 16;
        } else if (c >= 0xD800 && c <= 0xDBFF && at + 1 < end && units[at + 1] >= 0xDC00 && units[at + 1] <= 0xDFFF) {
            // Four bytes with the other three units' worth: at most one fits in 7 bytes.
            uint32_t cp = 0x10000 + ((c - 0xD800) << 10) + (units[at + 1] - 0xDC00u);
            if (shift > 24) {
                return false;
            }
            payload |= (uint64_t(0xF0 | (cp >> 18)) | uint64_t(0x80 | ((cp >> 12) & 0x3F)) << 8
                           | uint64_t(0x80 | ((cp >> 6) & 0x3F)) << 16 | uint64_t(0x80 | (cp & 0x3F)) << 24)
                << shift;
            shift += 32;
            ++at;
        } else {
            payload |= (uint64_t(0xE0 | (c >> 12)) | uint64_t(0x80 | ((c >> 6) & 0x3F)) << 8
                           | uint64_t(0x80 | (c & 0x3F)) << 16)
                << shift;
            shift += 24;
        }
        if (shift > 56) {
            return false;
        }
    }
    word = payload | (~uint64_t(0) << shift);
    return true;
}

// The pieces from `i` on of a subject given by its UTF-16 `units`, made while each is 1 to 7
// bytes of WTF-8; gives where it stopped.
size_t fill_small_unit_pieces(
    std::span<char16_t const> units, std::span<PieceRange const> ranges, size_t i, Value* places)
{
    size_t const count = ranges.size();
    for (; i < count; ++i) {
        uint32_t start = ranges[i].start;
        // An absent piece has a length of 0 here, as an empty one.
        uint32_t end = ranges[i].end;
        uint64_t word = 0;
        if (end - start - 1 >= 7 || !small_piece_of_units(units, start, end, word)) {
            break;
        }
        places[i] = Value::from_bits((word << 8) | uint8_t(ValueTag::SmallString));
    }
    return i;
}

// The WTF-8 form of the units `units[start, end)` of a UTF-16 text, in `out`: a surrogate
// pair inside the range as one character, a half cut off by an end alone.
void encode_units(std::string& out, std::span<char16_t const> units, uint32_t start, uint32_t end)
{
    out.resize(3 * size_t(end - start));
    char* to = out.data();
    for (uint32_t at = start; at < end; ++at) {
        uint32_t c = units[at];
        if (c < 0x80) {
            *to++ = char(c);
        } else if (c < 0x800) {
            *to++ = char(0xC0 | (c >> 6));
            *to++ = char(0x80 | (c & 0x3F));
        } else if (c >= 0xD800 && c <= 0xDBFF && at + 1 < end && units[at + 1] >= 0xDC00 && units[at + 1] <= 0xDFFF) {
            uint32_t cp = 0x10000 + ((c - 0xD800) << 10) + (units[at + 1] - 0xDC00u);
            *to++ = char(0xF0 | (cp >> 18));
            *to++ = char(0x80 | ((cp >> 12) & 0x3F));
            *to++ = char(0x80 | ((cp >> 6) & 0x3F));
            *to++ = char(0x80 | (cp & 0x3F));
            ++at;
        } else {
            *to++ = char(0xE0 | (c >> 12));
            *to++ = char(0x80 | ((c >> 6) & 0x3F));
            *to++ = char(0x80 | (c & 0x3F));
        }
    }
    out.resize(size_t(to - out.data()));
}

// The byte offsets of pieces of a non-ASCII text, found by one forward walk over its bytes:
// pieces in order read each byte once. A piece before the walk's place or far ahead of it, or
// with an end inside a surrogate pair, has none.
class PieceWalk {
public:
    std::optional<std::pair<size_t, size_t>> bytes_of(std::string_view text, uint32_t start, uint32_t end)
    {
        // A piece far ahead of the walk is cheaper made from its units (the walk waits).
        if (start < m_unit || start - m_unit > 4 * uint64_t(end - start)) {
            return std::nullopt;
        }
        Wtf8Position from = wtf8_position_from(text, m_byte, m_unit, start);
        if (from.split) {
            return std::nullopt;
        }
        Wtf8Position to = wtf8_position_from(text, from.byte, start, end);
        if (to.split) {
            m_byte = from.byte;
            m_unit = start;
            return std::nullopt;
        }
        m_byte = to.byte;
        m_unit = end;
        return std::make_pair(from.byte, to.byte);
    }

private:
    size_t m_byte { 0 };
    uint64_t m_unit { 0 };
};

// The place in a pieces array of an interned piece per slot, by the piece's text.
class PieceCache {
public:
    static constexpr uint32_t none = UINT32_MAX;

    PieceCache() { std::fill(std::begin(m_places), std::end(m_places), none); }

    // The slot of a text of more than 7 bytes.
    static size_t slot_of(std::string_view text)
    {
        uint64_t head = 0;
        uint64_t tail = 0;
        std::memcpy(&head, text.data(), 8);
        std::memcpy(&tail, text.data() + text.size() - 8, 8);
        uint64_t mixed = head * 0x9E3779B97F4A7C15 ^ tail * 0xC2B2AE3D27D4EB4F ^ text.size() * 0x165667B19E3779F9;
        return size_t(mixed >> 58);
    }
    // The slot of the units [start, end) of a UTF-16 text, `end` above `start`.
    static size_t slot_of_units(std::span<char16_t const> units, uint32_t start, uint32_t end)
    {
        uint64_t mixed = uint64_t(units[start]) * 0x9E3779B97F4A7C15 ^ uint64_t(units[end - 1]) * 0xC2B2AE3D27D4EB4F
            ^ uint64_t(units[start + (end - start) / 2]) * 0xD6E8FEB86659FD93
            ^ uint64_t(end - start) * 0x165667B19E3779F9;
        return size_t(mixed >> 58);
    }
    uint32_t& place(size_t slot) { return m_places[slot]; }

private:
    uint32_t m_places[64];
};

// Whether `count` units from `a` are those from `b`, four at a time.
bool equal_units(char16_t const* a, char16_t const* b, size_t count)
{
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        uint64_t x = 0;
        uint64_t y = 0;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) {
            return false;
        }
    }
    for (; i < count; ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

// The pieces after piece `i` (made, with units of a UTF-16 text of `length` units) while they
// have its units: each is the same piece in `places`. Gives the last such piece.
size_t same_pieces_after(std::span<char16_t const> units, std::span<PieceRange const> ranges, size_t i, uint32_t length,
    Value made, Value* places)
{
    uint32_t start = ranges[i].start;
    uint32_t size = std::min(ranges[i].end, length) - start;
    for (; i + 1 < ranges.size(); ++i) {
        PieceRange next = ranges[i + 1];
        // An absent or empty piece is none of these.
        if (next.start >= next.end || std::min(next.end, length) - next.start != size
            || !equal_units(units.data() + next.start, units.data() + start, size)) {
            break;
        }
        places[i + 1] = made;
    }
    return i;
}

// Whether the units [start, end) are those of `range` (cut at `length`).
bool same_units(std::span<char16_t const> units, PieceRange range, uint32_t start, uint32_t end, uint64_t length)
{
    uint32_t range_end = std::min<uint32_t>(range.end, uint32_t(length));
    return range_end - range.start == end - start
        && std::memcmp(units.data() + range.start, units.data() + start, 2 * size_t(end - start)) == 0;
}

}

std::span<char16_t const> regexp_subject_units(Agent& agent, RegExpIndex regexp, Value string)
{
    auto const& record = agent.heap.regexps[regexp];
    if (string.tag() != ValueTag::String || record.utf16_cache_key != string) {
        return {};
    }
    return { record.utf16_cache.data(), record.utf16_cache.size() };
}

Value array_of_string_pieces(
    Agent& agent, Value string, std::span<PieceRange const> ranges, std::span<char16_t const> units)
{
    Rooted<Value> subject(agent.scoped_roots, string);
    auto created = array_create(agent, ranges.size(), ranges.size());
    if (created.is_error()) {
        // As CreateArrayFromList: the script ends at its next check; the caller still gets an
        // array.
        if (agent.termination == TerminationState::Running) {
            agent.termination = TerminationState::OutOfMemory;
        }
        agent.step_budget = 1;
        return array_create_or_oom(agent, {});
    }
    Rooted<Value> array(agent.scoped_roots, created.value());
    Heap& heap = agent.heap;
    // OPTIMIZATION: the units of a non-ASCII subject give its pieces without its UTF-16 index
    // map (and without the map's look-ups at both ends of each piece).
    bool from_units = !units.empty();
    uint64_t length = from_units ? units.size() : string_utf16_length(heap, subject.get());
    // OPTIMIZATION: an ASCII subject has a byte for each unit, so its pieces are cut at the
    // same offsets: inline up to 7 bytes, else interned from the subject's bytes.
    bool ascii = !from_units && length == string_byte_length(heap, subject.get());
    auto places_of = [&] {
        ElementsVector elements = heap.arrays.elements(ArrayIndex::from_u32(array.get().index()));
        return heap.element_arrays.elements_vector_get_mut(elements);
    };
    std::span<Value> places = places_of();
    // The subject's bytes are read again after each piece the heap makes.
    Value local = subject.get();
    std::string_view bytes = string_bytes(heap, local);
    // OPTIMIZATION: equal texts intern to the same string, so a piece equal to one already
    // made is taken from its place in the array: no hash or table search.
    PieceCache cache;
    PieceCache unit_cache;
    PieceWalk walk;
    std::string encoded;
    for (size_t i = 0; i < ranges.size(); ++i) {
        PieceRange range = ranges[i];
        Value piece;
        if (ascii || from_units) {
            // The commonest pieces first: short ones, made without a call.
            i = ascii ? fill_small_pieces(bytes, ranges, i, places.data())
                      : fill_small_unit_pieces(units, ranges, i, places.data());
            if (i == ranges.size()) {
                break;
            }
            range = ranges[i];
        }
        if (range.start == PieceRange::absent) {
            piece = Value::undefined();
        } else if (range.start >= range.end) {
            piece = Value::empty_string();
        } else if (ascii && range.end - range.start <= 7) {
            piece = Value::small_string(bytes.substr(range.start, range.end - range.start));
        } else {
            std::string_view text;
            if (range.start == 0 && range.end >= length) {
                piece = subject.get();
            } else if (ascii) {
                text = bytes.substr(range.start, range.end - range.start);
            } else if (from_units) {
                uint32_t end = std::min<uint32_t>(range.end, uint32_t(length));
                // OPTIMIZATION: a piece with the units of one made before is that piece: no
                // walk, encoding or text comparison.
                uint32_t& seen = unit_cache.place(PieceCache::slot_of_units(units, range.start, end));
                if (seen != PieceCache::none && same_units(units, ranges[seen], range.start, end, length)) {
                    Value made = places[seen];
                    places[i] = made;
                    // OPTIMIZATION: the pieces right after it with the same units (every match
                    // of a literal) are the same piece: no slot or look-up each.
                    i = same_pieces_after(units, ranges, i, uint32_t(length), made, places.data());
                    continue;
                }
                seen = uint32_t(i);
                if (auto cut = walk.bytes_of(bytes, range.start, end)) {
                    text = bytes.substr(cut->first, cut->second - cut->first);
                } else {
                    encode_units(encoded, units, range.start, end);
                    text = encoded;
                }
            } else if (auto cut = string_utf16_slice(heap, subject.get(), range.start, range.end);
                       !cut.trail_in_front && !cut.lead_behind) {
                // A piece that splits no surrogate pair is the bytes between its ends.
                text = bytes.substr(cut.start_byte, cut.end_byte - cut.start_byte);
            } else {
                piece = detail::utf16_substring(agent, subject.get(), range.start, range.end);
            }
            uint32_t* cached = nullptr;
            if (text.size() > 7) {
                cached = &cache.place(PieceCache::slot_of(text));
                if (*cached != PieceCache::none) {
                    Value made = places[*cached];
                    if (string_bytes(heap, made) == text) {
                        places[i] = made;
                        continue;
                    }
                }
            }
            if (!text.empty()) {
                if (text.size() <= 7) {
                    piece = Value::small_string(text);
                } else {
                    *cached = uint32_t(i);
                    piece = heap.string_from_str(text);
                }
            }
            // Making the piece may have moved the storage.
            places = places_of();
            local = subject.get();
            bytes = string_bytes(heap, local);
        }
        places[i] = piece;
    }
    return array.get();
}

namespace {

// The start of RegExpBuiltinExec: lastIndex, the flags and the program. None when it
// already ended with null (or false).
struct ExecStart {
    uint64_t start;
    bool global_or_sticky;
    bool sticky;
};

JsResult<std::optional<ExecStart>> exec_start(Agent& agent, Rooted<Value>& regexp, Rooted<Value>& string)
{
    auto object = Object::try_from(regexp.get());
    Value last_index_value = OZMIN_TRY(get(agent, *object, key(agent, "lastIndex")));
    uint64_t last_index = OZMIN_TRY(to_length(agent, last_index_value));
    uint8_t flags = agent.heap.regexps[regexp_index(regexp.get())].flags;
    bool global_or_sticky = flags & (regexp_flags::global | regexp_flags::sticky);
    bool sticky = flags & regexp_flags::sticky;
    (void)OZMIN_TRY(regexp_program(agent, regexp_index(regexp.get())));
    if (!global_or_sticky) {
        last_index = 0;
    }
    uint64_t length = string_utf16_length(agent.heap, string.get());
    if (last_index > length) {
        if (global_or_sticky) {
            OZMIN_TRY_VOID(set_last_index(agent, regexp.get(), 0));
        }
        return std::optional<ExecStart>();
    }
    return std::optional<ExecStart>(ExecStart { last_index, global_or_sticky, sticky });
}

// The groups object of a match array or of its indices: each named group's entry of `values`
// (entry 0 is the whole match); a name shared by groups of different alternatives takes the
// entry of the one that took part. Undefined when the pattern names no group.
JsResult<Value> named_groups(
    Agent& agent, std::vector<std::string> const& names, RegExpMatch const& match, RootedVector<Value> const& values)
{
    if (names.empty()) {
        return Value::undefined();
    }
    auto groups_object = ordinary_object_create_empty(agent.heap, Value());
    Rooted<Value> groups(agent.scoped_roots, Value::heap(ValueTag::Object, groups_object.value()));
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i].empty()) {
            continue;
        }
        bool other_participates = false;
        for (size_t j = 0; j < names.size(); ++j) {
            if (j != i && names[j] == names[i] && match.captures[j]) {
                other_participates = true;
            }
        }
        if (other_participates && !match.captures[i]) {
            continue;
        }
        auto target = *Object::try_from(groups.get());
        OZMIN_TRY_VOID(try_create_data_property(agent, target, key(agent, names[i]), values.get(i + 1)));
    }
    return groups.get();
}

// The match array of ECMA-262 RegExpBuiltinExec, with "indices" under the d flag.
JsResult<Value> match_array(Agent& agent, Rooted<Value>& regexp, Rooted<Value>& string, RegExpMatch const& match)
{
    auto program = agent.heap.regexps[regexp_index(regexp.get())].matcher->program;
    bool has_indices = agent.heap.regexps[regexp_index(regexp.get())].flags & regexp_flags::has_indices;
    RootedVector<Value> elements(agent.scoped_roots);
    elements.push_back(detail::utf16_substring(agent, string.get(), match.start, match.end));
    for (auto const& capture : match.captures) {
        elements.push_back(substring_or_undefined(agent, string.get(), capture));
    }
    Value array = array_create_or_oom(agent, elements.elements());
    Rooted<Value> rooted_array(agent.scoped_roots, array);
    auto object = *Object::try_from(array);
    OZMIN_TRY_VOID(try_create_data_property(agent, object, key(agent, "index"), Value::integer(int64_t(match.start))));
    object = *Object::try_from(rooted_array.get());
    OZMIN_TRY_VOID(try_create_data_property(agent, object, key(agent, "input"), string.get()));
    auto const& names = program->group_names;
    Rooted<Value> groups(agent.scoped_roots, OZMIN_TRY(named_groups(agent, names, match, elements)));
    object = *Object::try_from(rooted_array.get());
    OZMIN_TRY_VOID(try_create_data_property(agent, object, key(agent, "groups"), groups.get()));
    if (has_indices) {
        // ECMA-262 MakeMatchIndicesIndexPairArray.
        RootedVector<Value> pairs(agent.scoped_roots);
        auto pair_of = [&](std::optional<std::pair<size_t, size_t>> range) -> Value {
            if (!range) {
                return Value::undefined();
            }
            Value both[2] = { Value::integer(int64_t(range->first)), Value::integer(int64_t(range->second)) };
            return array_create_or_oom(agent, both);
        };
        pairs.push_back(pair_of(std::make_pair(size_t(match.start), size_t(match.end))));
        for (auto const& capture : match.captures) {
            pairs.push_back(pair_of(capture));
        }
        Value indices = array_create_or_oom(agent, pairs.elements());
        Rooted<Value> rooted_indices(agent.scoped_roots, indices);
        Rooted<Value> index_groups(agent.scoped_roots, OZMIN_TRY(named_groups(agent, names, match, pairs)));
        auto indices_object = *Object::try_from(rooted_indices.get());
        OZMIN_TRY_VOID(try_create_data_property(agent, indices_object, key(agent, "groups"), index_groups.get()));
        object = *Object::try_from(rooted_array.get());
        OZMIN_TRY_VOID(try_create_data_property(agent, object, key(agent, "indices"), rooted_indices.get()));
    }
    return rooted_array.get();
}

}

JsResult<Value> regexp_builtin_exec(Agent& agent, Value regexp, Value string)
{
    Rooted<Value> rooted_regexp(agent.scoped_roots, regexp);
    Rooted<Value> rooted_string(agent.scoped_roots, string);
    auto start = OZMIN_TRY(exec_start(agent, rooted_regexp, rooted_string));
    if (!start) {
        return Value::null();
    }
    auto match = OZMIN_TRY(
        regexp_run_matcher(agent, regexp_index(rooted_regexp.get()), rooted_string.get(), start->start, start->sticky));
    if (!match) {
        if (start->global_or_sticky) {
            OZMIN_TRY_VOID(set_last_index(agent, rooted_regexp.get(), 0));
        }
        return Value::null();
    }
    if (start->global_or_sticky) {
        OZMIN_TRY_VOID(set_last_index(agent, rooted_regexp.get(), match->end));
    }
    return match_array(agent, rooted_regexp, rooted_string, *match);
}

JsResult<bool> regexp_builtin_test(Agent& agent, Value regexp, Value string)
{
    Rooted<Value> rooted_regexp(agent.scoped_roots, regexp);
    Rooted<Value> rooted_string(agent.scoped_roots, string);
    auto start = OZMIN_TRY(exec_start(agent, rooted_regexp, rooted_string));
    if (!start) {
        return false;
    }
    auto match = OZMIN_TRY(
        regexp_run_matcher(agent, regexp_index(rooted_regexp.get()), rooted_string.get(), start->start, start->sticky));
    if (start->global_or_sticky) {
        OZMIN_TRY_VOID(set_last_index(agent, rooted_regexp.get(), match ? match->end : 0));
    }
    return match.has_value();
}

JsResult<Value> regexp_exec(Agent& agent, Value regexp, Value string)
{
    Rooted<Value> rooted_regexp(agent.scoped_roots, regexp);
    Rooted<Value> rooted_string(agent.scoped_roots, string);
    auto object = *Object::try_from(regexp);
    Value exec = OZMIN_TRY(get(agent, object, key(agent, "exec")));
    if (is_callable(agent.heap, exec)) {
        Value arguments[1] = { rooted_string.get() };
        Value result = OZMIN_TRY(call(agent, exec, rooted_regexp.get(), ArgumentsList(arguments, 1)));
        if (!result.is_object() && !result.is_null()) {
            return type_error(agent, regexp_texts::exec_result_not_object);
        }
        return result;
    }
    if (!is_regexp_object(rooted_regexp.get())) {
        return type_error(agent, regexp_texts::expected_regexp);
    }
    return regexp_builtin_exec(agent, rooted_regexp.get(), rooted_string.get());
}

JsResult<Value> not_an_object_error(Agent& agent, Value value)
{
    Value text = value.is_symbol() ? symbol_descriptive_string(agent, value) : OZMIN_TRY(to_string(agent, value));
    std::string message(regexp_texts::is_not_an_object);
    message.replace(message.find("{}"), 2, string_bytes(agent.heap, text));
    return agent.throw_exception(ExceptionType::TypeError, std::move(message));
}

void append_utf16_range(Agent& agent, std::string& out, Value string, uint64_t from, uint64_t to)
{
    if (from >= to) {
        return;
    }
    auto bounds = string_utf16_slice(agent.heap, string, from, to);
    if (bounds.trail_in_front) {
        wtf8_append_code_point(out, bounds.front_unit);
    }
    std::string_view bytes = string_bytes(agent.heap, string);
    if (bounds.end_byte > bounds.start_byte) {
        wtf8_append(out, bytes.substr(bounds.start_byte, bounds.end_byte - bounds.start_byte));
    }
    if (bounds.lead_behind) {
        wtf8_append_code_point(out, bounds.back_unit);
    }
}

JsResult<Value> get_substitution_with_captures(Agent& agent, Value matched, Value string, uint64_t position,
    std::span<Value const> captures, Value named_captures, Value replacement)
{
    Rooted<Value> rooted_matched(agent.scoped_roots, matched);
    Rooted<Value> rooted_string(agent.scoped_roots, string);
    Rooted<Value> rooted_named(agent.scoped_roots, named_captures);
    Rooted<Value> rooted_template(agent.scoped_roots, replacement);
    RootedVector<Value> rooted_captures(agent.scoped_roots);
    for (Value capture : captures) {
        rooted_captures.push_back(capture);
    }
    std::string text(string_bytes(agent.heap, rooted_template.get()));
    uint64_t string_length = string_utf16_length(agent.heap, rooted_string.get());
    uint64_t matched_length = string_utf16_length(agent.heap, rooted_matched.get());
    uint64_t tail_position = std::min(position + matched_length, string_length);
    size_t m = rooted_captures.size();
    std::string out;
    auto append_value = [&](Value value) {
        if (value.is_string()) {
            Value local = value;
            wtf8_append(out, string_bytes(agent.heap, local));
        }
    };
    size_t at = 0;
    while (at < text.size()) {
        char c = text[at];
        if (c != '$' || at + 1 >= text.size()) {
            size_t next = text.find('$', at + 1);
            if (next == std::string::npos) {
                next = text.size();
            }
            wtf8_append(out, std::string_view(text).substr(at, next - at));
            at = next;
            continue;
        }
        char n = text[at + 1];
        if (n == '$') {
            out += '$';
            at += 2;
        } else if (n == '&') {
            append_value(rooted_matched.get());
            at += 2;
        } else if (n == '`') {
            append_utf16_range(agent, out, rooted_string.get(), 0, std::min(position, string_length));
            at += 2;
        } else if (n == '\'') {
            append_utf16_range(agent, out, rooted_string.get(), tail_position, string_length);
            at += 2;
        } else if (n >= '0' && n <= '9') {
            // Two digits when they name a capture, else one.
            size_t digits = 1;
            size_t index = size_t(n - '0');
            if (at + 2 < text.size() && text[at + 2] >= '0' && text[at + 2] <= '9') {
                size_t two = index * 10 + size_t(text[at + 2] - '0');
                if (two >= 1 && two <= m) {
                    index = two;
                    digits = 2;
                }
            }
            if (index >= 1 && index <= m) {
                append_value(rooted_captures.get(index - 1));
                at += 1 + digits;
            } else {
                out += '$';
                at += 1;
            }
        } else if (n == '<') {
            size_t close = text.find('>', at + 2);
            if (rooted_named.get().is_undefined() || close == std::string::npos) {
                out += "$<";
                at += 2;
            } else {
                std::string name = text.substr(at + 2, close - at - 2);
                Value capture = OZMIN_TRY(get(agent, *Object::try_from(rooted_named.get()), key(agent, name)));
                if (!capture.is_undefined()) {
                    Value capture_string = OZMIN_TRY(to_string(agent, capture));
                    append_value(capture_string);
                }
                at = close + 1;
            }
        } else {
            out += '$';
            at += 1;
        }
    }
    OZMIN_TRY_VOID(detail::check_string_size(agent, wtf8_utf16_units(out), out.size()));
    return detail::string_of_text(agent, out);
}

}
