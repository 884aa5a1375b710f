// canvas-run [--width W] [--height H] [--query NAME ARGS]... < stream.json
//
// Executes the command stream read from standard input on one canvas of W x H (300 x 150
// unless given), with the test environment's colours ("#rgb", "#rrggbb", "#rrggbbaa" and
// a few names) and fonts (10 pixels a byte), and prints each draw record on a line, then
// each query's answer (ARGS a JSON array) as "query NAME ANSWER". Numbers are written to
// 1/64; fields at their defaults are left out.
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "canvas/canvas_execute.h"
#include "canvas/canvas_query.h"
#include "canvas/testing/canvas_environment_double.h"
#include "widget-sandbox/json/json_reader.h"
#include "widget-sandbox/json/json_writer.h"

namespace {

using namespace canvas;
using widget_sandbox::json::JsonValue;

std::string number(double v)
{
    double const rounded = std::round(v * 64) / 64;
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", rounded == 0 ? 0.0 : rounded);
    std::string s(text);
    while (!s.empty() && s.back() == '0') {
        s.pop_back();
    }
    if (!s.empty() && s.back() == '.') {
        s.pop_back();
    }
    return s;
}

std::string bits_number(uint32_t bits) { return number(std::bit_cast<float>(bits)); }

std::string hex(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08x", v);
    return text;
}

std::string path_text(std::string const& verbs, std::vector<uint32_t> const& coords)
{
    static char const letters[] = { 'M', 'L', 'Q', 'C', 'Z' };
    std::string out;
    size_t at = 0;
    for (char v : verbs) {
        auto const verb = static_cast<uint8_t>(v);
        out += verb < 5 ? letters[verb] : '?';
        size_t const n = verb <= 1 ? 2 : verb == 2 ? 4 : verb == 3 ? 6 : 0;
        for (size_t i = 0; i < n && at < coords.size(); ++i) {
            out += (i == 0 ? "" : ",") + bits_number(coords[at++]);
        }
    }
    return out;
}

void print_record(CanvasDrawRecord const& r)
{
    static char const* const kinds[] = { "reset", "fill", "stroke", "clear", "text", "image", "pixels" };
    std::string line = r.kind < 7 ? kinds[r.kind] : "kind" + std::to_string(r.kind);
    auto field = [&](std::string_view name, std::string const& value) {
        line += ' ';
        line += name;
        line += '=';
        line += value;
    };
    if (!r.payload0.text.empty()) {
        field("path", path_text(r.payload0.text, r.payload0.list));
    }
    if (r.flag1) {
        field("rule", "evenodd");
    }
    if (r.paint.paint != 0 || r.paint.colour != 0xff000000) {
        field("paint", std::to_string(r.paint.paint) + ":" + hex(r.paint.colour));
    }
    if (r.paint.paint != 0) {
        std::string p;
        for (int32_t v : r.paint.values) {
            p += (p.empty() ? "" : ",") + bits_number(uint32_t(v));
        }
        field("params", p);
        std::string stops;
        for (auto const& s : r.paint.pairs) {
            stops += (stops.empty() ? "" : ",") + number(s.value) + ":" + hex(s.word);
        }
        field("stops", stops);
    }
    auto const& m = r.matrix;
    if (m.a != 1 || m.b != 0 || m.c != 0 || m.d != 1 || m.e != 0 || m.f != 0) {
        field("matrix",
            number(m.a) + "," + number(m.b) + "," + number(m.c) + "," + number(m.d) + "," + number(m.e) + ","
                + number(m.f));
    }
    if (r.kind == uint8_t(DrawKind::Stroke) || r.flag23) {
        field("line",
            number(r.float4) + "," + std::to_string(r.values5_6[0]) + "," + std::to_string(r.values5_6[1]) + ","
                + number(r.float7));
    }
    if (!r.list8.empty()) {
        std::string d;
        for (uint32_t v : r.list8) {
            d += (d.empty() ? "" : ",") + bits_number(v);
        }
        field("dash", d + "@" + bits_number(r.value9));
    }
    if (r.float10 != 1) {
        field("alpha", number(r.float10));
    }
    if (r.byte11 != 0) {
        field("composite", std::to_string(r.byte11));
    }
    if (r.values12_15[0] != 0) {
        field("shadow",
            hex(r.values12_15[0]) + "," + bits_number(r.values12_15[1]) + "," + bits_number(r.values12_15[2]) + ","
                + bits_number(r.values12_15[3]));
    }
    if (r.group) {
        std::string clips;
        for (auto const& e : r.group->entries) {
            clips
                += (clips.empty() ? "" : ";") + path_text(e.payload.text, e.payload.list) + (e.byte ? "/evenodd" : "");
        }
        field("clip", "[" + clips + "]");
    }
    if (r.kind == uint8_t(DrawKind::Text)) {
        field("text", "\"" + r.payload + "\"");
        field("at", bits_number(r.values19_20[0]) + "," + bits_number(r.values19_20[1]));
        field("scale", number(r.float21));
        field("shift", bits_number(r.value22));
    }
    if (r.kind == uint8_t(DrawKind::Image)) {
        field("image", std::to_string(r.values24_27[0]) + "/" + std::to_string(r.values24_27[1]));
        field("source",
            bits_number(r.values24_27[2]) + "," + bits_number(r.values24_27[3]) + "," + number(r.float28) + ","
                + number(r.float29));
    }
    if (r.kind == uint8_t(DrawKind::Image) || r.kind == uint8_t(DrawKind::Pixels)) {
        field("dest",
            bits_number(r.values30_33[0]) + "," + bits_number(r.values30_33[1]) + "," + bits_number(r.values30_33[2])
                + "," + bits_number(r.values30_33[3]));
    }
    if (r.kind == uint8_t(DrawKind::Pixels)) {
        field("pixels",
            std::to_string(r.values36_37[0]) + "x" + std::to_string(r.values36_37[1]) + ":"
                + std::to_string(r.blob ? r.blob->bytes.size() : 0));
    }
    if (!r.own_flag) {
        field("smoothing", "0");
    }
    std::cout << line << '\n';
}

std::optional<JsonValue> parse(std::string_view text)
{
    return widget_sandbox::json::json_parse_text(text, 64, widget_sandbox::json::LoneSurrogates::Replace);
}

}

int main(int argc, char** argv)
{
    int32_t width = 300;
    int32_t height = 150;
    std::vector<std::pair<std::string, std::string>> queries;
    for (int i = 1; i < argc; ++i) {
        std::string_view const arg = argv[i];
        if ((arg == "--width" || arg == "--height") && i + 1 < argc) {
            (arg == "--width" ? width : height) = std::atoi(argv[++i]);
        } else if (arg == "--query" && i + 2 < argc) {
            queries.emplace_back(argv[i + 1], argv[i + 2]);
            i += 2;
        } else {
            std::cerr << "usage: canvas-run [--width W] [--height H] [--query NAME ARGS]... < stream.json\n";
            return 2;
        }
    }
    std::string const input { std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>() };
    auto stream = parse(input);
    if (!stream) {
        std::cerr << "canvas-run: the stream is not JSON\n";
        return 2;
    }
    testing::EnvironmentDouble environment;
    auto context = canvas_context_new(1, width, height, max_canvas_pixels);
    std::vector<CanvasDrawRecord> records;
    canvas_execute(context, environment, *stream, records);
    for (auto const& r : records) {
        print_record(r);
    }
    for (auto const& [name, args] : queries) {
        auto arguments = parse(args);
        if (!arguments) {
            std::cerr << "canvas-run: query arguments are not JSON\n";
            return 2;
        }
        JsonValue answer;
        canvas_query(answer, context, name, *arguments);
        std::cout << "query " << name << ' ' << widget_sandbox::json::json_to_string(answer) << '\n';
    }
    return 0;
}
