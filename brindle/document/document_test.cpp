/*
 * Pins what a `Document` holds before anything is loaded, how its media generation and build
 * counter move, and what the shared engine context gives to each renderer's context. The contexts
 * are made in a fixed order: the shared part first, then a container, then an `EngineContext` that
 * refers to both. Documents are made on the stack and their fields are read directly, so a changed
 * default shows up here. Calls that have to stop the program run as death tests.
 */
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "brindle/css/document_container.h"
#include "brindle/document/document.h"
#include "brindle/string_id/builtin_names.h"

namespace brindle::document {
namespace {

TEST(Document, a_new_document_is_empty_with_numbered_sheets)
{
    Document document("html { display: block }");
    EXPECT_TRUE(document.elements.empty());
    EXPECT_TRUE(document.source.empty());
    EXPECT_FALSE(document.parse_tree.has_value());
    EXPECT_TRUE(document.style_sources.empty());
    EXPECT_TRUE(document.media_lists.empty());
    EXPECT_FALSE(document.root.has_value());
    EXPECT_EQ(document.media_generation, 0u);
    EXPECT_EQ(document.match_steps, 0u);
    EXPECT_EQ(document.media_features, media_query::MediaFeatures {});
    EXPECT_EQ(document.apply_depth, 0);
    EXPECT_EQ(document.refresh_depth, 0);
    // A sum of zero means that all seven flags are clear, provided none of them can be negative.
    EXPECT_EQ(document.building + document.limit_reached + document.styles_set_up + document.quirks_mode
            + document.has_svg + document.has_generated_children + document.content_limit_reached,
        0);
    EXPECT_EQ(document.build_depth, 0);
    EXPECT_EQ(document.built_elements, 0);
    EXPECT_TRUE(document.node_elements.empty());
    EXPECT_TRUE(document.fallback_languages[0].empty() && document.fallback_languages[1].empty());
    EXPECT_EQ(document.content_children_total, 0u);
    EXPECT_EQ(document.content_bytes_total, 0u);
    EXPECT_FALSE(document.render.root_item.has_value());
    EXPECT_EQ(document.render.builds, 0u);
    // The constructor only keeps the text: the loop below finds the master sheet still without
    // selectors.
    EXPECT_EQ(document.patching.master_sheet_text, "html { display: block }");
    EXPECT_FALSE(document.patching.held_elements[0] || document.patching.held_elements[1]);

    struct Case {
        std::uint32_t number;
        StyleSheet* sheet;
    };
    for (Case const& c : { Case { 0, &document.master_sheet }, Case { 1, &document.document_sheet },
             Case { 2, &document.extra_sheet } }) {
        SCOPED_TRACE(c.number);
        // Addresses are compared, so `sheet` has to return the member itself and not an equal
        // copy.
        EXPECT_EQ(&document.sheet(c.number), c.sheet);
        EXPECT_EQ(c.sheet->sheet_tag, c.number);
        EXPECT_TRUE(c.sheet->selectors.empty());
        EXPECT_EQ(c.sheet->layer_depth, 0);
    }
}

TEST(Document, media_generation_never_reads_zero_after_a_raise)
{
    struct Case {
        std::uint32_t before;
        std::uint32_t after;
    };
    // Adding 1 to 4294967295 wraps to 0 in 32 bits, and the raise then has to give 1, because 0 is
    // what a document that was never raised reads.
    for (Case const& c : { Case { 0, 1 }, Case { 1, 2 }, Case { 4294967294u, 4294967295u }, Case { 4294967295u, 1 } }) {
        SCOPED_TRACE(c.before);
        Document document;
        document.media_generation = c.before;
        document.raise_media_generation();
        EXPECT_EQ(document.media_generation, c.after);
    }
}

TEST(Document, a_render_tree_build_counts_only_with_a_root)
{
    auto shared = make_shared_engine_context();
    DocumentContainer container;
    EngineContext context(*shared, container);

    Document document;
    // Without a root the build leaves both counters alone.
    document.build_render_tree(context);
    EXPECT_EQ(document.render.builds, 0u);
    EXPECT_EQ(document.media_generation, 0u);

    document.elements.emplace_back();
    document.root = 0;
    // One bare record as the root is enough: each of the two builds adds one to both counters,
    // giving 2 and 2.
    document.build_render_tree(context);
    document.build_render_tree(context);
    EXPECT_EQ(document.render.builds, 2u);
    EXPECT_EQ(document.media_generation, 2u);
    // Nothing is expected of this call except that it returns for a bare root.
    document.compute_styles(context, 0, true);
}

TEST(Document, a_sheet_number_past_two_stops_the_program)
{
    Document document;
    // The empty pattern matches whatever the dying process prints, so only the stop itself is
    // tested.
    EXPECT_DEATH(document.sheet(3), "");
}

TEST(EngineContext, the_shared_part_holds_the_builtin_names_an_empty_cache_and_the_default_switches)
{
    auto shared = make_shared_engine_context();
    ASSERT_NE(shared->names, nullptr);
    ASSERT_NE(shared->style_cache, nullptr);
    EXPECT_TRUE(shared->style_cache->entries.empty());
    EXPECT_EQ(*shared->names->name_of(string_id::builtin_id("hover")), "hover");
    EXPECT_EQ(*shared->names->name_of(382), "*");

    for (std::size_t number = 1; number <= EngineOptions::count; ++number) {
        SCOPED_TRACE(number);
        // Switches are numbered from 1, so 0 below is outside the range just as 28 is.
        EXPECT_EQ(shared->options.is_on(number), number != 8 && number != 27);
    }
    EXPECT_DEATH((void)shared->options.is_on(0), "");
    EXPECT_DEATH((void)shared->options.is_on(28), "");

    // Every renderer's context copies the references and the switches and adds its own
    // container; documents of different threads meet in the same table and cache.
    DocumentContainer first_container;
    DocumentContainer second_container;
    EngineContext first(*shared, first_container);
    EngineContext second(*shared, second_container);
    EXPECT_EQ(first.names, second.names);
    EXPECT_EQ(first.style_cache, second.style_cache);
    EXPECT_EQ(&first.container, &first_container);
    EXPECT_EQ(&second.container, &second_container);
    // The switches are copied by value: turning one off in `first` reaches neither `second` nor
    // the shared part.
    first.options.set(3, false);
    EXPECT_TRUE(second.options.is_on(3));
    EXPECT_TRUE(shared->options.is_on(3));

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // `t` is captured by value because the loop changes it while the threads run; `shared` can
        // go by reference because all threads are joined before it ends. The keys 0 to 3 differ,
        // so four entries remain, and the lock keeps the insertions apart.
        threads.emplace_back([&shared, t] {
            std::lock_guard lock(shared->style_cache->mutex);
            shared->style_cache->entries[static_cast<std::uint64_t>(t)] = std::make_shared<int const>(t);
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(shared->style_cache->entries.size(), 4u);
}

}
}
