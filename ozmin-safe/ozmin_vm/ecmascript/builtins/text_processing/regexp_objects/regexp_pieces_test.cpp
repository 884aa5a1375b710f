#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/function_calls.h"
#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/text_processing/regexp_objects/regexp_core.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/realm.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string_search.h"
#include "ozmin-safe/ozmin_vm/engine/rootable/rooted.h"

namespace ozmin::vm {
namespace {

// The range sets a match list, split or a test gives the piece maker: in order and touching
// (dense matches), in order with gaps (sparse ones), in any order (split's captures,
// lookarounds), with absent and empty pieces and ends anywhere, inside surrogate pairs too,
// and a period apart (a literal's matches).
std::vector<PieceRange> ranges_for(int kind, uint32_t length, std::mt19937& random)
{
    std::vector<PieceRange> ranges;
    uint32_t at = 0;
    auto below = [&](uint32_t n) { return n == 0 ? 0 : uint32_t(random() % n); };
    uint32_t const period = below(3) == 0 ? 10 : 1 + below(24);
    uint32_t const piece_size = 1 + below(12);
    while (ranges.size() < 400) {
        if (kind == 0 || kind == 1) {
            uint32_t gap = kind == 0 ? below(2) : below(200);
            uint32_t size = below(kind == 0 ? 12 : 30);
            if (at + gap + size > length) {
                break;
            }
            ranges.push_back({ at + gap, at + gap + size });
            at += gap + size;
        } else if (kind == 3) {
            // Runs of pieces a period apart (every match of a literal over a text that repeats
            // a word), now and then one moved by a unit, absent, empty or cut at the end.
            uint32_t start = at + period;
            uint32_t roll = below(16);
            if (roll == 0) {
                ranges.push_back({});
                continue;
            }
            if (roll == 1) {
                ranges.push_back({ start, start });
                continue;
            }
            start += roll == 2 ? 1 : 0;
            if (start >= length) {
                break;
            }
            ranges.push_back({ start, roll == 3 ? length : std::min(start + piece_size, length) });
            at = start;
            if (below(8) == 0) {
                at = below(period);
            }
        } else {
            uint32_t start = below(length + 1);
            uint32_t end = start + below(length - start + 1);
            if (below(10) == 0) {
                ranges.push_back({});
            } else if (below(20) == 0) {
                ranges.push_back({ 0, length });
            } else {
                ranges.push_back(
                    { start, below(3) == 0 ? start + below(std::min<uint32_t>(length - start, 9) + 1) : end });
            }
        }
    }
    return ranges;
}

// The pieces made from a non-ASCII subject's UTF-16 units (the walk over its bytes for pieces
// in order, the units' own WTF-8 form for the others) are the pieces cut through the string's
// UTF-16 index map, as ECMA-262 substrings: every subject, range set and piece.
TEST(RegExpPieces, pieces_made_from_the_units_are_those_cut_from_the_string)
{
    Agent agent;
    (void)create_realm(agent);
    Heap& heap = agent.heap;
    std::string const cyrillic = "\xD1\x85\xD1\x80\xD0\xB0\xD0\xBD\xD0\xB8\xD0\xBB\xD0\xB8\xD1\x89\xD0\xB5 ";
    struct Subject {
        char const* name;
        std::string text;
    };
    std::vector<Subject> subjects = { { "cyrillic words", "" }, { "ascii and cyrillic", "" }, { "astral pairs", "" },
        { "lone surrogates", "" }, { "short", "\xD0\xB6\xD0\xB6 x \xD0\xB6 42" } };
    for (int k = 0; k < 300; ++k) {
        subjects[0].text += cyrillic;
        subjects[1].text += k % 3 == 0 ? cyrillic : "widget 42, ";
        subjects[2].text += k % 2 == 0 ? "\xF0\x9F\x98\x80" : "a\xF0\x9F\x98\x80\xD0\xB6 ";
        // Well-formed WTF-8: no lone lead right before a lone trail.
        subjects[3].text += k % 4 == 0 ? "\xED\xA0\xBD" : k % 4 == 1 ? "x\xED\xB8\x80" : "\xF0\x9F\x98\x80\xD0\xB6";
    }
    std::mt19937 random(5);
    for (auto const& subject : subjects) {
        SCOPED_TRACE(subject.name);
        Rooted<Value> string(agent.scoped_roots, heap.string_from_str(subject.text));
        std::vector<char16_t> units(subject.text.size());
        units.resize(wtf8_to_utf16(subject.text, units.data()));
        for (int kind = 0; kind < 4; ++kind) {
            for (int round = 0; round < 4; ++round) {
                SCOPED_TRACE(::testing::Message() << "kind " << kind << " round " << round);
                auto ranges = ranges_for(kind, uint32_t(units.size()), random);
                Rooted<Value> made(agent.scoped_roots, array_of_string_pieces(agent, string.get(), ranges, units));
                Rooted<Value> cut(agent.scoped_roots, array_of_string_pieces(agent, string.get(), ranges));
                for (size_t i = 0; i < ranges.size(); ++i) {
                    PropertyKey index = property_key_from_str(heap, std::to_string(i));
                    Value from_units = *get(agent, *Object::try_from(made.get()), index);
                    Value from_string = *get(agent, *Object::try_from(cut.get()), index);
                    ASSERT_EQ(from_units.is_undefined(), from_string.is_undefined()) << i;
                    if (!from_units.is_undefined()) {
                        ASSERT_EQ(string_bytes(heap, from_units), string_bytes(heap, from_string))
                            << i << ": [" << ranges[i].start << ", " << ranges[i].end << ")";
                    }
                }
            }
        }
    }
}

// A global match over a long non-ASCII text runs over the RegExp's UTF-16 copy and cuts its
// pieces from that copy and a walk over the bytes: the text gets no UTF-16 index map (8 bytes
// a unit). Random access does, which shows the check can fail.
TEST(RegExpPieces, a_global_match_builds_no_utf16_index_map_of_its_subject)
{
    Agent agent;
    auto created = create_realm(agent);
    Heap& heap = agent.heap;
    Value global = realm_global_object(heap, created.realm);
    auto read = [&](Value object, char const* name) {
        return *get(agent, *Object::try_from(object), property_key_from_str(heap, name));
    };
    Rooted<Value> constructor(agent.scoped_roots, read(global, "RegExp"));
    Rooted<Value> prototype(agent.scoped_roots, read(read(global, "String"), "prototype"));
    std::string text;
    size_t repeats = 0;
    for (; text.size() < 64 * 1024; ++repeats) {
        text += "\xD0\xB2\xD0\xB8\xD0\xB4\xD0\xB6\xD0\xB5\xD1\x82 42 \xF0\x9F\x98\x80 widget ";
    }
    struct Search {
        char const* pattern;
        char const* flags;
        size_t matches;
        char const* first;
        // The first piece of a split by the pattern (one more piece than matches).
        char const* first_piece;
    };
    Search const searches[] = { { "\\d+", "g", repeats, "42", "\xD0\xB2\xD0\xB8\xD0\xB4\xD0\xB6\xD0\xB5\xD1\x82 " },
        { "[\xD0\xB0-\xD1\x8F]+", "gu", repeats, "\xD0\xB2\xD0\xB8\xD0\xB4\xD0\xB6\xD0\xB5\xD1\x82", "" },
        { "\\S+", "g", 4 * repeats, "\xD0\xB2\xD0\xB8\xD0\xB4\xD0\xB6\xD0\xB5\xD1\x82", "" } };
    for (auto const& search : searches) {
        for (char const* method : { "match", "split" }) {
            bool split = std::string_view(method) == "split";
            SCOPED_TRACE(std::string(search.pattern) + " " + method);
            Rooted<Value> subject(agent.scoped_roots, heap.string_from_str(text));
            Rooted<Value> pattern(agent.scoped_roots, heap.string_from_str(search.pattern));
            Rooted<Value> flags(agent.scoped_roots, heap.string_from_str(search.flags));
            Value arguments[2] = { pattern.get(), flags.get() };
            Rooted<Value> regexp(agent.scoped_roots, *construct(agent, constructor.get(), ArgumentsList(arguments, 2)));
            Rooted<Value> function(agent.scoped_roots, read(prototype.get(), method));
            Value argument[1] = { regexp.get() };
            auto found = call(agent, function.get(), subject.get(), ArgumentsList(argument, 1));
            ASSERT_FALSE(found.is_error());
            Rooted<Value> list(agent.scoped_roots, found.value());
            EXPECT_EQ(heap.string_record(subject.get()).utf16_cell(), nullptr);
            Value length = read(list.get(), "length");
            EXPECT_EQ(length.inline_integer(), int64_t(search.matches + (split ? 1 : 0)));
            Value first = read(list.get(), "0");
            EXPECT_EQ(string_bytes(heap, first), split ? search.first_piece : search.first);
        }
    }
    Rooted<Value> subject(agent.scoped_roots, heap.string_from_str(text));
    Value char_at = read(prototype.get(), "charAt");
    Value position[1] = { Value::integer(40000) };
    ASSERT_FALSE(call(agent, char_at, subject.get(), ArgumentsList(position, 1)).is_error());
    EXPECT_NE(heap.string_record(subject.get()).utf16_cell(), nullptr);
}

}
}
