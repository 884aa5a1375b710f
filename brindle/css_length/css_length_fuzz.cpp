/*
 * Feeds arbitrary bytes through the CSS tokenizer into parse_css_length and traps when a result
 * breaks a rule. The first byte picks the allowed kinds and the tokenizer mode, and the rest is
 * the text. Each value is parsed into a target with a known state, which shows whether a refusal
 * wrote to it, and an accepted value is parsed again from that same state.
 */
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "brindle/css/text_utilities.h"
#include "brindle/css_length/css_length.h"

namespace {

using namespace brindle;

// Compares floats by their bits, so a NaN equals itself while 0 and -0 differ. The trees are
// compared by pointer.
bool same(css_length::CssLength const& a, css_length::CssLength const& b)
{
    return a.calc == b.calc && a.unit == b.unit
        && std::bit_cast<std::uint32_t>(a.value) == std::bit_cast<std::uint32_t>(b.value)
        && a.predefined == b.predefined;
}

}

// Any text as lengths of any kinds: every component value is accepted into a tree within
// the limits or refused leaving the target untouched, and every tree evaluates.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    // The low five bits are the kinds and the next bit is the mode: 0x21 gives kinds 1 and mode 3.
    auto kinds = static_cast<std::uint32_t>(data[0] & 31);
    std::string_view text(reinterpret_cast<char const*>(data + 1), size - 1);
    static constexpr std::string_view keywords[] = { "auto", "none", "inherit" };
    auto values = css::parse_css_text(text, data[0] & 32 ? 3 : 1);
    for (auto const& value : values) {
        css_length::CssLength length;
        css_length::CssLength::set_value(length, 7, css_length::unit_em);
        auto before = length;
        if (!css_length::parse_css_length(length, value, kinds, keywords)) {
            if (!same(length, before)) {
                __builtin_trap();
            }
            continue;
        }
        if (length.unit == css_length::unit_calc) {
            if (!length.calc || css_length::CalcExpr::node_count(*length.calc) > css_length::max_calc_nodes
                || (length.calc->kind == css_length::CalcKind::Value && length.calc->unit == css_length::unit_none)) {
                __builtin_trap();
            }
            (void)css_length::CssLength::to_px(*length.calc, 100, nullptr);
            (void)css_length::CssLength::to_px_clamped(length, 100);
        }
        // Starts from the earlier state because an accepted keyword leaves the unit as it finds
        // it.
        auto again = before;
        if (!css_length::parse_css_length(again, value, kinds, keywords) || again.unit != length.unit) {
            __builtin_trap();
        }
    }
    return 0;
}
