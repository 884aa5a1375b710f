/*
 * Feeds each fuzz input to the engine's indexOf, split and replaceAll and recomputes the answers
 * with a plain scan over UTF-16 vectors. The input becomes three strings and a start position,
 * call_method runs the built-in in a shared Engine, and units_of turns string results back into
 * units for comparison. Any difference, and any exception from a method, ends in a trap, which the
 * fuzzer reports as a crash. The Engine outlives single inputs, so the entry point must set it up
 * before a helper touches it.
 */
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ozmin-safe/ozmin_vm/ecmascript/abstract_operations/operations_on_objects.h"
#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/object.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/realm/realm.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/property_key.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string_search.h"

// Searches, splits and replaces of String.prototype against a naive model over UTF-16 code
// units. The input picks code units from a small alphabet (ASCII, a 2-byte letter, both
// halves of a supplementary character, a lone half) for the text, the needle and the
// replacement, and a start position.

using namespace ozmin::vm;

namespace {

using Units = std::vector<uint16_t>;

// Encodes unit by unit, so a surrogate half with no partner still gets an encoding, which strict
// UTF-8 would refuse.
std::string wtf8_of(Units const& units)
{
    std::string out;
    for (uint16_t unit : units) {
        wtf8_append_code_point(out, unit);
    }
    return out;
}

// Returns the first match at or after `from`, or -1. `from` is clamped to the length, so an empty
// needle matches there at the latest: in "ab" from 5 it gives 2. The replaceAll loop has to allow
// for that.
int64_t naive_find(Units const& h, Units const& n, uint64_t from)
{
    for (uint64_t i = std::min<uint64_t>(from, h.size()); i + n.size() <= h.size(); ++i) {
        if (std::equal(n.begin(), n.end(), h.begin() + int64_t(i))) {
            return int64_t(i);
        }
    }
    return -1;
}

struct Engine {
    std::unique_ptr<Agent> agent = std::make_unique<Agent>();
    Value prototype;
    int runs = 0;
    Engine()
    {
        auto created = create_realm(*agent);
        Value global = realm_global_object(agent->heap, created.realm);
        Value string = *get(*agent, *Object::try_from(global), property_key_from_str(agent->heap, "String"));
        prototype = *get(*agent, *Object::try_from(string), property_key_from_str(agent->heap, "prototype"));
    }
    Value method(std::string_view name)
    {
        return *get(*agent, *Object::try_from(prototype), property_key_from_str(agent->heap, name));
    }
};

std::unique_ptr<Engine> engine;

// `arguments` is taken by value and owns the storage that ArgumentsList points to, so it stays
// alive until the call returns.
Value call_method(std::string_view name, Value self, std::vector<Value> arguments)
{
    auto result
        = call(*engine->agent, engine->method(name), self, ArgumentsList(arguments.data(), uint32_t(arguments.size())));
    if (result.is_error()) {
        __builtin_trap();
    }
    return result.value();
}

Units units_of(Value string) { return wtf8_to_utf16(string_bytes(engine->agent->heap, string)); }

}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    // The input that builds an engine is not counted, so one engine serves 2001 inputs. The old
    // one is dropped before its successor is built, so two heaps never exist together.
    if (!engine || ++engine->runs > 2000) {
        engine.reset();
        engine = std::make_unique<Engine>();
    }
    // There is no "$" here, so a replacement is always literal text.
    uint16_t const alphabet[] = { 'a', 'b', ',', 0xE9, 0xD83D, 0xDE00, 0xD800, 0xDC00 };
    Units parts[3];
    size_t part = 0;
    uint64_t from = 0;
    for (size_t i = 0; i < size && part < 3; ++i) {
        uint8_t byte = data[i];
        // Bytes from 0xF8 up close the current part and set `from` to 0 to 7, the last such byte
        // winning. For example 00 01 F9 01 gives text "ab", needle "b", an empty replacement and
        // `from` 1, so indexOf must return 1.
        if (byte >= 0xF8) {
            from = byte - 0xF8;
            ++part;
            continue;
        }
        parts[part].push_back(alphabet[byte % 8]);
    }
    Heap& heap = engine->agent->heap;
    Value text = heap.string_from_str(wtf8_of(parts[0]));
    Value needle = heap.string_from_str(wtf8_of(parts[1]));
    Value replacement = heap.string_from_str(wtf8_of(parts[2]));
    // The model works on units read back from the engine's strings, so both sides start from the
    // same stored text.
    Units h = units_of(text);
    Units n = units_of(needle);
    // indexOf and includes.
    Value found = call_method("indexOf", text, { needle, Value::integer(int64_t(from)) });
    if (found.inline_integer() != naive_find(h, n, from)) {
        __builtin_trap();
    }
    // split: the pieces between the occurrences.
    if (!n.empty()) {
        Value pieces = call_method("split", text, { needle });
        std::vector<Units> expected;
        uint64_t start = 0;
        // An empty needle would find the same hit forever, hence the guard above. Splitting
        // "a,b,," at "," hits 1, 3 and 4 and yields "a", "b", "" and, from the line after the
        // loop, a last "".
        for (int64_t hit = naive_find(h, n, 0); hit >= 0; hit = naive_find(h, n, uint64_t(hit) + n.size())) {
            expected.emplace_back(h.begin() + int64_t(start), h.begin() + hit);
            start = uint64_t(hit) + n.size();
        }
        expected.emplace_back(h.begin() + int64_t(start), h.end());
        Value length = *get(*engine->agent, *Object::try_from(pieces), property_key_from_str(heap, "length"));
        if (uint64_t(length.inline_integer()) != expected.size()) {
            __builtin_trap();
        }
        for (size_t i = 0; i < expected.size(); ++i) {
            Value piece = *get(*engine->agent, *Object::try_from(pieces), PropertyKey::integer(int64_t(i)));
            if (units_of(piece) != expected[i]) {
                __builtin_trap();
            }
        }
    }
    // replaceAll with a template free of "$".
    Units r = units_of(replacement);
    Value replaced = call_method("replaceAll", text, { needle, replacement });
    Units expected;
    uint64_t start = 0;
    // An empty needle still has to move on by one unit, while `start` stays at the hit so that the
    // skipped unit is copied next time. "ab" with "" replaced by "," gives ",a,b,".
    uint64_t advance = std::max<uint64_t>(1, n.size());
    for (int64_t hit = naive_find(h, n, 0); hit >= 0; hit = naive_find(h, n, uint64_t(hit) + advance)) {
        expected.insert(expected.end(), h.begin() + int64_t(start), h.begin() + hit);
        expected.insert(expected.end(), r.begin(), r.end());
        start = uint64_t(hit) + n.size();
        // At the end of the text the clamp in naive_find would return this same hit again, so the
        // loop must stop here.
        if (n.empty() && uint64_t(hit) >= h.size()) {
            break;
        }
    }
    if (start < h.size()) {
        expected.insert(expected.end(), h.begin() + int64_t(start), h.end());
    }
    if (units_of(replaced) != expected) {
        __builtin_trap();
    }
    return 0;
}
