#include "brindle/css/selector.h"

#include <algorithm>
#include <cstdint>
#include <tuple>

#include "base/check.h"
#include "base/checked_math.h"

namespace brindle::css {

bool Selector::has_pseudo_element() const
{
    return std::any_of(compound.conditions.begin(), compound.conditions.end(),
        [](auto const& c) { return c.kind == SimpleSelectorKind::PseudoElement; });
}

namespace {

std::int32_t add_counter(std::int32_t a, std::int32_t b)
{
    auto sum = base::checked_add(a, b);
    BASE_CHECK(sum.has_value());
    return *sum;
}

// Counters summed over several nodes, wide enough for any chain.
struct SpecificitySum {
    std::int64_t leading { 0 };
    std::int64_t ids { 0 };
    std::int64_t classes { 0 };
    std::int64_t types { 0 };
};

std::int32_t narrow_counter(std::int64_t value)
{
    BASE_CHECK(value >= INT32_MIN && value <= INT32_MAX);
    return static_cast<std::int32_t>(value);
}

void compute_own_specificity(Selector& node)
{
    // 1. The type selector.
    if (node.compound.tag != universal_id) {
        node.specificity.types = 1;
    }
    // 2. The conditions: where adds nothing, IDs count as ids, the rest as classes.
    std::int32_t ids = 0;
    std::int32_t classes = 0;
    for (auto const& condition : node.compound.conditions) {
        if (condition.kind == SimpleSelectorKind::Id) {
            ++ids;
        } else if (condition.kind != SimpleSelectorKind::PseudoClass || condition.name != where_id) {
            ++classes;
        }
    }
    node.specificity.ids = add_counter(node.specificity.ids, ids);
    node.specificity.classes = add_counter(node.specificity.classes, classes);
}

}

void Selector::compute_specificity()
{
    // Each node ends up with the sum of its own counters and those of every node to its
    // left; a sum that leaves the 32-bit range is fatal. OPTIMIZATION: the chain is walked
    // twice from the right, without a list of its nodes and without native stack: the
    // first walk makes every `left` unique before it is written (3.), fills each node's
    // own counters and sums them; the second hands each node the sum that remains from
    // it leftwards.
    SpecificitySum total;
    for (Selector* node = this; node; node = node->left.get()) {
        if (node->left && node->left.use_count() > 1) {
            node->left = std::make_shared<Selector>(*node->left);
        }
        compute_own_specificity(*node);
        total.leading += node->specificity.leading;
        total.ids += node->specificity.ids;
        total.classes += node->specificity.classes;
        total.types += node->specificity.types;
    }
    for (Selector* node = this; node; node = node->left.get()) {
        auto own = node->specificity;
        node->specificity = { narrow_counter(total.leading), narrow_counter(total.ids), narrow_counter(total.classes),
            narrow_counter(total.types) };
        total.leading -= own.leading;
        total.ids -= own.ids;
        total.classes -= own.classes;
        total.types -= own.types;
    }
}

void sort_selectors(std::vector<std::shared_ptr<Selector>>& selectors)
{
    if (selectors.size() < 2) {
        return;
    }
    std::stable_sort(selectors.begin(), selectors.end(), [](auto const& x, auto const& y) {
        auto key = [](Selector const& s) {
            return std::tuple(
                s.specificity.leading, s.specificity.ids, s.specificity.classes, s.specificity.types, s.order);
        };
        return key(*x) < key(*y);
    });
}

}
