/*
 * Turns CSS component values into lengths, and lengths into pixels. parse_css_length stores a
 * keyword, a number with its unit, or a calc() tree built by parse_operand, parse_sum and
 * parse_product calling each other. Once font and viewport are known, resolve_with_font makes
 * plain units px and passes trees to CalcExpr::fold, which keeps a tree only while a percentage is
 * left in it. to_px_clamped can then evaluate what remains against a base. Trees are held through
 * pointers to const and may be shared, so fold converts a copy. The evaluator checks, rather than
 * repairs, the child counts that the parser guarantees.
 */
#include "brindle/css_length/css_length.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <vector>

#include "base/check.h"

namespace brindle::css_length {

namespace {

// Inches, centimetres, millimetres and picas are brought to points before they come here, so a
// container that scales points scales them all alike. Without a container 72 points give 96
// pixels.
float points(LengthConverter const& converter, float value)
{
    if (converter.container) {
        return converter.container->pt_to_px(value);
    }
    return value * 96.0f / 72.0f;
}

}

// Absolute means that neither font nor viewport is needed, so a percentage counts as well: 50% +
// 4px is absolute, 50% + 1em is not. fold uses the answer to skip the conversion.
bool CalcExpr::is_absolute(CalcExpr const& node)
{
    if (!node.is_operation()) {
        return node.unit == unit_none || node.unit == unit_percentage || node.unit == unit_px;
    }
    return std::all_of(node.children.begin(), node.children.end(), [](auto const& c) { return is_absolute(c); });
}

// Tells whether a base is still needed. The answer is the same before and after units_to_px, which
// leaves percentages alone.
bool CalcExpr::has_percentage(CalcExpr const& node)
{
    if (!node.is_operation()) {
        return node.unit == unit_percentage;
    }
    return std::any_of(node.children.begin(), node.children.end(), [](auto const& c) { return has_percentage(c); });
}

// Evaluates from the leaves up, with one native call per level of the tree. The result is neither
// clamped nor tested here, since an infinite entry may still lose inside min(); callers test the
// final value with isfinite.
float CssLength::to_px(CalcExpr const& node, float base, ResolutionContext const* converter)
{
    switch (node.kind) {
    case CalcKind::Value:
        if (node.unit == unit_percentage) {
            return (base * node.value) / 100.0f;
        }
        // Units that need the font, the viewport or the container borrow the conversion of plain
        // lengths through a temporary one. The parser gives leaves no unit_calc, so this call does
        // not lead back into another tree.
        if (converter && node.unit != unit_none && node.unit != unit_px) {
            CssLength leaf;
            leaf.unit = node.unit;
            leaf.value = node.value;
            return unit_to_px(converter->converter, leaf, converter->metrics, base);
        }
        // Without a converter the number is taken as it stands, so 2em counts as 2. fold can pass
        // null because its leaves are in none or px by then.
        return node.value;
    case CalcKind::Sum: {
        // The parser gives every child of a sum its sign.
        BASE_CHECK(node.signs.size() >= node.children.size());
        float sum = 0;
        for (std::size_t i = 0; i < node.children.size(); ++i) {
            // The sign is a factor: 10px - 4px has signs 1 and -1 and gives 10 - 4 = 6.
            sum += to_px(node.children[i], base, converter) * static_cast<float>(node.signs[i]);
        }
        return sum;
    }
    case CalcKind::Product:
        // The parser gives a product its one child.
        BASE_CHECK(!node.children.empty());
        return to_px(node.children[0], base, converter) * node.value;
    case CalcKind::Min:
    case CalcKind::Max: {
        // The parser gives min() and max() one entry at least.
        BASE_CHECK(!node.children.empty());
        float accumulator = to_px(node.children[0], base, converter);
        for (std::size_t i = 1; i < node.children.size(); ++i) {
            float c = to_px(node.children[i], base, converter);
            // A comparison with NaN is false, so a NaN after the first entry is passed over, while
            // a NaN in the first entry stays to the end.
            if (node.kind == CalcKind::Min ? c < accumulator : c > accumulator) {
                accumulator = c;
            }
        }
        return accumulator;
    }
    case CalcKind::Clamp: {
        // The parser gives clamp() exactly three entries.
        BASE_CHECK(node.children.size() == 3);
        float m = to_px(node.children[0], base, converter);
        float p = to_px(node.children[1], base, converter);
        float x = to_px(node.children[2], base, converter);
        // The upper bound is applied first and the lower bound last, so the lower one wins when
        // they cross: clamp(10px, 20px, 8px) gives t = 8, then 10.
        float t = x < p ? x : p;
        return t > m ? t : m;
    }
    }
    // Reached only by a kind outside the enumeration, as each case above returns.
    return 0;
}

float CssLength::number_value(CssLength const& length)
{
    // This test comes before any use of `value`, which holds the bits of an index in a keyword
    // length and not a number.
    if (length.predefined) {
        return 0;
    }
    if (length.unit == unit_calc) {
        if (!length.calc) {
            return 0;
        }
        // With base 0 and no converter, percentages add nothing and other units count as bare
        // numbers: calc(50% + 3px) gives 3. A plain 50% below gives 50 instead.
        float value = to_px(*length.calc, 0, nullptr);
        return std::isfinite(value) ? value : 0;
    }
    return length.value;
}

// Each plain unit becomes a product with one figure of the font, the viewport or the converter,
// and all results but a keyword's leave through the same clamp. The base matters only to
// percentages, alone or inside a tree.
float CssLength::unit_to_px(
    LengthConverter const& converter, CssLength const& length, FontMetrics const& metrics, float base)
{
    if (length.predefined) {
        return 0;
    }
    float v = length.value;
    float result;
    switch (length.unit) {
    case unit_percentage:
        result = base * v / 100.0f;
        break;
    case unit_in:
        // 1in is 72 points, so 96 pixels when there is no container.
        result = points(converter, v * 72.0f);
        break;
    case unit_cm:
        // 2.54cm is one inch, so it also gives 72 points.
        result = points(converter, v * 72.0f / 2.54f);
        break;
    case unit_mm:
        result = points(converter, v * 72.0f / 2.54f / 10.0f);
        break;
    case unit_em:
        result = metrics.font_size * v;
        break;
    case unit_ex:
        result = metrics.x_height * v;
        break;
    case unit_pt:
        result = points(converter, v);
        break;
    case unit_pc:
        result = points(converter, v * 12.0f);
        break;
    case unit_vw:
        // 5vw in a viewport 800 wide gives 800 * 5 / 100 = 40.
        result = converter.viewport_width * v / 100.0f;
        break;
    case unit_vh:
        result = converter.viewport_height * v / 100.0f;
        break;
    case unit_vmin:
        result = std::min(converter.viewport_width, converter.viewport_height) * v / 100.0f;
        break;
    case unit_vmax:
        result = std::max(converter.viewport_width, converter.viewport_height) * v / 100.0f;
        break;
    case unit_rem:
        result = converter.root_font_size * v;
        break;
    case unit_ch:
        result = metrics.ch_width * v;
        break;
    case unit_calc: {
        if (!length.calc) {
            result = 0;
            break;
        }
        // The context only refers to the converter and the metrics, so it must not outlive this
        // call.
        ResolutionContext context { converter, metrics };
        result = to_px(*length.calc, base, &context);
        // An infinite calc() becomes 0 here. An infinite plain value is left to clamp_length
        // below, which gives the limit.
        if (!std::isfinite(result)) {
            result = 0;
        }
        break;
    }
    default:
        // none and px are pixels already, and an unknown code is treated like them.
        result = v;
        break;
    }
    // NaN turns to 0 here, so a plain unit with a NaN figure cannot pass it on to layout sums.
    return clamp_length(result);
}

// Rewrites leaves only; kinds, signs and product factors stay, so the tree keeps its shape. The
// node must not be reachable through a shared tree, as other holders would see the change.
void CalcExpr::units_to_px(CalcExpr& node, ResolutionContext const& context)
{
    if (node.is_operation()) {
        for (auto& child : node.children) {
            units_to_px(child, context);
        }
        return;
    }
    // Percentages have to stay, as their base is not known yet: converted here against 0 they
    // would vanish.
    if (node.unit == unit_none || node.unit == unit_percentage || node.unit == unit_px) {
        return;
    }
    CssLength leaf;
    leaf.unit = node.unit;
    leaf.value = node.value;
    // Each leaf is clamped by itself, before the operations above it combine the values.
    node.value = CssLength::unit_to_px(context.converter, leaf, context.metrics, 0);
    node.unit = unit_px;
}

// Looks first for units to convert, then for percentages. With a font size of 16, calc(50% + 2em)
// returns a new tree 50% + 32px, while calc(1em + 4px) returns nothing and sets `result` to 20.
// `result` is 0 whenever a tree comes back, so callers must look at the pointer first.
std::shared_ptr<CalcExpr const> CalcExpr::fold(
    std::shared_ptr<CalcExpr const> const& tree, ResolutionContext const& context, float& result)
{
    // 1. No tree.
    result = 0;
    // A missing tree gives the same answer as one worth 0 pixels, so resolve_with_font turns such
    // a length into 0px.
    if (!tree) {
        return nullptr;
    }
    CalcExpr copy;
    if (tree->is_operation()) {
        auto const& children = tree->children;
        bool all_absolute = std::all_of(children.begin(), children.end(), [](auto const& c) { return is_absolute(c); });
        auto any_percentage = [](CalcExpr const& node) {
            return std::any_of(
                node.children.begin(), node.children.end(), [](auto const& c) { return has_percentage(c); });
        };
        if (all_absolute) {
            // 2.1 Nothing to convert: a tree with a percentage is shared as it is.
            if (any_percentage(*tree)) {
                // Returning the same pointer saves a copy, and makes a second fold of an already
                // converted tree cheap.
                return tree;
            }
            copy = *tree;
        } else {
            // 2.2 Convert on a private copy; the old tree stays as other holders see it.
            copy = *tree;
            units_to_px(copy, context);
            if (any_percentage(copy)) {
                return std::make_shared<CalcExpr const>(std::move(copy));
            }
        }
    } else {
        // 3. A leaf.
        if (tree->unit == unit_percentage) {
            return tree;
        }
        copy = *tree;
        if (copy.unit != unit_none && copy.unit != unit_px) {
            units_to_px(copy, context);
        }
    }
    // 4. Evaluate.
    float value = CssLength::to_px(copy, 0, nullptr);
    // An infinite or NaN value is dropped here; the clamp to the length limit is left to the
    // caller.
    result = std::isfinite(value) ? value : 0;
    return nullptr;
}

// Afterwards the length is a keyword, a percentage, a calc() tree with a percentage in it, or px.
// Calling it again leaves keywords and percentages alone and does not convert font units a second
// time.
void CssLength::resolve_with_font(LengthConverter const& converter, CssLength& length, FontMetrics const& metrics)
{
    // 1. Keywords and percentages wait.
    if (length.predefined || length.unit == unit_percentage) {
        // A keyword's `value` holds index bits, which a conversion would destroy.
        return;
    }
    // 2. calc().
    if (length.unit == unit_calc) {
        float cell = 0;
        ResolutionContext context { converter, metrics };
        auto folded = CalcExpr::fold(length.calc, context, cell);
        length.predefined = 0;
        if (folded) {
            // The unit stays unit_calc, so later code still evaluates the tree once it has a base.
            length.calc = std::move(folded);
            return;
        }
        length.value = clamp_length(cell);
        length.unit = unit_px;
        length.calc.reset();
        return;
    }
    // 3. Every other unit.
    length.value = unit_to_px(converter, length, metrics, 0);
    // Changed only after the conversion has read the old unit. A bare number with unit none
    // becomes px as well.
    length.unit = unit_px;
    length.predefined = 0;
    length.calc.reset();
}

// The position of a name in the table is its unit code, so the order must match the unit
// constants. The table also holds "none", "%" and "-bn-calc", so parsers of dimensions must still
// check that the code lies from unit_in to unit_ch.
std::optional<std::uint32_t> parse_length_unit(std::string_view name)
{
    static constexpr std::array<std::string_view, 17> names = { "none", "%", "in", "cm", "mm", "em", "ex", "pt", "pc",
        "px", "vw", "vh", "vmin", "vmax", "rem", "ch", "-bn-calc" };
    // OPTIMIZATION: every dimension of a value asks; the name is lowercased once, and the
    // longest unit has eight bytes.
    constexpr std::size_t longest = 8;
    // This test also keeps the loop below within the buffer.
    if (name.size() > longest) {
        return std::nullopt;
    }
    std::array<char, longest> buffer;
    for (std::size_t i = 0; i < name.size(); ++i) {
        buffer[i] = css::ascii_lower(name[i]);
    }
    // Covers only the bytes written; the rest of the buffer is uninitialized. An empty name
    // matches no entry.
    std::string_view const lower(buffer.data(), name.size());
    for (std::uint32_t i = 0; i < names.size(); ++i) {
        if (names[i] == lower) {
            return i;
        }
    }
    return std::nullopt;
}

namespace {

bool is_whitespace(css::CssToken const& token) { return token.kind == css::kind_whitespace; }

void skip_whitespace(std::span<css::CssToken const> tokens, std::size_t& position)
{
    while (position < tokens.size() && is_whitespace(tokens[position])) {
        ++position;
    }
}

// Sees only the node itself, and is the test for what may act as a factor or a divisor.
bool is_plain_number(CalcExpr const& node) { return node.kind == CalcKind::Value && node.unit == unit_none; }

// A node of `kind` holding `child` alone.
CalcExpr wrapped(CalcKind kind, CalcExpr child, float value)
{
    CalcExpr node;
    node.kind = kind;
    node.value = value;
    node.children.push_back(std::move(child));
    return node;
}

// Multiplies what `target` stands for by `factor`.
void apply_factor(CalcExpr& target, float factor)
{
    // Folding keeps a chain of factors from deepening the tree: 2em * 3 / 2 becomes a product of
    // 2em with factor 3, then 1.5. Two bare numbers stay one leaf, 2 * 3 giving 6.
    if (target.kind == CalcKind::Product || is_plain_number(target)) {
        target.value *= factor;
        return;
    }
    target = wrapped(CalcKind::Product, std::move(target), factor);
}

// The lowercased name of a function token is one of calc, min, max and clamp.
std::optional<CalcKind> calc_function_kind(std::string_view name)
{
    if (css::equals_ignoring_ascii_case(name, "calc")) {
        // calc() has no kind of its own: Value tells the caller to use the inner sum directly, as
        // for a parenthesis block.
        return CalcKind::Value;
    }
    if (css::equals_ignoring_ascii_case(name, "min")) {
        return CalcKind::Min;
    }
    if (css::equals_ignoring_ascii_case(name, "max")) {
        return CalcKind::Max;
    }
    if (css::equals_ignoring_ascii_case(name, "clamp")) {
        return CalcKind::Clamp;
    }
    return std::nullopt;
}

}

// Reads one token. A function or block carries its contents as children, which are read with a
// position of their own and a depth one higher. On false `target` may already be changed, so
// callers must discard it.
bool CalcExpr::parse_operand(std::span<css::CssToken const> tokens, std::size_t& position, CalcExpr& target, int depth)
{
    skip_whitespace(tokens, position);
    // NOTE: the depth bound also bounds the native stack these functions use.
    if (position >= tokens.size() || depth > max_calc_nesting) {
        return false;
    }
    auto const& token = tokens[position++];
    auto leaf = [&](std::uint32_t unit) {
        target = CalcExpr {};
        target.unit = unit;
        target.value = token.number;
        return true;
    };
    switch (token.kind) {
    case css::kind_number:
        return leaf(unit_none);
    case css::kind_percentage:
        return leaf(unit_percentage);
    case css::kind_dimension: {
        auto unit = parse_length_unit(token.text);
        // Refuses names that the table knows but a dimension may not use: 5none would otherwise
        // pass as the bare number 5.
        if (!unit || *unit < unit_in || *unit > unit_ch) {
            return false;
        }
        return leaf(*unit);
    }
    case css::kind_paren_block:
    case css::kind_function: {
        std::optional<CalcKind> kind = CalcKind::Value;
        if (token.kind == css::kind_function) {
            kind = calc_function_kind(token.text);
            if (!kind) {
                return false;
            }
        }
        std::span<css::CssToken const> children = token.children;
        std::size_t inner = 0;
        if (*kind == CalcKind::Value) {
            // A block or calc(): its sum is the operand itself.
            if (!parse_sum(children, inner, target, depth + 1)) {
                return false;
            }
            skip_whitespace(children, inner);
            // Leftover tokens refuse the block, as in (1px 2px), where the sum ends after 1px.
            return inner == children.size();
        }
        // min(), max() and clamp(): a list of sums between commas.
        CalcExpr node;
        node.kind = *kind;
        for (;;) {
            CalcExpr entry;
            // An empty list fails here, and so does a trailing comma, since a sum needs an
            // operand. That gives min() and max() the one entry to_px relies on.
            if (!parse_sum(children, inner, entry, depth + 1)) {
                return false;
            }
            node.children.push_back(std::move(entry));
            // Tested while reading, so an overlong list stops at entry 33.
            if (node.children.size() > max_calc_arguments) {
                return false;
            }
            skip_whitespace(children, inner);
            if (inner == children.size()) {
                break;
            }
            if (children[inner].kind != css::delim_comma) {
                return false;
            }
            ++inner;
        }
        if (*kind == CalcKind::Clamp && node.children.size() != 3) {
            return false;
        }
        target = std::move(node);
        return true;
    }
    default:
        return false;
    }
}

// Works from left to right and keeps the product so far in `target`. It stops without failing at
// the first token that is no "*" or "/", leaving that token to parse_sum.
bool CalcExpr::parse_product(std::span<css::CssToken const> tokens, std::size_t& position, CalcExpr& target, int depth)
{
    if (!parse_operand(tokens, position, target, depth)) {
        return false;
    }
    for (;;) {
        skip_whitespace(tokens, position);
        if (position >= tokens.size() || (tokens[position].kind != '*' && tokens[position].kind != '/')) {
            return true;
        }
        bool divide = tokens[position].kind == '/';
        ++position;
        CalcExpr right;
        if (!parse_operand(tokens, position, right, depth)) {
            return false;
        }
        if (divide) {
            // Only by a number that is not 0.
            if (!is_plain_number(right) || right.value == 0) {
                return false;
            }
            // Division is kept as a factor, so the tree needs no kind for it: 10px / 4 has the
            // factor 0.25.
            apply_factor(target, 1.0f / right.value);
            continue;
        }
        if (is_plain_number(right)) {
            apply_factor(target, right.value);
            continue;
        }
        // A number times a quantity: two quantities never multiply.
        if (!is_plain_number(target)) {
            return false;
        }
        // The number on the left becomes the factor of the quantity on the right: 2 * 3em is a
        // product of 3em with factor 2, and a further * 4 makes that 8.
        target = wrapped(CalcKind::Product, std::move(right), target.value);
    }
}

// Stops without failing at a token it cannot use, such as a comma, so the caller must check what
// is left. `target` is written only on success.
bool CalcExpr::parse_sum(std::span<css::CssToken const> tokens, std::size_t& position, CalcExpr& target, int depth)
{
    CalcExpr first;
    if (!parse_product(tokens, position, first, depth)) {
        return false;
    }
    CalcExpr sum;
    for (;;) {
        skip_whitespace(tokens, position);
        if (position >= tokens.size() || (tokens[position].kind != '+' && tokens[position].kind != '-')) {
            break;
        }
        std::int8_t sign = tokens[position].kind == '+' ? 1 : -1;
        ++position;
        CalcExpr next;
        if (!parse_product(tokens, position, next, depth)) {
            return false;
        }
        // The sum node is made only when a second term arrives. A lone term stays bare, which lets
        // the 3 in 2em * (3) still count as a plain number.
        if (sum.children.empty()) {
            sum.kind = CalcKind::Sum;
            sum.children.push_back(std::move(first));
            sum.signs.push_back(1);
        }
        sum.children.push_back(std::move(next));
        // Pushed together with the child, so both lists keep the same length, as to_px checks.
        sum.signs.push_back(sign);
        // OPTIMIZATION: a sum of more terms than a tree may hold nodes is refused in the end
        // anyway; a long chain stops here instead of being built whole.
        if (sum.children.size() > max_calc_nodes) {
            return false;
        }
    }
    target = sum.children.empty() ? std::move(first) : std::move(sum);
    return true;
}

// Walks the tree with a stack of its own instead of recursion. calc(2em * 3 + 10px) counts 4: the
// sum, the product and two leaves.
std::size_t CalcExpr::node_count(CalcExpr const& node)
{
    std::size_t count = 0;
    std::vector<CalcExpr const*> pending { &node };
    while (!pending.empty()) {
        auto const* next = pending.back();
        pending.pop_back();
        ++count;
        for (auto const& child : next->children) {
            pending.push_back(&child);
        }
    }
    return count;
}

// There is no converter here, so a tree that still holds 2em counts it as 2 pixels;
// resolve_with_font has to run first for font units to count properly.
float CssLength::to_px_clamped(CssLength const& length, float base)
{
    if (length.predefined) {
        return 0;
    }
    float result;
    if (length.unit == unit_calc) {
        result = length.calc ? to_px(*length.calc, base, nullptr) : 0;
        if (!std::isfinite(result)) {
            result = 0;
        }
    } else if (length.unit == unit_percentage) {
        result = base * length.value / 100.0f;
        // Only NaN is replaced; an infinite percentage goes on to the clamp and gives the limit,
        // while an infinite calc() gives 0.
        if (std::isnan(result)) {
            result = 0;
        }
    } else {
        return length.value;
    }
    return std::clamp(result, -length_clamp_limit, length_clamp_limit);
}

// Clears the keyword flag and the old value, since a set flag would make readers ignore the tree.
void CssLength::set_calc(CssLength& length, std::shared_ptr<CalcExpr const> tree)
{
    length.calc = std::move(tree);
    length.unit = unit_calc;
    length.value = 0;
    length.predefined = 0;
}

// Each branch writes `length` only through a setter, after its last test, so a refused token
// leaves the length untouched.
bool parse_css_length(CssLength& length, css::CssToken const& token, std::uint32_t allowed_kinds,
    std::span<std::string_view const> keywords)
{
    // 1. The sign test, for numbers, percentages and dimensions only (not inside calc()).
    bool numeric
        = token.kind == css::kind_number || token.kind == css::kind_percentage || token.kind == css::kind_dimension;
    if ((allowed_kinds & length_kind_non_negative) && numeric && token.number < 0) {
        return false;
    }
    // 2. By kind.
    switch (token.kind) {
    case css::kind_ident: {
        for (std::size_t i = 0; i < keywords.size(); ++i) {
            if (css::equals_ignoring_ascii_case(token.text, keywords[i])) {
                // Keywords are tried in list order, so of two equal entries the first gives the
                // index.
                CssLength::set_keyword(length, static_cast<std::int32_t>(i));
                return true;
            }
        }
        return false;
    }
    case css::kind_number:
        if (!(allowed_kinds & (length_kind_number | length_kind_integer))) {
            // A unitless zero is a length.
            if (!(allowed_kinds & length_kind_length) || !(std::fabs(token.number) < 1e-4f)) {
                return false;
            }
        } else if ((allowed_kinds & length_kind_integer) && token.non_integer != 0) {
            return false;
        }
        CssLength::set_value(length, token.number, unit_none);
        return true;
    case css::kind_percentage:
        if (!(allowed_kinds & length_kind_percentage)) {
            return false;
        }
        CssLength::set_value(length, token.number, unit_percentage);
        return true;
    case css::kind_dimension: {
        if (!(allowed_kinds & length_kind_length)) {
            return false;
        }
        auto unit = parse_length_unit(token.text);
        if (!unit || *unit < unit_in || *unit > unit_ch) {
            return false;
        }
        CssLength::set_value(length, token.number, *unit);
        return true;
    }
    case css::kind_function: {
        // calc() where both lengths and percentages are allowed.
        if ((allowed_kinds & (length_kind_length | length_kind_percentage))
                != (length_kind_length | length_kind_percentage)
            || !calc_function_kind(token.text)) {
            return false;
        }
        std::size_t position = 0;
        CalcExpr tree;
        // The token is passed as a span of one at depth 0, so parse_operand reads the function
        // with its name and its contents lie at depth 1. A result that is a bare number is no
        // length: calc(2 * 3) folds to the leaf 6 and is refused.
        if (!CalcExpr::parse_operand(std::span<css::CssToken const>(&token, 1), position, tree, 0)
            || is_plain_number(tree) || CalcExpr::node_count(tree) > max_calc_nodes) {
            return false;
        }
        CssLength::set_calc(length, std::make_shared<CalcExpr const>(std::move(tree)));
        return true;
    }
    default:
        return false;
    }
}

// `start` shifts the answer: with start 3, a match on the second keyword gives 4.
std::optional<std::size_t> token_keyword_index(
    css::CssToken const& token, std::span<std::string_view const> keywords, std::size_t start)
{
    auto text = token.ident_lower();
    // Without this test an empty text would match an empty entry in the list.
    if (text.empty()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < keywords.size(); ++i) {
        if (text == keywords[i]) {
            return start + i;
        }
    }
    return std::nullopt;
}

}
