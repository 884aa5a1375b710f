#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/builtins/text_processing/string_objects/string_case.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/string_search.h"
#include "ozmin-safe/ozmin_vm/testing/test_realm.h"

namespace ozmin::vm {

namespace {

// A column of NormalizationTest.txt: code points in hexadecimal, separated by spaces.
std::string column_text(std::string const& column)
{
    std::istringstream in(column);
    std::string out;
    std::string hex;
    while (in >> hex) {
        wtf8_append_code_point(out, uint32_t(std::stoul(hex, nullptr, 16)));
    }
    return out;
}

}

// Unicode's NormalizationTest.txt (the unicode-data package, decompressed at configure time):
// for every line c1..c5, NFC(c1..c3) = c2, NFC(c4, c5) = c4, NFD(c1..c3) = c3, NFD(c4, c5) = c5,
// NFKC(any) = c4 and NFKD(any) = c5.
TEST(StringNormalization, the_unicode_normalization_test_holds_in_all_four_forms)
{
    std::ifstream file(OZMIN_NORMALIZATION_TEST_FILE);
    ASSERT_TRUE(file.good()) << "missing " << OZMIN_NORMALIZATION_TEST_FILE;
    Agent agent;
    testing::TestRealm realm(agent);
    std::string line;
    size_t checked = 0;
    size_t failures = 0;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#' || line[0] == '@') {
            continue;
        }
        std::vector<std::string> c;
        std::istringstream fields(line);
        std::string field;
        for (int i = 0; i < 5 && std::getline(fields, field, ';'); ++i) {
            c.push_back(column_text(field));
        }
        ASSERT_EQ(c.size(), 5u) << line;
        auto normal = [&](std::string const& text, NormalForm form) {
            Value s = agent.heap.string_from_str(text);
            auto result = normalize_string(agent, s, form);
            Value value = result.value();
            return std::string(string_bytes(agent.heap, value));
        };
        struct Check {
            int source;
            NormalForm form;
            int expected;
        };
        Check const checks[] = {
            { 0, NormalForm::Nfc, 1 },
            { 1, NormalForm::Nfc, 1 },
            { 2, NormalForm::Nfc, 1 },
            { 3, NormalForm::Nfc, 3 },
            { 4, NormalForm::Nfc, 3 },
            { 0, NormalForm::Nfd, 2 },
            { 1, NormalForm::Nfd, 2 },
            { 2, NormalForm::Nfd, 2 },
            { 3, NormalForm::Nfd, 4 },
            { 4, NormalForm::Nfd, 4 },
            { 0, NormalForm::Nfkc, 3 },
            { 1, NormalForm::Nfkc, 3 },
            { 2, NormalForm::Nfkc, 3 },
            { 3, NormalForm::Nfkc, 3 },
            { 4, NormalForm::Nfkc, 3 },
            { 0, NormalForm::Nfkd, 4 },
            { 1, NormalForm::Nfkd, 4 },
            { 2, NormalForm::Nfkd, 4 },
            { 3, NormalForm::Nfkd, 4 },
            { 4, NormalForm::Nfkd, 4 },
        };
        for (auto const& check : checks) {
            if (normal(c[size_t(check.source)], check.form) != c[size_t(check.expected)]) {
                ++failures;
                ADD_FAILURE() << line << " form " << int(check.form) << " column " << check.source + 1;
            }
        }
        ++checked;
        if (failures > 20) {
            break;
        }
        // Strings made here are garbage; a fresh agent now and then keeps the heap small.
    }
    EXPECT_GT(checked, 19000u);
}

}
