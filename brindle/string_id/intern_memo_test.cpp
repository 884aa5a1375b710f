#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brindle/string_id/intern_memo.h"

namespace brindle::string_id {
namespace {

// Texts at every length around the two words a kept text is held as, and the longest kept
// one; texts that differ in one byte only (first, middle, last); NUL bytes inside.
std::vector<std::string> edge_texts()
{
    std::vector<std::string> texts { "", "a", "b", "c36", "c133", std::string("a\0b", 3), std::string("a\0c", 3),
        std::string(1, '\0'), std::string("abcdefgh\0", 9), std::string("abcdefgh\0\0", 10), "class", "hover" };
    for (std::size_t size : { 2u, 7u, 8u, 9u, 12u, 15u, 16u, 17u, 24u, 40u }) {
        std::string base(size, 'x');
        texts.push_back(base);
        for (std::size_t at : { std::size_t { 0 }, size / 2, size - 1 }) {
            std::string changed = base;
            changed[at] = 'y';
            texts.push_back(changed);
        }
    }
    return texts;
}

TEST(InternMemo, gives_the_table_s_id_for_every_text_however_the_slots_are_shared)
{
    auto table = StringIdTable::with_builtin_names();
    auto fresh = StringIdTable::with_builtin_names();
    InternMemo memo(*table);
    EXPECT_EQ(&memo.table(), table.get());
    std::vector<std::string> texts = edge_texts();
    // More short names than the memo keeps, so that it grows and then fills up.
    for (std::size_t i = 0; i < 2 * InternMemo::max_kept; ++i) {
        texts.push_back("c" + std::to_string(i));
    }
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> pick(0, texts.size() - 1);
    for (std::size_t step = 0; step < 40000; ++step) {
        std::string const& text = texts[step < texts.size() ? step : pick(random)];
        SCOPED_TRACE(text);
        std::uint32_t const id = memo.intern(text);
        // The same id as the table gives, and as a table fed the same texts in the same
        // order without a memo gives (so a new text was added once, where it came).
        ASSERT_EQ(id, table->intern(text));
        ASSERT_EQ(id, fresh->intern(text));
        ASSERT_EQ(*table->name_of(id), text);
    }
    EXPECT_EQ(table->size(), fresh->size());
}

TEST(InternMemo, a_name_kept_counts_once_in_the_thread_s_counters)
{
    auto table = StringIdTable::with_builtin_names();
    InternMemo memo(*table);
    auto const before = StringIdTable::thread_counters();
    for (int i = 0; i < 3; ++i) {
        memo.intern("c36");
        memo.intern("hover");
    }
    auto const after = StringIdTable::thread_counters();
    EXPECT_EQ(after.interned_count - before.interned_count, 1u);
    EXPECT_EQ(after.interned_bytes - before.interned_bytes, 3u);
}

}
}
