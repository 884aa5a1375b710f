/*
 * Runs a page that edits its document on a timer, gathers the batches of changes the widget sends,
 * and replays them through the separate shadow-replay program. The batches travel through a log
 * file in the current folder, which has to be written and closed before the replay starts reading
 * it. The replay's output is both shown and searched for the roads, the violation and the texts
 * that the page's edits should lead to. The engine itself is hung up before the replay and its
 * exit is checked last.
 */
#include "tools/standin/dom_scenarios.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tools/standin/engine_scenarios.h"
#include "widget-sandbox/stream/frame_kinds.h"

namespace kind = widget_sandbox::stream::kind;

namespace standin {

using widget_sandbox::stream::FrameField;

namespace {

constexpr std::string_view wickhelm_build = "7004007";

// The counter, a list that gains an item a tick (and loses one), a class toggled on the
// counter, a refused attribute; the last tick changes the counter alone.
constexpr std::string_view dom_page = R"(<!doctype html><script>
var count = document.createElement('p');
var digits = document.createTextNode('0');
count.appendChild(digits);
count.setAttribute('class', 'count');
document.body.appendChild(count);
var list = document.createElement('ul');
document.body.appendChild(list);
var style = document.createElement('style');
style.textContent = '.count { color: blue } .on { font-weight: bold } li { margin: 2px }';
document.body.appendChild(style);
var ticks = 0;
var timer = setInterval(function () {
  ticks += 1;
  digits.data = String(ticks);
  count.classList.toggle('on');
  // The mirror refuses event-handler attributes with a violation.
  if (ticks === 2) count.setAttribute('onclick', 'steal()');
  if (ticks < 5) {
    var item = document.createElement('li');
    item.textContent = 'item ' + ticks;
    list.insertBefore(item, ticks % 2 ? null : list.childNodes[0]);
  }
  if (ticks === 3) list.childNodes[1].remove();
  if (ticks === 5) {
    clearInterval(timer);
    widget.diag('dom-done', String(list.childNodes.length));
  }
}, 20);
</script>)";

// A program in the folder of the Wickhelm this run started (both live in build/bin).
std::string next_to_wickhelm(ScenarioRun const& run, std::string_view program)
{
    // With "build/bin/wickhelm" and "shadow-replay" this gives "build/bin/shadow-replay". A name
    // without a slash, or a run without options, gives "./shadow-replay".
    std::string const wickhelm = run.options() ? run.options()->wickhelm : std::string();
    auto const slash = wickhelm.rfind('/');
    return (slash == std::string::npos ? std::string(".") : wickhelm.substr(0, slash)) + "/" + std::string(program);
}

}

base::Result<void> widget_dom(ScenarioRun& run)
{
    auto& m = run.messenger();
    m.send_opening(kind::open_engine_stream, wickhelm_build);
    BASE_TRY_VOID(expect_frame(m, kind::accepted));
    m.send(1, kind::open_runtime);
    m.send(1, kind::engine_start, { FrameField::text(dom_page), FrameField::text(widget_settings) });
    // Both waits below gather into this list, which keeps the batches in the order they were sent;
    // the replay depends on that order because each batch builds on the ones before.
    std::vector<OwnedFrame> seen;
    BASE_TRY_VOID(receive_until(m, kind::diagnostic, std::string_view("dom-done"), &seen));
    // The last tick's batch leaves as its task ends.
    BASE_TRY_VOID(receive_until(m, kind::task_end, std::nullopt, &seen));
    // The batches, one a task, as the renderer gets them.
    std::vector<std::string> batches;
    for (auto const& frame : seen) {
        if (frame.kind == kind::ops && !frame.strings.empty()) {
            batches.push_back(frame.strings[0]);
        }
    }
    // One batch for the page's start and one for each of its five ticks make six.
    if (batches.size() < 6) {
        return base::Error("expected a batch for the start and one a tick, got " + std::to_string(batches.size()));
    }
    std::string const log_path = "standin-widget-dom.log";
    {
        std::ofstream log(log_path);
        // Not JSON, so the replay skips it; the options that count are those on the command line
        // below.
        log << "# options: --width 320 --height 480 --each\n";
        for (auto const& batch : batches) {
            // The batch is already JSON text and goes in unquoted. The replay reads one message a
            // line, so a batch has to stay on a single line.
            log << R"({"type":"ops","ops":)" << batch << "}\n";
        }
        if (!log) {
            return base::Error("the log " + log_path + " could not be written");
        }
    }
    run.say("the widget's " + std::to_string(batches.size()) + " batches, saved to " + log_path);
    m.send(1, kind::close_runtime);
    m.hang_up();
    // The replay prints each batch's violations and road, then the documents.
    std::string const command
        = next_to_wickhelm(run, "shadow-replay") + " --width 320 --height 480 --each < " + log_path;
    FILE* replay = ::popen(command.c_str(), "r");
    if (replay == nullptr) {
        return base::Error("shadow-replay could not be started");
    }
    std::string line;
    std::string output;
    char buffer[4096];
    // A line longer than the buffer arrives in pieces, which are joined until the line feed comes;
    // it is shown and searched as one line.
    while (std::fgets(buffer, sizeof buffer, replay) != nullptr) {
        line += buffer;
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
            run.say(line);
            output += line + "\n";
            line.clear();
        }
    }
    // A program the shell cannot find also ends with a non-zero status, hence the hint in the
    // error.
    int const status = ::pclose(replay);
    if (status != 0) {
        return base::Error("shadow-replay failed (is it built beside wickhelm?)");
    }
    // The first batch has no layout document to patch and is a rebuild; the last tick changes just
    // the counter's text and class, which suits the property road. The item texts are laid out
    // word by word, so "item 1" shows up as "item" by itself. The texts may appear anywhere in the
    // output, in any order.
    for (std::string_view expected :
        { "road rebuild", "road properties", "road re-parse", "attribute onclick", "Text \"5\"", "Text \"item\"" }) {
        if (output.find(expected) == std::string::npos) {
            return base::Error("the replay shows no " + std::string(expected));
        }
    }
    BASE_TRY_VOID(run.expect_end());
    return run.expect_exit(0, "");
}

}
