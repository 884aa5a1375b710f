/*
 * Parses each fuzz input twice, once with bulk steps and once with single steps, and aborts the
 * process if the two outputs differ. The text dumps, the counters, the error lists, the node
 * arrays and the early-stop flag are compared in that order, up to the first difference. Both
 * parses and both dumps read the same input view, because the spans in the outputs are offsets
 * into it.
 */
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "brindle/tamsin/parse_html.h"
#include "brindle/tamsin/parser_node.h"
#include "brindle/tamsin/tree_dump.h"

namespace {

bool same_errors(brindle::tamsin::ErrorList const& a, brindle::tamsin::ErrorList const& b)
{
    // The dropped count matters on its own: two lists may keep the same 1000 entries while one
    // dropped 1399 more and the other 1398. Equal sizes also keep the index into b in range below.
    if (a.entries.size() != b.entries.size() || a.dropped != b.dropped) {
        return false;
    }
    for (std::size_t i = 0; i < a.entries.size(); ++i) {
        auto const& x = a.entries[i];
        auto const& y = b.entries[i];
        // Entries must match in the order raised; their detail is not compared.
        if (x.kind != y.kind || x.source_offset != y.source_offset || !(x.position == y.position)) {
            return false;
        }
    }
    return true;
}

// What the dump leaves out: per node its links, origin, spans and positions.
bool same_nodes(brindle::tamsin::NodeArray const& a, brindle::tamsin::NodeArray const& b)
{
    using namespace brindle::tamsin;
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto const& x = a[i];
        auto const& y = b[i];
        // Equal variant indexes are what let the std::get calls below read y without throwing: an
        // element in x paired with a text in y returns false here.
        if (x.parent != y.parent || x.sibling_index != y.sibling_index || x.type != y.type
            || x.origin_flags != y.origin_flags || x.content.index() != y.content.index()) {
            return false;
        }
        if (auto const* e = std::get_if<ElementContent>(&x.content)) {
            auto const& f = std::get<ElementContent>(y.content);
            if (e->start_tag_span != f.start_tag_span || e->end_tag_span != f.end_tag_span
                || !(e->start_position == f.start_position) || !(e->end_position == f.end_position)
                || e->attributes.size() != f.attributes.size()) {
                return false;
            }
            for (std::size_t k = 0; k < e->attributes.size(); ++k) {
                auto const& p = e->attributes[k];
                auto const& q = f.attributes[k];
                if (p.name != q.name || p.value != q.value || p.name_span != q.name_span || p.value_span != q.value_span
                    || !(p.name_begin_pos == q.name_begin_pos) || !(p.name_end_pos == q.name_end_pos)
                    || !(p.value_begin_pos == q.value_begin_pos) || !(p.value_end_pos == q.value_end_pos)) {
                    return false;
                }
            }
        } else if (auto const* t = std::get_if<TextContent>(&x.content)) {
            // Content that is neither element nor text gets no check here beyond its variant
            // index.
            auto const& u = std::get<TextContent>(y.content);
            if (t->text != u.text || t->text_span != u.text_span || !(t->start_position == u.start_position)) {
                return false;
            }
        }
    }
    return true;
}

}

// Any bytes parse to a complete tree (the dump walks every node and span), and the
// bulk steps of the tokenizer give exactly what single steps give.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<char const*>(data), size);
    auto fast = brindle::tamsin::parse_html(input);
    auto slow = brindle::tamsin::parse_html_in_single_steps_for_testing(input);
    // Both dumps are built before anything is compared, so every input exercises the full walk of
    // both trees, even when the parses agree.
    auto fast_dump = brindle::tamsin::dump_tree(fast, input);
    auto slow_dump = brindle::tamsin::dump_tree(slow, input);
    if (fast_dump != slow_dump || fast.counters.values != slow.counters.values || !same_errors(fast.errors, slow.errors)
        || !same_nodes(fast.nodes, slow.nodes) || fast.stopped_early != slow.stopped_early) {
        std::fprintf(stderr, "bulk steps and single steps disagree\n");
        // The abort is what makes the fuzzer report the input as a crash and save it; returning
        // normally would count as a pass.
        std::abort();
    }
    return 0;
}
