/*
 * Computes the specificity of selector chains and orders rightmost nodes by it. Each node stores
 * the running total of its own compound plus everything to its left, so the rightmost node holds
 * the figure for the whole selector. Sorting reads those stored totals and computes none, so
 * `compute_specificity` has to run on each selector first.
 */
#include "brindle/css/selector.h"

#include <algorithm>
#include <tuple>

#include <absl/container/inlined_vector.h>

#include "base/check.h"
#include "base/checked_math.h"

namespace brindle::css {

// Looks at this node's compound only; a caller asking about a whole chain must walk `left` itself.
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

// Adds onto the counters already in `node`, so the caller must zero them first.
void compute_own_specificity(Selector& node)
{
    // 1. The type selector.
    if (node.compound.tag != universal_id) {
        node.specificity.types = 1;
    }
    // 2. The conditions: where adds nothing, IDs count as ids, the rest as classes.
    for (auto const& condition : node.compound.conditions) {
        if (condition.kind == SimpleSelectorKind::Id) {
            node.specificity.ids = add_counter(node.specificity.ids, 1);
        } else if (condition.kind == SimpleSelectorKind::PseudoClass && condition.name == where_id) {
            continue;
        } else {
            node.specificity.classes = add_counter(node.specificity.classes, 1);
        }
    }
}

}

void Selector::compute_specificity()
{
    // OPTIMIZATION: a node alone needs no list of the chain.
    if (!left) {
        specificity = {};
        compute_own_specificity(*this);
        return;
    }
    // The chain is walked iteratively so that a long chain costs no native stack.
    absl::InlinedVector<Selector*, 8> chain;
    for (Selector* node = this; node; node = node->left) {
        chain.push_back(node);
    }
    // Leftmost node first, so that `node.left` already holds its final total when it is added. For
    // `#a .b p` the (ids, classes, types) totals become 1,0,0, then 1,1,0, then 1,1,1.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        auto& node = **it;
        // Without this reset a second call would count the node's conditions twice.
        node.specificity = {};
        compute_own_specificity(node);
        if (node.left) {
            auto const& left = node.left->specificity;
            node.specificity.leading = add_counter(node.specificity.leading, left.leading);
            node.specificity.ids = add_counter(node.specificity.ids, left.ids);
            node.specificity.classes = add_counter(node.specificity.classes, left.classes);
            node.specificity.types = add_counter(node.specificity.types, left.types);
        }
    }
}

void sort_selectors(std::span<Selector*> selectors)
{
    if (selectors.size() < 2) {
        return;
    }
    // Ascending, so the strongest selector comes last; one id outranks twelve classes because keys
    // compare field by field.
    std::stable_sort(selectors.begin(), selectors.end(), [](auto const* x, auto const* y) {
        auto key = [](Selector const& s) {
            return std::tuple(
                s.specificity.leading, s.specificity.ids, s.specificity.classes, s.specificity.types, s.order);
        };
        return key(*x) < key(*y);
    });
}

}
