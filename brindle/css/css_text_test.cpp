#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "brindle/css/css_text.h"

namespace brindle::css {
namespace {

// Lengths around the end of the inline storage, where the representation changes.
std::string text_of_length(std::size_t length)
{
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        text += static_cast<char>('a' + i % 26);
    }
    return text;
}

TEST(CssText, keeps_every_length_through_copies_moves_and_reassignment)
{
    for (std::size_t length : { 0, 1, 2, 3, 4, 7, 8, 9, 15, 16, 17, 22, 23, 24, 25, 100 }) {
        SCOPED_TRACE(length);
        auto expected = text_of_length(length);
        CssText text(expected);
        EXPECT_EQ(text.size(), length);
        EXPECT_EQ(text, expected);

        CssText copy(text);
        EXPECT_EQ(copy, expected);
        CssText moved(std::move(copy));
        EXPECT_EQ(moved, expected);
        EXPECT_TRUE(copy.empty());

        // A copy owns its bytes: changing one leaves the other.
        CssText changed(text);
        if (length > 0) {
            changed.data()[0] = 'Z';
            EXPECT_EQ(text, expected);
        }

        // Assigning over a text of the other representation, and back.
        CssText other(text_of_length(length > 23 ? 3 : 40));
        other = text;
        EXPECT_EQ(other, expected);
        other = std::string_view("short");
        EXPECT_EQ(other, "short");
        other = std::move(moved);
        EXPECT_EQ(other, expected);
        EXPECT_TRUE(moved.empty());
    }
}

TEST(CssText, assigns_from_a_view_of_itself)
{
    for (std::size_t length : { 5, 23, 30 }) {
        SCOPED_TRACE(length);
        auto source = text_of_length(length);
        CssText text(source);
        text.assign(text.view().substr(1));
        EXPECT_EQ(text, source.substr(1));
        auto& self = text;
        text = self;
        EXPECT_EQ(text, source.substr(1));
        text.clear();
        EXPECT_TRUE(text.empty());
    }
}

// A capital anywhere in the text (at every position, in both representations) is never
// missed; a lowercase text written into a fresh record is never taken for one with capitals.
TEST(CssText, tells_texts_with_ascii_capitals)
{
    for (std::size_t length : { 1, 7, 8, 9, 15, 16, 17, 22, 23, 24, 40 }) {
        SCOPED_TRACE(length);
        auto lower = text_of_length(length);
        EXPECT_FALSE(CssText(lower).may_hold_ascii_upper());
        for (std::size_t at = 0; at < length; ++at) {
            for (char capital : { 'A', 'Z' }) {
                auto text = lower;
                text[at] = capital;
                EXPECT_TRUE(CssText(text).may_hold_ascii_upper()) << at;
            }
        }
        // Neighbours of the capitals and bytes past ASCII are none.
        auto others = lower;
        others[0] = '@';
        others[length - 1] = length > 1 ? '[' : '\xC3';
        EXPECT_FALSE(CssText(others).may_hold_ascii_upper());
    }
}

TEST(CssText, compares_and_concatenates_as_text)
{
    CssText text(std::string_view("px"));
    EXPECT_TRUE(text == "px");
    EXPECT_FALSE(text == "p");
    EXPECT_TRUE(text == CssText(std::string_view("px")));
    EXPECT_EQ('[' + text + ']', "[px]");
    EXPECT_EQ(std::string("1") + text, "1px");
    EXPECT_EQ(text.str(), "px");
}

}
}
