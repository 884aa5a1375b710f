/*
 * Finds keyframes rules in style sheet text and stores each as a KeyframeList under its name. The
 * scan matches a rule's outer braces by depth, then the body is cut into flat blocks, which one
 * RuleBuilder per rule collects in source order. finish() must come last: it sorts the keyframes
 * first and builds the property index after, because the index holds positions in the sorted list.
 * The timing cache is only passed through to the timing parser.
 */
#include "animations/keyframes.h"

#include <algorithm>

#include "css/declarations.h"
#include "css/value_text.h"

namespace animations {

namespace {

constexpr std::string_view at_keyword = "keyframes";

bool is_quote(char c) { return c == '\'' || c == '"'; }

// Quotes are stripped from each end on their own, however many there are and whether or not they
// pair, so a name of '"' comes out empty. Space inside the quotes stays, as trimming comes first.
std::string rule_name(std::string_view between)
{
    auto name = css::css_trim_view(between);
    while (!name.empty() && is_quote(name.front())) {
        name.remove_prefix(1);
    }
    while (!name.empty() && is_quote(name.back())) {
        name.remove_suffix(1);
    }
    return std::string(name);
}

std::optional<double> selector_offset(std::string_view part)
{
    auto const selector = css::ascii_lowercase_copy(css::css_trim_view(part));
    if (selector == "from") {
        return 0.0;
    }
    if (selector == "to") {
        return 1.0;
    }
    if (selector.ends_with('%')) {
        if (auto const number = css::css_parse_number(std::string_view(selector).substr(0, selector.size() - 1))) {
            return *number / 100;
        }
    }
    return std::nullopt;
}

class RuleBuilder {
public:
    RuleBuilder(TimingFunctionCache& cache)
        : m_cache(cache)
    {
    }

    void add_block(std::string_view selectors, std::string_view declarations)
    {
        auto block = std::make_shared<KeyframeDeclarations>();
        std::optional<TimingFunction> timing;
        for (auto& declaration : css::css_split_declarations(declarations)) {
            // Timing goes beside the block, not into it, so it neither uses budget nor shows up as
            // an animated property.
            if (declaration.name == "animation-timing-function") {
                timing = parse_timing_function(m_cache, declaration.value);
            } else {
                block->push_back({ std::move(declaration.name), std::move(declaration.value) });
            }
        }
        std::shared_ptr<KeyframeDeclarations const> shared = std::move(block);
        for (auto const& part : css::css_split_list(selectors, ',')) {
            auto const offset = selector_offset(part);
            // Only the unknown selector is dropped; the others in the list still get the block.
            if (!offset) {
                continue;
            }
            // Each selector is charged the block's full size although the list is shared: two
            // selectors on three declarations use six.
            m_keyframes.push_back({ within_budget(shared), timing, *offset });
        }
    }

    KeyframeList finish()
    {
        // Stable: keyframes at one offset keep their source order.
        std::stable_sort(m_keyframes.begin(), m_keyframes.end(),
            [](Keyframe const& a, Keyframe const& b) { return a.offset < b.offset; });
        KeyframeList list;
        list.keyframes = std::move(m_keyframes);
        for (size_t k = 0; k < list.keyframes.size(); ++k) {
            auto const& declarations = *list.keyframes[k].declarations;
            for (size_t d = 0; d < declarations.size(); ++d) {
                auto [at, added] = list.by_property.try_emplace(declarations[d].name);
                if (added) {
                    list.property_order.push_back(declarations[d].name);
                }
                // k only grows, so an entry for this keyframe can only be the last one. With a:1;
                // b:2; a:3 in keyframe 0, the entry of a ends as { 0, 2 }.
                auto& entries = at->second;
                // A repeated name within one keyframe: its last declaration holds.
                if (!entries.empty() && entries.back().keyframe == k) {
                    entries.back().declaration = d;
                } else {
                    entries.push_back({ k, d });
                }
            }
        }
        return list;
    }

private:
    // The block's declarations while the rule's budget lasts, then a prefix, then none.
    std::shared_ptr<KeyframeDeclarations const> within_budget(std::shared_ptr<KeyframeDeclarations const> const& block)
    {
        // m_used never passes the maximum, so this cannot wrap.
        size_t const left = max_keyframe_declarations - m_used;
        if (block->size() <= left) {
            m_used += block->size();
            return block;
        }
        // Spent in full even by a cut block, so a prefix is copied at most once per rule. With
        // 65535 used, a block of two keeps its first declaration and later non-empty blocks keep
        // none.
        m_used = max_keyframe_declarations;
        if (left == 0) {
            // One empty list serves the keyframes past the budget, to avoid an allocation for
            // each.
            if (!m_empty) {
                m_empty = std::make_shared<KeyframeDeclarations const>();
            }
            return m_empty;
        }
        return std::make_shared<KeyframeDeclarations const>(
            block->begin(), block->begin() + static_cast<ptrdiff_t>(left));
    }

    TimingFunctionCache& m_cache;
    std::vector<Keyframe> m_keyframes;
    size_t m_used { 0 };
    std::shared_ptr<KeyframeDeclarations const> m_empty;
};

KeyframeList parse_rule_body(std::string_view body, TimingFunctionCache& cache)
{
    RuleBuilder builder(cache);
    size_t walk = 0;
    while (walk < body.size()) {
        auto const open = body.find('{', walk);
        if (open == std::string_view::npos) {
            break;
        }
        auto const close = body.find('}', open + 1);
        if (close == std::string_view::npos) {
            break;
        }
        // Blocks do not nest: a block ends at its first "}".
        builder.add_block(body.substr(walk, open - walk), body.substr(open + 1, close - open - 1));
        walk = close + 1;
    }
    return builder.finish();
}

}

void parse_keyframes_rules(std::string_view sheet, TimingFunctionCache& cache, KeyframesMap& keyframes)
{
    size_t p = 0;
    // The first "{" at or after some position; kept so that many at-keywords without a
    // brace after them cost one pass over the text, not one each.
    size_t next_brace = 0;
    bool brace_known = false;
    // p stays within the sheet's size, so the subtraction cannot wrap.
    while (sheet.size() - p >= at_keyword.size()) {
        if (!css::ascii_equal_folded(sheet.substr(p, at_keyword.size()), at_keyword)) {
            ++p;
            continue;
        }
        size_t const after = p + at_keyword.size();
        // npos is kept for good: p only moves forward, so no later search could find a brace.
        if (!brace_known || (next_brace != std::string_view::npos && next_brace < after)) {
            next_brace = sheet.find('{', after);
            brace_known = true;
        }
        size_t const open = next_brace;
        bool const at_sign = p > 0 && sheet[p - 1] == '@';
        // Unlike the keyword, the prefix is compared with its case.
        bool const webkit = p >= 9 && sheet.substr(p - 9, 9) == "@-webkit-";
        if (open == std::string_view::npos || p == 0 || (!at_sign && !webkit)) {
            p = after;
            continue;
        }
        size_t depth = 0;
        size_t close = std::string_view::npos;
        for (size_t i = open; i < sheet.size(); ++i) {
            if (sheet[i] == '{') {
                ++depth;
            } else if (sheet[i] == '}' && --depth == 0) {
                close = i;
                break;
            }
        }
        if (close == std::string_view::npos) {
            return; // An unclosed rule ends the scan of this text.
        }
        // A later rule without keyframes still replaces a filled list with an empty one.
        keyframes.insert_or_assign(rule_name(sheet.substr(after, open - after)),
            parse_rule_body(sheet.substr(open + 1, close - open - 1), cache));
        p = close + 1;
    }
}

}
