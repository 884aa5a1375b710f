/*
 * Turns a document tree into plain text, one line per node, matched rule or property, with two
 * spaces of indent per tree level. dump_document starts at the root, hands the tree walk to
 * dump_element, then appends media lists, limit flags and totals. Selectors and property values
 * are rendered by selector_text and property_value_text, which also serve callers outside the
 * walk. Names are held as numeric ids, so the same string table that issued them has to be passed
 * down through the calls. The document is only read.
 */
#include "brindle/document/document_dump.h"

#include <cstdio>

#include "brindle/string_id/string_id_table.h"

namespace brindle::document {

using namespace element;

namespace {

// The id must be present in the table, because the lookup result is dereferenced directly.
std::string name(string_id::StringIdTable& names, std::uint32_t id) { return *names.name_of(id); }

// Escaping line breaks and control bytes keeps a value on a single output line, which the
// line-based layout relies on. Bytes from 0x80 up pass through unchanged, so UTF-8 text stays
// readable.
std::string quoted(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would otherwise be
            // negative, compare below 0x20 and be escaped.
            out += "\\t";
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned char>(c));
            out += buffer;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// %g keeps six significant digits and drops trailing zeros, so 1.0 prints as "1" and 1234567 as
// "1.23457e+06". Values that differ only beyond the sixth digit look the same in the dump.
std::string number_text(float value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(value));
    return buffer;
}

// The order of the tests decides the form: calc wins over a keyword, and a keyword over a plain
// number. The unit is printed as its numeric code, so value 12 with unit code 1 gives "12u1".
std::string length_text(css_length::CssLength const& length)
{
    if (length.calc) {
        return "calc()";
    }
    if (length.predefined) {
        return "keyword(" + number_text(length.value) + ")";
    }
    return number_text(length.value) + "u" + std::to_string(length.unit);
}

std::string compound_text(css::CompoundSelector const& compound, string_id::StringIdTable& names);

// Recursion runs from here through selector_text and compound_text and back, which is how nested
// arguments such as :not(:is(a, b)) are printed in full.
std::string list_text(std::span<css::Selector* const> list, string_id::StringIdTable& names)
{
    std::string out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        out += (i ? ", " : "") + selector_text(*list[i], names);
    }
    return out;
}

std::string compound_text(css::CompoundSelector const& compound, string_id::StringIdTable& names)
{
    std::string out;
    // The star appears only when nothing else would be printed. A universal or missing tag with a
    // class condition gives ".a", not "*.a", while one without conditions gives "*".
    if (compound.tag != css::universal_id && compound.tag != css::no_name_id) {
        out += name(names, compound.tag);
    } else if (compound.conditions.empty()) {
        out += "*";
    }
    // Indexed by the numeric value of AttributeOperator, so the entries must stay in the enum's
    // order.
    static constexpr std::string_view operators[] = { "", "=", "*=", "~=", "^=", "|=", "$=" };
    for (css::SimpleSelector const& simple : compound.conditions) {
        switch (simple.kind) {
        case css::SimpleSelectorKind::Class:
            out += "." + name(names, simple.name);
            break;
        case css::SimpleSelectorKind::Id:
            out += "#" + name(names, simple.name);
            break;
        case css::SimpleSelectorKind::Attribute:
            out += "[" + name(names, simple.name);
            if (simple.op != css::AttributeOperator::Exists) {
                out += std::string(operators[static_cast<int>(simple.op)]) + quoted(simple.value());
            }
            out += simple.case_insensitive ? " i]" : "]";
            break;
        case css::SimpleSelectorKind::PseudoClass: {
            std::string pseudo = name(names, simple.name);
            out += ":" + pseudo;
            // Both coefficients are always written, even when zero: a = 2, b = 1 gives "(2n+1)"
            // and a = 0, b = 3 gives "(0n+3)". A selector list, if there is one, follows after "
            // of ".
            if (pseudo.starts_with("nth-")) {
                out += "(" + std::to_string(simple.a()) + "n+" + std::to_string(simple.b());
                if (!simple.arguments().empty()) {
                    out += " of " + list_text(simple.arguments(), names);
                }
                out += ")";
            } else if (pseudo == "is" || pseudo == "where" || pseudo == "not") {
                out += "(" + list_text(simple.arguments(), names) + ")";
            } else if (pseudo == "lang") {
                out += "(" + std::string(simple.value()) + ")";
            }
            break;
        }
        case css::SimpleSelectorKind::PseudoElement:
            out += "::" + name(names, simple.name);
            break;
        }
    }
    return out;
}

// Appends to out rather than returning text. With pseudo_element_applied false, rules that target
// a pseudo-element are still listed, but without their applied value.
void dump_element(Document const& document, string_id::StringIdTable& names, ElementId id, int level,
    bool pseudo_element_applied, std::string& out)
{
    // Iterative over the tree: a depth-first walk with an explicit stack.
    struct Frame {
        ElementId id;
        int level;
    };
    std::vector<Frame> stack { { id, level } };
    while (!stack.empty()) {
        // Copied before the pop, since popping destroys the stack entry.
        Frame frame = stack.back();
        stack.pop_back();
        ElementRecord const& record = document.elements[frame.id];
        std::string indent(std::size_t(frame.level) * 2, ' ');
        static constexpr std::string_view text_kinds[] = { "text", "space", "comment", "cdata" };
        // Text-like kinds start at kind_text and run on without gaps in the order of text_kinds,
        // as the subtraction gives the index. They end here, before element_fields() is touched
        // and without visiting children.
        if (record.kind >= kind_text) {
            out += indent + std::string(text_kinds[record.kind - kind_text]) + " " + quoted(record.text) + "\n";
            continue;
        }
        std::string line = indent;
        line += record.kind == kind_before ? "::before" : record.kind == kind_after ? "::after" : "element";
        std::string tag = Element::tag_name(document.elements, names, frame.id);
        line += " k" + std::to_string(record.kind) + " " + (tag.empty() ? "-" : tag);
        if (record.element_fields().id != string_id::empty_id) {
            line += " #" + name(names, record.element_fields().id);
        }
        for (std::string_view class_name : record.element_fields().class_names) {
            line += " .";
            line += class_name;
        }
        for (std::uint32_t state : record.element_fields().pseudo_classes) {
            line += " :" + name(names, state);
        }
        for (auto const& [counter, value] : record.element_fields().counters) {
            line += " counter(" + name(names, counter) + ")=" + std::to_string(value);
        }
        if (record.kind == kind_script) {
            line += " " + quoted(record.text);
        }
        out += line + "\n";
        // Rules and properties are indented two spaces deeper than their element, the same column
        // as its child nodes. A rule without a style reports sheet 0.
        for (MatchedRule const& rule : record.element_fields().matched_rules) {
            out += indent + "  rule sheet " + std::to_string(rule.rule->style ? rule.rule->style->sheet_tag : 0)
                + " order " + std::to_string(rule.rule->order) + " " + selector_text(*rule.rule, names);
            if (pseudo_element_applied || !rule.rule->has_pseudo_element()) {
                out += " applied " + std::to_string(rule.applied);
            }
            out += "\n";
        }
        for (auto const& [property, declaration] : record.element_fields().style->properties) {
            out += indent + "  " + name(names, property) + ": " + property_value_text(declaration.value)
                + (declaration.important ? " !important" : "") + "\n";
        }
        // Pushed last to first because the stack reverses order: children A, B, C go on as C, B,
        // A, so A and its whole subtree are printed before B. Counting down from size with i - 1
        // also copes with an empty list, where an unsigned index could not go below zero.
        for (std::size_t i = record.children.size(); i > 0; --i) {
            stack.push_back({ record.children[i - 1], frame.level + 1 });
        }
    }
}

}

// The selector passed in is the rightmost compound, and left leads towards the start, so text is
// built by prepending. Each combinator is stored on the right-hand side of its pair. For "a > b
// c", out grows from "c" to "b c" to "a > b c".
std::string selector_text(css::Selector const& selector, string_id::StringIdTable& names)
{
    std::string out = compound_text(selector.compound, names);
    static constexpr std::string_view combinators[] = { " ", " > ", " + ", " ~ " };
    for (css::Selector const* at = &selector; at->left; at = at->left) {
        out = compound_text(at->left->compound, names) + std::string(combinators[static_cast<int>(at->combinator)])
            + out;
    }
    return out;
}

// The tag must agree with the alternative held in the variant, since std::get throws
// std::bad_variant_access on a mismatch. Each result begins with a word for its kind, so equal
// numbers of different kinds stay distinguishable.
std::string property_value_text(style::PropertyValue const& value)
{
    using Tag = style::PropertyValue::Tag;
    auto const& v = value.value();
    switch (value.tag()) {
    case Tag::Empty:
        return "empty";
    case Tag::Inherit:
        return "inherit";
    case Tag::CssWide: {
        // Indexed by CssWideKeyword, so the order must match that enum. Inherit is absent because
        // it has a tag of its own.
        static constexpr std::string_view words[] = { "initial", "unset", "revert" };
        return std::string(words[static_cast<int>(std::get<style::CssWideKeyword>(v))]);
    }
    case Tag::Enum:
        return "enum(" + std::to_string(std::get<style::PropertyValue::Enum>(v).value) + ")";
    case Tag::EnumList: {
        std::string out = "enums(";
        for (auto item : std::get<std::vector<std::uint32_t>>(v)) {
            // "enums(" is six characters long, so a greater size means an item has already been
            // written and a space is due. Changing the prefix means changing the number; the
            // lengths list does the same with eight.
            out += (out.size() > 6 ? " " : "") + std::to_string(item);
        }
        return out + ")";
    }
    case Tag::Length:
        return "length(" + length_text(std::get<css_length::CssLength>(v)) + ")";
    case Tag::LengthList: {
        std::string out = "lengths(";
        for (auto const& item : std::get<std::vector<css_length::CssLength>>(v)) {
            out += (out.size() > 8 ? " " : "") + length_text(item);
        }
        return out + ")";
    }
    case Tag::Number:
        return "number(" + number_text(std::get<style::PropertyValue::Number>(v).value) + ")";
    case Tag::Color: {
        auto const& color = std::get<web_color::ColorValue>(v);
        return "color(" + std::to_string(int(color.flag)) + " " + std::to_string(color.color.red) + " "
            + std::to_string(color.color.green) + " " + std::to_string(color.color.blue) + " "
            + std::to_string(color.color.alpha) + ")";
    }
    case Tag::ImageList:
        // Only the number of layers is shown, so two lists of equal length print alike whatever
        // they contain.
        return "images(" + std::to_string(std::get<std::vector<style::BackgroundLayer>>(v).size()) + ")";
    case Tag::String:
        return "string(" + quoted(std::get<std::string>(v)) + ")";
    case Tag::StringList: {
        std::string out = "strings(";
        bool first = true;
        for (auto const& item : std::get<std::vector<std::string>>(v)) {
            out += (first ? "" : " ") + quoted(item);
            first = false;
        }
        return out + ")";
    }
    case Tag::LengthPairList: {
        std::string out = "pairs(";
        bool first = true;
        for (auto const& [x, y] : std::get<std::vector<style::PropertyValue::LengthPair>>(v)) {
            out += (first ? "" : " ") + length_text(x) + "/" + length_text(y);
            first = false;
        }
        return out + ")";
    }
    case Tag::Tokens:
        return "tokens(" + css::serialize_css_tokens(std::get<css::CssTokenList>(v), -1, css::Spaced::Yes) + ")";
    }
    // Reached only when the tag matches none of the cases. Having no default label lets compilers
    // that check enum switches warn about an unhandled tag.
    return "?";
}

std::string dump_document(Document const& document, string_id::StringIdTable& names, bool pseudo_element_applied)
{
    std::string out;
    // A document without a root still gets the media and total lines below.
    if (document.root) {
        dump_element(document, names, *document.root, 0, pseudo_element_applied, out);
    } else {
        out += "no root\n";
    }
    for (std::size_t i = 0; i < document.media_lists.size(); ++i) {
        auto const& list = *document.media_lists[i];
        out += "media " + std::to_string(i) + " groups " + std::to_string(list.lists.size()) + " used "
            + std::to_string(list.matches) + "\n";
    }
    // The limit lines appear only when their flag is set, whereas the "generated" line is always
    // written, even with zero totals.
    if (document.limit_reached) {
        out += "limit tree\n";
    }
    if (document.content_limit_reached) {
        out += "limit content\n";
    }
    out += "generated " + std::to_string(document.content_children_total) + " children "
        + std::to_string(document.content_bytes_total) + " bytes\n";
    return out;
}

}
