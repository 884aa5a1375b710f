// brindle-doc: reads HTML on stdin, creates the document with the master sheet and a fixed
// screen container, and prints it (format: tools/README.md). --hover ID puts the hover
// state on the element of that id and its ancestors and refreshes; --unhover takes it off
// again and refreshes; each refresh prints the document once more. --computed P,Q,... prints
// after each dump the computed values of those properties for every element.

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "brindle/css_properties/computed_value_text.h"
#include "brindle/document/document.h"
#include "brindle/document/document_dump.h"
#include "brindle/string_id/builtin_names.h"
#include "tools/brindle_doc/master_sheet.h"
#include "tools/brindle_doc/standard_input.h"

namespace {

using brindle::document::Document;
using brindle::element::ElementId;

// A screen of the given size that fetches nothing.
class FixedContainer final : public brindle::document::DocumentContainer {
public:
    // Reports pile up over the whole run, since nothing here clears them: a limit noted while the
    // document was built is printed again after each later dump, ahead of those a refresh added.
    void report_limit(std::string_view limit) override { reports.emplace_back(limit); }
    // `split_text` is the default one (false if it is ever overridden).
    bool derived_splits_words_by_default() const override { return true; }
    std::vector<std::string> reports;
};

// Ids are compared as numbers from the string table, not as text. A string the table does not hold
// cannot be any element's id, so that case returns before the scan. With duplicate ids the lowest
// index wins.
std::optional<ElementId> element_with_id(
    Document const& document, brindle::string_id::StringIdTable& names, std::string_view id)
{
    std::uint32_t wanted = 0;
    if (!names.find(id, wanted)) {
        return std::nullopt;
    }
    for (ElementId i = 0; i < document.elements.size(); ++i) {
        // The kind is tested first, so that element_fields() is read only for records of an html
        // kind.
        if (brindle::element::is_html_kind(document.elements[i].kind)
            && document.elements[i].element_fields().id == wanted) {
            return i;
        }
    }
    return std::nullopt;
}

// Walks from the target up through its parents; an empty target changes nothing. It edits the
// state lists only, so the caller has to run refresh_styles for the change to reach the computed
// styles.
void set_hover(Document& document, std::optional<ElementId> target, bool on)
{
    constexpr std::uint32_t hover = brindle::string_id::builtin_id("hover");
    // The step count bounds the walk by the number of elements, so it would end even if the parent
    // links formed a loop.
    for (std::size_t steps = 0; target && steps <= document.elements.size(); ++steps) {
        auto& states = document.elements[*target].edit_element_fields().pseudo_classes;
        // Erased in both cases: when hover is being set, this keeps an element that already has it
        // from getting a second entry.
        brindle::element::erase_pseudo_class(states, hover);
        if (on) {
            states.push_back(hover);
        }
        target = document.elements[*target].parent;
    }
}

int usage()
{
    std::fprintf(stderr,
        "usage: brindle-doc [--width N] [--height N] [--hover ID] [--unhover] [--computed P,Q,...] < page.html\n");
    return 2;
}

// One line per element in tree order: "computed TAG[#ID][.CLASS]... P=VALUE; Q=VALUE".
void print_computed(Document const& document, brindle::string_id::StringIdTable const& names,
    std::vector<std::string> const& properties)
{
    if (!document.root) {
        return;
    }
    // An explicit stack in place of recursion. Children are pushed last to first so that the first
    // is popped next: for a root with children A and B, B then A go on, and A with its whole
    // subtree is printed before B.
    std::vector<ElementId> pending { *document.root };
    while (!pending.empty()) {
        ElementId id = pending.back();
        pending.pop_back();
        auto const& record = document.elements[id];
        // Skipping here, before the children are pushed, leaves out the whole subtree of such a
        // record.
        if (!brindle::element::is_html_kind(record.kind)) {
            continue;
        }
        for (auto child = record.children.rbegin(); child != record.children.rend(); ++child) {
            pending.push_back(*child);
        }
        std::string line = "computed ";
        line += record.kind == brindle::element::kind_before ? std::string("::before")
            : record.kind == brindle::element::kind_after
            ? std::string("::after")
            : brindle::element::Element::tag_name(document.elements, names, id);
        if (auto tag = record.element_fields().attributes.find("id"); tag != record.element_fields().attributes.end()) {
            line += "#" + tag->second;
        }
        for (std::string_view name : record.element_fields().class_names) {
            line += '.';
            line += name;
        }
        bool first = true;
        for (auto const& property : properties) {
            // A property without a computed value text prints as "?", so each line keeps one entry
            // per requested name, in the order asked.
            auto value = brindle::css_properties::computed_value_text(*record.computed_style, property);
            line += first ? " " : "; ";
            first = false;
            line += property + "=" + (value ? *value : std::string("?"));
        }
        std::cout << line << "\n";
    }
}

}

int main(int argc, char** argv)
{
    FixedContainer container;
    std::vector<std::pair<std::string, std::string>> actions;
    std::vector<std::string> computed;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // An option that needs a value but comes last fails its i + 1 test, falls through the
        // chain and ends in the usage message with status 2.
        if ((arg == "--width" || arg == "--height") && i + 1 < argc) {
            float value = std::stof(argv[++i]);
            (arg == "--width" ? container.viewport_width : container.viewport_height) = value;
        } else if (arg == "--hover" && i + 1 < argc) {
            actions.emplace_back("hover", argv[++i]);
        } else if (arg == "--unhover") {
            actions.emplace_back("unhover", "");
        } else if (arg == "--computed" && i + 1 < argc) {
            std::string list = argv[++i];
            std::size_t start = 0;
            while (start <= list.size()) {
                // At the last name find gives npos, which min turns into the list's length, and
                // start then passes the end. For "a,,b" the ranges are 0-1, 2-2 and 3-4: the empty
                // one is dropped, and start = 5 ends the loop.
                auto end = std::min(list.find(',', start), list.size());
                if (end > start) {
                    computed.push_back(list.substr(start, end - start));
                }
                start = end + 1;
            }
        } else {
            return usage();
        }
    }
    std::string html = read_standard_input();
    auto shared = brindle::document::make_shared_engine_context();
    // The options are parsed before this point, so the container already has its final viewport
    // size when the document is built with it.
    brindle::document::EngineContext context(*shared, container);
    auto document = Document::from_html(html, brindle_doc_master_sheet(), context);
    auto print = [&] {
        std::cout << brindle::document::dump_document(*document, *context.names);
        for (std::string const& report : container.reports) {
            std::cout << "report " << report << "\n";
        }
        if (!computed.empty()) {
            print_computed(*document, *context.names, computed);
        }
    };
    print();
    std::optional<ElementId> hovered;
    for (auto const& [action, argument] : actions) {
        if (action == "hover") {
            // The old chain is cleared before the new one is set, so ancestors common to both end
            // up hovered. An unknown id leaves hovered empty: nothing is hovered, yet the refresh
            // and the dump still follow.
            set_hover(*document, hovered, false);
            hovered = element_with_id(*document, *context.names, argument);
            set_hover(*document, hovered, true);
        } else {
            set_hover(*document, hovered, false);
            hovered.reset();
        }
        // A document without a root is not refreshed and reports 0.
        bool restyled = document->root && document->refresh_styles(context, *document->root, [](auto const&) {});
        std::cout << "refresh " << action << " " << (restyled ? 1 : 0) << "\n";
        print();
    }
    return 0;
}
