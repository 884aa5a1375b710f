#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tools/ozmin/shell.h"

// Typed arrays and DataViews over one buffer (fixed-length or resizable) against a plain
// byte-vector model. The input drives a sequence of resizes, detaches, view creations,
// element reads and writes, DataView gets and sets, fill and DataView sets (also with a value
// whose valueOf resizes or detaches the buffer), copyWithin, set between views, slice, the
// searches and the default sort. The script prints one line per step and the buffer's bytes
// after it; the model predicts every line, and any difference stops the run.

namespace {

// The element kinds the views use: byte size, constructor, DataView type, signedness.
struct Kind {
    uint32_t size;
    char const* array;
    char const* type;
    bool is_signed;
};
constexpr Kind kinds[] = {
    { 1, "Uint8Array", "Uint8", false },
    { 2, "Int16Array", "Int16", true },
    { 4, "Uint32Array", "Uint32", false },
    { 8, "BigInt64Array", "BigInt64", true },
};
bool is_bigint(Kind const& kind) { return kind.size == 8; }

// Values written, as numbers (the BigInt kind writes the same integers as BigInts).
constexpr int64_t values[] = { 0, 1, -1, 127, 128, 255, 256, -32768, 65535, 4294967295LL, 4294967299LL, -7 };

struct View {
    bool data_view;
    Kind const* kind; // None for a DataView.
    uint64_t offset;
    std::optional<uint64_t> length; // Elements (bytes for a DataView); none: tracking.
};

class Model {
public:
    bool resizable = false;
    bool detached = false;
    uint64_t max = 0;
    std::vector<uint8_t> bytes;
    std::vector<View> views;

    // The bytes a view covers now: start and count in bytes, none when out of bounds.
    std::optional<std::pair<uint64_t, uint64_t>> span(View const& view) const
    {
        uint64_t size = view.data_view ? 1 : view.kind->size;
        if (detached || view.offset > bytes.size()) {
            return std::nullopt;
        }
        uint64_t room = bytes.size() - view.offset;
        if (!view.length) {
            return std::make_pair(view.offset, room / size * size);
        }
        if (*view.length * size > room) {
            return std::nullopt;
        }
        return std::make_pair(view.offset, *view.length * size);
    }
    uint64_t length(View const& view) const
    {
        auto s = span(view);
        return s ? s->second / view.kind->size : 0;
    }
    int64_t read(Kind const& kind, uint64_t at, bool little) const
    {
        uint64_t raw = 0;
        for (uint32_t i = 0; i < kind.size; ++i) {
            uint64_t byte = bytes[at + (little ? i : kind.size - 1 - i)];
            raw |= byte << (8 * i);
        }
        if (kind.is_signed && kind.size < 8 && (raw >> (8 * kind.size - 1)) != 0) {
            raw |= ~uint64_t(0) << (8 * kind.size);
        }
        return int64_t(raw);
    }
    void write(Kind const& kind, uint64_t at, int64_t value, bool little)
    {
        for (uint32_t i = 0; i < kind.size; ++i) {
            bytes[at + (little ? i : kind.size - 1 - i)] = uint8_t(uint64_t(value) >> (8 * i));
        }
    }
    std::string dump() const
    {
        if (detached) {
            return "detached";
        }
        std::string text;
        for (size_t i = 0; i < bytes.size(); ++i) {
            text += (i ? "," : "") + std::to_string(bytes[i]);
        }
        return text;
    }
};

// Reads the input a byte at a time; zeros once it runs out.
class Input {
public:
    Input(uint8_t const* data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    bool done() const { return m_at >= m_size; }
    uint32_t next() { return m_at < m_size ? m_data[m_at++] : 0; }

private:
    uint8_t const* m_data;
    size_t m_size;
    size_t m_at { 0 };
};

std::string literal(int64_t value, Kind const* kind)
{
    return std::to_string(value) + (kind && is_bigint(*kind) ? "n" : "");
}

// The ECMA-262 relative index clamp of fill and copyWithin.
uint64_t relative(int64_t value, uint64_t length)
{
    if (value < 0) {
        return uint64_t(-value) >= length ? 0 : length - uint64_t(-value);
    }
    return std::min(uint64_t(value), length);
}

// The element value a typed array of `kind` stores for an integer, read back.
int64_t stored(Kind const& kind, int64_t value)
{
    Model scratch;
    scratch.bytes.resize(8);
    scratch.write(kind, 0, value, true);
    return scratch.read(kind, 0, true);
}

// A change of the buffer that a valueOf makes while an argument converts: none, a resize
// (resizable buffers only) or a detach.
struct Callback {
    enum class Kind { None, Resize, Detach } kind { Kind::None };
    uint64_t length { 0 };
    std::string wrap(std::string const& value) const
    {
        switch (kind) {
        case Kind::Resize:
            return "{ valueOf() { b.resize(" + std::to_string(length) + "); return " + value + "; } }";
        case Kind::Detach:
            return "{ valueOf() { $262.detachArrayBuffer(b); return " + value + "; } }";
        case Kind::None:
            break;
        }
        return value;
    }
    void apply(Model& model) const;
};

// The script and the lines it must print: each step prints its result, then the bytes.
struct Program {
    std::string source;
    std::string expected;
    size_t steps { 0 };
    void step(std::string const& code, std::string const& line)
    {
        source += "try { print(" + code + "); } catch (e) { print(e.name); }\nprint(dump());\n";
        expected += line + "\n";
        ++steps;
    }
};

void Callback::apply(Model& model) const
{
    if (kind == Kind::Resize) {
        model.bytes.resize(length, 0);
    } else if (kind == Kind::Detach) {
        model.detached = true;
        model.bytes.clear();
    }
}

Callback pick_callback(Model const& model, Input& input)
{
    Callback callback;
    uint32_t choice = input.next() % 8;
    if (choice < 2 && model.resizable) {
        callback.kind = Callback::Kind::Resize;
        callback.length = input.next() % (model.max + 1);
    } else if (choice == 2) {
        callback.kind = Callback::Kind::Detach;
    }
    return callback;
}

void add_view(Model& model, Program& program, Input& input)
{
    uint32_t choice = input.next();
    bool data_view = choice % 5 == 4;
    Kind const* kind = data_view ? nullptr : &kinds[choice % 4];
    uint64_t size = data_view ? 1 : kind->size;
    uint64_t offset = input.next() % 12;
    std::optional<uint64_t> length;
    if (input.next() % 2) {
        length = input.next() % 8;
    }
    std::string name = "v" + std::to_string(model.views.size());
    std::string code = "(" + name + " = new " + (data_view ? "DataView" : kind->array) + "(b, " + std::to_string(offset)
        + (length ? ", " + std::to_string(*length) : "") + "), 'made')";
    std::string line = "made";
    if (!data_view && offset % size != 0) {
        line = "RangeError";
    } else if (model.detached) {
        line = "TypeError";
    } else if (!length && !model.resizable && (!data_view && model.bytes.size() % size != 0)) {
        line = "RangeError";
    } else if (offset > model.bytes.size()) {
        line = "RangeError";
    } else if (length && *length * size > model.bytes.size() - offset) {
        line = "RangeError";
    }
    program.step(code, line);
    if (line == "made") {
        if (!length && !model.resizable) {
            length = (model.bytes.size() - offset) / size;
        }
        model.views.push_back({ data_view, kind, offset, length });
    }
}

void typed_array_step(Model& model, Program& program, Input& input, size_t v)
{
    View const& view = model.views[v];
    Kind const& kind = *view.kind;
    std::string name = "v" + std::to_string(v);
    uint64_t length = model.length(view);
    auto span = model.span(view);
    switch (input.next() % 10) {
    case 0: { // A read, maybe past the end.
        uint64_t index = input.next() % 10;
        program.step("String(" + name + "[" + std::to_string(index) + "])",
            index < length ? std::to_string(model.read(kind, span->first + index * kind.size, true)) : "undefined");
        return;
    }
    case 1: { // A write; one past the view writes nothing.
        uint64_t index = input.next() % 10;
        int64_t value = values[input.next() % std::size(values)];
        program.step("(" + name + "[" + std::to_string(index) + "] = " + literal(value, &kind) + ", 'ok')", "ok");
        if (index < length) {
            model.write(kind, span->first + index * kind.size, value, true);
        }
        return;
    }
    case 2: // The accessors (out of bounds: all zero).
        program.step(name + ".length + ' ' + " + name + ".byteOffset + ' ' + " + name + ".byteLength",
            std::to_string(length) + " " + std::to_string(span ? span->first : 0) + " "
                + std::to_string(length * kind.size));
        return;
    case 3: { // fill, whose value may resize or detach the buffer while it converts.
        int64_t value = values[input.next() % std::size(values)];
        int64_t start = int64_t(input.next() % 12) - 6;
        int64_t end = int64_t(input.next() % 12) - 6;
        Callback callback = pick_callback(model, input);
        std::string code = "(" + name + ".fill(" + callback.wrap(literal(value, &kind)) + ", " + std::to_string(start)
            + ", " + std::to_string(end) + "), 'filled')";
        if (!span) {
            program.step(code, "TypeError");
            return;
        }
        callback.apply(model);
        uint64_t from = relative(start, length);
        uint64_t to = relative(end, length);
        auto now = model.span(view);
        if (!now) {
            program.step(code, "TypeError");
            return;
        }
        to = std::min(to, now->second / kind.size);
        for (uint64_t k = from; k < to; ++k) {
            model.write(kind, now->first + k * kind.size, value, true);
        }
        program.step(code, "filled");
        return;
    }
    case 4: { // copyWithin with plain arguments.
        int64_t target = int64_t(input.next() % 12) - 6;
        int64_t start = int64_t(input.next() % 12) - 6;
        int64_t end = int64_t(input.next() % 12) - 6;
        std::string code = "(" + name + ".copyWithin(" + std::to_string(target) + ", " + std::to_string(start) + ", "
            + std::to_string(end) + "), 'copied')";
        if (!span) {
            program.step(code, "TypeError");
            return;
        }
        uint64_t to = relative(target, length);
        uint64_t from = relative(start, length);
        uint64_t final = relative(end, length);
        if (final > from) {
            uint64_t count = std::min(final - from, length - to);
            std::memmove(model.bytes.data() + span->first + to * kind.size,
                model.bytes.data() + span->first + from * kind.size, count * kind.size);
        }
        program.step(code, "copied");
        return;
    }
    case 5: { // set from another typed array of the same buffer.
        size_t s = input.next() % model.views.size();
        int64_t offset = int64_t(input.next() % 6) - 1;
        View const& source = model.views[s];
        if (source.data_view) {
            return;
        }
        std::string code = "(" + name + ".set(v" + std::to_string(s) + ", " + std::to_string(offset) + "), 'set')";
        auto source_span = model.span(source);
        if (offset < 0) {
            program.step(code, "RangeError");
        } else if (!span) {
            program.step(code, "TypeError");
        } else if (!source_span) {
            program.step(code, "TypeError");
        } else if (model.length(source) + uint64_t(offset) > length) {
            program.step(code, "RangeError");
        } else if (is_bigint(kind) != is_bigint(*source.kind)) {
            program.step(code, "TypeError");
        } else {
            // The source is read whole before the target is written.
            Model before = model;
            for (uint64_t k = 0; k < model.length(source); ++k) {
                int64_t element = before.read(*source.kind, source_span->first + k * source.kind->size, true);
                model.write(kind, span->first + (uint64_t(offset) + k) * kind.size, element, true);
            }
            program.step(code, "set");
        }
        return;
    }
    case 6: { // indexOf, lastIndexOf and includes of a value, maybe from an index.
        int64_t value = values[input.next() % std::size(values)];
        uint32_t which = input.next() % 3;
        bool has_from = input.next() % 2;
        int64_t from = int64_t(input.next() % 12) - 6;
        // Now and then a Number among BigInts (or the reverse), which nothing equals.
        bool mixed = input.next() % 8 == 0;
        std::string target = mixed ? literal(value, is_bigint(kind) ? nullptr : &kinds[3]) : literal(value, &kind);
        char const* method = which == 0 ? "indexOf" : which == 1 ? "lastIndexOf" : "includes";
        std::string code
            = "String(" + name + "." + method + "(" + target + (has_from ? ", " + std::to_string(from) : "") + "))";
        if (!span) {
            program.step(code, "TypeError");
            return;
        }
        auto equal = [&](uint64_t k) { return !mixed && model.read(kind, span->first + k * kind.size, true) == value; };
        int64_t found = -1;
        if (which == 1) {
            int64_t k = !has_from ? int64_t(length) - 1
                : from >= 0       ? std::min(from, int64_t(length) - 1)
                                  : int64_t(length) + from;
            for (; k >= 0 && found < 0; --k) {
                found = equal(uint64_t(k)) ? k : -1;
            }
        } else {
            uint64_t k = !has_from ? 0 : relative(from, length);
            for (; k < length && found < 0; ++k) {
                found = equal(k) ? int64_t(k) : -1;
            }
        }
        program.step(code, which == 2 ? (found >= 0 ? "true" : "false") : std::to_string(found));
        return;
    }
    case 7: { // The default sort, in value order.
        std::string code = "(" + name + ".sort(), 'sorted')";
        if (!span) {
            program.step(code, "TypeError");
            return;
        }
        std::vector<int64_t> elements;
        for (uint64_t k = 0; k < length; ++k) {
            elements.push_back(model.read(kind, span->first + k * kind.size, true));
        }
        std::sort(elements.begin(), elements.end());
        for (uint64_t k = 0; k < length; ++k) {
            model.write(kind, span->first + k * kind.size, elements[k], true);
        }
        program.step(code, "sorted");
        return;
    }
    case 8: { // slice with plain arguments, read back whole; then the same on a wide copy.
        int64_t start = int64_t(input.next() % 12) - 6;
        int64_t end = int64_t(input.next() % 12) - 6;
        std::string const arguments = std::to_string(start) + ", " + std::to_string(end);
        std::string code = name + ".slice(" + arguments + ").join()";
        if (!span) {
            program.step(code, "TypeError");
            return;
        }
        std::string line;
        for (uint64_t k = relative(start, length), final = relative(end, length); k < final; ++k) {
            line += (line.empty() ? "" : ",") + std::to_string(model.read(kind, span->first + k * kind.size, true));
        }
        program.step(code + " + ';' + wide(" + name + ", " + arguments + ")", line + ";true");
        return;
    }
    default: { // A defineProperty of an element converts and stores like a write.
        uint64_t index = input.next() % 6;
        int64_t value = values[input.next() % std::size(values)];
        bool valid = index < length;
        program.step("Reflect.defineProperty(" + name + ", '" + std::to_string(index)
                + "', { value: " + literal(value, &kind) + " }) + ' ' + " + name + "[" + std::to_string(index) + "]",
            valid ? "true " + std::to_string(stored(kind, value)) : "false undefined");
        if (valid) {
            model.write(kind, span->first + index * kind.size, value, true);
        }
        return;
    }
    }
}

void data_view_step(Model& model, Program& program, Input& input, size_t v)
{
    View const& view = model.views[v];
    std::string name = "v" + std::to_string(v);
    Kind const& kind = kinds[input.next() % 4];
    uint64_t index = input.next() % 12;
    bool little = input.next() % 2;
    bool set = input.next() % 2;
    int64_t value = values[input.next() % std::size(values)];
    // A set's value may resize or detach the buffer while it converts: the view is checked after.
    Callback callback = set ? pick_callback(model, input) : Callback {};
    std::string flag = kind.size > 1 ? (little ? ", true" : ", false") : "";
    std::string code = set ? "(" + name + ".set" + kind.type + "(" + std::to_string(index) + ", "
            + callback.wrap(literal(value, &kind)) + flag + "), 'ok')"
                           : "String(" + name + ".get" + kind.type + "(" + std::to_string(index) + flag + "))";
    callback.apply(model);
    auto span = model.span(view);
    if (!span) {
        program.step(code, "TypeError");
        return;
    }
    if (index + kind.size > span->second) {
        program.step(code, "RangeError");
        return;
    }
    if (set) {
        model.write(kind, span->first + index, value, little);
        program.step(code, "ok");
    } else {
        program.step(code, std::to_string(model.read(kind, span->first + index, little)));
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    Input input(data, size);
    Model model;
    model.resizable = input.next() % 4 != 0;
    uint64_t length = input.next() % 24;
    model.max = model.resizable ? length + input.next() % 24 : length;
    model.bytes.assign(length, 0);
    Program program;
    program.source = "var b = new ArrayBuffer(" + std::to_string(length)
        + (model.resizable ? ", { maxByteLength: " + std::to_string(model.max) + " }" : "")
        + ");\nfunction dump() { return b.detached ? 'detached' : new Uint8Array(b).join(); }\n"
        // Whether a slice of a copy of `v` widened past 4 KiB (the bytes before and after it a
        // pattern) holds the bytes it was sliced from, read back through another view: slices
        // of that size leave `memcpy` for the cold-block copy.
        + "function wide(v, s, e) { var size = v.BYTES_PER_ELEMENT, at = v.byteOffset;"
          " var w = new Uint8Array(at + 4096 + 3 * v.byteLength + size);"
          " for (var i = 0; i < 251; i++) w[i] = i * 7 + 1;"
          " for (var f = 251; f < w.length; f *= 2) w.copyWithin(f, 0, f);"
          " w.set(new Uint8Array(v.buffer, at, v.byteLength), at);"
          " var x = new v.constructor(w.buffer, at, ((w.length - at) / size) | 0);"
          " var r = x.slice(s, e), k = s < 0 ? Math.max(x.length + s, 0) : Math.min(s, x.length);"
          " return new Uint8Array(r.buffer).join() === new Uint8Array(w.buffer, at + k * size, r.byteLength).join(); "
          "}\n";
    for (int i = 0; i < 16; ++i) {
        program.source += "var v" + std::to_string(i) + ";\n";
    }
    for (int round = 0; round < 64 && !input.done(); ++round) {
        size_t steps_before = program.steps;
        uint32_t op = input.next() % 8;
        if (op == 0 || model.views.empty()) {
            if (model.views.size() < 16) {
                add_view(model, program, input);
            }
        } else if (op == 1) {
            uint64_t n = input.next() % (model.max + 3);
            std::string code = "(b.resize(" + std::to_string(n) + "), 'resized')";
            if (!model.resizable) {
                program.step(code, "TypeError");
            } else if (model.detached) {
                program.step(code, "TypeError");
            } else if (n > model.max) {
                program.step(code, "RangeError");
            } else {
                model.bytes.resize(n, 0);
                program.step(code, "resized");
            }
        } else if (op == 2 && input.next() % 8 == 0) {
            program.step("($262.detachArrayBuffer(b), 'detached')", "detached");
            model.detached = true;
            model.bytes.clear();
        } else {
            size_t v = input.next() % model.views.size();
            if (model.views[v].data_view) {
                data_view_step(model, program, input, v);
            } else {
                typed_array_step(model, program, input, v);
            }
        }
        if (program.steps != steps_before) {
            program.expected += model.dump() + "\n";
        }
    }
    std::ostringstream out;
    std::ostringstream err;
    ozmin::shell::Options options;
    options.memory_limit = 16 << 20;
    options.steps = 2000000;
    ozmin::shell::Shell shell(options, out, err);
    (void)shell.run_source(program.source);
    if (out.str() != program.expected) {
        std::fprintf(stderr, "script:\n%s\nexpected:\n%s\nprinted:\n%s\n%s\n", program.source.c_str(),
            program.expected.c_str(), out.str().c_str(), err.str().c_str());
        std::abort();
    }
    return 0;
}
