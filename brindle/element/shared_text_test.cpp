#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <absl/hash/hash.h>
#include <gtest/gtest.h>

#include "brindle/element/shared_text.h"

namespace brindle::element {
namespace {

using namespace std::string_literals;

TEST(SharedText, holds_its_bytes_and_copies_share_them)
{
    std::string const texts[] = { "", "a", "serif", std::string(100, 'x'), "nul\0inside"s, "\xFF\xFE"s };
    for (auto const& text : texts) {
        SCOPED_TRACE(text);
        SharedText const made(text);
        EXPECT_EQ(made.view(), text);
        EXPECT_EQ(made.size(), text.size());
        EXPECT_EQ(made.empty(), text.empty());
        EXPECT_EQ(made.str(), text);
        EXPECT_EQ(absl::HashOf(made), absl::HashOf(text));
        SharedText copy = made;
        EXPECT_TRUE(copy.same_block(made));
        EXPECT_EQ(copy, made);
        // Another block of the same bytes is equal, but not the same.
        SharedText const again(text);
        EXPECT_EQ(again, made);
        EXPECT_EQ(again.same_block(made), text.empty());
        EXPECT_FALSE(SharedText(text + "!") == made);
        SharedText moved = std::move(copy);
        EXPECT_TRUE(copy.empty());
        EXPECT_EQ(moved, text);
        std::string assigned = "kept";
        assigned = made;
        EXPECT_EQ(assigned, text);
    }
}

TEST(SharedText, assignment_keeps_the_block_alive_while_any_holder_does)
{
    SharedText a(std::string(40, 'a'));
    SharedText b(std::string(40, 'b'));
    SharedText& same = a;
    a = same;
    EXPECT_EQ(a, std::string(40, 'a'));
    SharedText c = a;
    // `a` was the last holder of its block but for `c`.
    a = b;
    EXPECT_EQ(c, std::string(40, 'a'));
    EXPECT_TRUE(a.same_block(b));
    c = std::move(a);
    EXPECT_TRUE(c.same_block(b));
    b = SharedText {};
    EXPECT_EQ(c, std::string(40, 'b'));
    SharedText& self = c;
    c = std::move(self);
    EXPECT_EQ(c, std::string(40, 'b'));
}

// Copies made and dropped on two threads at once leave the count right: the block is freed
// once, after both (a miscount shows in the sanitizer builds).
TEST(SharedText, copies_on_two_threads_count_the_block_once)
{
    SharedText const text(std::string(64, 't'));
    auto churn = [&text] {
        std::vector<SharedText> copies;
        for (int i = 0; i < 20000; ++i) {
            copies.push_back(text);
            if (copies.size() == 16) {
                copies.clear();
            }
        }
    };
    std::thread other(churn);
    churn();
    other.join();
    SharedText const last = text;
    EXPECT_EQ(last, std::string(64, 't'));
}

}
}
