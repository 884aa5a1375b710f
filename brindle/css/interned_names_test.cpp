#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brindle/css/interned_names.h"
#include "brindle/string_id/document_names.h"

namespace brindle::css {
namespace {

// Every name comes back with the table's own id, however many names, of whatever length,
// a parse meets, and whether or not it still keeps them itself.
TEST(InternedNames, give_the_ids_of_the_table)
{
    auto table = string_id::StringIdTable::with_builtin_names();
    auto reference = string_id::StringIdTable::with_builtin_names();
    string_id::DocumentNames document(*table);
    InternedNames names(document);
    std::vector<std::string> texts = { "", "a", "A", "color", "Color", "background-color", "grid-template-columns",
        std::string(InternedNames::max_kept_length, 'x'), std::string(InternedNames::max_kept_length + 1, 'x') };
    // Names that share prefixes, at every length around the hash's word sizes.
    for (std::size_t length = 1; length <= 40; ++length) {
        texts.push_back(std::string(length, 'n'));
        texts.push_back(std::string(length - 1, 'n') + 'm');
    }
    // More names than are kept.
    for (std::size_t i = 0; i < InternedNames::max_names + 500; ++i) {
        texts.push_back("name-" + std::to_string(i));
    }
    for (int round = 0; round < 2; ++round) {
        for (auto const& text : texts) {
            SCOPED_TRACE(text.substr(0, 40));
            EXPECT_EQ(names.intern(text), reference->intern(text));
        }
    }
}

}
}
