// Replaced content placement: object-fit and object-position (CSS Images 3).

#include "brindle/paint/replaced_content.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "brindle/css/text_utilities.h"
#include "brindle/paint/control_faces.h"

namespace brindle::paint {

namespace {

constexpr float tolerance = 1e-4f;

std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

std::string_view trimmed(std::string_view text)
{
    constexpr std::string_view space = " \n\r\t\f";
    std::size_t const first = text.find_first_not_of(space);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// Turns one position token into a distance from the box's left or top edge. Free space may be
// negative: "center" of -100 starts the image 50 before the edge. A percentage takes its share,
// 10% of 60 being 6; other text counts by its leading number, or as 0 without one.
float offset(std::string_view token, float free_space)
{
    if (token == "left" || token == "top") {
        return 0;
    }
    if (token == "right" || token == "bottom") {
        return free_space;
    }
    if (token == "center") {
        return free_space / 2;
    }
    double const n = leading_decimal(token).value_or(0);
    // A result that is not finite as a float counts as 0.
    auto const result = static_cast<float>(!token.empty() && token.back() == '%' ? free_space * n / 100 : n);
    return std::isfinite(result) ? result : 0;
}

}

background::PaintRect place_replaced_image(background::PaintRect const& box, std::string_view fit_text,
    std::string_view position_text, std::function<std::string()> const& aspect_mode,
    std::function<std::pair<float, float>()> const& natural_size)
{
    background::PaintRect const filled = box;
    std::string fit = lower(trimmed(fit_text));
    std::string position(position_text);
    if (fit.empty() || fit == "fill") {
        std::string const hint = aspect_mode();
        if (hint.empty()) {
            return filled;
        }
        fit = hint.find("slice") != std::string::npos ? "cover" : "contain";
        // The shortest alignment word has four letters, so a shorter hint can name none; it
        // centres the image, whatever position was given.
        if (hint.size() < 4) {
            position = "center center";
        } else {
            // For "xmaxymin slice" the position becomes "right top"; an axis without a word is
            // centred.
            auto has = [&](std::string_view word) { return hint.find(word) != std::string::npos; };
            std::string const horizontal = has("xmin") ? "left" : has("xmax") ? "right" : "center";
            std::string const vertical = has("ymin") ? "top" : has("ymax") ? "bottom" : "center";
            position = horizontal + " " + vertical;
        }
    }
    auto const [iw, ih] = natural_size();
    // Written as a negated >= so that NaN counts as no size too; the divisions below then never
    // meet a zero divisor.
    if (!(iw >= tolerance) || !(ih >= tolerance)) {
        return filled;
    }
    // For a 200 by 100 image in a 100 by 100 box, sx is 0.5 and sy is 1: cover takes 1 and
    // overflows sideways, contain takes 0.5. A fit without a branch below, such as "none", keeps
    // the scale of 1.
    float const sx = box.width / iw;
    float const sy = box.height / ih;
    float s = 1;
    if (fit == "cover") {
        s = std::max(sx, sy);
    } else if (fit == "contain") {
        s = std::min(sx, sy);
    } else if (fit == "scale-down") {
        s = std::min({ sx, sy, 1.0f });
    }
    float const width = s * iw;
    float const height = s * ih;
    float const fx = box.width - width;
    float const fy = box.height - height;
    std::vector<std::string> tokens = css::split_string(lower(position), " ", '"');
    float ox = fx / 2;
    float oy = fy / 2;
    if (!tokens.empty()) {
        // Filled up before the swap, so that "top" alone becomes "top center" and then "center
        // top".
        if (tokens.size() == 1) {
            tokens.emplace_back("center");
        }
        if (tokens[0] == "top" || tokens[0] == "bottom") {
            std::swap(tokens[0], tokens[1]);
        }
        ox = offset(tokens[0], fx);
        oy = offset(tokens[1], fy);
    }
    return { box.x + ox, box.y + oy, width, height };
}

}
