// canvas-run [--width W] [--height H] [--test-font] [--png OUT.png] [--query NAME ARGS]... < stream.json
//
// Executes the command stream read from standard input on one canvas of W x H (300 x 150
// unless given), with CSS colours and the test environment's fonts (10 pixels a byte), and
// prints each draw record on a line, then each query's answer (ARGS a JSON array) as
// "query NAME ANSWER". Numbers are written to 1/64; fields at their defaults are left out.
// --test-font: fonts are the Ahem-like test font (every code point one em wide, ascent
// 0.8 em, descent 0.2 em) at the font text's pixel size. --png: the records are also
// encoded as the canvas message carries them, read back by the stand-in's reader and
// painted with tools/raster into OUT.png at the canvas's size after the stream.
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "canvas/canvas_execute.h"
#include "canvas/canvas_query.h"
#include "canvas/testing/canvas_environment_double.h"
#include "css/color.h"
#include "tools/raster/canvas_raster.h"
#include "tools/standin/renderer_reader.h"
#include "widget-sandbox/json/json_reader.h"
#include "widget-sandbox/json/json_writer.h"
#include "widget-sandbox/wire/section_encoder.h"
#include "widget-sandbox/wire/wire_caps.h"

namespace {

using namespace canvas;
using widget_sandbox::json::JsonValue;

// Rounds to the nearest 1/64 and prints the shortest decimal form. A 64th has at most six decimals
// (1/64 is 0.015625), so "%.6f" loses nothing of the fraction: 0.3 becomes 19/64 and prints as
// 0.296875.
std::string number(double v)
{
    double const rounded = std::round(v * 64) / 64;
    char text[64];
    // A small negative such as -0.001 rounds to minus zero, which would print as "-0"; comparing
    // with zero catches both signs and puts in a plain 0.
    std::snprintf(text, sizeof text, "%.6f", rounded == 0 ? 0.0 : rounded);
    std::string s(text);
    // Zeros go before the point does: "10.000000" shrinks to "10." and then to "10". The point
    // stops the loop, so the zeros of a whole number stay.
    while (!s.empty() && s.back() == '0') {
        s.pop_back();
    }
    if (!s.empty() && s.back() == '.') {
        s.pop_back();
    }
    return s;
}

// For record words that hold a float's bit pattern rather than an integer: 0x3f800000 prints as 1.
std::string bits_number(uint32_t bits) { return number(std::bit_cast<float>(bits)); }

std::string hex(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08x", v);
    return text;
}

// Verbs and coordinates are separate streams, and "at" is the reading position shared by all
// verbs. Verbs 0, 1, 4 with coordinates 0, 0, 10, 5 print as "M0,0L10,5Z".
std::string path_text(std::string const& verbs, std::vector<uint32_t> const& coords)
{
    static char const letters[] = { 'M', 'L', 'Q', 'C', 'Z' };
    std::string out;
    size_t at = 0;
    for (char v : verbs) {
        auto const verb = static_cast<uint8_t>(v);
        // A verb above 4 prints as "?" and takes no coordinates, so the verbs after it go on
        // reading from the same position.
        out += verb < 5 ? letters[verb] : '?';
        // How many floats the verb takes: one point for M and L, two for Q, three for C, none for
        // Z.
        size_t const n = verb <= 1 ? 2 : verb == 2 ? 4 : verb == 3 ? 6 : 0;
        // The second condition ends a verb early when the coordinates run out, so a short list
        // prints fewer numbers instead of being read past its end.
        for (size_t i = 0; i < n && at < coords.size(); ++i) {
            out += (i == 0 ? "" : ",") + bits_number(coords[at++]);
        }
    }
    return out;
}

// Appends the fields in a fixed order and skips those at their defaults, so a plain black fill
// under the identity matrix is just "fill path=...". A reader of the output has to take a missing
// field as its default.
void print_record(CanvasDrawRecord const& r)
{
    static char const* const kinds[] = { "reset", "fill", "stroke", "clear", "text", "image", "pixels" };
    // The names are indexed by the record's kind; a kind of 7 or more prints as "kind7" and so on
    // instead of indexing past the table.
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
    // Only a paint other than 0 carries parameters and stops. The parameters are declared as
    // signed integers but hold float bits, hence the cast before bits_number.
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
    // Line settings belong to strokes; flag23 makes other kinds print them too.
    if (r.kind == uint8_t(DrawKind::Stroke) || r.flag23) {
        field("line",
            number(r.float4) + "," + std::to_string(r.values5_6[0]) + "," + std::to_string(r.values5_6[1]) + ","
                + number(r.float7));
    }
    // The dash list is followed by "@" and value9, so lengths 4 and 2 with a value9 of 1 print as
    // "dash=4,2@1".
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
    // The first word alone decides: when it is 0 the field is left out, whatever the other three
    // hold.
    if (r.values12_15[0] != 0) {
        field("shadow",
            hex(r.values12_15[0]) + "," + bits_number(r.values12_15[1]) + "," + bits_number(r.values12_15[2]) + ","
                + bits_number(r.values12_15[3]));
    }
    // Every clip entry keeps its own path and fill rule; entries are joined with ";", for example
    // "[M0,0L10,0Z;M5,5L9,9Z/evenodd]".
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
    // Only the size and the number of bytes are printed, not the bytes themselves; a record
    // without a blob counts as 0 bytes.
    if (r.kind == uint8_t(DrawKind::Pixels)) {
        field("pixels",
            std::to_string(r.values36_37[0]) + "x" + std::to_string(r.values36_37[1]) + ":"
                + std::to_string(r.blob ? r.blob->bytes.size() : 0));
    }
    // This flag's default is true, unlike the others, so the field appears only when it is
    // cleared.
    if (!r.own_flag) {
        field("smoothing", "0");
    }
    std::cout << line << '\n';
}

// The test environment with CSS colours and, when asked, the Ahem-like test font: a handle
// per distinct font text, its size the text's first "<number>px".
class RunEnvironment final : public CanvasEnvironment {
public:
    explicit RunEnvironment(bool test_font)
        : m_test_font(test_font)
    {
    }

    // These three questions go to the double in both font modes; only colours and fonts are
    // answered differently here.
    int64_t canvas_area_left() override { return m_double.canvas_area_left(); }
    uint64_t canvas_path_floats_elsewhere() override { return m_double.canvas_path_floats_elsewhere(); }
    std::optional<CanvasImageSource> canvas_image_source(int32_t node_id) override
    {
        return m_double.canvas_image_source(node_id);
    }
    std::optional<uint32_t> parse_color(std::string_view text) override
    {
        auto const colour = css::css_parse_color(text);
        return colour ? std::optional<uint32_t>(colour->packed()) : std::nullopt;
    }
    uint32_t create_font(std::string_view font, FontMetrics& out) override
    {
        if (!m_test_font) {
            return m_double.create_font(font, out);
        }
        float const size = pixel_size(font);
        // The negated comparison also catches NaN. A font text without a usable pixel size gets
        // handle 0 and leaves the metrics as they were; font_size answers 0 for that handle.
        if (!(size > 0)) {
            return 0;
        }
        // Handles are one-based positions in m_sizes, so the map and the vector must grow
        // together. The first text gets 1, the next new one 2, and a repeated text keeps its
        // handle because try_emplace then ignores the new value.
        auto [at, added] = m_handles.try_emplace(std::string(font), uint32_t(m_sizes.size() + 1));
        if (added) {
            m_sizes.push_back(size);
        }
        // At 20px the seven metrics are 16, 4, 20, 16, 20, 16 and 4.
        out = { { 0.8f * size, 0.2f * size, size, 0.8f * size, size, 0.8f * size, 0.2f * size } };
        return at->second;
    }
    float measure_text(uint32_t font, std::string_view text) override
    {
        if (!m_test_font) {
            return m_double.measure_text(font, text);
        }
        size_t code_points = 0;
        // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, which leaves one
        // count per code point: a two-byte "é" at 20px measures 20, not 40.
        for (unsigned char c : text) {
            code_points += (c & 0xC0) != 0x80 ? 1 : 0;
        }
        return float(code_points) * font_size(font);
    }

    // The em size of a handle this environment gave; 10 for the double's one font.
    float font_size(uint32_t font) const
    {
        if (!m_test_font) {
            return font == 1 ? 10.0f : 0.0f;
        }
        // Handle 0 and handles never given out answer 0 rather than index outside the vector, so
        // text measured with them has no width.
        return font >= 1 && font <= m_sizes.size() ? m_sizes[font - 1] : 0.0f;
    }

private:
    static float pixel_size(std::string_view font)
    {
        // Tries each "px" in turn and walks back over the digits and points before it. "italic
        // 12.5px/20px Ahem" gives 12.5, the first match; a "px" inside a name, with no digit
        // before it, is passed over.
        for (size_t at = font.find("px"); at != std::string_view::npos; at = font.find("px", at + 2)) {
            size_t start = at;
            while (start > 0 && (std::isdigit(static_cast<unsigned char>(font[start - 1])) || font[start - 1] == '.')) {
                --start;
            }
            if (start < at) {
                return std::strtof(std::string(font.substr(start, at - start)).c_str(), nullptr);
            }
        }
        return 0;
    }

    bool m_test_font;
    testing::EnvironmentDouble m_double;
    std::map<std::string, uint32_t, std::less<>> m_handles;
    std::vector<float> m_sizes;
};

// The records as the messenger sees them: encoded for the canvas message, read back by the
// stand-in's reader and painted.
int write_png(std::vector<CanvasDrawRecord> const& records, CanvasContext const& context,
    RunEnvironment const& environment, char const* path)
{
    std::string section;
    if (!widget_sandbox::wire::encode_canvas_records(section, widget_sandbox::wire::glue_caps, records)) {
        std::cerr << "canvas-run: the records do not fit a canvas message\n";
        return 1;
    }
    auto decoded = standin::renderer::decode_canvas_section(section);
    if (decoded.is_error()) {
        std::cerr << "canvas-run: the reader refused the records: " << decoded.error().text() << '\n';
        return 1;
    }
    // The records name fonts by handle only, so painting needs the very environment that ran the
    // stream to turn handles back into sizes.
    auto const picture = raster::paint_canvas(decoded.value(), int(context.width), int(context.height),
        [&](uint32_t font) { return environment.font_size(font); });
    std::string const png = raster::encode_png(picture);
    std::FILE* out = std::fopen(path, "wb");
    bool written = out && !png.empty() && std::fwrite(png.data(), 1, png.size(), out) == png.size();
    if (out) {
        // Buffered bytes may reach the disk only at the close, so its result counts too. The file
        // is closed even when the write before it failed.
        written &= std::fclose(out) == 0;
    }
    if (!written) {
        std::cerr << "canvas-run: cannot write " << path << '\n';
        return 1;
    }
    return 0;
}

// Used for the stream and for query arguments alike; lone surrogates are replaced instead of
// making the text invalid.
std::optional<JsonValue> parse(std::string_view text)
{
    return widget_sandbox::json::json_parse_text(text, 64, widget_sandbox::json::LoneSurrogates::Replace);
}

}

int main(int argc, char** argv)
{
    int32_t width = 300;
    int32_t height = 150;
    bool test_font = false;
    char const* png = nullptr;
    std::vector<std::pair<std::string, std::string>> queries;
    for (int i = 1; i < argc; ++i) {
        std::string_view const arg = argv[i];
        // An option that takes a value matches only when one follows; as the last argument it
        // falls through to the usage message and exit status 2.
        if ((arg == "--width" || arg == "--height") && i + 1 < argc) {
            (arg == "--width" ? width : height) = std::atoi(argv[++i]);
        } else if (arg == "--test-font") {
            test_font = true;
        } else if (arg == "--png" && i + 1 < argc) {
            png = argv[++i];
        } else if (arg == "--query" && i + 2 < argc) {
            // A query takes two arguments, the name and its JSON array, so the index moves on by
            // two.
            queries.emplace_back(argv[i + 1], argv[i + 2]);
            i += 2;
        } else {
            std::cerr
                << "usage: canvas-run [--width W] [--height H] [--test-font] [--png OUT.png] [--query NAME ARGS]..."
                   " < stream.json\n";
            return 2;
        }
    }
    std::string const input { std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>() };
    auto stream = parse(input);
    if (!stream) {
        std::cerr << "canvas-run: the stream is not JSON\n";
        return 2;
    }
    RunEnvironment environment(test_font);
    auto context = canvas_context_new(1, width, height, max_canvas_pixels);
    std::vector<CanvasDrawRecord> records;
    canvas_execute(context, environment, *stream, records);
    for (auto const& r : records) {
        print_record(r);
    }
    // Queries run after the whole stream, on the context it left behind. Their arguments are
    // parsed one at a time, so a malformed one ends the run with status 2 after the records and
    // the earlier answers have been printed.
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
    return png ? write_png(records, context, environment, png) : 0;
}
