/*
 * Decides whether media queries hold for a given set of device facts. A list asks its queries, a
 * query its conditions, and a condition its items, which are either single features or nested
 * conditions that lead back into the same evaluation. Conditions use three truth values, and
 * unknown is carried upwards until the query turns it into "no match". Feature names are interned
 * in the caller's string table so they can be compared by id.
 */
#include "brindle/media_query/media_evaluate.h"

#include <cmath>

#include "base/check.h"
#include "brindle/string_id/builtin_names.h"
#include "brindle/string_id/string_id_table.h"

namespace brindle::media_query {

namespace {

// An absolute margin, used both for comparing values and for treating a height as zero.
constexpr float tolerance = 0.0001f;

bool nearly_equal(float x, float y) { return std::fabs(x - y) < tolerance; }

bool compare(float x, MediaCompareOp op, float y)
{
    bool equal = nearly_equal(x, y);
    switch (op) {
    case compare_equal:
        return equal;
    case compare_not_equal:
        return !equal;
    case compare_less:
        return x < y && !equal;
    case compare_greater:
        return x > y && !equal;
    case compare_less_or_equal:
        return equal || x < y;
    case compare_greater_or_equal:
        return equal || x > y;
    default:
        return false;
    }
}

MediaTruth evaluate_item(MediaInParens const& item, string_id::StringIdTable& names, MediaFeatures const& facts)
{
    switch (item.kind) {
    case MediaInParensKind::NestedCondition:
        // A nested condition is held in a container, of which only the first entry is read; an
        // empty one counts as false. Recursion goes as deep as the parentheses are nested.
        return item.condition.empty() ? media_false : evaluate_media_condition(item.condition.front(), names, facts);
    case MediaInParensKind::Feature:
        return evaluate_media_feature(item.feature, names, facts) ? media_true : media_false;
    case MediaInParensKind::GeneralEnclosed:
        return media_unknown;
    }
    return media_unknown;
}

}

// Picks the device fact that the name refers to, then compares it with the one or two values of
// the feature.
bool evaluate_media_feature(MediaFeature const& feature, string_id::StringIdTable& names, MediaFeatures const& facts)
{
    using string_id::builtin_id;
    float fact = 0;
    switch (names.intern(feature.name)) {
    case builtin_id("color"):
        fact = static_cast<float>(facts.color);
        break;
    case builtin_id("color-index"):
        fact = static_cast<float>(facts.color_index);
        break;
    case builtin_id("monochrome"):
        fact = static_cast<float>(facts.monochrome);
        break;
    case builtin_id("width"):
        fact = facts.width;
        break;
    case builtin_id("height"):
        fact = facts.height;
        break;
    case builtin_id("device-width"):
        fact = facts.device_width;
        break;
    case builtin_id("device-height"):
        fact = facts.device_height;
        break;
    case builtin_id("resolution"):
        fact = facts.resolution;
        break;
    case builtin_id("orientation"): {
        // A square viewport counts as portrait.
        bool portrait = nearly_equal(facts.width, facts.height) || facts.width < facts.height;
        // Keywords are compared as numbers through their string ids, so feature.value has to carry
        // the keyword's id for this to match.
        fact = static_cast<float>(portrait ? builtin_id("portrait") : builtin_id("landscape"));
        break;
    }
    case builtin_id("aspect-ratio"):
        // With a height of about zero there is no ratio, so the feature fails whatever the
        // operator, and the division is avoided.
        if (std::fabs(facts.height) < tolerance) {
            return false;
        }
        fact = facts.width / facts.height;
        break;
    case builtin_id("device-aspect-ratio"):
        if (std::fabs(facts.device_height) < tolerance) {
            return false;
        }
        fact = facts.device_width / facts.device_height;
        break;
    default:
        return false;
    }
    // With one operator the fact is on the left. With two, the feature is a range with the fact in
    // the middle: for 400 <= width <= 700 and a width of 500, the checks are 400 <= 500 and 500 <=
    // 700.
    if (feature.op2 == 0) {
        return compare(fact, feature.op, feature.value);
    }
    return compare(feature.value, feature.op, fact) && compare(fact, feature.op2, feature.value2);
}

MediaTruth evaluate_media_condition(
    MediaCondition const& condition, string_id::StringIdTable& names, MediaFeatures const& facts)
{
    switch (condition.op) {
    // One true item decides the result, even after an unknown one. Otherwise a single unknown
    // makes the whole unknown, and no items at all give false.
    case op_or: {
        bool unknown = false;
        for (MediaInParens const& item : condition.items) {
            MediaTruth truth = evaluate_item(item, names, facts);
            if (truth == media_true) {
                return media_true;
            }
            unknown = unknown || truth == media_unknown;
        }
        return unknown ? media_unknown : media_false;
    }
    // The mirror image of the case above: one false item decides, an unknown one otherwise
    // prevails, and no items give true.
    case op_and: {
        bool unknown = false;
        for (MediaInParens const& item : condition.items) {
            MediaTruth truth = evaluate_item(item, names, facts);
            if (truth == media_false) {
                return media_false;
            }
            unknown = unknown || truth == media_unknown;
        }
        return unknown ? media_unknown : media_true;
    }
    case op_not: {
        // Negation applies to the first item, so there must be one. Unknown stays unknown when
        // negated.
        BASE_CHECK(!condition.items.empty());
        MediaTruth truth = evaluate_item(condition.items.front(), names, facts);
        return truth == media_unknown ? media_unknown : truth == media_true ? media_false : media_true;
    }
    default:
        return media_false;
    }
}

bool media_query_matches(MediaQuery const& query, string_id::StringIdTable& names, MediaFeatures const& facts)
{
    bool negated = query.negated != 0;
    // These types match no device, so the query proper is false. Here and below, returning negated
    // is how a false query is reported: false normally, true under "not".
    if (query.media_type == media_type_unknown || query.media_type >= media_type_tty) {
        return negated;
    }
    if (query.media_type != media_type_all && static_cast<std::int32_t>(query.media_type) != facts.media_type) {
        return negated;
    }
    bool unknown = false;
    for (MediaCondition const& condition : query.conditions) {
        MediaTruth truth = evaluate_media_condition(condition, names, facts);
        if (truth == media_false) {
            return negated;
        }
        unknown = unknown || truth == media_unknown;
    }
    // No condition was false here, so the query proper is true or unknown. Negating true gives
    // false, and unknown fails with or without the negation.
    return !negated && !unknown;
}

// Every group must match, and a group matches when one of its queries does. Empty groups set no
// restriction, so a list without any queries matches.
bool media_list_matches(MediaQueryListList const& list, string_id::StringIdTable& names, MediaFeatures const& facts)
{
    for (MediaQueryList const& group : list.lists) {
        if (group.empty()) {
            continue;
        }
        bool any = false;
        for (MediaQuery const& query : group) {
            if (media_query_matches(query, names, facts)) {
                any = true;
                break;
            }
        }
        if (!any) {
            return false;
        }
    }
    return true;
}

}
