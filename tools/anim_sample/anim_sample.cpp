// anim-sample [--width W] [--at SECONDS]... [--computed NAME,NAME...] [--step STEP]... FILE.html
//
// Runs a widget document (its style elements and inline styles; scripts are left out) in a
// widget's renderer on a virtual clock that ticks at 60 Hz from 0, and prints, at each
// --at time, every element that has an id attribute with its --computed properties as
// getComputedStyle gives them (the computed-value serialiser over the layout document, with
// the values of nodes the compositor animates sampled over it), and every animation event
// as it is dispatched. Steps, each at its time before that
// frame:
//   at T set #ID NAME=VALUE     sets an attribute ("class=b", "style=width:10px")
//   at T anim JSON              sends an "anim" message of that one entry (times in ms
//                               of the virtual clock; a "target" of "#ID" names the element)
// Fonts are the Ahem-like test font. Output lines:
//   event T TYPE #ID NAME ELAPSED
//   at T #ID NAME=VALUE NAME=VALUE ...
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "animations/node_sampling.h"
#include "computed_style/serialize.h"
#include "document/testing/fake_messenger.h"
#include "renderer/computed_style_query.h"
#include "renderer/frame_driver.h"
#include "renderer/host_messages.h"
#include "renderer/master_sheet.h"
#include "renderer/renderer.h"
#include "tools/standin/html_ops.h"
#include "widget-sandbox/json/json_reader.h"
#include "widget-sandbox/json/json_writer.h"

namespace {

using widget_sandbox::json::JsonValue;

// For `--step "at 0.5 set #a class=b"`, `at` is 0.5 and `text` is "set #a class=b".
struct Step {
    double at { 0 };
    std::string text;
};

// Times are in seconds. Without any `at` no sample is printed, but the frame at 0 and the frames
// at step times still run and print their events.
struct Options {
    double width { 360 };
    std::vector<double> at;
    std::vector<std::string> computed;
    std::vector<Step> steps;
    std::string file;
};

// Never returns, which the callers rely on: they go on without an else branch, as if the bad value
// could not occur. The exit code 2 is shared with the errors in steps.
[[noreturn]] void usage(std::string const& why)
{
    std::cerr << "anim-sample: " << why
              << "\nusage: anim-sample [--width W] [--at SECONDS]... [--computed NAME,NAME...] [--step STEP]... "
                 "FILE.html\n";
    std::exit(2);
}

// Three decimals for each printed time, so frame 1 at 1/60 s shows as 0.017.
std::string time_text(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

std::optional<JsonValue> parse_json(std::string_view text)
{
    return widget_sandbox::json::json_parse_text(text, 128, widget_sandbox::json::LoneSurrogates::Replace);
}

// Loads the document in the constructor and plays it in `run`, which is meant to be called once.
// Whatever goes to the renderer passes through `send`, and what comes back, from messages or
// frames, passes through `take`, which prints the events. The renderer's clock captures `this`, so
// the object must stay where it was built.
class Run {
public:
    Run(Options const& options, std::string const& html)
        : m_options(options)
        , m_renderer(document::testing::FakeMessenger::make().second, brindle::document::make_shared_engine_context(),
              std::string(renderer::master_sheet()), 7)
    {
        auto& engine = m_renderer.engine;
        // `m_now_s` is in seconds and the engine's clock in milliseconds, so 0.5 becomes 500. It
        // is installed before the document is loaded, so that no animation can begin on the real
        // clock.
        engine.clock_override = [this] { return m_now_s * 1000; };
        engine.viewport_width = options.width;
        engine.maximum_height = 10000;
        engine.container().set_platform_width(options.width, 1);
        engine.install_user_agent_sheet(m_renderer.shadow.theme_vars);
        auto const ops = standin::html_to_ops(html);
        // This parse serves only to collect the ids; the same text is sent whole below. If it
        // isn't JSON, the list stays empty here and `send` then reports it and exits.
        if (auto parsed = parse_json(ops); parsed && parsed->is_array()) {
            for (auto const& command : parsed->as_array()) {
                note_ids(command);
            }
        }
        // Sent before the document, so that the listeners are in place by the time its first
        // animation can start.
        send(R"({"type":"listen","types":["animationstart","animationiteration","animationend","transitionend"]})");
        send(R"({"type":"ops","ops":)" + ops + "}");
    }

    void run()
    {
        // The regular frames run up to the latest sample time. Steps don't extend them: a step
        // after that time gets a single frame of its own.
        double last = 0;
        for (double t : m_options.at) {
            last = std::max(last, t);
        }
        std::vector<bool> steps_done(m_options.steps.size(), false);
        std::vector<bool> printed(m_options.at.size(), false);
        // Frames at every 1/60 s and at each step and sample time, in order.
        std::vector<double> times;
        // Dividing a counter gives each time directly, where adding 1/60 repeatedly would gather
        // rounding errors. It also makes frame 3 exactly equal to a given `--at 0.05`, so that the
        // two merge below.
        for (int frame = 0; frame / 60.0 <= last; ++frame) {
            times.push_back(frame / 60.0);
        }
        for (double t : m_options.at) {
            times.push_back(t);
        }
        for (auto const& step : m_options.steps) {
            times.push_back(step.at);
        }
        std::sort(times.begin(), times.end());
        // `unique` removes only neighbours, hence the sort first. With `--at 0.04` the times are
        // 0, 1/60, 2/60 and 0.04; a time given twice still drives one frame.
        times.erase(std::unique(times.begin(), times.end()), times.end());
        for (double t : times) {
            // The clock must move before the steps and the frame, because both read it through the
            // override.
            m_now_s = t;
            // Steps that share a time are applied in the order of the command line, all before the
            // one frame that follows.
            for (std::size_t i = 0; i < m_options.steps.size(); ++i) {
                if (!steps_done[i] && m_options.steps[i].at <= t) {
                    steps_done[i] = true;
                    apply_step(m_options.steps[i]);
                }
            }
            auto messages = renderer::drive_frame(m_renderer);
            // Events of this frame are printed before its samples.
            take(messages);
            // Each request has its own flag, so a time given twice is printed twice, from the same
            // frame.
            for (std::size_t i = 0; i < m_options.at.size(); ++i) {
                if (!printed[i] && m_options.at[i] <= t) {
                    printed[i] = true;
                    print_sample(m_options.at[i]);
                }
            }
        }
    }

private:
    // Remembers elements that carry an id attribute. {"op":"el","id":7,"attrs":[["id","box"]]}
    // stores ("box", 7), and commands of another shape are passed over. It is called only for the
    // loaded document, so an id that a step sets later is not known here.
    void note_ids(JsonValue const& command)
    {
        auto const* op = command.get("op");
        auto const* id = command.get("id");
        auto const* attrs = command.get("attrs");
        if (!op || !op->is_string() || op->as_string() != "el" || !id || !id->is_number() || !attrs
            || !attrs->is_array()) {
            return;
        }
        for (auto const& pair : attrs->as_array()) {
            if (pair.is_array() && pair.as_array().size() == 2 && pair.as_array()[0].is_string()
                && pair.as_array()[0].as_string() == "id" && pair.as_array()[1].is_string()) {
                auto const node = static_cast<std::int64_t>(id->as_number());
                m_nodes.emplace_back(std::string(pair.as_array()[1].as_string()), node);
            }
        }
    }

    // If two elements have the same id, the first in document order is found.
    std::optional<std::int64_t> node_of(std::string_view name) const
    {
        for (auto const& [id, node] : m_nodes) {
            if (id == name) {
                return node;
            }
        }
        return std::nullopt;
    }

    // The reverse of `node_of`, for events: an element without an id is printed as "node 12" in
    // place of "#name".
    std::string name_of(std::int64_t node) const
    {
        for (auto const& [id, at] : m_nodes) {
            if (at == node) {
                return "#" + id;
            }
        }
        return "node " + std::to_string(node);
    }

    // Exits with 2 if the text isn't JSON. Events that the message itself sets off are printed at
    // once, with the current virtual time.
    void send(std::string const& text)
    {
        auto message = parse_json(text);
        if (!message) {
            std::cerr << "anim-sample: not JSON: " << text << "\n";
            std::exit(2);
        }
        auto messages = renderer::handle_host_message(m_renderer, *message);
        take(messages);
    }

    void apply_step(Step const& step)
    {
        std::istringstream in(step.text);
        std::string verb;
        in >> verb;
        if (verb == "anim") {
            std::string rest;
            // The whole rest of the line is taken, since the JSON may contain spaces.
            std::getline(in, rest);
            auto entry = parse_json(rest);
            if (!entry || !entry->is_object()) {
                std::cerr << "anim-sample: an anim step that is not a JSON object: " << step.text << "\n";
                std::exit(2);
            }
            // A target written "#ID" names the element of that id.
            if (auto const* target = entry->get("target"); target && target->is_string()) {
                auto const name = std::string(target->as_string());
                // "#box" is replaced by the number of that element. Any other text, including an
                // id that isn't known, becomes 0, while a target that is already a number is left
                // as it was.
                auto const node = name.starts_with("#") ? node_of(name.substr(1)) : std::nullopt;
                entry->set_f64("target", node ? static_cast<double>(*node) : 0);
            }
            send(R"({"type":"anim","anims":[)" + widget_sandbox::json::json_to_string(*entry) + "]}");
            return;
        }
        std::string target;
        std::string assignment;
        in >> target >> assignment;
        // Splits at the first equals sign only, so "data-x=a=b" sets data-x to "a=b". The
        // assignment was read as one word and therefore ends at the first space.
        auto const equals = assignment.find('=');
        auto const node = target.starts_with("#") ? node_of(target.substr(1)) : std::nullopt;
        // An unknown verb also ends here, as every verb but "anim" is first read as if it were
        // "set".
        if (verb != "set" || equals == std::string::npos || !node) {
            std::cerr << "anim-sample: a step that does not read: " << step.text << "\n";
            std::exit(2);
        }
        // Built as a JSON value, not by joining strings, so that quotes and backslashes in the
        // value are escaped.
        JsonValue command = JsonValue::object();
        command.set_str("op", "attr");
        command.set_f64("id", static_cast<double>(*node));
        command.set_str("name", assignment.substr(0, equals));
        command.set_str("value", assignment.substr(equals + 1));
        send(R"({"type":"ops","ops":[)" + widget_sandbox::json::json_to_string(command) + "]}");
    }

    // Takes both the messages a call returned and those waiting in the engine, and empties both
    // lists so that no event is printed twice. Messages that aren't events are dropped unprinted.
    void take(renderer::Messages& messages)
    {
        for (auto* list : { &messages, &m_renderer.engine.pending_messages }) {
            for (auto const& message : *list) {
                auto const* type = message.get("type");
                auto const* ev = message.get("ev");
                if (!type || !type->is_string() || type->as_string() != "event" || !ev) {
                    continue;
                }
                auto const text = [&](char const* key) {
                    auto const* v = ev->get(key);
                    return v && v->is_string() ? std::string(v->as_string()) : std::string();
                };
                auto const* target = ev->get("targetId");
                auto const* elapsed = ev->get("elapsedTime");
                // Transition events name a property where animation events name an animation, so
                // the output has one column for both.
                std::string const name = text("animationName").empty() ? text("propertyName") : text("animationName");
                // The first time is that of the current frame and the last is the event's own
                // elapsed time. In frame 31 the first shows as 0.517. A missing elapsed time
                // prints as 0.000.
                std::cout << "event " << time_text(m_now_s) << " " << text("type") << " "
                          << name_of(target && target->is_number() ? static_cast<std::int64_t>(target->as_number()) : 0)
                          << " " << name << " " << time_text(elapsed && elapsed->is_number() ? elapsed->as_number() : 0)
                          << "\n";
            }
            list->clear();
        }
    }

    // Prints one line for each remembered element. Each sample time has a frame of its own in
    // `run`, so the state shown is exactly that of `at`.
    void print_sample(double at)
    {
        for (auto const& [id, node] : m_nodes) {
            // What the compositor animates never reaches the layout document: the sampled
            // values go over its computed style (the serialiser reads the transform
            // family and filters from them; an animated opacity is its sampled number).
            computed_style::AnimatedValues animated;
            // Only nodes with a layer are sampled. For the others `animated` stays empty and the
            // values come from the layout document alone.
            bool const layered = m_renderer.engine.layer_map.contains(node);
            if (layered) {
                for (auto& property :
                    animations::sample_node_animations(m_renderer.engine.animation_store, node, m_now_s)) {
                    animated.emplace_back(std::move(property.name), std::move(property.value));
                }
            }
            auto const style = renderer::element_computed_style(m_renderer.engine, node, "", animated);
            std::cout << "at " << time_text(at) << " #" << id;
            for (auto const& name : m_options.computed) {
                auto const* value = style.get(name);
                // A property the style doesn't have, such as a misspelt name, is shown as "(none)"
                // and doesn't stop the run.
                std::string text = value && value->is_string() ? std::string(value->as_string()) : "(none)";
                if (name == "opacity") {
                    // The sampled opacity replaces the text found above; if several entries carry
                    // it, the last one counts.
                    for (auto const& [property, sampled] : animated) {
                        if (property == "opacity") {
                            text = sampled;
                        }
                    }
                }
                std::cout << " " << name << "=" << text;
            }
            std::cout << "\n";
        }
    }

    // Only a reference, so the options must outlive this object, as they do in `main`.
    Options const& m_options;
    // Declared before the renderer and so destroyed after it, which keeps the time valid for as
    // long as the renderer can ask for it.
    double m_now_s { 0 };
    renderer::Renderer m_renderer;
    // (id attribute, node id) in document order.
    std::vector<std::pair<std::string, std::int64_t>> m_nodes;
};

Options read_options(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string const arg = argv[i];
        // Moves the loop's own index on, so the value isn't read again as an option or a file
        // name.
        auto const value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage(arg + " needs a value");
            }
            return argv[++i];
        };
        auto const number = [&](std::string const& text) {
            char* end = nullptr;
            double const v = std::strtod(text.c_str(), &end);
            // `*end` refuses trailing text such as "1.5s". The empty text needs its own check,
            // because `strtod` gives 0 for it with `end` already at the terminator. The limit of
            // 3600 holds for the width as well as for times.
            if (text.empty() || *end != '\0' || !std::isfinite(v) || v < 0 || v > 3600) {
                usage("not a time or size from 0 to 3600: " + text);
            }
            return v;
        };
        if (arg == "--width") {
            options.width = number(value());
        } else if (arg == "--at") {
            options.at.push_back(number(value()));
        } else if (arg == "--computed") {
            std::stringstream list(value());
            for (std::string name; std::getline(list, name, ',');) {
                // Skips empty names, so "width,,opacity" gives two. Repeating the option adds to
                // the list.
                if (!name.empty()) {
                    options.computed.push_back(name);
                }
            }
        } else if (arg == "--step") {
            std::string const text = value();
            std::istringstream in(text);
            std::string word;
            std::string at;
            in >> word >> at;
            if (word != "at") {
                usage("a step starts with \"at T\": " + text);
            }
            std::string rest;
            std::getline(in, rest);
            options.steps.push_back({ number(at), rest.substr(rest.find_first_not_of(' ')) });
        } else if (arg.starts_with("--")) {
            usage("unknown option " + arg);
        } else {
            // The file may stand anywhere among the options, which is why its absence is checked
            // only after the loop. If several are given, the last one is used.
            options.file = arg;
        }
    }
    if (options.file.empty()) {
        usage("no document");
    }
    return options;
}

}

int main(int argc, char** argv)
{
    Options const options = read_options(argc, argv);
    std::ifstream in(options.file, std::ios::binary);
    if (!in) {
        usage("cannot read " + options.file);
    }
    std::string const html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The constructor already loads the document at time 0 and can end the program, so errors in
    // it appear before any frame is run.
    Run run(options, html);
    run.run();
    return 0;
}
