/*
 * Checks a table that gives numbers to texts: the built-in names hold ids 0 to 382, and later
 * texts count on from 383. Each test builds its own table, so new ids start afresh at 383. The
 * counters from thread_counters() belong to the calling thread and not to a table, which is why
 * the tests compare differences and not totals.
 */
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "brindle/string_id/string_id_table.h"

namespace brindle::string_id {
namespace {

TEST(StringIdTable, built_in_names_have_their_fixed_ids)
{
    auto table = StringIdTable::with_builtin_names();
    struct Case {
        std::string_view text;
        std::uint32_t id;
    };
    Case const cases[] = {
        { "", 381 },
        { "*", 382 },
        { "a", 0 },
        { "wbr", 120 },
        { "link", 65 },
        { "-tag-before", 121 },
        { "-tag-after", 122 },
        { "hover", 145 },
        { "background-color", 147 },
        { "-webkit-user-select", 262 },
        { "color", 235 },
        { "width", 236 },
        { "height", 237 },
        { "none", 349 },
        { "charset", 356 },
        { "media", 360 },
        { "and", 361 },
        { "or", 362 },
        { "not", 139 },
        { "range", 365 },
        { "keyword", 371 },
        { "monochrome", 380 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        // Interning a built-in text has to find the entry already there, so the lookups agree in
        // both directions: "width" gives 236, and 236 gives "width".
        EXPECT_EQ(table->intern(c.text), c.id);
        EXPECT_EQ(builtin_id(c.text), c.id);
        EXPECT_EQ(*table->name_of(c.id), c.text);
    }
    // The highest id listed above is 382, so a size of 383 also shows that the intern calls in the
    // loop added nothing.
    EXPECT_EQ(table->size(), 383u);
}

TEST(StringIdTable, new_names_get_the_next_ids_and_keep_them)
{
    auto table = StringIdTable::with_builtin_names();
    auto before = StringIdTable::thread_counters();
    EXPECT_EQ(table->intern("Hover"), 383u); // case-sensitive: not 145
    EXPECT_EQ(table->intern("--kv-x"), 384u);
    auto after_new = StringIdTable::thread_counters();
    EXPECT_EQ(after_new.interned_count - before.interned_count, 2u);
    // "Hover" has 5 bytes and "--kv-x" has 6, hence 11.
    EXPECT_EQ(after_new.interned_bytes - before.interned_bytes, 11u);

    EXPECT_EQ(table->intern("Hover"), 383u);
    auto after_again = StringIdTable::thread_counters();
    EXPECT_EQ(after_again.interned_count, after_new.interned_count);
    EXPECT_EQ(after_again.interned_bytes, after_new.interned_bytes);
    EXPECT_EQ(table->size(), 385u);

    std::uint32_t id = 0;
    // find() tells through its result whether the text exists and adds nothing for a missing one,
    // as the unchanged size below shows.
    EXPECT_TRUE(table->find("--kv-x", id));
    EXPECT_EQ(id, 384u);
    EXPECT_FALSE(table->find("never", id));
    EXPECT_EQ(table->size(), 385u);
}

TEST(StringIdTable, unknown_ids_read_as_the_empty_text)
{
    auto table = StringIdTable::with_builtin_names();
    EXPECT_EQ(*table->name_of(383), "");
    EXPECT_EQ(*table->name_of(UINT32_MAX), "");
    auto text = table->name_of(0);
    table->intern("grows the table");
    EXPECT_EQ(*text, "a"); // shared texts survive growth
}

TEST(StringIdTable, counters_belong_to_the_thread_that_interned)
{
    auto table = StringIdTable::with_builtin_names();
    auto mine = StringIdTable::thread_counters();
    InternCounters theirs_delta;
    std::thread other([&] {
        // The counters are read inside the lambda, since a call from the test's thread would give
        // that thread's own numbers.
        auto start = StringIdTable::thread_counters();
        table->intern("abcde");
        auto end = StringIdTable::thread_counters();
        theirs_delta = { end.interned_count - start.interned_count, end.interned_bytes - start.interned_bytes };
    });
    // theirs_delta is written by the other thread, so it may be read only after join().
    other.join();
    EXPECT_EQ(theirs_delta.interned_count, 1u);
    EXPECT_EQ(theirs_delta.interned_bytes, 5u);
    auto mine_after = StringIdTable::thread_counters();
    EXPECT_EQ(mine_after.interned_count, mine.interned_count);
    EXPECT_EQ(mine_after.interned_bytes, mine.interned_bytes);
}

TEST(StringIdTable, threads_interning_one_new_text_share_one_id)
{
    auto table = StringIdTable::with_builtin_names();
    constexpr int thread_count = 8;
    std::vector<std::uint32_t> ids(thread_count);
    std::vector<std::thread> threads;
    for (int i = 0; i < thread_count; ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < 200; ++round) {
                // Each thread writes its own element of a vector sized beforehand, so the writes
                // do not race. An element ends up with the id of round 199; duplicates from
                // earlier rounds would show in the size check, 383 + 200 = 583.
                ids[i] = table->intern("shared-name-" + std::to_string(round));
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (int i = 1; i < thread_count; ++i) {
        EXPECT_EQ(ids[i], ids[0]);
    }
    EXPECT_EQ(table->size(), 383u + 200u);
}

}
}
