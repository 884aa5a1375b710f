/*
 * Simplifies a parsed regex tree in place through a fixed series of rewrite passes. optimize_ir
 * sweeps the tree bottom-up with one pass until a sweep reports no change, then moves on and does
 * not return to earlier passes. Each pass receives a reference to the owning pointer, so it can
 * replace the node as well as edit it. Order matters: unrolling handles Loop but not
 * Loop1CharBody, so it has to run before promotion. Impossible matches are represented by an empty
 * CharSet, which the last pass propagates upwards.
 */
#include "ozmin-safe/quarrow/optimizer.h"

#include <algorithm>

#include "base/check.h"

namespace quarrow {

namespace {

// An empty set or impossible bracket is refused, so a loop over one stays a plain Loop, the kind
// fold_impossible_nodes examines.
bool is_single_char(RegexNode const& node)
{
    switch (node.kind) {
    case NodeKind::Char:
    case NodeKind::MatchAny:
    case NodeKind::MatchAnyExceptLineTerminator:
        return true;
    case NodeKind::CharSet:
        return !node.code_points.empty();
    case NodeKind::Bracket:
        return !cannot_match(node);
    default:
        return false;
    }
}

NodePtr impossible_node() { return make_node(NodeKind::CharSet); }

bool contains_capture_group(RegexNode const& node)
{
    switch (node.kind) {
    case NodeKind::CaptureGroup:
        return true;
    case NodeKind::Sequence:
    case NodeKind::Alternation:
    case NodeKind::Lookaround:
    case NodeKind::Loop:
        for (auto const& child : node.children) {
            if (contains_capture_group(*child)) {
                return true;
            }
        }
        return false;
    default:
        return false;
    }
}

// Charges one unit per node, with siblings drawing on the same total through the reference. A
// budget of 256 accepts a body of exactly 256 nodes. A body that still holds a loop is refused
// whatever its size.
bool fits_duplication_budget(RegexNode const& node, int& budget)
{
    if (budget <= 0) {
        return false;
    }
    --budget;
    if (node.kind == NodeKind::Loop || node.kind == NodeKind::Loop1CharBody) {
        return false;
    }
    for (auto const& child : node.children) {
        if (!fits_duplication_budget(*child, budget)) {
            return false;
        }
    }
    return true;
}

using Pass = void (*)(NodePtr& node, bool& changed);

// Children go first, so a pass sees them already rewritten and one sweep can carry a
// simplification up several levels.
void walk_postorder(Pass pass, NodePtr& node, bool& changed)
{
    for (auto& child : node->children) {
        walk_postorder(pass, child, changed);
    }
    pass(node, changed);
}

void shrink_brackets(NodePtr& node, bool& changed)
{
    if (node->kind != NodeKind::Bracket) {
        return;
    }
    auto const& ranges = node->ranges.ranges();
    // A set flag means the ranges are inverted, so their code points cannot be listed directly as
    // the set.
    if (!node->flag && node->ranges.size() <= 4) {
        auto set = make_node(NodeKind::CharSet);
        for (auto range : ranges) {
            for (char32_t c = range.first; c <= range.last; ++c) {
                set->code_points.push_back(c);
            }
        }
        node = std::move(set);
        changed = true;
        return;
    }
    // Counts the gaps between ranges, which is the number of ranges the complement would have.
    // This relies on ascending order. For 0..0x40 and 0x42..max_code_point there is one gap, so
    // the bracket becomes an inverted one holding just 0x41.
    std::size_t complement_count = 0;
    char32_t next = 0;
    for (auto range : ranges) {
        if (range.first > next) {
            ++complement_count;
        }
        next = range.last + 1;
    }
    if (ranges.empty() || ranges.back().last < max_code_point) {
        ++complement_count;
    }
    // The comparison must stay strict: on a tie, the bracket would flip back and forth and the
    // sweeps would never end.
    if (complement_count < ranges.size()) {
        node->ranges = node->ranges.complement();
        node->flag = !node->flag;
        changed = true;
    }
}

void flatten_sequences(NodePtr& node, bool& changed)
{
    if (node->kind != NodeKind::Sequence) {
        return;
    }
    if (node->children.empty()) {
        node = make_node(NodeKind::Empty);
        changed = true;
        return;
    }
    if (node->children.size() == 1) {
        // The child is owned by the node being replaced, so it is detached before the assignment
        // destroys that node.
        NodePtr child = std::move(node->children.front());
        node = std::move(child);
        changed = true;
        return;
    }
    bool nested = false;
    for (auto const& child : node->children) {
        nested = nested || child->kind == NodeKind::Sequence;
    }
    if (!nested) {
        return;
    }
    // Splicing one level is enough, because the bottom-up walk has already flattened each child
    // sequence.
    std::vector<NodePtr> flat;
    for (auto& child : node->children) {
        if (child->kind == NodeKind::Sequence) {
            for (auto& grandchild : child->children) {
                flat.push_back(std::move(grandchild));
            }
        } else {
            flat.push_back(std::move(child));
        }
    }
    node->children = std::move(flat);
    changed = true;
}

// Turns required iterations into plain copies followed by an optional loop: x{2,5} becomes x x
// x{0,3}, and x{3} becomes x x x. The remaining loop has a minimum of 0, so later sweeps leave it
// alone.
void unroll_loop_minimum(NodePtr& node, bool& changed)
{
    if (node->kind != NodeKind::Loop || node->quantifier.min < 1 || node->quantifier.min > 5
        || node->has_enclosed_groups()) {
        return;
    }
    int budget = 256;
    if (!fits_duplication_budget(*node->body(), budget)) {
        return;
    }
    std::uint64_t min = node->quantifier.min;
    std::vector<NodePtr> copies;
    for (std::uint64_t i = 0; i < min; ++i) {
        auto copy = duplicate_node(*node->body());
        // The original body is still in place here, so giving up leaves the tree unchanged.
        if (!copy) {
            return;
        }
        copies.push_back(std::move(copy));
    }
    std::uint64_t max = node->quantifier.max;
    // Guards the unsigned subtraction below, which would wrap to a huge maximum.
    BASE_CHECK(max >= min);
    if (max != min) {
        auto rest = make_node(NodeKind::Loop);
        rest->quantifier = { 0, max == unbounded ? unbounded : max - min, node->quantifier.greedy };
        rest->children.push_back(std::move(node->children.front()));
        copies.push_back(std::move(rest));
    }
    auto sequence = make_node(NodeKind::Sequence);
    sequence->children = std::move(copies);
    node = std::move(sequence);
    changed = true;
}

void promote_single_char_loops(NodePtr& node, bool& changed)
{
    // Only the kind changes; body and quantifier stay as they were.
    if (node->kind != NodeKind::Loop || !is_single_char(*node->body())) {
        return;
    }
    BASE_CHECK(!node->has_enclosed_groups());
    node->kind = NodeKind::Loop1CharBody;
    changed = true;
}

void remove_empty_nodes(NodePtr& node, bool& changed)
{
    auto is_empty = [](NodePtr const& n) { return n->kind == NodeKind::Empty; };
    switch (node->kind) {
    case NodeKind::Sequence: {
        auto& children = node->children;
        if (std::none_of(children.begin(), children.end(), is_empty)) {
            return;
        }
        std::erase_if(children, is_empty);
        if (children.empty()) {
            node = make_node(NodeKind::Empty);
        } else if (children.size() == 1) {
            NodePtr child = std::move(children.front());
            node = std::move(child);
        }
        changed = true;
        return;
    }
    // A single empty branch must stay, since it lets the alternation match nothing; collapsing is
    // valid only when all branches are empty.
    case NodeKind::Alternation:
        if (std::all_of(node->children.begin(), node->children.end(), is_empty)) {
            node = make_node(NodeKind::Empty);
            changed = true;
        }
        return;
    case NodeKind::Lookaround:
        if (!node->flag && is_empty(node->children[0])) {
            node = make_node(NodeKind::Empty);
            changed = true;
        }
        return;
    case NodeKind::Loop:
        // A loop that can run zero times at most is dropped, unless it encloses groups.
        if (is_empty(node->children[0]) || (node->quantifier.max == 0 && !node->has_enclosed_groups())) {
            node = make_node(NodeKind::Empty);
            changed = true;
        }
        return;
    default:
        return;
    }
}

void fold_impossible_nodes(NodePtr& node, bool& changed)
{
    if (node->kind != NodeKind::Alternation && node->kind != NodeKind::Sequence && node->kind != NodeKind::Loop) {
        return;
    }
    // A subtree with a capture group is kept whole, even when it can never match.
    if (contains_capture_group(*node)) {
        return;
    }
    switch (node->kind) {
    case NodeKind::Alternation: {
        auto& children = node->children;
        auto impossible = [](NodePtr const& child) { return cannot_match(*child); };
        if (std::none_of(children.begin(), children.end(), impossible)) {
            return;
        }
        // Dropping a branch that cannot match leaves the others' order, and so their priority,
        // intact.
        std::erase_if(children, impossible);
        if (children.empty()) {
            node = impossible_node();
        } else if (children.size() == 1) {
            NodePtr kept = std::move(children.front());
            node = std::move(kept);
        }
        changed = true;
        return;
    }
    case NodeKind::Sequence:
        for (auto const& child : node->children) {
            if (cannot_match(*child)) {
                node = impossible_node();
                changed = true;
                return;
            }
        }
        return;
    case NodeKind::Loop:
        // With a minimum of 0 the loop can still succeed by skipping its body, so it is not
        // folded.
        if (!node->has_enclosed_groups() && node->quantifier.min > 0 && cannot_match(*node->body())) {
            node = impossible_node();
            changed = true;
        }
        return;
    default:
        return;
    }
}

}

// Looks at this node alone, so false means only that impossibility is not evident here. A sequence
// with an impossible child is recognised once fold_impossible_nodes has replaced it.
bool cannot_match(RegexNode const& node)
{
    if (node.kind == NodeKind::CharSet) {
        return node.code_points.empty();
    }
    if (node.kind == NodeKind::Bracket) {
        auto const& ranges = node.ranges.ranges();
        if (!node.flag) {
            return ranges.empty();
        }
        // An inverted bracket excludes its ranges, so it is impossible when one range covers every
        // code point.
        return ranges.size() == 1 && ranges[0].first == 0 && ranges[0].last == max_code_point;
    }
    return false;
}

void optimize_ir(ParsedRegex& parsed)
{
    for (Pass pass : { shrink_brackets, flatten_sequences, unroll_loop_minimum, promote_single_char_loops,
             remove_empty_nodes, fold_impossible_nodes }) {
        // A pass must set changed only when it really altered the tree, otherwise this loop does
        // not terminate.
        bool changed = true;
        while (changed) {
            changed = false;
            walk_postorder(pass, parsed.root, changed);
        }
    }
}

}
