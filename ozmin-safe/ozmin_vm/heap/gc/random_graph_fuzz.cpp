#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ozmin-safe/ozmin_vm/heap/gc/marker.h"
#include "ozmin-safe/ozmin_vm/heap/gc/sweep.h"
#include "ozmin-safe/ozmin_vm/heap/heap.h"

// Random heap graphs against a reachability model. The input is a list of operations on a
// hand-built heap: allocate an error, a heap string, a number, a symbol or a WeakMap; link an
// error's message to any node; root or unroot a node; enter (key, value) into a WeakMap;
// collect. A collection marks from the roots, sweeps and rewrites the roots; the verifier's
// second marking must reach every record left, and the model (strong edges, then weak entries
// whose map and key are reachable, to the fixed point) must predict which records survive:
// each reachable node is found again through the rewritten roots and edges with its own
// contents (a number's value, a string's text, which the string table finds under its new
// number, an error's identifying cause), every entry of a surviving WeakMap is the model's,
// and each kind holds exactly the reachable records.

namespace {

using namespace ozmin::vm;

enum class Kind : uint8_t { Error, String, Number, Symbol, WeakMap };

struct Node {
    Kind kind;
    uint32_t id; // The node's contents name it: a number's value, a string's text, an error's cause.
    Value handle;
    int64_t message { -1 }; // An error's message, a symbol's description (model node ids).
    std::vector<std::pair<uint32_t, uint32_t>> entries; // A WeakMap's (key, value) node ids.
    bool reached { false };
};

struct Graph {
    Heap heap { Heap::InitialContents::Empty };
    std::vector<Node> nodes; // Live nodes (reachable at the last collection or made since).
    std::vector<uint32_t> roots; // Positions in `nodes`.
    uint32_t next_id { 1 };

    std::string text_of(uint32_t id) { return "graph-node-text-" + std::to_string(id); }

    void add(Kind kind, int64_t message)
    {
        uint32_t id = next_id++;
        Node node { kind, id, Value(), -1, {}, false };
        switch (kind) {
        case Kind::Error: {
            // The cause is a number naming the error, so the error's contents name it too.
            ErrorHeapData record { Value(), heap.create_number(double(id) + 0.5), OrdinaryObjectIndex(),
                ExceptionType::Error };
            node.handle = Value::heap(ValueTag::Error, heap.errors.push(std::move(record)).value());
            break;
        }
        case Kind::String:
            node.handle = heap.string_from_str(text_of(id));
            break;
        case Kind::Number:
            node.handle = heap.create_number(double(id) + 0.25);
            break;
        case Kind::Symbol: {
            Value description = message >= 0 ? nodes[size_t(message)].handle : Value::undefined();
            node.message = message;
            node.handle = Value::heap(ValueTag::Symbol, heap.create_symbol(description).value());
            break;
        }
        case Kind::WeakMap:
            node.handle = Value::heap(ValueTag::WeakMap, heap.weak_maps.push(WeakMapHeapData {}).value());
            break;
        }
        nodes.push_back(std::move(node));
    }

    static bool can_be_key(Kind kind) { return kind == Kind::Error || kind == Kind::Symbol; }

    // Marks the model's reachable nodes: strong edges, then weak entries to the fixed point.
    void reach()
    {
        std::vector<uint32_t> work(roots.begin(), roots.end());
        bool grew = true;
        while (grew) {
            while (!work.empty()) {
                uint32_t at = work.back();
                work.pop_back();
                if (nodes[at].reached) {
                    continue;
                }
                nodes[at].reached = true;
                if (nodes[at].message >= 0) {
                    work.push_back(uint32_t(nodes[at].message));
                }
            }
            grew = false;
            for (Node& node : nodes) {
                if (node.kind != Kind::WeakMap || !node.reached) {
                    continue;
                }
                for (auto [key, value] : node.entries) {
                    if (nodes[key].reached && !nodes[value].reached) {
                        work.push_back(value);
                        grew = true;
                    }
                }
            }
        }
    }

    void check(bool ok)
    {
        if (!ok) {
            std::abort();
        }
    }

    // Checks a reached node's record under `handle` and records the handle.
    void found(uint32_t at, Value handle, std::vector<uint32_t>& work)
    {
        Node& node = nodes[at];
        if (!node.handle.is_empty()) {
            check(node.handle.bits() == handle.bits());
            return;
        }
        node.handle = handle;
        work.push_back(at);
    }

    // Checks the records of the found nodes on `work` and finds what their strong edges name.
    void drain(std::vector<uint32_t>& work, size_t (&counts)[5])
    {
        while (!work.empty()) {
            uint32_t at = work.back();
            work.pop_back();
            Node& node = nodes[at];
            check(node.reached);
            counts[size_t(node.kind)] += 1;
            Value handle = node.handle;
            switch (node.kind) {
            case Kind::Error: {
                check(handle.raw_tag() == uint8_t(ValueTag::Error));
                ErrorHeapData& record = heap.errors[ErrorIndex::from_u32(handle.index())];
                check(record.cause.tag() == ValueTag::Number);
                check(heap.numbers[HeapNumberIndex::from_u32(record.cause.index())] == double(node.id) + 0.5);
                if (node.message >= 0) {
                    found(uint32_t(node.message), record.message, work);
                } else {
                    check(record.message.is_empty());
                }
                break;
            }
            case Kind::String: {
                check(handle.raw_tag() == uint8_t(ValueTag::String));
                std::string text = text_of(node.id);
                check(heap.strings[HeapStringIndex::from_u32(handle.index())].text() == text);
                StringTableFind find = heap.string_table_find(text);
                check(find.found.has_value() && find.found->bits() == handle.bits());
                break;
            }
            case Kind::Number:
                check(handle.raw_tag() == uint8_t(ValueTag::Number));
                check(heap.numbers[HeapNumberIndex::from_u32(handle.index())] == double(node.id) + 0.25);
                break;
            case Kind::Symbol: {
                check(handle.raw_tag() == uint8_t(ValueTag::Symbol));
                Value description = heap.symbols[SymbolIndex::from_u32(handle.index())].description;
                if (node.message >= 0) {
                    found(uint32_t(node.message), description, work);
                } else {
                    check(description.is_undefined());
                }
                break;
            }
            case Kind::WeakMap:
                check(handle.raw_tag() == uint8_t(ValueTag::WeakMap));
                break;
            }
        }
    }

    void collect()
    {
        std::vector<Value> root_values;
        for (uint32_t at : roots) {
            root_values.push_back(nodes[at].handle);
        }
        {
            gc::Marker marker(heap);
            for (Value root : root_values) {
                marker.push(root);
            }
            gc::push_keys_of_kept_storage(marker, heap);
            marker.run();
            gc::sweep(heap, marker.bits(), [&](gc::RewriteEdges const& rewrite) {
                for (Value& root : root_values) {
                    rewrite(root);
                }
            });
        }
        {
            gc::Marker again(heap);
            for (Value root : root_values) {
                again.push(root);
            }
            gc::push_keys_of_kept_storage(again, heap);
            again.run();
            gc::check_swept_kinds_reached(heap, again.bits());
            gc::check_keyed_tables(heap);
        }
        reach();
        // Find every reached node again from the rewritten roots.
        for (Node& node : nodes) {
            node.handle = Value();
        }
        std::vector<uint32_t> work;
        size_t counts[5] = {};
        for (size_t r = 0; r < roots.size(); ++r) {
            found(roots[r], root_values[r], work);
        }
        drain(work, counts);
        // Weak entries: a surviving map holds an entry for each key found; its value is the
        // model's, and may lead to more nodes. Rounds until nothing new is found.
        bool more = true;
        while (more) {
            more = false;
            for (Node& node : nodes) {
                if (node.kind != Kind::WeakMap || node.handle.is_empty()) {
                    continue;
                }
                WeakMapHeapData& map = heap.weak_maps[WeakMapIndex::from_u32(node.handle.index())];
                for (auto [key, value] : node.entries) {
                    if (nodes[key].handle.is_empty()) {
                        continue;
                    }
                    WeakEntry* entry = map.entries.find(nodes[key].handle);
                    check(entry != nullptr);
                    more |= nodes[value].handle.is_empty();
                    found(value, entry->value, work);
                }
            }
            drain(work, counts);
        }
        size_t reached[5] = {};
        for (Node const& node : nodes) {
            if (node.reached) {
                check(!node.handle.is_empty());
                reached[size_t(node.kind)] += 1;
            }
        }
        for (size_t k = 0; k < 5; ++k) {
            check(counts[k] == reached[k]);
        }
        // Exactly the reachable records are left: an error's cause is a number of its own.
        check(heap.errors.size() == reached[size_t(Kind::Error)]);
        check(heap.numbers.size() == reached[size_t(Kind::Number)] + reached[size_t(Kind::Error)]);
        check(heap.strings.size() == reached[size_t(Kind::String)]);
        check(heap.symbols.size() == reached[size_t(Kind::Symbol)]);
        check(heap.weak_maps.size() == reached[size_t(Kind::WeakMap)]);
        check(heap.string_table().items() == heap.strings.size());
        // The model keeps the reached nodes, renumbered; dead entries leave the weak maps.
        std::vector<int64_t> renumbered(nodes.size(), -1);
        std::vector<Node> kept;
        for (size_t at = 0; at < nodes.size(); ++at) {
            if (!nodes[at].reached && nodes[at].kind == Kind::String) {
                // The table forgot the removed string's text.
                check(!heap.string_table_find(text_of(nodes[at].id)).found.has_value());
            }
            if (nodes[at].reached) {
                renumbered[at] = int64_t(kept.size());
                kept.push_back(std::move(nodes[at]));
                kept.back().reached = false;
            }
        }
        for (Node& node : kept) {
            if (node.message >= 0) {
                node.message = renumbered[size_t(node.message)];
                check(node.message >= 0);
            }
            std::vector<std::pair<uint32_t, uint32_t>> entries;
            for (auto [key, value] : node.entries) {
                if (renumbered[key] >= 0) {
                    check(renumbered[value] >= 0);
                    entries.emplace_back(uint32_t(renumbered[key]), uint32_t(renumbered[value]));
                }
            }
            node.entries = std::move(entries);
            if (node.kind == Kind::WeakMap) {
                check(
                    heap.weak_maps[WeakMapIndex::from_u32(node.handle.index())].entries.size() == node.entries.size());
            }
        }
        for (uint32_t& root : roots) {
            root = uint32_t(renumbered[root]);
        }
        nodes = std::move(kept);
    }
};

}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size > 4096) {
        return 0;
    }
    Graph graph;
    auto pick = [&](uint8_t byte) -> int64_t { return graph.nodes.empty() ? -1 : int64_t(byte % graph.nodes.size()); };
    size_t at = 0;
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    while (at < size) {
        uint8_t op = next();
        uint8_t a = next();
        uint8_t b = next();
        switch (op % 10) {
        case 0:
        case 1:
            graph.add(Kind::Error, -1);
            break;
        case 2:
            graph.add(op & 0x10 ? Kind::String : Kind::Number, -1);
            break;
        case 3:
            graph.add(op & 0x10 ? Kind::WeakMap : Kind::Symbol, op & 0x20 ? pick(a) : -1);
            break;
        case 4:
        case 5: {
            // Link an error's message (a cycle when the chosen node leads back).
            int64_t from = pick(a);
            int64_t to = pick(b);
            if (from >= 0 && graph.nodes[size_t(from)].kind == Kind::Error) {
                Node& node = graph.nodes[size_t(from)];
                node.message = to;
                graph.heap.errors[ErrorIndex::from_u32(node.handle.index())].message
                    = to >= 0 ? graph.nodes[size_t(to)].handle : Value();
            }
            break;
        }
        case 6: {
            int64_t node = pick(a);
            if (node >= 0) {
                if (op & 0x10 && !graph.roots.empty()) {
                    graph.roots.erase(graph.roots.begin() + (b % graph.roots.size()));
                } else {
                    graph.roots.push_back(uint32_t(node));
                }
            }
            break;
        }
        case 7:
        case 8: {
            // A weak entry: the map is the first WeakMap at or after `a`.
            int64_t start = pick(a);
            int64_t key = pick(b);
            int64_t value = pick(next());
            if (start < 0 || key < 0 || !Graph::can_be_key(graph.nodes[size_t(key)].kind)) {
                break;
            }
            for (size_t k = 0; k < graph.nodes.size(); ++k) {
                size_t m = (size_t(start) + k) % graph.nodes.size();
                Node& map = graph.nodes[m];
                if (map.kind != Kind::WeakMap) {
                    continue;
                }
                bool replaced = false;
                for (auto& entry : map.entries) {
                    if (entry.first == uint32_t(key)) {
                        entry.second = uint32_t(value);
                        replaced = true;
                    }
                }
                if (!replaced) {
                    map.entries.emplace_back(uint32_t(key), uint32_t(value));
                }
                graph.heap.weak_maps[WeakMapIndex::from_u32(map.handle.index())].entries.insert_or_assign(
                    graph.nodes[size_t(key)].handle, graph.nodes[size_t(value)].handle);
                break;
            }
            break;
        }
        default:
            graph.collect();
            break;
        }
    }
    graph.collect();
    return 0;
}
