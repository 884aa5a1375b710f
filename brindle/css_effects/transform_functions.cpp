/*
 * Turns a list of transform function tokens into entries with a kind and either translation
 * lengths or numeric parameters. One function handles a single token and reports whether to store
 * it, leave it out or reject the list, and the public parser acts on that result. Angles are
 * converted to radians on the way, while translations stay unresolved because a percentage or a
 * relative unit needs context that is not available here.
 */
#include "brindle/css_effects/transform_functions.h"

#include <optional>
#include <string>

#include "brindle/css_effects/function_arguments.h"
#include "brindle/css_length/css_length.h"
#include "brindle/web_color/web_color.h"

namespace brindle::css_effects {

using css_length::CssLength;
using element::TransformFunction;

namespace {

constexpr float degrees_to_radians = 3.1415927f / 180.0f;

// Returns radians: 90deg comes back as about 1.5708. Percentages are not accepted as angles.
std::optional<float> angle_of(css::CssToken const& token)
{
    auto degrees = web_color::parse_css_angle(token, web_color::AcceptPercentage::No);
    if (!degrees) {
        return std::nullopt;
    }
    return *degrees * degrees_to_radians;
}

// A scale factor or axis component: a number, or a percentage of 1.
std::optional<float> factor_of(css::CssToken const& token)
{
    if (token.kind == css::kind_number) {
        return token.number;
    }
    if (token.kind == css::kind_percentage) {
        return token.number / 100;
    }
    return std::nullopt;
}

// No non-negative flag is passed, so translations may go either way.
bool translation_of(css::CssToken const& token, CssLength& length)
{
    return css_length::parse_css_length(
        length, token, css_length::length_kind_length | css_length::length_kind_percentage);
}

// Skipped is kept apart from Invalid so that a function which cannot be represented here drops out
// alone, without emptying the whole list.
enum class Outcome { Added, Skipped, Invalid };

// Writes into `function` before all checks are done, so its content counts only when the result is
// Added.
Outcome parse_function(css::CssToken const& value, TransformFunction& function)
{
    std::vector<css::CssToken> arguments;
    // The split returns false when there are no arguments, so arguments[0] exists in every branch
    // below; a higher index needs its own size check.
    if (value.kind != css::kind_function
        || !split_function_arguments(
            std::span<css::CssToken const>(value.children.begin(), value.children.end()), arguments)) {
        return Outcome::Invalid;
    }
    for (auto& argument : arguments) {
        // A calc() left unevaluated still passes where lengths take calc().
        evaluate_calc_argument(argument);
    }
    std::string name = value.text.str();
    for (auto& c : name) {
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    }
    // Leaves `target` unchanged on failure. The caller must make sure that `index` is within the
    // arguments.
    auto angle_into = [&](std::size_t index, float& target) {
        auto angle = angle_of(arguments[index]);
        if (!angle) {
            return false;
        }
        target = *angle;
        return true;
    };
    if (name == "translate" || name == "translate3d" || name == "translatex" || name == "translatey") {
        function.kind = element::transform_translate;
        // The single argument belongs to the vertical axis, so this case has to leave before the
        // code that fills `tx`.
        if (name == "translatey") {
            return translation_of(arguments[0], function.ty) ? Outcome::Added : Outcome::Invalid;
        }
        if (!translation_of(arguments[0], function.tx)) {
            return Outcome::Invalid;
        }
        // A missing second argument leaves `ty` at its default. The third argument of
        // translate3d() is not read.
        if (name != "translatex" && arguments.size() > 1 && !translation_of(arguments[1], function.ty)) {
            return Outcome::Invalid;
        }
        return Outcome::Added;
    }
    // Returns before the arguments are looked at, so any non-empty argument list is skipped,
    // whatever it holds.
    if (name == "translatez" || name == "perspective") {
        return Outcome::Skipped;
    }
    if (name == "scale" || name == "scale3d" || name == "scalex" || name == "scaley") {
        function.kind = element::transform_scale;
        auto first = factor_of(arguments[0]);
        if (!first) {
            return Outcome::Invalid;
        }
        if (name == "scalex") {
            function.params = { *first, 1, 0, 0, 0, 0 };
        } else if (name == "scaley") {
            function.params = { 1, *first, 0, 0, 0, 0 };
        } else {
            // One factor serves both axes: scale(2) stores 2 and 2, scale(2, 50%) stores 2 and
            // 0.5. The single-axis forms above put 1 on the other axis.
            float y = *first;
            if (arguments.size() > 1) {
                auto second = factor_of(arguments[1]);
                if (!second) {
                    return Outcome::Invalid;
                }
                y = *second;
            }
            function.params = { *first, y, 0, 0, 0, 0 };
        }
        return Outcome::Added;
    }
    if (name == "rotate" || name == "rotatez" || name == "rotatex" || name == "rotatey") {
        function.kind = name == "rotatex" ? element::transform_rotate_x
            : name == "rotatey"           ? element::transform_rotate_y
                                          : element::transform_rotate;
        return angle_into(0, function.params[0]) ? Outcome::Added : Outcome::Invalid;
    }
    // Whatever this branch cannot express gives Skipped, not Invalid, so the other functions in
    // the list survive.
    if (name == "rotate3d") {
        if (arguments.size() != 4) {
            return Outcome::Skipped;
        }
        auto x = factor_of(arguments[0]);
        auto y = factor_of(arguments[1]);
        auto z = factor_of(arguments[2]);
        auto angle = angle_of(arguments[3]);
        if (!x || !y || !z || !angle) {
            return Outcome::Skipped;
        }
        float axis;
        // Two zero components leave one axis, which selects the kind. An axis such as (1, 1, 0)
        // matches none of the tests and is skipped.
        if (*x == 0 && *y == 0) {
            function.kind = element::transform_rotate;
            axis = *z;
        } else if (*y == 0 && *z == 0) {
            function.kind = element::transform_rotate_x;
            axis = *x;
        } else if (*x == 0 && *z == 0) {
            function.kind = element::transform_rotate_y;
            axis = *y;
        } else {
            return Outcome::Skipped;
        }
        // Only the sign of the remaining component matters, not its size: rotate3d(0, -2, 0,
        // 30deg) becomes a rotation about y by -30deg, stored as about -0.5236.
        function.params[0] = axis < 0 ? -*angle : *angle;
        return Outcome::Added;
    }
    if (name == "skew" || name == "skewx" || name == "skewy") {
        function.kind = element::transform_skew;
        // params[0] is the x angle and params[1] the y angle. A skew() with one angle leaves the
        // second at its default.
        if (name == "skewy") {
            return angle_into(0, function.params[1]) ? Outcome::Added : Outcome::Invalid;
        }
        if (!angle_into(0, function.params[0])) {
            return Outcome::Invalid;
        }
        if (name == "skew" && arguments.size() > 1 && !angle_into(1, function.params[1])) {
            return Outcome::Invalid;
        }
        return Outcome::Added;
    }
    if (name == "matrix") {
        if (arguments.size() != 6) {
            return Outcome::Invalid;
        }
        function.kind = element::transform_matrix;
        // The six values are stored in the order they are written. Percentages and dimensions are
        // refused, as is a calc() that did not fold to a number.
        for (std::size_t i = 0; i < 6; ++i) {
            if (arguments[i].kind != css::kind_number) {
                return Outcome::Invalid;
            }
            function.params[i] = arguments[i].number;
        }
        return Outcome::Added;
    }
    return Outcome::Invalid;
}

}

bool parse_transform_functions(std::span<css::CssToken const> values, std::vector<TransformFunction>& output)
{
    output.clear();
    if (values.size() == 1 && values[0].ident_lower() == "none") {
        return true;
    }
    for (auto const& value : values) {
        if (value.kind == css::kind_whitespace) {
            continue;
        }
        // Each token gets a fresh entry, so values written by a function that was then skipped
        // cannot reach the next one.
        TransformFunction function;
        switch (parse_function(value, function)) {
        case Outcome::Added:
            output.push_back(std::move(function));
            break;
        // Nothing is stored, so a list with only skipped functions returns true with an empty
        // output, just as "none" does.
        case Outcome::Skipped:
            break;
        case Outcome::Invalid:
            output.clear();
            return false;
        }
    }
    return true;
}

}
