/*
 * Converts SVG path text into verbs and coordinates appended to a canvas path. The text is first
 * split into command letters and number tokens; the parser then gathers as many numbers as the
 * command takes and hands them to a reader, which tracks the current point, the subpath start and
 * the last control point. Relative, shorthand and arc commands become absolute moves, lines and
 * curves. Reading stops at the first error, and the segments completed before it stay in the path.
 */
#include "canvas/svg_path.h"

#include <cmath>
#include <optional>
#include <vector>

#include "css/value_text.h"

namespace canvas {

namespace {

bool is_separator(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ','; }

// The letter e is left out because it belongs to exponents, as in "1e3".
bool is_command_letter(char c) { return ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && c != 'E' && c != 'e'; }

// Splits the text into command letters and number tokens in one pass.
std::vector<std::string_view> tokenize(std::string_view text)
{
    std::vector<std::string_view> tokens;
    size_t start = 0;
    bool in_token = false;
    // A number holds one decimal point, so a second one starts the next number: "1.5.5" splits
    // into "1.5" and ".5".
    bool has_point = false;
    auto finish = [&](size_t end) {
        if (in_token) {
            tokens.push_back(text.substr(start, end - start));
        }
        in_token = false;
        has_point = false;
    };
    auto begin = [&](size_t at) {
        start = at;
        in_token = true;
        has_point = false;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        char const c = text[i];
        if (is_separator(c)) {
            finish(i);
        } else if (is_command_letter(c)) {
            finish(i);
            tokens.push_back(text.substr(i, 1));
        } else if (c == '-' || c == '+') {
            // A sign starts a new number unless it follows an exponent letter: "1-5" is two
            // tokens, "1e-5" is one.
            bool const after_exponent = i > 0 && (text[i - 1] == 'e' || text[i - 1] == 'E') && in_token;
            if (!after_exponent) {
                finish(i);
                begin(i);
            }
        } else if (c == '.') {
            if (in_token && has_point) {
                finish(i);
            }
            if (!in_token) {
                begin(i);
            }
            // Set after begin, which clears it.
            has_point = true;
        } else if (!in_token) {
            // Any other character starts or extends a token; whether the token is a number is
            // decided later by the parser.
            begin(i);
        }
    }
    finish(text.size());
    return tokens;
}

// How many numbers one repetition of the command takes. Setting bit 0x20 folds upper case to lower
// case. Zero means that the letter takes no numbers, which holds for z and for unknown letters.
size_t numbers_of(char command)
{
    switch (command | 0x20) {
    case 'm':
    case 'l':
    case 't':
        return 2;
    case 'h':
    case 'v':
        return 1;
    case 'c':
        return 6;
    case 's':
    case 'q':
        return 4;
    case 'a':
        return 7;
    default:
        return 0;
    }
}

// The kind of curve the previous command drew, which decides whether a shorthand s or t may
// reflect its control point.
enum class Control : uint8_t { None, Cubic, Quadratic };

struct Reader {
    CanvasPath& path;
    // The current point stays in double precision, so relative commands do not build up the
    // rounding of the stored coordinates.
    double cx { 0 }, cy { 0 };
    // The start of the subpath, where a closepath returns to.
    double sx { 0 }, sy { 0 };
    // True once the current subpath has its move verb; a closepath clears it.
    bool open { false };
    // The last control point in absolute coordinates, meaningful only while control is not None.
    double px { 0 }, py { 0 };
    Control control { Control::None };
    bool bad { false };

    // Appends two coordinates even when one cannot be narrowed, so the count still matches the
    // verbs; bad then tells the parser to roll the whole command back.
    void push(double x, double y)
    {
        auto const fx = canvas_narrow(x);
        auto const fy = canvas_narrow(y);
        if (!fx || !fy) {
            bad = true;
        }
        path.coords.push_back(fx.value_or(0));
        path.coords.push_back(fy.value_or(0));
    }

    void ensure_open()
    {
        // Drawing right after a closepath needs a move of its own. "M1 1 L5 1 z L5 5" therefore
        // emits a second move to (1, 1) before the last line.
        if (!open) {
            path.verbs.push_back(VerbMove);
            push(cx, cy);
            sx = cx;
            sy = cy;
            open = true;
        }
    }

    void line(double x, double y)
    {
        ensure_open();
        path.verbs.push_back(VerbLine);
        push(x, y);
        cx = x;
        cy = y;
    }

    // The SVG 1.1 implementation notes, conversion from endpoint to centre parameterization.
    void arc(double rx, double ry, double rotation, bool large, bool sweep, double x2, double y2)
    {
        ensure_open();
        double const x1 = cx, y1 = cy;
        // With a zero radius or equal endpoints there is no ellipse to solve for, and the
        // divisions below would break down.
        if (rx == 0 || ry == 0 || (x1 == x2 && y1 == y2)) {
            line(x2, y2);
            return;
        }
        double const phi = rotation * canvas_pi / 180;
        double const cos_p = std::cos(phi), sin_p = std::sin(phi);
        double const hx = (x1 - x2) / 2, hy = (y1 - y2) / 2;
        double const x1p = cos_p * hx + sin_p * hy;
        double const y1p = -sin_p * hx + cos_p * hy;
        double const lambda = x1p * x1p / (rx * rx) + y1p * y1p / (ry * ry);
        // A lambda above 1 means that the radii are too small to reach both endpoints, so they
        // grow by its square root. Radii of 1 with endpoints 4 apart give lambda 4 and radii of 2.
        if (lambda > 1) {
            rx = std::sqrt(lambda) * std::fabs(rx);
            ry = std::sqrt(lambda) * std::fabs(ry);
        } else {
            rx = std::fabs(rx);
            ry = std::fabs(ry);
        }
        double const rx2 = rx * rx, ry2 = ry * ry;
        double const num = rx2 * ry2 - rx2 * y1p * y1p - ry2 * x1p * x1p;
        double const den = rx2 * y1p * y1p + ry2 * x1p * x1p;
        // Rounding can take the numerator slightly below zero, above all after the radii were
        // scaled to just fit; the clamp keeps the square root real.
        double coef = std::sqrt(std::max(0.0, num / den));
        // Two ellipses pass through both endpoints, and the sign picks the centre that suits the
        // two flags.
        if (large == sweep) {
            coef = -coef;
        }
        double const cxp = coef * rx * y1p / ry;
        double const cyp = -coef * ry * x1p / rx;
        double const centre_x = cos_p * cxp - sin_p * cyp + (x1 + x2) / 2;
        double const centre_y = sin_p * cxp + cos_p * cyp + (y1 + y2) / 2;
        double const ux = (x1p - cxp) / rx, uy = (y1p - cyp) / ry;
        double const vx = (-x1p - cxp) / rx, vy = (-y1p - cyp) / ry;
        double const theta1 = std::atan2(uy, ux);
        double delta = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
        // atan2 yields the shorter turn, between -pi and pi. When its sign disagrees with the
        // sweep flag, a full turn is added or taken away: a quarter turn of -pi/2 with sweep set
        // becomes 3 * pi / 2.
        if (!sweep && delta > 0) {
            delta -= 2 * canvas_pi;
        } else if (sweep && delta < 0) {
            delta += 2 * canvas_pi;
        }
        if (std::isfinite(delta)) {
            canvas_arc_segments(ArcGeometry { centre_x, centre_y, rx, ry, phi, theta1, delta }, path.verbs,
                [&](double x, double y) { push(x, y); });
        }
        // Takes the endpoint as given rather than from the computed segments, so their rounding
        // does not carry into the next command.
        cx = x2;
        cy = y2;
    }

    // One repetition of `command` with its numbers; lower-case numbers are offsets.
    void run(char command, double const* v)
    {
        bool const relative = command >= 'a';
        // The offset is read once, before the current point moves, so all points of one repetition
        // share the same base.
        double const ox = relative ? cx : 0;
        double const oy = relative ? cy : 0;
        // Commands that draw no Bezier curve leave this at None, which ends any chain of
        // reflections.
        Control next = Control::None;
        switch (command | 0x20) {
        case 'm':
            path.verbs.push_back(VerbMove);
            cx = v[0] + ox;
            cy = v[1] + oy;
            push(cx, cy);
            sx = cx;
            sy = cy;
            open = true;
            break;
        case 'l':
            line(v[0] + ox, v[1] + oy);
            break;
        case 'h':
            line(v[0] + ox, cy);
            break;
        case 'v':
            line(cx, v[0] + oy);
            break;
        case 'c':
        case 's': {
            ensure_open();
            // For s after anything but a cubic curve, the first control point is the current
            // point.
            double c1x = cx, c1y = cy;
            double const* rest = v;
            if ((command | 0x20) == 'c') {
                c1x = v[0] + ox;
                c1y = v[1] + oy;
                rest = v + 2;
            } else if (control == Control::Cubic) {
                // Mirrors the last control point through the current point: (8, 3) around (10, 0)
                // gives (12, -3).
                c1x = 2 * cx - px;
                c1y = 2 * cy - py;
            }
            double const c2x = rest[0] + ox, c2y = rest[1] + oy;
            double const x = rest[2] + ox, y = rest[3] + oy;
            path.verbs.push_back(VerbCubic);
            push(c1x, c1y);
            push(c2x, c2y);
            push(x, y);
            px = c2x;
            py = c2y;
            cx = x;
            cy = y;
            next = Control::Cubic;
            break;
        }
        case 'q':
        case 't': {
            ensure_open();
            double qx = cx, qy = cy;
            double const* rest = v;
            if ((command | 0x20) == 'q') {
                qx = v[0] + ox;
                qy = v[1] + oy;
                rest = v + 2;
            } else if (control == Control::Quadratic) {
                qx = 2 * cx - px;
                qy = 2 * cy - py;
            }
            double const x = rest[0] + ox, y = rest[1] + oy;
            path.verbs.push_back(VerbQuadratic);
            push(qx, qy);
            push(x, y);
            // The reflected point is stored too, so a run of t commands keeps mirroring from one
            // to the next.
            px = qx;
            py = qy;
            cx = x;
            cy = y;
            next = Control::Quadratic;
            break;
        }
        case 'a':
            // Only the endpoint is offset for a relative arc; radii, rotation and flags are taken
            // as they are.
            arc(v[0], v[1], v[2], v[3] != 0, v[4] != 0, v[5] + ox, v[6] + oy);
            break;
        default:
            break;
        }
        control = next;
    }
};

}

// Appends to whatever the path already holds and reports no error; a caller sees a stop only as
// fewer segments.
void svg_path_parse(std::string_view text, CanvasPath& path)
{
    auto const tokens = tokenize(text);
    Reader reader { path };
    // Numbers before any letter are read as a move.
    char command = 'M';
    size_t i = 0;
    while (i < tokens.size()) {
        auto const token = tokens[i];
        if (token.size() == 1 && is_command_letter(token[0])) {
            command = token[0];
            ++i;
            if ((command | 0x20) == 'z') {
                // A closepath with no open subpath adds no verb, so "zz" closes once.
                if (reader.open) {
                    path.verbs.push_back(VerbClose);
                    reader.open = false;
                }
                reader.cx = reader.sx;
                reader.cy = reader.sy;
                reader.control = Control::None;
                continue;
            }
            if (numbers_of(command) == 0) {
                return;
            }
            continue;
        }
        // Numbers after a closepath stop the reading.
        size_t const count = numbers_of(command);
        if (count == 0) {
            return;
        }
        // Seven is the largest count numbers_of returns, for the arc.
        double values[7];
        for (size_t k = 0; k < count; ++k) {
            // The numbers are all read before anything is drawn, so an incomplete set adds
            // nothing.
            if (i + k >= tokens.size()) {
                return;
            }
            auto const number = css::css_parse_number(tokens[i + k]);
            if (!number) {
                return;
            }
            values[k] = *number;
        }
        i += count;
        // Remembered so that a failed command can be removed whole, including a move that
        // ensure_open added for it.
        size_t const verbs_before = path.verbs.size();
        size_t const coords_before = path.coords.size();
        reader.run(command, values);
        if (reader.bad) {
            path.verbs.resize(verbs_before);
            path.coords.resize(coords_before);
            return;
        }
        if ((command | 0x20) == 'm') {
            // Further pairs after a move are lines of the same case: "m1 1 2 2" moves to (1, 1)
            // and draws a line to (3, 3).
            command = command == 'm' ? 'l' : 'L';
        }
    }
}

}
