#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brindle/element/element_context.h"

namespace brindle::element {
namespace {

class NoServices final : public StyleServices {
public:
    std::optional<style::PropertyValue> reverted_value(ElementId, std::uint32_t) override { return std::nullopt; }
    FontEntry get_font(FontKey const&) override { return {}; }
    float default_font_size() override { return 16; }
    std::string default_font_family() override { return {}; }
    void load_image(std::string_view, std::string_view, bool) override { }
    void note_backdrop_filter() override { }
};

// Every id up to `last` asked of a context over an element declaring `ids` finds what
// the style's own search finds: the declaration, or nothing. The ids share buckets of the
// bits and of the slots (ids 256 apart), and the lists lie below, at and above the length
// from which slots are made and past the 255 declarations the slots cover.
TEST(ElementContext, finds_what_the_declared_style_holds)
{
    struct Case {
        char const* name;
        std::vector<std::uint32_t> ids;
    };
    auto spaced = [](std::uint32_t count, std::uint32_t step) {
        std::vector<std::uint32_t> ids;
        for (std::uint32_t i = 0; i < count; ++i) {
            ids.push_back(3 + i * step);
        }
        return ids;
    };
    std::vector<Case> const cases = {
        { "none", {} },
        { "one", { 40 } },
        { "a short list", { 5, 261, 517, 6, 90 } },
        { "one short of the slots", spaced(ElementContext::slots_from - 1, 256) },
        { "as many as make slots", spaced(ElementContext::slots_from, 1) },
        { "shared buckets", { 7, 263, 519, 775, 8, 264, 9, 1000, 1256, 12, 13, 14 } },
        { "dense", spaced(200, 1) },
        { "past the slots", spaced(300, 3) },
    };
    std::uint32_t const last = 1300;
    NoServices services;
    for (auto const& entry : cases) {
        std::vector<ElementRecord> elements;
        elements.push_back(ElementRecord::make(kind_division));
        auto& style = elements[0].edit_element_fields().style.edit();
        for (std::size_t i = 0; i < entry.ids.size(); ++i) {
            style::PropertyDeclaration declaration;
            declaration.value = style::PropertyValue::Number { static_cast<float>(i) };
            style.add_property(entry.ids[i], std::move(declaration));
        }
        style::Style const& held = *elements[0].element_fields().style;
        ASSERT_EQ(held.properties.size(), entry.ids.size()) << entry.name;
        ElementContext const context { elements, 0, std::nullopt, {}, services };
        for (std::uint32_t id = 0; id <= last; ++id) {
            auto const* expected = held.find_property(id);
            EXPECT_EQ(context.declared(id), expected ? &expected->value : nullptr) << entry.name << ", id " << id;
            if (expected) {
                PropertyBits bits;
                bits.words[(id >> 6) & 3] = std::uint64_t { 1 } << (id & 63);
                EXPECT_TRUE(context.may_declare_any(bits)) << entry.name << ", id " << id;
            }
        }
    }
}

}
}
