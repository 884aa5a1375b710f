/*
 * Turns an HTML text into a JSON array of commands, and into script elements that carry those
 * commands or ask about the elements they create. One walk, ops_of, parses the text and hands out
 * the command ids: html_to_ops keeps the string it builds, named_elements the list it fills on the
 * side. An id therefore means the same element in both as long as both calls get the same text.
 * The two script builders rest on these results, one on each, and escape them so that no "</" from
 * the document stands inside the script's own text.
 */
#include "tools/standin/html_ops.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "base/json_quote.h"
#include "brindle/tamsin/parse_html.h"
#include "brindle/tamsin/tree_dump.h"

namespace standin {

namespace tamsin = brindle::tamsin;

namespace {

// A prefix test, not a list of known events: "onclick" and "onx" both match, a bare "on" does not.
// It compares lower case only, the form in which an HTML parser leaves attribute names.
bool is_event_handler(std::string_view name) { return name.size() > 2 && name.substr(0, 2) == "on"; }

// The five characters HTML splits a class list on; std::isspace would add the vertical tab and
// depend on the locale.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The name a box list gives an element: its tag in lower case, "#" and its id, "." and each
// of its classes, as written.
std::string box_name(tamsin::ElementContent const& element, std::string_view tag)
{
    std::string name;
    for (char c : tag) {
        // Only ASCII letters change, so an SVG "linearGradient" is "lineargradient" in the box
        // list while its command keeps the capital.
        name += c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    // The id has a pass of its own before the classes, so that `class='p q' id=s` on a span still
    // gives "span#s.p.q".
    for (auto const& attribute : element.attributes) {
        if (attribute.name == "id" && !attribute.value.empty()) {
            name += "#" + attribute.value;
        }
    }
    for (auto const& attribute : element.attributes) {
        if (attribute.name != "class") {
            continue;
        }
        std::string_view rest = attribute.value;
        // Each round drops leading spaces and one word, so `rest` always shrinks. For "  x\ty  "
        // the rounds add ".x", then ".y", and the last finds only spaces, where start equals end
        // and nothing is added.
        while (!rest.empty()) {
            size_t start = 0;
            while (start < rest.size() && is_space(rest[start])) {
                ++start;
            }
            size_t end = start;
            while (end < rest.size() && !is_space(rest[end])) {
                ++end;
            }
            if (end > start) {
                name += "." + std::string(rest.substr(start, end - start));
            }
            rest = rest.substr(end);
        }
    }
    return name;
}

// Starts with a comma, so the caller must have written a member of the command's object already.
void append_attributes(std::string& out, tamsin::ElementContent const& element)
{
    out += ",\"attrs\":[";
    bool first = true;
    for (auto const& attribute : element.attributes) {
        // Skipped before `first` is cleared: a handler in front of the other attributes leaves no
        // stray comma.
        if (is_event_handler(attribute.name)) {
            continue;
        }
        out += first ? "[" : ",[";
        first = false;
        base::append_json_quoted(out, attribute.name);
        out += ',';
        base::append_json_quoted(out, attribute.value);
        out += ']';
    }
    out += ']';
}

// The commands of html_to_ops, and into `named` (when given) the elements a box list names.
std::string ops_of(std::string_view html, std::vector<NamedElement>* named)
{
    auto const parsed = tamsin::parse_html(html);
    auto const& nodes = parsed.nodes;
    std::string out = "[";
    bool first = true;
    // One call may carry two commands already joined by "},{", as "el" with its "ins"; the comma
    // here goes only between calls.
    auto command = [&](std::string_view text) {
        out += first ? "" : ",";
        first = false;
        out += text;
    };
    // Ids 1 to 3 belong to html, head and body, and 0 stands for the document as a parent, so new
    // nodes count from 4.
    uint64_t next_id = 4;
    // (node, its parent's command id, whether it lies in head); an explicit stack, children
    // pushed in reverse.
    struct Entry {
        tamsin::NodeIndex node;
        uint64_t parent;
        bool in_head;
    };
    std::vector<Entry> stack;
    // Children a, b, c are pushed as c, b, a; a is popped first and its own children land above b,
    // which gives document order. The countdown tests before it subtracts, so an empty list makes
    // no round and the unsigned index is not used wrapped.
    auto push_children = [&](tamsin::NodeIndex node, uint64_t parent, bool in_head) {
        auto const& children = tamsin::children_of(nodes, node);
        for (size_t i = children.size(); i-- > 0;) {
            stack.push_back({ children[i], parent, in_head });
        }
    };
    push_children(parsed.document, 0, false);
    while (!stack.empty()) {
        // A copy, not a reference: the entry is popped at once, and later pushes may move the
        // stack's storage.
        auto const [index, parent, in_head] = stack.back();
        stack.pop_back();
        auto const& node = tamsin::node_at(nodes, index);
        std::string text;
        if (node.type == tamsin::NodeType::Text || node.type == tamsin::NodeType::WhitespaceText
            || node.type == tamsin::NodeType::CdataSection) {
            // Text directly under the document has no created or adopted node to go into.
            if (parent == 0) {
                continue;
            }
            uint64_t const id = next_id++;
            text = "{\"op\":\"text\",\"id\":" + std::to_string(id) + ",\"data\":";
            base::append_json_quoted(text, tamsin::text_content(nodes, index).text);
            text += "},{\"op\":\"ins\",\"id\":" + std::to_string(id) + ",\"parent\":" + std::to_string(parent) + "}";
            command(text);
            continue;
        }
        if (!node.is_element()) {
            continue;
        }
        auto const& element = tamsin::element_of(nodes, index);
        std::string const name = tamsin::element_display_name(element, html);
        bool const html_space = element.ns == tamsin::ElementNamespace::Html;
        // Skipped before an id is taken, so scripts leave no gap in the numbering.
        if (html_space && name == "script") {
            continue;
        }
        std::string_view adopt;
        uint64_t id = 0;
        // Parent is 0 for html and 1 for head and body. The bound keeps an element of such a name
        // below an ordinary node, whose id is 4 or more, from taking over a fixed id.
        if (html_space && (name == "html" || name == "head" || name == "body") && parent <= 3) {
            adopt = name;
            id = name == "html" ? 1 : name == "head" ? 2 : 3;
        }
        if (!adopt.empty()) {
            // No "ins" follows, unlike for a created element: the fixed nodes are adopted, not
            // placed.
            text = "{\"op\":\"el\",\"id\":" + std::to_string(id) + ",\"adopt\":\"" + std::string(adopt) + "\"";
            append_attributes(text, element);
            text += "}";
        } else {
            id = next_id++;
            text = "{\"op\":\"el\",\"id\":" + std::to_string(id) + ",\"tag\":";
            // Quoted as data, because an HTML tag name may hold characters such as a double quote.
            base::append_json_quoted(text, name);
            if (element.ns == tamsin::ElementNamespace::Svg) {
                text += ",\"ns\":\"svg\"";
            }
            append_attributes(text, element);
            text += "},{\"op\":\"ins\",\"id\":" + std::to_string(id) + ",\"parent\":" + std::to_string(parent) + "}";
        }
        command(text);
        // Passed down with the children, so everything below head gets commands but no entry in
        // `named`.
        bool const head = in_head || (html_space && adopt == "head");
        if (named && !head && !(html_space && name == "style")) {
            named->push_back({ id, box_name(element, name), html_space });
        }
        // A style element's sheet is its own text, given with "css", not its children.
        if (html_space && name == "style") {
            // The style's children are read here and not pushed, so they use no ids: with the
            // style as 4, the next new element is 5.
            std::string sheet;
            for (auto child : tamsin::children_of(nodes, index)) {
                auto const& child_node = tamsin::node_at(nodes, child);
                if (child_node.type == tamsin::NodeType::Text || child_node.type == tamsin::NodeType::WhitespaceText) {
                    sheet += tamsin::text_content(nodes, child).text;
                }
            }
            text = "{\"op\":\"css\",\"id\":" + std::to_string(id) + ",\"text\":";
            base::append_json_quoted(text, sheet);
            command(text + "}");
            continue;
        }
        // A template's contents are not its children in the rendered tree.
        if (node.type != tamsin::NodeType::TemplateElement) {
            push_children(index, id, head);
        }
    }
    return out + "]";
}

}

std::string html_to_ops(std::string_view html) { return ops_of(html, nullptr); }

std::vector<NamedElement> named_elements(std::string_view html)
{
    std::vector<NamedElement> named;
    // Run only for the list; the commands are built and dropped so that the ids come out the same.
    ops_of(html, &named);
    return named;
}

// In the script, `next` and `lines` outlive a frame, so a pass resumes where the last frame
// stopped. An HTML element costs two queries and the loop needs room for two, so a frame handles
// 60 of them, and 150 take three frames. A long report is cut just behind the last newline within
// 1,200 characters, which keeps its lines whole unless one alone is longer.
std::string box_report_script(std::string_view html)
{
    std::string table = "[";
    for (auto const& element : named_elements(html)) {
        // The opening bracket is the one character present before the first row, so a longer table
        // means a comma is due.
        table += table.size() > 1 ? ",[" : "[";
        table += std::to_string(element.id) + ",";
        base::append_json_quoted(table, element.name);
        // The last number of a row, as in [8,"p#a",1], tells the script whether to ask "box" as
        // well as "rect".
        table += element.html ? ",1]" : ",0]";
    }
    table += "]";
    // A name is a script element's text: "<" written as an escape keeps "</script" out.
    std::string escaped;
    for (char c : table) {
        // In this table "<" can occur only inside a quoted name, where JavaScript reads the escape
        // back as "<".
        escaped += c == '<' ? std::string("\\u003c") : std::string(1, c);
    }
    // The queries go on frame after frame, at most 120 a frame (a task may ask 128); each
    // pass over every element logs a report: the whole list when it changed, in pieces of at
    // most 1,200 characters (a log line keeps 4,000 bytes), else only that it stayed.
    return "<script>(function () { var elements = " + escaped
        + "; var last = '', lines = [], next = 0;"
          "function n(v) { return String(Math.round(Number(v) * 64) / 64); }"
          "function report() {"
          "  for (var asked = 0; next < elements.length && asked + 2 <= 120; next++) {"
          "    var id = elements[next][0], name = elements[next][1];"
          "    var r = JSON.parse(widget.query({ q: 'rect', id: id }));"
          "    asked++;"
          "    lines.push('box ' + name + ' ' + n(r.x) + ' ' + n(r.y) + ' ' + n(r.width) + ' ' + n(r.height));"
          "    if (!elements[next][2]) continue;"
          "    var b = JSON.parse(widget.query({ q: 'box', id: id }));"
          "    asked++;"
          "    lines.push('offset ' + name + ' ' + n(b.offsetLeft) + ' ' + n(b.offsetTop) + ' ' + n(b.offsetWidth)"
          "      + ' ' + n(b.offsetHeight));"
          "  }"
          "  widget.requestFrame();"
          "  if (next < elements.length) return;"
          "  var text = lines.length ? lines.join('\\n') + '\\n' : '';"
          "  lines = []; next = 0;"
          "  if (text === last) { console.log('standin-boxes='); return; }"
          "  last = text;"
          "  var at = 0, head = 'standin-boxes\\n';"
          "  do {"
          "    var end = Math.min(text.length, at + 1200);"
          "    if (end < text.length) { var cut = text.lastIndexOf('\\n', end - 1); if (cut >= at) end = cut + 1; }"
          "    console.log(head + text.slice(at, end));"
          "    head = 'standin-boxes+\\n';"
          "    at = end;"
          "  } while (at < text.length);"
          "}"
          "widget.on('frame', report); widget.requestFrame(); })();</script>";
}

std::string widget_source_of(std::string_view html)
{
    std::string ops = html_to_ops(html);
    // The commands sit in a script element's text: no "</script" may close it early.
    std::string escaped;
    escaped.reserve(ops.size());
    for (size_t i = 0; i < ops.size(); ++i) {
        // A "</" can occur only inside a JSON string here, and JavaScript reads "\/" there as a
        // plain "/", so the data is unchanged. Both characters are written at once, hence the
        // extra step of `i`.
        if (ops[i] == '<' && i + 1 < ops.size() && ops[i + 1] == '/') {
            escaped += "<\\/";
            ++i;
        } else {
            escaped += ops[i];
        }
    }
    // The viewport listener is registered before the commands are sent, and the document follows
    // unchanged behind the script.
    return "<script>widget.on('viewport',function(v){console.log('standin-viewport '+v.innerWidth+' '+v.innerHeight)});"
           "widget.ops("
        + escaped + ");</script>" + std::string(html);
}

}
