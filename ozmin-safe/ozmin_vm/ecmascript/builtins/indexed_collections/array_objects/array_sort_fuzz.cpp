#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "tools/ozmin/shell.h"

// Array.prototype.sort and toSorted under a comparator that lies: the input gives the items
// (numbers, strings, undefined, holes, objects) and the comparator's answers (negative, zero,
// positive, NaN, a throw, a call that shrinks or grows the array, a nested sort). After a
// sort that completed, the array must hold a permutation of its items; after a throw with no
// change made by the comparator, the array must be as it was. The script prints "bad" for
// either fault, which stops the run.

namespace {

std::string item_of(uint8_t byte)
{
    switch (byte % 8) {
    case 0:
        return std::to_string(byte / 8);
    case 1:
        return "'" + std::string(1, char('a' + byte / 8 % 26)) + "'";
    case 2:
        return "undefined";
    case 3:
        return ""; // A hole.
    case 4:
        return "{ k: " + std::to_string(byte / 8) + " }";
    case 5:
        return std::to_string(byte / 8) + ".5";
    case 6:
        return "-" + std::to_string(byte / 8);
    default:
        return "null";
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    size_t count = data[0] % 48;
    bool to_sorted = (data[1] & 1) != 0;
    size_t position = 2;
    std::string items;
    for (size_t i = 0; i < count && position < size; ++i, ++position) {
        items += item_of(data[position]) + ",";
    }
    std::string answers;
    for (; position < size && answers.size() < 4096; ++position) {
        answers += std::to_string(data[position] % 12) + ",";
    }
    if (answers.empty()) {
        answers = "3,";
    }
    std::string source = "var a = [" + items + "]; var t = [" + answers
        + "]; var k = 0; var changed = false;\n"
          "function key(v) { return typeof v === 'object' && v !== null ? 'o' + v.k : typeof v + String(v); }\n"
          "function keys(x) { var r = []; for (var i = 0; i < x.length; i++) if (i in x) r.push(key(x[i])); "
          "return r.sort().join('|'); }\n"
          "var before = keys("
        + std::string(to_sorted ? "Array.from(a)" : "a")
        + "); var text = a.map(key).join('|');\n"
          "function compare(x, y) { var c = t[k++ % t.length]; if (c === 8) throw 'stop'; "
          "if (c === 9) { changed = true; a.length = a.length >> 1; } if (c === 10) { changed = true; a.push(1); } "
          "if (c === 11) return NaN; if (c === 7) { changed = true; a.sort(); } return c - 3; }\n"
          "var result;\n"
          "try { result = "
        + std::string(to_sorted ? "a.toSorted(compare)" : "a.sort(compare)")
        + "; } "
          "catch (e) { if (e !== 'stop') throw e; if (!changed && a.map(key).join('|') !== text) print('bad'); }\n"
          "if (result !== undefined && !changed && keys(result) !== before) print('bad');\n";
    std::ostringstream out;
    std::ostringstream err;
    ozmin::shell::Options options;
    options.memory_limit = 16 << 20;
    options.steps = 2000000;
    ozmin::shell::Shell shell(options, out, err);
    (void)shell.run_source(source);
    if (out.str().find("bad") != std::string::npos) {
        std::abort();
    }
    return 0;
}
