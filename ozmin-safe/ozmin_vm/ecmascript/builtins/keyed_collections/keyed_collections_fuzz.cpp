#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "tools/ozmin/shell.h"

// Map and Set against a model in std::unordered_map: the input gives operations (set or add,
// get, has, delete, clear, size, a full walk, and steps of live iterators made between them)
// on keys of every kind SameValueZero tells apart (integers, fractions, -0 and 0, NaN, short
// and long strings, objects, symbols). The model keeps ECMA-262's entry list (deleted entries
// stay as holes, clear empties every entry, iterators walk by position), so it predicts each
// answer; the script prints "bad" at the first answer that differs, which stops the run.

namespace {

struct Key {
    std::string script; // How the script writes it.
    std::string id; // One text per SameValueZero class.
};

Key key_of(std::uint8_t byte)
{
    int n = byte / 9 % 12;
    switch (byte % 9) {
    case 0:
        return { std::to_string(n), "n" + std::to_string(n) };
    case 1:
        return { std::to_string(n) + ".5", "n" + std::to_string(n) + ".5" };
    case 2:
        return { n % 2 ? "-0" : "0", "n0" };
    case 3:
        return { n % 2 ? "NaN" : "(0/0)", "nan" };
    case 4:
        return { "'k" + std::to_string(n) + "'", "sk" + std::to_string(n) };
    case 5:
        // Long enough to be a heap string, made anew each time.
        return { "('a-longer-key-' + " + std::to_string(n) + ")", "sa-longer-key-" + std::to_string(n) };
    case 6:
        return { "o[" + std::to_string(n % 4) + "]", "o" + std::to_string(n % 4) };
    case 7:
        return { "y[" + std::to_string(n % 4) + "]", "y" + std::to_string(n % 4) };
    default:
        return { "'" + std::to_string(n) + "'", "s" + std::to_string(n) };
    }
}

// ECMA-262's entry list of one collection.
struct Model {
    struct Entry {
        Key key;
        int value;
        bool live;
    };
    std::vector<Entry> entries;
    std::unordered_map<std::string, std::size_t> index; // id -> live entry
    std::vector<std::size_t> iterators; // next positions

    void set(Key const& key, int value)
    {
        auto found = index.find(key.id);
        if (found != index.end()) {
            entries[found->second].value = value;
            return;
        }
        index[key.id] = entries.size();
        entries.push_back({ key, value, true });
    }
    bool erase(Key const& key)
    {
        auto found = index.find(key.id);
        if (found == index.end()) {
            return false;
        }
        entries[found->second].live = false;
        index.erase(found);
        return true;
    }
    void clear()
    {
        for (auto& entry : entries) {
            entry.live = false;
        }
        index.clear();
    }
    // The entry an iterator reads next, moving past it; none when done (then it stays done).
    Entry const* step(std::size_t& position)
    {
        while (position < entries.size() && !entries[position].live) {
            ++position;
        }
        if (position >= entries.size()) {
            position = SIZE_MAX;
            return nullptr;
        }
        return &entries[position++];
    }
};

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    Model maps;
    Model sets;
    std::ostringstream script;
    script
        << "var o = [{}, {}, [], function () {}]; var y = [Symbol(), Symbol('a'), Symbol.iterator, Symbol.for('b')];\n"
           "var m = new Map(); var s = new Set(); var mi = []; var si = [];\n"
           "function bad(what) { print('bad ' + what); throw 0; }\n"
           "function same(a, b) { return a === b || (a !== a && b !== b); }\n"
           "function step(it, done, k) { var r = it.next(); if (r.done !== done || (!done && !same(r.value, k))) "
           "bad('step'); }\n";
    int counter = 0;
    for (std::size_t at = 0; at + 1 < size && counter < 1500; at += 2, ++counter) {
        std::uint8_t op = data[at] % 12;
        Key key = key_of(data[at + 1]);
        bool on_map = (data[at] / 12) % 2 == 0;
        Model& model = on_map ? maps : sets;
        char const* name = on_map ? "m" : "s";
        switch (op) {
        case 0:
        case 1:
            if (on_map) {
                script << "m.set(" << key.script << ", " << counter << ");\n";
            } else {
                script << "s.add(" << key.script << ");\n";
            }
            model.set(key, counter);
            break;
        case 2: {
            auto found = model.index.find(key.id);
            if (on_map) {
                std::string expected
                    = found == model.index.end() ? "undefined" : std::to_string(model.entries[found->second].value);
                script << "if (m.get(" << key.script << ") !== " << expected << ") bad('get');\n";
            } else {
                script << "if (s.has(" << key.script << ") !== " << (found != model.index.end() ? "true" : "false")
                       << ") bad('has');\n";
            }
            break;
        }
        case 3:
            script << "if (" << name << ".has(" << key.script
                   << ") !== " << (model.index.contains(key.id) ? "true" : "false") << ") bad('has');\n";
            break;
        case 4:
        case 5: {
            bool erased = model.erase(key);
            script << "if (" << name << ".delete(" << key.script << ") !== " << (erased ? "true" : "false")
                   << ") bad('delete');\n";
            break;
        }
        case 6:
            if (data[at + 1] % 8 == 0) {
                script << name << ".clear();\n";
                model.clear();
            } else {
                script << "if (" << name << ".size !== " << model.index.size() << ") bad('size');\n";
            }
            break;
        case 7: {
            // A whole walk in insertion order.
            std::size_t position = 0;
            script << "var w = " << name << ".keys();\n";
            while (auto const* entry = model.step(position)) {
                script << "step(w, false, " << entry->key.script << ");\n";
            }
            script << "step(w, true);\n";
            break;
        }
        case 8:
            if (model.iterators.size() < 4) {
                script << (on_map ? "mi" : "si") << ".push(" << name << ".keys());\n";
                model.iterators.push_back(0);
            }
            break;
        default: {
            if (model.iterators.empty()) {
                break;
            }
            std::size_t which = data[at + 1] % model.iterators.size();
            auto& position = model.iterators[which];
            char const* list = on_map ? "mi" : "si";
            if (position == SIZE_MAX) {
                script << "step(" << list << "[" << which << "], true);\n";
                break;
            }
            if (auto const* entry = model.step(position)) {
                script << "step(" << list << "[" << which << "], false, " << entry->key.script << ");\n";
            } else {
                script << "step(" << list << "[" << which << "], true);\n";
            }
            break;
        }
        }
    }
    std::ostringstream out;
    std::ostringstream err;
    ozmin::shell::Options options;
    options.memory_limit = 64 << 20;
    options.steps = 20000000;
    ozmin::shell::Shell shell(options, out, err);
    (void)shell.run_source(script.str());
    if (out.str().find("bad") != std::string::npos || !err.str().empty()) {
        std::fprintf(stderr, "%s\n%s%s", script.str().c_str(), out.str().c_str(), err.str().c_str());
        std::abort();
    }
    return 0;
}
