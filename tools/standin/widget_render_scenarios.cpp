#include "tools/standin/widget_render_scenarios.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>

#include "tools/standin/bundle_texts.h"
#include "tools/standin/hosting_scenarios.h"
#include "tools/standin/html_ops.h"
#include "widget-sandbox/stream/frame_kinds.h"

namespace standin::widgets {

namespace kind = widget_sandbox::stream::kind;

namespace {

// Colours of the render sample widget as paint operations pack them (red lowest).
constexpr uint32_t red_box = 0xFF3030D0;
constexpr uint32_t button_face = 0xFFC06030;
constexpr uint32_t clicked_face = 0xFF20A0E0;

// Points of the sample widget at 360 px: on the button, on the text input, below both.
constexpr double button_x = 60, button_y = 84;
constexpr double field_x = 60, field_y = 118;
constexpr double drag_x = 200, drag_y = 300;

template<typename T> std::string le(T v)
{
    std::string out(sizeof(T), '\0');
    std::memcpy(out.data(), &v, sizeof(T));
    return out;
}

bool paints_colour(std::vector<document::PaintOp> const& ops, uint32_t colour)
{
    return std::any_of(ops.begin(), ops.end(), [colour](document::PaintOp const& op) {
        return op.kind == document::PaintOpKind::FillRect && op.color == colour;
    });
}

// The texts a frame paints, in order, spaces left out.
std::string frame_text(std::vector<document::PaintOp> const& ops)
{
    std::string out;
    for (auto const& op : ops) {
        if (op.kind == document::PaintOpKind::Text) {
            std::copy_if(op.text.begin(), op.text.end(), std::back_inserter(out), [](char c) { return c != ' '; });
        }
    }
    return out;
}

base::Result<bool> frame_paints(HostedWidget const& widget, uint32_t colour)
{
    return paints_colour(BASE_TRY(widget.items()), colour);
}

// Writes the widget's last frame as `name` into the run's output folder, when it has one.
base::Result<std::string> picture(ScenarioRun& run, HostedWidget const& widget, std::string_view name)
{
    std::string bytes = BASE_TRY(widget.png());
    auto const* options = run.options();
    if (options && !options->out_folder.empty()) {
        std::string const path = options->out_folder + "/" + std::string(name) + ".png";
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            return base::Error("could not write " + path);
        }
        run.say("wrote " + path);
    }
    return bytes;
}

// The script's log lines from `mark` on that start with "event ".
std::vector<std::string> events_since(HostedWidget const& widget, size_t mark)
{
    std::vector<std::string> out;
    auto const& log = widget.log();
    for (size_t i = mark; i < log.size(); ++i) {
        if (log[i].starts_with("event ")) {
            out.push_back(log[i].substr(6, log[i].find(" on ") - 6));
        }
    }
    return out;
}

std::string joined(std::vector<std::string> const& names)
{
    std::string out;
    for (auto const& name : names) {
        out += (out.empty() ? "" : " ") + name;
    }
    return out.empty() ? "(none)" : out;
}

base::Result<void> refused_names_absent(std::vector<std::string> const& events)
{
    for (auto const& name : events) {
        for (std::string_view refused :
            { "keydown", "keyup", "focus", "blur", "change", "input", "scroll", "wheel", "touchstart" }) {
            if (name == refused) {
                return base::Error("the script was sent a " + name + " event");
            }
        }
    }
    return {};
}

base::Result<void> close_widget(ScenarioRun& run, uint32_t runtime)
{
    auto& m = run.messenger();
    m.send(runtime, kind::close_runtime);
    m.hang_up();
    BASE_TRY_VOID(hosting::drain_to_end(m));
    return run.expect_exit(0, "");
}

base::Result<void> started(ScenarioRun& run, HostedWidget& widget, std::string_view html)
{
    BASE_TRY_VOID(hosting::open_hosting_stream(run.messenger()));
    BASE_TRY_VOID(widget.start(html));
    BASE_TRY_VOID(widget.tick_until_content(300));
    auto const ops = BASE_TRY(widget.items());
    run.say("the first frame with content carries " + std::to_string(ops.size()) + " paint operations");
    // The height the widget reports for its content comes with the frames after it; a
    // widget whose height stays reports nothing new.
    (void)widget.tick_until_size_report(30);
    if (auto height = widget.reported_height()) {
        run.say("the widget reported a height of " + std::to_string(int(*height)) + " px");
    }
    return {};
}

base::Result<void> widget_render(ScenarioRun& run)
{
    HostedWidget widget(run.messenger(), 1, {});
    BASE_TRY_VOID(started(run, widget, bundles::render_widget()));
    BASE_TRY_VOID(picture(run, widget, "widget-render"));
    if (!BASE_TRY(frame_paints(widget, red_box)) || !BASE_TRY(frame_paints(widget, button_face))) {
        return base::Error("the first frame lacks the red box or the button");
    }
    return close_widget(run, 1);
}

base::Result<void> widget_input(ScenarioRun& run)
{
    HostedWidget widget(run.messenger(), 1, {});
    widget.check_clips();
    BASE_TRY_VOID(started(run, widget, bundles::render_widget()));
    BASE_TRY_VOID(picture(run, widget, "widget-input-0-start"));

    // A mouse that moves over the widget with no button down (hover, kind 6): a move over
    // an element reaches the script as a pointermove (moves within a frame are coalesced,
    // so a frame between them); a leave sends nothing it listens for.
    run.say("three hover moves over the red box a frame apart, then the mouse leaves");
    size_t log_mark = widget.log().size();
    for (int step = 0; step < 3; ++step) {
        BASE_TRY_VOID(widget.input(renderer::hover_input(0, 20 + 5 * step, 20)));
        BASE_TRY_VOID(widget.tick());
    }
    BASE_TRY_VOID(widget.input(renderer::hover_input(1, 0, 0)));
    BASE_TRY_VOID(widget.tick_until_log("event pointermove", 120));
    for (int i = 0; i < 10; ++i) {
        BASE_TRY_VOID(widget.tick());
    }
    auto events = events_since(widget, log_mark);
    run.say("the script saw: " + joined(events));
    if (events != std::vector<std::string>(3, "pointermove")) {
        return base::Error("expected three pointermove events");
    }

    // A click: the events in their order, the click report, then the new colour.
    run.say("a mouse click on the button");
    log_mark = widget.log().size();
    size_t line_mark = widget.lines().size();
    BASE_TRY_VOID(widget.input(primary_pointer(0, button_x, button_y, true)));
    BASE_TRY_VOID(widget.input(primary_pointer(2, button_x, button_y, true)));
    BASE_TRY_VOID(widget.tick_until_log("event click", 120));
    for (int i = 0; i < 60 && !BASE_TRY(frame_paints(widget, clicked_face)); ++i) {
        BASE_TRY_VOID(widget.tick());
    }
    events = events_since(widget, log_mark);
    run.say("the script saw: " + joined(events));
    std::vector<std::string> const expected { "pointerdown", "mousedown", "pointerup", "mouseup", "click" };
    if (events != expected) {
        return base::Error("expected the events " + joined(expected));
    }
    auto lines = widget.lines_since(line_mark);
    if (std::none_of(lines.begin(), lines.end(), [](auto const& l) { return l.starts_with("control 70 click "); })) {
        return base::Error("no click report (control 70) left");
    }
    if (!BASE_TRY(frame_paints(widget, clicked_face))) {
        return base::Error("the frames after the click do not show the new colour");
    }
    BASE_TRY_VOID(picture(run, widget, "widget-input-1-click"));

    // A key: the protocol has none; a tap focuses the input and sends no key, focus, blur
    // or change event.
    run.say("a tap on the text input");
    log_mark = widget.log().size();
    BASE_TRY_VOID(widget.input(primary_pointer(0, field_x, field_y, false)));
    BASE_TRY_VOID(widget.input(primary_pointer(2, field_x, field_y, false)));
    BASE_TRY_VOID(widget.tick_until_log("event click", 120));
    for (int i = 0; i < 10; ++i) {
        BASE_TRY_VOID(widget.tick());
    }
    events = events_since(widget, log_mark);
    run.say("the script saw: " + joined(events));
    BASE_TRY_VOID(refused_names_absent(events));
    BASE_TRY_VOID(picture(run, widget, "widget-input-2-tap"));

    // A scroll: a vertical touch drag; the claims leave it to the chat, no scroll or
    // wheel event comes and the picture stays.
    run.say("a vertical touch drag");
    auto const before_drag = BASE_TRY(widget.png());
    log_mark = widget.log().size();
    BASE_TRY_VOID(widget.input(renderer::gesture_query(77, drag_x, drag_y)));
    BASE_TRY_VOID(widget.input(primary_pointer(0, drag_x, drag_y, false)));
    for (int step = 1; step <= 10; ++step) {
        BASE_TRY_VOID(widget.input(primary_pointer(1, drag_x, drag_y - 20 * step, false)));
    }
    BASE_TRY_VOID(widget.input(primary_pointer(2, drag_x, drag_y - 200, false)));
    for (int i = 0; i < 20; ++i) {
        BASE_TRY_VOID(widget.tick());
    }
    events = events_since(widget, log_mark);
    run.say("the script saw: " + joined(events));
    BASE_TRY_VOID(refused_names_absent(events));
    if (BASE_TRY(widget.png()) != before_drag) {
        return base::Error("the picture moved under a touch drag");
    }
    BASE_TRY_VOID(picture(run, widget, "widget-input-3-drag"));

    // A resize: a new width and height (kinds 2 and 3), one "size", a relayout and a
    // new frame.
    run.say("a resize to 300 by 400");
    log_mark = widget.log().size();
    BASE_TRY_VOID(widget.input(std::string { char(2), char(1) } + le(300.0)));
    BASE_TRY_VOID(widget.input(std::string { char(3), char(1) } + le(400.0)));
    BASE_TRY_VOID(widget.tick_until_log("viewport", 120));
    for (int i = 0; i < 10; ++i) {
        BASE_TRY_VOID(widget.tick());
    }
    size_t sizes = 0;
    for (size_t i = log_mark; i < widget.log().size(); ++i) {
        if (widget.log()[i].starts_with("viewport")) {
            run.say("the script saw: " + widget.log()[i]);
            ++sizes;
        }
    }
    if (sizes != 1) {
        return base::Error("expected one size report, the script saw " + std::to_string(sizes));
    }
    widget.set_size({ 300, 400, 1 });
    BASE_TRY_VOID(picture(run, widget, "widget-input-4-resize"));
    // The recolouring click at least went out as a clip of part of the surface.
    run.say(std::to_string(widget.clipped_frames_checked())
        + " frames with clip rectangles left every pixel outside them unchanged");
    if (widget.clipped_frames_checked() == 0) {
        return base::Error("no frame went out with clip rectangles");
    }
    return close_widget(run, 1);
}

// The hostile widgets of widget-storm: each document, and what must come of it.
struct StormCase {
    std::string_view name;
    std::string html;
    // What the messenger must see of it, one of these texts in the widget's reports or
    // its renderer's lines (its fatal control among them).
    std::vector<std::string_view> outcomes;
    // When not empty: the stop reason the widget's later frames show (the failure page's
    // badge), spaces left out.
    std::string_view page_reason {};
};

std::string boxes(int count, std::string_view style)
{
    std::string html = "<body>";
    for (int i = 0; i < count; ++i) {
        html += "<div style=\"width:20px;height:20px;background:#48c;" + std::string(style) + "\"></div>";
    }
    return html;
}

std::vector<StormCase> storm_cases()
{
    return {
        { "200,001 commands in one batch",
            "<p>ops</p><script>widget.opsText('[' + '{\"op\":\"rm\"},'.repeat(200000) + '{\"op\":\"rm\"}]');"
            "</script>",
            // The stand-in's validator reads every command in its own script, whose budget
            // may end first: the batch is then dropped before the renderer sees it.
            { "Ops limit exceeded", "ops limit: 200001 operations in one batch",
                "__v_processOps: InternalError: interrupted" } },
        { "21,000 class names",
            // In six tasks, so that even a slow build stays within the script's time limit.
            "<p>names</p><script>var batch = 0; function more() { var names = []; for (var i = 0; i < 3500; i++) "
            "names.push('n' + (batch * 3500 + i)); widget.ops([{ op: 'el', id: 100 + batch, tag: 'i', attrs: "
            "[['class', names.join(' ')]] }, { op: 'ins', id: 100 + batch, parent: 3 }]); batch += 1; "
            "if (batch < 6) setTimeout(more, 10); } more();</script>",
            { "Name limit exceeded", "name limit: more than 20000 names" }, "Namelimitexceeded" },
        { "17 heavy boxes", boxes(17, "filter:blur(1px)"), { "paint-limit" } },
        { "3 backdrops", boxes(3, "backdrop-filter:blur(1px)"), { "backdrop-limit" } },
    };
}

// The first of `texts` that shows in the widget's reports or renderer lines.
std::optional<std::string_view> widget_shows(HostedWidget const& widget, std::vector<std::string_view> const& texts)
{
    for (auto text : texts) {
        auto has = [text](std::vector<std::string> const& lines) {
            return std::any_of(lines.begin(), lines.end(), [text](auto const& l) { return l.find(text) != l.npos; });
        };
        if (has(widget.reports()) || has(widget.lines())) {
            return text;
        }
    }
    return std::nullopt;
}

// The calm widget ticks a frame with content and answers its barrier.
base::Result<void> calm_answers(ScenarioRun& run, HostedWidget& calm)
{
    auto const before = calm.frames_with_content();
    BASE_TRY_VOID(calm.tick());
    if (calm.frames_with_content() == before || !BASE_TRY(frame_paints(calm, red_box))) {
        return base::Error("the calm widget did not paint its frame");
    }
    run.say("the calm widget painted frame " + std::to_string(calm.frames_with_content()));
    return {};
}

base::Result<void> widget_storm(ScenarioRun& run)
{
    auto& m = run.messenger();
    HostedWidget calm(m, 1, {});
    BASE_TRY_VOID(started(run, calm, bundles::render_widget()));
    uint32_t runtime = 2;

    // 10^5 mouse moves at once: moves are coalesced and what leaves stays bounded.
    {
        run.say("100,000 pressed-less pointer moves and 100,000 hover moves in one burst");
        HostedWidget hostile(m, runtime, {});
        BASE_TRY_VOID(hostile.start(bundles::render_widget()));
        BASE_TRY_VOID(hostile.tick_until_content(300));
        size_t const mark = hostile.lines().size();
        size_t const log_mark = hostile.log().size();
        constexpr int moves = 100'000;
        for (int i = 0; i < moves; ++i) {
            hostile.side().send(primary_pointer(1, 10 + i % 300, 10 + i % 100, true));
            hostile.side().send(renderer::hover_input(0, 10 + i % 300, 10 + i % 100));
        }
        BASE_TRY_VOID(hostile.input(renderer::gesture_query(5, 1, 1)));
        // What the moves gave, up to the barrier's own answers (two point answers).
        size_t const out = hostile.lines().size() - mark - 2;
        for (int i = 0; i < 30; ++i) {
            BASE_TRY_VOID(hostile.tick(false));
        }
        size_t seen = 0;
        for (auto const& name : events_since(hostile, log_mark)) {
            seen += name == "pointermove" ? 1 : 0;
        }
        run.say(std::to_string(out) + " renderer messages and " + std::to_string(seen)
            + " pointermove events came of them");
        // At most a pointer answer and a frame header a message, and a few headers of the
        // widget's own wakes. A move with no press and no record gives nothing; the hover
        // moves reach the script, coalesced.
        if (out > 4 * size_t(moves) + 16 || seen == 0 || seen > size_t(moves) / 10) {
            return base::Error("the moves were not coalesced, or no hover move reached the script");
        }
        BASE_TRY_VOID(calm_answers(run, calm));
        m.send(runtime++, kind::close_runtime);
    }

    // 10^4 ticks at once while the script asks for a frame a hundred times a frame: one
    // "frame" event a tick at most.
    {
        run.say("10,000 ticks at once and a frame-request flood");
        HostedWidget hostile(m, runtime, {});
        BASE_TRY_VOID(hostile.start("<p>frames</p><script>var n = 0; widget.on('frame', function () { n += 1; "
                                    "for (var i = 0; i < 100; i++) widget.requestFrame(); console.log('frames ' + n); "
                                    "}); widget.requestFrame();</script>"));
        BASE_TRY_VOID(hostile.tick_until_content(300));
        constexpr uint64_t ticks = 10'000;
        for (uint64_t i = 0; i < ticks; ++i) {
            hostile.side().send(renderer::frame_tick(1'000'000 + i, true, 1));
        }
        BASE_TRY_VOID(hostile.input(renderer::gesture_query(6, 1, 1)));
        for (int i = 0; i < 30; ++i) {
            BASE_TRY_VOID(hostile.tick(false));
        }
        uint64_t frames = 0;
        for (auto const& line : hostile.log()) {
            if (line.starts_with("frames ")) {
                frames = std::max<uint64_t>(frames, std::strtoull(line.c_str() + 7, nullptr, 10));
            }
        }
        run.say("the script saw " + std::to_string(frames) + " frame events over "
            + std::to_string(ticks + 30 + hostile.frames_with_content()) + " ticks");
        if (frames == 0 || frames > ticks + 400) {
            return base::Error("expected at most one frame event a tick");
        }
        BASE_TRY_VOID(calm_answers(run, calm));
        m.send(runtime++, kind::close_runtime);
    }

    for (auto const& c : storm_cases()) {
        run.say(std::string(c.name));
        HostedWidget hostile(m, runtime, {});
        BASE_TRY_VOID(hostile.start(c.html));
        // The script's work takes a while under its meter: 60 Hz ticks for up to 20 s.
        for (int i = 0; i < 1200 && !widget_shows(hostile, c.outcomes); ++i) {
            auto ticked = hostile.tick();
            if (ticked.is_error() && !widget_shows(hostile, c.outcomes)) {
                return ticked.release_error();
            }
        }
        auto const outcome = widget_shows(hostile, c.outcomes);
        if (!outcome) {
            for (auto const& line : hostile.reports()) {
                run.say("the hostile widget: " + line);
            }
            for (auto const& line : hostile.log()) {
                run.say("the hostile widget logged: " + line);
            }
            return base::Error("the widget was not stopped with \"" + std::string(c.outcomes[0]) + "\"");
        }
        run.say("contained: " + std::string(*outcome));
        if (!c.page_reason.empty()) {
            // The failure page comes with the next frames.
            std::string shown;
            for (int i = 0; i < 60 && shown.find(c.page_reason) == std::string::npos; ++i) {
                BASE_TRY_VOID(hostile.tick());
                shown = frame_text(BASE_TRY(hostile.items()));
            }
            run.say("the widget's frame reads: " + shown);
            if (shown.find(c.page_reason) == std::string::npos) {
                return base::Error("the frames do not show the stop reason " + std::string(c.page_reason));
            }
        }
        for (auto const& line : hostile.reports()) {
            run.say("the hostile widget: " + line);
        }
        BASE_TRY_VOID(calm_answers(run, calm));
        m.send(runtime++, kind::close_runtime);
    }
    return close_widget(run, 1);
}

// A canvas drawn by the script: the canvas message (71) read back record by record, and
// measureText asked of the canvas through a layout query.
base::Result<void> widget_canvas(ScenarioRun& run)
{
    // html, head and body are commands 1 to 3, so the canvas is 4.
    std::string const html
        = "<body style='margin:0'><canvas width=60 height=30></canvas><script>"
          "widget.ops([{ op: 'canvas', id: 4, cmds: [['s', 'fillStyle', '#d03030'], "
          "['c', 'fillRect', 0, 0, 30, 15], ['s', 'font', '10px Ahem'], ['s', 'textBaseline', 'top'], "
          "['s', 'fillStyle', '#3050d0'], ['c', 'fillText', 'ab', 2, 17]] }]);"
          "</script><script>setTimeout(function () { console.log('measured ' + widget.query({ q: "
          "'canvasCall', id: 4, method: 'measureText', args: ['abc'] })); }, 300);</script>";
    HostedWidget widget(run.messenger(), 1, {});
    widget.check_clips();
    BASE_TRY_VOID(started(run, widget, html));
    // The canvas shows as the image of its records, before anything else happens.
    bool shown = false;
    for (auto const& op : BASE_TRY(widget.items())) {
        shown = shown || (op.kind == document::PaintOpKind::Image && op.params[3] == 4 && op.rect.width == 60);
    }
    if (!shown) {
        return base::Error("the frames do not show the canvas");
    }
    BASE_TRY_VOID(widget.tick_until_log("measured ", 120));
    std::string canvas_line;
    for (int i = 0; i < 120 && canvas_line.empty(); ++i) {
        for (auto const& line : widget.lines()) {
            if (line.starts_with("71 canvas 4 ")) {
                canvas_line = line;
            }
        }
        if (canvas_line.empty()) {
            BASE_TRY_VOID(widget.tick());
        }
    }
    if (canvas_line.empty()) {
        return base::Error("no canvas message came");
    }
    run.say("the canvas message: " + canvas_line.substr(0, canvas_line.find('\n')));
    for (auto const& line : widget.log()) {
        if (line.starts_with("measured ")) {
            run.say("the script's measureText: " + line.substr(9));
            if (line.find("\"width\":30") == std::string::npos) {
                return base::Error("expected a width of 30 for three glyphs of 10 px");
            }
        }
    }
    BASE_TRY_VOID(picture(run, widget, "widget-canvas"));
    // The picture shows the canvas as its records draw it: the red box, and the text hung
    // from y 17 by the font's line ascent (glyphs 17 to 27), not from its baseline (9 to 19).
    auto const shown_picture = BASE_TRY(widget.picture());
    struct Probe {
        int x;
        int y;
        uint32_t rgb;
        char const* what;
    };
    Probe const probes[] = {
        { 15, 7, 0xd03030, "the filled box" },
        { 45, 7, 0xffffff, "the page beside the box" },
        { 4, 18, 0x3050d0, "the first glyph's top row" },
        { 13, 26, 0x3050d0, "the second glyph's bottom row" },
        { 4, 16, 0xffffff, "above the glyphs" },
        { 4, 28, 0xffffff, "below the glyphs" },
        { 23, 20, 0xffffff, "after the text" },
    };
    for (auto const& p : probes) {
        auto const* px = shown_picture.rgba.data() + (size_t(p.y) * size_t(shown_picture.width) + size_t(p.x)) * 4;
        uint32_t const rgb = uint32_t(px[0]) << 16 | uint32_t(px[1]) << 8 | px[2];
        if (rgb != p.rgb) {
            char found[8];
            std::snprintf(found, sizeof found, "%06x", rgb);
            return base::Error(std::string("the picture shows ") + found + " at " + p.what);
        }
    }
    run.say("the picture shows the canvas's box and its top-aligned text");
    return close_widget(run, 1);
}

// A mouse drag over selectable text: the selection text reaches the messenger (message
// 68) and the frames show the selected glyphs under the highlight, the others as before.
base::Result<void> widget_select(ScenarioRun& run)
{
    std::string const html = "<body style='margin:0;background:#ffffff'><p style='margin:0;font:10px Ahem;"
                             "line-height:10px;color:#202020;user-select:text'>abcdef ghij</p></body>";
    HostedWidget widget(run.messenger(), 1, {});
    widget.check_clips();
    BASE_TRY_VOID(started(run, widget, html));
    auto const before = BASE_TRY(widget.picture());
    run.say("a mouse drag from the first glyph to the end of the first word");
    size_t const line_mark = widget.lines().size();
    BASE_TRY_VOID(widget.input(primary_pointer(0, 2, 5, true)));
    BASE_TRY_VOID(widget.input(primary_pointer(1, 30, 5, true)));
    BASE_TRY_VOID(widget.input(primary_pointer(1, 58, 5, true)));
    BASE_TRY_VOID(widget.input(primary_pointer(2, 58, 5, true)));
    std::string selection;
    for (int i = 0; i < 60; ++i) {
        BASE_TRY_VOID(widget.tick());
        for (auto const& line : widget.lines_since(line_mark)) {
            if (line.starts_with("68 selection ")) {
                selection = line.substr(0, line.find('\n'));
            }
        }
        auto const ops = BASE_TRY(widget.items());
        bool const highlighted = std::any_of(ops.begin(), ops.end(), [](document::PaintOp const& op) {
            return op.kind == document::PaintOpKind::FillRect && (op.color >> 24) == 77;
        });
        if (!selection.empty() && highlighted) {
            break;
        }
    }
    run.say("the messenger got: " + selection);
    if (selection != "68 selection \"abcdef\"") {
        return base::Error("expected the selection text \"abcdef\"");
    }
    BASE_TRY_VOID(picture(run, widget, "widget-select"));
    auto const after = BASE_TRY(widget.picture());
    auto rgb = [](raster::Picture const& picture, int x, int y) {
        auto const* px = picture.rgba.data() + (size_t(y) * size_t(picture.width) + size_t(x)) * 4;
        return uint32_t(px[0]) << 16 | uint32_t(px[1]) << 8 | px[2];
    };
    // The glyphs are em squares: a selected one shows its colour under the link colour
    // at 30 %, an unselected one and the page beside the text stay as they were.
    struct Probe {
        int x;
        int y;
        bool changes;
        char const* what;
    };
    Probe const probes[] = {
        { 5, 5, true, "the first selected glyph" },
        { 55, 5, true, "the last selected glyph" },
        { 85, 5, false, "a glyph of the second word" },
        { 150, 5, false, "the page after the text" },
        { 30, 15, false, "the page below the text" },
    };
    for (auto const& p : probes) {
        if ((rgb(before, p.x, p.y) != rgb(after, p.x, p.y)) != p.changes) {
            char found[32];
            std::snprintf(found, sizeof found, "%06x, was %06x", rgb(after, p.x, p.y), rgb(before, p.x, p.y));
            return base::Error(std::string("the picture shows ") + found + " at " + p.what);
        }
    }
    uint32_t const shown = rgb(after, 5, 5);
    if (!((shown & 0xff) > ((shown >> 16) & 0xff) + 40)) {
        return base::Error("the selected glyphs are not under the blue highlight");
    }
    run.say("the picture shows the first word under the highlight");
    return close_widget(run, 1);
}

// A declared CSS animation runs on the helper's own clock: the frames the 60 Hz ticks
// bring show the box in colours between its keyframes, many of them, and the widget
// keeps sending frames with no script asking for them.
base::Result<void> widget_animate(ScenarioRun& run)
{
    std::string const html = "<style>body { margin: 0 } #box { width: 60px; height: 40px; animation: tint 1s linear "
                             "infinite alternate } @keyframes tint { from { background-color: rgb(208, 48, 48) } "
                             "to { background-color: rgb(48, 96, 208) } }</style><div id=box></div>";
    HostedWidget widget(run.messenger(), 1, {});
    widget.check_clips();
    BASE_TRY_VOID(started(run, widget, html));
    std::set<uint32_t> colours;
    auto const between = [](uint32_t colour) {
        auto const channel = [colour](int shift) { return (colour >> shift) & 0xFF; };
        return channel(0) >= 47 && channel(0) <= 209 && channel(8) >= 47 && channel(8) <= 97 && channel(16) >= 47
            && channel(16) <= 209 && channel(24) == 0xFF;
    };
    for (int i = 0; i < 90; ++i) {
        BASE_TRY_VOID(widget.tick());
        for (auto const& op : BASE_TRY(widget.items())) {
            if (op.kind == document::PaintOpKind::FillRect && op.rect.width == 60 && op.rect.height == 40) {
                if (!between(op.color)) {
                    return base::Error("a frame paints the box in a colour outside its keyframes");
                }
                colours.insert(op.color);
            }
        }
    }
    run.say("90 ticks showed the box in " + std::to_string(colours.size()) + " colours");
    if (colours.size() < 10) {
        return base::Error("the animation did not move the box's colour from frame to frame");
    }
    BASE_TRY_VOID(picture(run, widget, "widget-animate"));
    return close_widget(run, 1);
}

Scenario const all_scenarios[] = {
    { "widget-render", "the render sample widget's first frame with content, read back and painted", widget_render },
    { "widget-input", "a click, a tap on the text input, a vertical touch drag and a resize of the render widget",
        widget_input },
    { "widget-canvas", "a canvas the script draws: its canvas message and measureText through a query", widget_canvas },
    { "widget-select", "a mouse drag selects text: the selection text and the highlighted glyphs", widget_select },
    { "widget-animate", "a declared CSS animation recolours a box from frame to frame on the helper's clock",
        widget_animate },
    { "widget-storm", "floods and limits in hostile widgets while a calm widget of the same helper paints on",
        widget_storm },
};

}

std::string primary_pointer(uint32_t phase, double x, double y, bool mouse, uint32_t button)
{
    return std::string { char(5), char(1) } + le(phase) + le(x) + le(y) + le(uint32_t(mouse ? 1 : 2))
        + std::string { char(1), char(mouse ? 1 : 0) } + le(uint32_t(0)) + le(button);
}

std::span<Scenario const> widget_render_scenarios() { return all_scenarios; }

namespace {

base::Result<void> write_file(std::string const& path, std::string const& bytes)
{
    std::ofstream file(path, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file) {
        return base::Error("could not write " + path);
    }
    return {};
}

// One input step of widget-png, and enough frames after it for what it changed to show.
base::Result<void> input_step(HostedWidget& widget, std::string const& step)
{
    char verb[16] = {};
    double x = 0;
    double y = 0;
    if (std::sscanf(step.c_str(), "%15s %lf %lf", verb, &x, &y) != 3) {
        return base::Error("an input step is VERB X Y, not \"" + step + "\"");
    }
    std::string_view const name = verb;
    if (name == "hover") {
        BASE_TRY_VOID(widget.input(renderer::hover_input(0, x, y)));
    } else if (name == "click" || name == "tap") {
        bool const mouse = name == "click";
        BASE_TRY_VOID(widget.input(primary_pointer(0, x, y, mouse)));
        BASE_TRY_VOID(widget.input(primary_pointer(2, x, y, mouse)));
    } else {
        return base::Error("no input step \"" + std::string(name) + "\"");
    }
    for (int i = 0; i < 30; ++i) {
        BASE_TRY_VOID(widget.tick());
    }
    return {};
}

// The boxes the widget's script reported last (box_report_script), into `path`. The script
// runs beside the renderer, behind it when the machine is slow: the frames tick on until two
// reports came after the ones read so far; the second was asked for after the first was
// logged, so after everything the renderer had taken by then.
base::Result<void> write_boxes(ScenarioRun& run, HostedWidget& widget, std::string const& path)
{
    auto const reports = [&widget] {
        return std::count_if(widget.log().begin(), widget.log().end(),
            [](std::string const& line) { return line.starts_with("standin-boxes\n") || line == "standin-boxes="; });
    };
    auto const mark = reports();
    for (int i = 0; i < 240 && reports() < mark + 2; ++i) {
        BASE_TRY_VOID(widget.tick());
    }
    if (reports() < mark + 2) {
        return base::Error("the widget's script reported no boxes within 240 ticks");
    }
    std::string_view constexpr first = "standin-boxes\n";
    std::string_view constexpr more = "standin-boxes+\n";
    std::string text;
    for (auto const& line : widget.log()) {
        if (line.starts_with(first)) {
            text = line.substr(first.size());
        } else if (line.starts_with(more)) {
            text += line.substr(more.size());
        }
    }
    BASE_TRY_VOID(write_file(path, text));
    run.say("wrote " + path);
    return {};
}

}

base::Result<void> widget_png(ScenarioRun& run, std::string const& html, WidgetSize size, std::string const& out,
    std::string* ops, std::vector<std::string> const& inputs, bool boxes)
{
    HostedWidget widget(run.messenger(), 1, size);
    if (!inputs.empty()) {
        widget.check_clips();
    }
    BASE_TRY_VOID(started(run, widget, boxes ? html + box_report_script(html) : html));
    if (ops) {
        for (auto const& op : BASE_TRY(widget.items())) {
            *ops += document::paint_op_text(op) + "\n";
        }
    }
    BASE_TRY_VOID(write_file(out, BASE_TRY(widget.png())));
    run.say("wrote " + out);
    std::string const stem = out.ends_with(".png") ? out.substr(0, out.size() - 4) : out;
    if (boxes) {
        BASE_TRY_VOID(write_boxes(run, widget, stem + ".boxes"));
    }
    for (size_t i = 0; i < inputs.size(); ++i) {
        BASE_TRY_VOID(input_step(widget, inputs[i]));
        std::string const path = stem + "-" + std::to_string(i + 1);
        BASE_TRY_VOID(write_file(path + ".png", BASE_TRY(widget.png())));
        run.say("wrote " + path + ".png");
        if (boxes) {
            BASE_TRY_VOID(write_boxes(run, widget, path + ".boxes"));
        }
    }
    return close_widget(run, 1);
}

}
