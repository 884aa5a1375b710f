/*
 * Builds, copies and prints the nodes of the intermediate form. The make functions move what they
 * are given into the new node, so a tree owns its children and the caller's pointers are spent.
 * Copying recurses with a depth count and gives null when the subtree goes too deep, which a
 * caller has to test. The dump recurses in the same way, appending each node and then its children
 * to one string.
 */
#include "ozmin-safe/quarrow/regex_node.h"

#include <cstdio>

#include "base/check.h"

namespace quarrow {

NodePtr make_node(NodeKind kind) { return std::make_unique<RegexNode>(kind); }

NodePtr make_char(char32_t code_point)
{
    auto node = make_node(NodeKind::Char);
    node->value = code_point;
    return node;
}

NodePtr make_sequence(std::vector<NodePtr> nodes)
{
    if (nodes.empty()) {
        return make_node(NodeKind::Empty);
    }
    // Returning the lone node keeps one-child sequences from being built here, so its kind may be
    // anything, Sequence included.
    if (nodes.size() == 1) {
        return std::move(nodes.front());
    }
    auto node = make_node(NodeKind::Sequence);
    node->children = std::move(nodes);
    return node;
}

NodePtr make_alternation(NodePtr first, NodePtr second)
{
    auto node = make_node(NodeKind::Alternation);
    node->children.push_back(std::move(first));
    node->children.push_back(std::move(second));
    return node;
}

// The root counts as depth 0, so a child at depth 100 is still copied and one at 101 gives null.
// That null passes up through each level, and the partly built copies are freed on the way, so a
// caller gets a full copy or nothing.
std::unique_ptr<RegexNode> duplicate_node(RegexNode const& node, std::uint32_t depth)
{
    if (depth > 100) {
        return nullptr;
    }
    // A copy keeps the group ids of its source, so a loop or lookaround that encloses groups must
    // not be duplicated: two places would then hold the same ids. Callers have to test this first.
    BASE_CHECK(!((node.kind == NodeKind::Loop || node.kind == NodeKind::Lookaround) && node.has_enclosed_groups()));
    auto copy = std::make_unique<RegexNode>(node.kind);
    copy->value = node.value;
    copy->flag = node.flag;
    copy->second_flag = node.second_flag;
    copy->start_group = node.start_group;
    copy->end_group = node.end_group;
    copy->quantifier = node.quantifier;
    copy->code_points = node.code_points;
    copy->ranges = node.ranges;
    copy->strings = node.strings;
    copy->name = node.name;
    for (auto const& child : node.children) {
        auto child_copy = duplicate_node(*child, depth + 1);
        if (!child_copy) {
            return nullptr;
        }
        copy->children.push_back(std::move(child_copy));
    }
    return copy;
}

namespace {

void append_hex(std::string& out, std::uint32_t value)
{
    // Eight hex digits and the terminator are the most a 32-bit value needs.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%x", value);
    out += buffer;
}

void append_count(std::string& out, std::uint64_t value)
{
    out += value == unbounded ? std::string("inf") : std::to_string(value);
}

// Each node becomes one bracketed list: its kind, its own fields, then its children. A greedy loop
// from 0 without upper bound over the character 0x61 gives `(loop 0 inf g (char 61))`.
void dump_into(std::string& out, RegexNode const& node)
{
    out += '(';
    switch (node.kind) {
    case NodeKind::Empty:
        out += "empty";
        break;
    case NodeKind::Goal:
        out += "goal";
        break;
    case NodeKind::Char:
        out += "char ";
        append_hex(out, node.value);
        break;
    case NodeKind::CharSet:
        out += "charset";
        for (char32_t c : node.code_points) {
            out += ' ';
            append_hex(out, c);
        }
        break;
    case NodeKind::Sequence:
        out += "seq";
        break;
    case NodeKind::Alternation:
        out += "alt";
        break;
    case NodeKind::MatchAny:
        out += "any";
        break;
    case NodeKind::MatchAnyExceptLineTerminator:
        out += "dot";
        break;
    case NodeKind::Anchor:
        out += node.flag ? "end" : "start";
        out += node.second_flag ? " m" : "";
        break;
    case NodeKind::WordBoundary:
        out += node.flag ? "nonword" : "word";
        out += node.second_flag ? " ui" : "";
        break;
    case NodeKind::CaptureGroup:
        // Groups print their id from 0 and back references their number from 1, so `backref 1`
        // refers to `group 0`.
        out += "group " + std::to_string(node.value);
        if (node.name) {
            out += " " + *node.name;
        }
        break;
    case NodeKind::BackRef:
        out += "backref " + std::to_string(node.value) + (node.flag ? " i" : "");
        break;
    case NodeKind::Bracket:
        out += node.flag ? "bracket not" : "bracket";
        for (auto range : node.ranges.ranges()) {
            out += ' ';
            append_hex(out, range.first);
            out += '-';
            append_hex(out, range.last);
        }
        break;
    case NodeKind::StringSet:
        out += node.flag ? "strings i" : "strings";
        for (auto const& string : node.strings) {
            // The quotes mark where a string ends, since its code points are printed in hex with
            // spaces between them; an empty string still shows as a pair of quotes.
            out += " \"";
            for (std::size_t i = 0; i < string.size(); ++i) {
                if (i > 0) {
                    out += ' ';
                }
                append_hex(out, string[i]);
            }
            out += '"';
        }
        break;
    case NodeKind::Lookaround:
        out += node.second_flag ? "behind" : "ahead";
        out += node.flag ? " not" : "";
        break;
    case NodeKind::Loop:
    case NodeKind::Loop1CharBody:
        out += node.kind == NodeKind::Loop ? "loop " : "loop1 ";
        append_count(out, node.quantifier.min);
        out += ' ';
        append_count(out, node.quantifier.max);
        out += node.quantifier.greedy ? " g" : " lazy";
        break;
    }
    for (auto const& child : node.children) {
        out += ' ';
        dump_into(out, *child);
    }
    out += ')';
}

}

std::string dump_node(RegexNode const& node)
{
    std::string out;
    dump_into(out, node);
    return out;
}

}
