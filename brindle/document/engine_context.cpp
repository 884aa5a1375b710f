/*
 * Sets up the shared values that an `EngineContext` copies: a fresh name table, two empty caches
 * and the default switches, whose numbers count from 1 while their bits count from 0.
 */
#include "brindle/document/engine_context.h"

#include "base/check.h"

namespace brindle::document {

EngineOptions EngineOptions::defaults()
{
    EngineOptions options;
    options.m_bits.set();
    options.set(8, false);
    options.set(27, false);
    return options;
}

void EngineOptions::set(std::size_t number, bool on)
{
    BASE_CHECK(number >= 1 && number <= count);
    // Switch 27 lands on bit 26, the last one.
    m_bits.set(number - 1, on);
}

std::shared_ptr<SharedEngineContext const> make_shared_engine_context()
{
    auto shared = std::make_shared<SharedEngineContext>();
    shared->names = string_id::StringIdTable::with_builtin_names();
    shared->style_cache = std::make_shared<StyleCache>();
    shared->declaration_cache = std::make_shared<style::DeclarationCache>();
    shared->options = EngineOptions::defaults();
    return shared;
}

}
