/*
 * Builds chains of private environments directly on a heap, without an agent or realm, and checks
 * how names are numbered, described and resolved. The `first` of each environment is chosen by
 * hand, because create takes it as given: an inner body starts where the numbers of the outer ones
 * end.
 */
#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/ordinary/private_environment.h"
#include "ozmin-safe/ozmin_vm/testing/engine_testing.h"

namespace ozmin::vm {

namespace {

TEST(PrivateEnvironments, names_are_numbered_in_order_and_found_outward)
{
    Heap heap;
    Value a = heap.string_from_str("#a");
    Value b = heap.string_from_str("#b");
    Value long_name = heap.string_from_str("#a_long_private_name");
    PrivateEnvironmentIndex outer = private_environment::create(heap, PrivateEnvironmentIndex(), 10);
    struct Case {
        Value description;
        uint32_t name;
        bool added;
    };
    // The rows run in order against one environment and depend on each other: the repeated "#a"
    // gives 10 again and adds nothing, so the long name after it gets 12, not 13.
    Case const cases[] = {
        { a, 10, true },
        { b, 11, true },
        { heap.string_from_str("#a"), 10, false },
        { long_name, 12, true },
        { heap.string_from_str("#a_long_private_name"), 12, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::text_of(heap, c.description));
        auto answer = private_environment::add_private_name(heap, outer, c.description);
        EXPECT_EQ(answer.name, c.name);
        EXPECT_EQ(answer.added, c.added);
    }
    // The outer body used 10, 11 and 12, so this one starts at 13. The same description gets a
    // number of its own here, because adding looks at the given environment alone.
    PrivateEnvironmentIndex inner = private_environment::create(heap, outer, 13);
    EXPECT_EQ(private_environment::add_private_name(heap, inner, a).name, 13u);
    // 11 lies below the inner `first` of 13, so the search moves outward and finds offset 1 there.
    EXPECT_EQ(private_environment::find_description(heap, inner, 11), b);
    EXPECT_EQ(private_environment::find_description(heap, inner, 13), a);
    // Offset 3 in a list of three descriptions is just past its end, and the search does not go
    // inward.
    EXPECT_EQ(private_environment::find_description(heap, outer, 13), std::nullopt);
    EXPECT_EQ(private_environment::find_description(heap, inner, 99), std::nullopt);
    // An index that belongs to no environment stops the engine; it is not answered with nullopt.
    EXPECT_EQ(testing::stop_text(
                  [&] { (void)private_environment::find_description(heap, PrivateEnvironmentIndex::from_u32(7), 1); }),
        "PrivateEnvironment did not match to any vector index");
}

TEST(PrivateEnvironments, a_million_nested_class_bodies_are_walked_in_a_loop)
{
    Heap heap;
    PrivateEnvironmentIndex environment = private_environment::create(heap, PrivateEnvironmentIndex(), 0);
    Value first = heap.string_from_str("#first");
    (void)private_environment::add_private_name(heap, environment, first);
    // These bodies declare nothing, so the name 0 and its description are found only after a
    // million steps outward. A recursive walk would need a stack frame for each.
    for (uint32_t i = 1; i <= 1000000; ++i) {
        environment = private_environment::create(heap, environment, i);
    }
    EXPECT_EQ(private_environment::find_description(heap, environment, 0), first);
    EXPECT_EQ(private_environment::resolve_private_identifier(heap, environment, heap.string_from_str("#first")), 0u);
}

// A description resolves in the innermost class body that declares it: an inner declaration
// of the same description shadows the outer one, and an undeclared one resolves nowhere.
TEST(PrivateEnvironments, descriptions_resolve_in_the_innermost_declaring_body)
{
    Heap heap;
    Value x = heap.string_from_str("x");
    Value y = heap.string_from_str("y");
    PrivateEnvironmentIndex outer = private_environment::create(heap, PrivateEnvironmentIndex(), 4);
    (void)private_environment::add_private_name(heap, outer, x);
    (void)private_environment::add_private_name(heap, outer, y);
    // An environment without names uses up no numbers, so the one inside it starts at 6 as well.
    PrivateEnvironmentIndex empty = private_environment::create(heap, outer, 6);
    PrivateEnvironmentIndex inner = private_environment::create(heap, empty, 6);
    (void)private_environment::add_private_name(heap, inner, heap.string_from_str("x"));
    // The outer body numbers "x" 4 and "y" 5, and the inner one numbers its own "x" 6. From
    // `inner`, "x" stops at 6 while "y" passes through the empty body to 5.
    EXPECT_EQ(private_environment::resolve_private_identifier(heap, inner, x), 6u);
    EXPECT_EQ(private_environment::resolve_private_identifier(heap, inner, y), 5u);
    EXPECT_EQ(private_environment::resolve_private_identifier(heap, empty, x), 4u);
    EXPECT_EQ(private_environment::resolve_private_identifier(heap, inner, heap.string_from_str("z")), std::nullopt);
}

}

}
