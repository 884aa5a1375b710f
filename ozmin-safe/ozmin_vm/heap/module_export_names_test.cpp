/*
 * Checks the export-name walk and the request comparison on a small in-memory module graph. The
 * fake answers the view's queries from lists kept per module number, so a test fills in names and
 * links modules with star(). Names are compared as texts and in order, because the walk's order is
 * part of the expected result.
 */
#include <map>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/heap/heap.h"
#include "ozmin-safe/ozmin_vm/heap/module_export_names.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"

namespace ozmin::vm {

namespace {

// Modules by number with their export names and star exports (request k loads stars[k-1]).
struct FakeModules : ModuleExportsView {
    struct Module {
        std::vector<Value> locals;
        std::vector<Value> indirect;
        std::vector<uint32_t> requests;
        std::vector<uint32_t> loaded;
    };
    // Map nodes stay in place, so spans already handed out remain valid when operator[] adds an
    // empty module for a new number.
    std::map<uint32_t, Module> modules;

    void star(uint32_t from, uint32_t to)
    {
        auto& m = modules[from];
        m.loaded.push_back(to);
        // Read after the push, so the size is the new request's 1-based number: a module's first
        // star is request 1 and loads loaded[0].
        m.requests.push_back(uint32_t(m.loaded.size()));
    }
    std::span<Value const> local_export_names(uint32_t m) override { return modules[m].locals; }
    std::span<Value const> indirect_export_names(uint32_t m) override { return modules[m].indirect; }
    std::span<uint32_t const> star_export_requests(uint32_t m) override { return modules[m].requests; }
    uint32_t loaded_module(uint32_t m, uint32_t request) override { return modules[m].loaded.at(request - 1); }
};

std::vector<std::string> texts_of(Heap& heap, std::vector<Value> const& names)
{
    std::vector<std::string> out;
    for (Value n : names) {
        out.push_back(testing::text_of(heap, n));
    }
    return out;
}

}

TEST(ModuleExportNames, star_exports_merge_once_and_skip_default)
{
    Heap heap;
    auto name = [&](std::string_view text) { return heap.string_from_str(text); };
    FakeModules modules;
    modules.modules[1].locals = { name("a"), name("default") };
    modules.modules[1].indirect = { name("shared name") };
    modules.modules[2].locals = { name("b"), name("default"), name("a") };
    modules.modules[3].locals = { name("c"), name("shared name") };
    modules.star(1, 2);
    modules.star(2, 1); // A circle: the recursion ends at the module already in the set.
    modules.star(1, 3);
    std::vector<uint32_t> set;
    auto names = get_exported_names(modules, 1, set);
    // Module 1 keeps its own "default". Module 2 adds only "b", since its "default" is skipped and
    // "a" is already listed; module 3 adds only "c".
    EXPECT_EQ(texts_of(heap, names), (std::vector<std::string> { "a", "default", "shared name", "b", "c" }));
    EXPECT_EQ(set, (std::vector<uint32_t> { 1, 2, 3 }));

    // A long chain of star exports does not recurse on the native stack.
    FakeModules chain;
    // Links 1 to 2 and so on up to 20000, so 20000 frames are open when the last module is
    // reached.
    for (uint32_t m = 1; m < 20000; ++m) {
        chain.star(m, m + 1);
    }
    chain.modules[20000].locals = { name("deep") };
    std::vector<uint32_t> chain_set;
    EXPECT_EQ(texts_of(heap, get_exported_names(chain, 1, chain_set)), (std::vector<std::string> { "deep" }));
}

TEST(ModuleExportNames, requests_compare_attributes_in_order)
{
    Heap heap;
    Value type = Value::small_string("type"), json = Value::small_string("json");
    Value mode = Value::small_string("mode"), strict = Value::small_string("strict");
    ModuleRequestRecord a { heap.string_from_str("./data.json"), { { type, json } }, 1 };
    ModuleRequestRecord b { heap.string_from_str("./data.json"), { { type, json } }, 2 };
    // Equal although the hashes 1 and 2 differ.
    EXPECT_TRUE(module_requests_equal(a, b));
    ModuleRequestRecord c { a.specifier, { { type, json }, { mode, strict } }, 0 };
    ModuleRequestRecord d { a.specifier, { { mode, strict }, { type, json } }, 0 };
    // The same pairs swapped already differ at index 0.
    EXPECT_FALSE(module_requests_equal(c, d));
    // One attribute against two fails on the size, although the first pair matches.
    EXPECT_FALSE(module_requests_equal(a, c));
}

}
