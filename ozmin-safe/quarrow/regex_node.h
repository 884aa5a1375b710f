#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ozmin-safe/quarrow/code_point_set.h"

// The matcher's intermediate form: what the lowering makes of a parsed pattern, what the
// optimiser rewrites and what the emitter turns into instructions.
namespace quarrow {

enum class NodeKind : std::uint8_t {
    Empty,
    Goal,
    Char,
    CharSet, // 0 to 4 code points; none is the node that cannot match.
    Sequence,
    Alternation, // Two or more alternatives, tried in order.
    MatchAny,
    MatchAnyExceptLineTerminator,
    Anchor,
    WordBoundary,
    CaptureGroup,
    BackRef,
    Bracket,
    StringSet,
    Lookaround,
    Loop,
    Loop1CharBody,
};

inline constexpr std::uint64_t unbounded = UINT64_MAX;

struct Quantifier {
    std::uint64_t min { 0 };
    std::uint64_t max { unbounded };
    bool greedy { true };
};

// One node. The fields a kind does not use stay at their defaults.
struct RegexNode {
    NodeKind kind { NodeKind::Empty };
    // Char: the code point. CaptureGroup: the group id (from 0). BackRef: the group number (from 1).
    char32_t value { 0 };
    // Anchor: at the end. WordBoundary, Bracket: inverted. Lookaround: negative. BackRef, StringSet: icase.
    bool flag { false };
    // Anchor: multiline. WordBoundary: the unicode-icase mark. Lookaround: backwards.
    bool second_flag { false };
    // Lookaround and Loop: the capture group ids inside the body, [start_group, end_group).
    std::uint16_t start_group { 0 };
    std::uint16_t end_group { 0 };
    Quantifier quantifier;
    std::vector<char32_t> code_points; // CharSet.
    CodePointSet ranges; // Bracket.
    std::vector<std::vector<char32_t>> strings; // StringSet.
    std::optional<std::string> name; // CaptureGroup, as UTF-8.
    // Sequence: its children in matching order. Alternation: the alternatives. CaptureGroup,
    // Lookaround, Loop, Loop1CharBody: the body.
    std::vector<std::unique_ptr<RegexNode>> children;

    RegexNode() = default;
    explicit RegexNode(NodeKind node_kind)
        : kind(node_kind)
    {
    }
    RegexNode* body() const { return children.front().get(); }
    bool has_enclosed_groups() const { return start_group < end_group; }
};

using NodePtr = std::unique_ptr<RegexNode>;

struct RegexFlags {
    bool icase { false };
    bool multiline { false };
    bool dot_all { false };
    bool unicode { false }; // The u or the v flag.
    bool unicode_sets { false }; // The v flag.

    bool operator==(RegexFlags const&) const = default;
};

struct ParsedRegex {
    NodePtr root;
    RegexFlags flags;
    std::uint32_t group_count { 0 };
};

NodePtr make_node(NodeKind kind);
NodePtr make_char(char32_t code_point);
// An Empty node for no nodes, the node itself for one, else a Sequence of them.
NodePtr make_sequence(std::vector<NodePtr> nodes);
NodePtr make_alternation(NodePtr first, NodePtr second);
// A deep copy, or none when the subtree is deeper than 100 levels.
std::unique_ptr<RegexNode> duplicate_node(RegexNode const& node, std::uint32_t depth = 0);

// A one-line text dump for tests: nested lists such as `(seq (char 61) (loop1 0 inf g (any)))`.
std::string dump_node(RegexNode const& node);

}
