/*
 * Refills the parse and call budgets and forgets the failed texts.
 */
#include "widget-sandbox/remote/font_measure_cache.h"

namespace widget_sandbox::remote {

void FontMeasureCache::refill()
{
    std::lock_guard guard(lock);
    failed.clear();
    parse_budget = full_budget;
    call_budget = full_budget;
}

}
