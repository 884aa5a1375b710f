// The messenger stand-in: starts Wickhelm over a socket pair and runs a scenario of
// frames against it, printing one line per frame and how the connection ended.
//   standin [--list] [--unconfined] [--wickhelm PATH] [--out FOLDER] [SCENARIO]
//   standin widget-png --html FILE --out OUT.png [--width W] [--height H] [--ops] [--boxes] [--input STEP]...

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/standin/scenario.h"
#include "tools/standin/update_scenarios.h"
#include "tools/standin/widget_render_scenarios.h"

// Exit codes: 0 when the scenario passed or the list was printed, 1 when a scenario failed, 2 for
// wrong usage or an unknown name. The name is tried as an update scenario first, then as
// widget-png, then in the default table and last in the widget table, so the earlier kind wins
// when two share a name.
int main(int argc, char** argv)
{
    standin::RunOptions options;
    options.wickhelm = standin::wickhelm_next_to_self();
    options.print = [](std::string_view line) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        // Flushed per line so that, with stdout going to a pipe or file, the lines keep their
        // place among those on stderr and those that child processes write to the same output.
        std::fflush(stdout);
    };
    std::string_view name = standin::scenarios()[0].name;
    std::string html_file;
    bool print_ops = false;
    bool boxes = false;
    std::vector<std::string> inputs;
    standin::widgets::WidgetSize size;
    for (int i = 1; i < argc; ++i) {
        std::string_view const argument = argv[i];
        // Acts as soon as it is met: arguments after it are not looked at, not even for mistakes.
        if (argument == "--list") {
            for (auto const& scenario : standin::scenarios()) {
                // The names and summaries are string views, which need not end in a zero byte, so
                // the length is passed along.
                std::printf("%.*s: %.*s\n", int(scenario.name.size()), scenario.name.data(),
                    int(scenario.summary.size()), scenario.summary.data());
            }
            for (auto const& scenario : standin::widgets::widget_render_scenarios()) {
                std::printf("%.*s: %.*s\n", int(scenario.name.size()), scenario.name.data(),
                    int(scenario.summary.size()), scenario.summary.data());
            }
            std::printf(
                "widget-png: --html FILE --out OUT.png [--width W] [--height H] [--ops] [--boxes] [--input STEP]...: a "
                "document's first frame\n");
            for (auto const& scenario : standin::update_scenarios()) {
                std::printf("%.*s: %.*s\n", int(scenario.name.size()), scenario.name.data(),
                    int(scenario.summary.size()), scenario.summary.data());
            }
            return 0;
        }
        // An option that takes a value matches only when another argument follows. A trailing
        // "--out" therefore falls through to the usage text and exit code 2. A width or height
        // that is not a number becomes 0 here and is turned down later by widget-png.
        if (argument == "--unconfined") {
            options.confinement = standin::Confinement::Unconfined;
        } else if (argument == "--wickhelm" && i + 1 < argc) {
            options.wickhelm = argv[++i];
        } else if (argument == "--out" && i + 1 < argc) {
            options.out_folder = argv[++i];
        } else if (argument == "--ops") {
            print_ops = true;
        } else if (argument == "--boxes") {
            boxes = true;
        } else if (argument == "--input" && i + 1 < argc) {
            inputs.emplace_back(argv[++i]);
        } else if (argument == "--html" && i + 1 < argc) {
            html_file = argv[++i];
        } else if ((argument == "--width" || argument == "--height") && i + 1 < argc) {
            (argument == "--width" ? size.width : size.height) = std::strtod(argv[++i], nullptr);
        } else if (!argument.starts_with("--")) {
            // The last name given wins. Just a leading "--" marks an option, so "-x" would be
            // taken as a scenario name.
            name = argument;
        } else {
            std::fprintf(stderr,
                "usage: standin [--list] [--unconfined] [--wickhelm PATH] [--out FOLDER] [SCENARIO]\n"
                "       standin widget-png --html FILE --out OUT.png [--width W] [--height H] [--ops] [--boxes] "
                "[--input "
                "STEP]...\n");
            return 2;
        }
    }
    if (auto const* update = standin::find_update_scenario(name)) {
        // The update programs are looked for in Wickhelm's folder, so --wickhelm moves them too.
        // "/a/b/wickhelm" gives "/a/b/"; a bare "wickhelm" has no slash, npos + 1 wraps to 0, and
        // the empty result becomes ".".
        auto const bin = options.wickhelm.substr(0, options.wickhelm.rfind('/') + 1);
        auto result = standin::run_update_scenario(*update, bin.empty() ? "." : bin, options.print);
        if (result.is_error()) {
            std::fprintf(stderr, "standin: FAILED: %s\n", result.error().text().c_str());
            return 1;
        }
        options.print("standin: scenario " + std::string(update->name) + " passed");
        return 0;
    }
    // One document's first frame into a picture; quiet but for what went wrong.
    standin::Scenario png_scenario;
    if (name == "widget-png") {
        std::ifstream in(html_file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        // The stream is bad here only when the file could not be opened; an empty document is let
        // through. Writing !(x > 0) instead of x <= 0 also turns away NaN, which strtod accepts as
        // input.
        if (html_file.empty() || options.out_folder.empty() || !in || !(size.width > 0) || !(size.height > 0)) {
            std::fprintf(stderr,
                "usage: standin widget-png --html FILE --out OUT.png [--width W] [--height H] [--ops] [--boxes] "
                "[--input "
                "STEP]...\n");
            return 2;
        }
        // Shared pointers, because the lambdas below are copied into std::function: each copy must
        // fill the same buffers that are read after the run.
        auto lines = std::make_shared<std::vector<std::string>>();
        auto ops = std::make_shared<std::string>();
        png_scenario = { "widget-png", "a document's first frame with content as a PNG picture",
            [html = text.str(), size, out = options.out_folder, ops, print_ops, inputs, boxes](
                standin::ScenarioRun& run) {
                return standin::widgets::widget_png(
                    run, html, size, out, print_ops ? ops.get() : nullptr, inputs, boxes);
            } };
        // For widget-png, --out names a picture file and not a folder. The lambda above already
        // holds its own copy, so the option is emptied to keep the run from taking the path for a
        // picture folder.
        options.out_folder.clear();
        // Collects the lines, which are shown only if the run fails, so that stdout carries
        // nothing but the ops.
        options.print = [lines](std::string_view line) { lines->emplace_back(line); };
        auto result = standin::run_scenario(png_scenario, options);
        if (result.is_error()) {
            for (auto const& line : *lines) {
                std::fprintf(stderr, "%s\n", line.c_str());
            }
            std::fprintf(stderr, "standin: FAILED: %s\n", result.error().text().c_str());
            return 1;
        }
        // Empty unless --ops was given, and then nothing is written.
        std::fwrite(ops->data(), 1, ops->size(), stdout);
        return 0;
    }
    auto const* scenario = standin::find_scenario(name);
    if (scenario == nullptr) {
        scenario = standin::find_scenario(name, standin::widgets::widget_render_scenarios());
    }
    if (scenario == nullptr) {
        std::fprintf(stderr, "standin: no scenario %.*s (see --list)\n", int(name.size()), name.data());
        return 2;
    }
    if (options.confinement == standin::Confinement::Unconfined) {
        options.print("standin: NOTE: wickhelm runs unconfined; its lockdown verification is expected to refuse");
    }
    auto result = standin::run_scenario(*scenario, options);
    if (result.is_error()) {
        std::fprintf(stderr, "standin: FAILED: %s\n", result.error().text().c_str());
        return 1;
    }
    options.print("standin: scenario " + std::string(scenario->name) + " passed");
    return 0;
}
