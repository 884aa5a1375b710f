#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "brindle/element/child_list.h"
#include "brindle/element/computed_style.h"
#include "brindle/element/element_record.h"
#include "brindle/element/record_release.h"
#include "brindle/string_id/builtin_names.h"

namespace brindle::element {
namespace {

SharedStyle counted_style(std::int32_t z)
{
    SharedStyle style = SharedStyle::initial_with_display(display_inline_text);
    style.edit().z_index.value = z;
    return style;
}

// What a record may own besides its style, one way each.
enum class Shape { plain, long_text, cold, fields, one_item, two_items, heap_children, arena_empty, arena_children };

ElementRecord record_of(Shape shape, SharedStyle const& style, ListArena& arena)
{
    ElementRecord record(kind_text, style, "word");
    switch (shape) {
    case Shape::plain:
        break;
    case Shape::long_text:
        record.text = std::string(64, 'x');
        break;
    case Shape::cold:
        record.cold_fields().display_text = "WORD";
        break;
    case Shape::fields:
        record.edit_element_fields().pseudo_classes.push_back(1);
        break;
    case Shape::one_item:
        record.render_items.push_back(RenderItemHandle { 1, 1 });
        break;
    case Shape::two_items:
        record.render_items.push_back(RenderItemHandle { 1, 1 });
        record.render_items.push_back(RenderItemHandle { 2, 1 });
        break;
    case Shape::heap_children:
        record.children.push_back(7);
        break;
    case Shape::arena_empty:
        record.children.use_arena(arena);
        break;
    case Shape::arena_children:
        record.children.use_arena(arena);
        record.children.push_back(7);
        break;
    }
    return record;
}

TEST(RecordRelease, a_record_owns_only_its_style_unless_it_holds_memory)
{
    struct Case {
        Shape shape;
        bool only_style;
    };
    Case const cases[] = {
        { Shape::plain, true },
        { Shape::long_text, false },
        { Shape::cold, false },
        { Shape::fields, false },
        { Shape::one_item, true },
        { Shape::two_items, false },
        { Shape::heap_children, false },
        { Shape::arena_empty, true },
        { Shape::arena_children, false },
    };
    ListArena arena;
    SharedStyle const style = counted_style(1);
    for (Case const& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.shape));
        EXPECT_EQ(owns_only_its_style(record_of(c.shape, style, arena)), c.only_style);
    }
    EXPECT_TRUE(owns_only_its_style(ElementRecord::make(kind_text)));
}

// Ends `records` as a document does: held where no destructor reaches; `lists`, when
// given, is the arena of their child lists, which goes after them.
void end_in_place(std::vector<ElementRecord> records, ListArena const* lists = nullptr)
{
    union Held {
        Held() { }
        ~Held() { }
        std::vector<ElementRecord> records;
    } held;
    new (&held.records) std::vector<ElementRecord>(std::move(records));
    end_records(held.records, lists);
}

// Forty records of every shape and style in turn, a run of plain ones between each two.
std::vector<std::pair<char, Shape>> many_owning_records()
{
    Shape const shapes[] = { Shape::fields, Shape::long_text, Shape::heap_children, Shape::arena_children, Shape::cold,
        Shape::two_items, Shape::arena_empty };
    char const styles[] = { 'a', 'b', 'g', 'i' };
    std::vector<std::pair<char, Shape>> records;
    for (std::size_t i = 0; i < 40; ++i) {
        records.push_back({ styles[i % 4], shapes[i % 7] });
        records.insert(records.end(), i % 3, { styles[i % 4], Shape::plain });
    }
    return records;
}

// Every road leaves every style counted as before the records held it: `a` has one holder
// left, `b` two, `gone` none (freed by its last record, as a sanitizer build's leak check
// sees), and the initial record is never counted.
TEST(RecordRelease, ending_records_counts_their_styles_down_as_destroying_them_does)
{
    struct Case {
        char const* name;
        // Per record: the style ('a', 'b', 'g' for `gone`, 'i' initial) and the shape.
        std::vector<std::pair<char, Shape>> records;
    };
    std::vector<Case> const cases = {
        { "none", {} },
        { "one run", { { 'a', Shape::plain }, { 'a', Shape::plain }, { 'a', Shape::one_item } } },
        { "runs of alternating styles",
            { { 'a', Shape::plain }, { 'b', Shape::plain }, { 'b', Shape::plain }, { 'a', Shape::plain },
                { 'g', Shape::plain }, { 'i', Shape::plain }, { 'i', Shape::plain }, { 'a', Shape::plain } } },
        { "owning records inside a run",
            { { 'a', Shape::plain }, { 'a', Shape::long_text }, { 'a', Shape::plain }, { 'a', Shape::cold },
                { 'b', Shape::fields }, { 'b', Shape::plain }, { 'g', Shape::two_items }, { 'g', Shape::plain } } },
        { "every shape",
            { { 'a', Shape::heap_children }, { 'b', Shape::arena_children }, { 'a', Shape::arena_empty },
                { 'g', Shape::one_item }, { 'i', Shape::long_text }, { 'b', Shape::cold } } },
        { "a style freed by its last record", { { 'g', Shape::plain } } },
        { "more owning records than wait their end at once", many_owning_records() },
    };
    using End = std::function<void(std::vector<ElementRecord>, ListArena const&)>;
    std::pair<char const*, End> const roads[] = {
        { "destroyed", [](std::vector<ElementRecord> records, ListArena const&) { records.clear(); } },
        { "ended", [](std::vector<ElementRecord> records, ListArena const&) { end_in_place(std::move(records)); } },
        { "ended before their lists' arena",
            [](std::vector<ElementRecord> records, ListArena const& arena) {
                end_in_place(std::move(records), &arena);
            } },
    };
    for (auto const& [road, end] : roads) {
        for (Case const& c : cases) {
            SCOPED_TRACE(std::string(road) + ": " + c.name);
            ListArena arena;
            SharedStyle a = counted_style(1);
            SharedStyle b = counted_style(2);
            SharedStyle b_too = b;
            ComputedStyle const* const a_record = a.get();
            ComputedStyle const* const b_record = b.get();
            SharedStyle const initial = SharedStyle::initial_with_display(display_inline_text);
            {
                SharedStyle gone = counted_style(3);
                std::vector<ElementRecord> records;
                for (auto const& [style, shape] : c.records) {
                    SharedStyle const& held = style == 'a' ? a : style == 'b' ? b : style == 'g' ? gone : initial;
                    records.push_back(record_of(shape, held, arena));
                }
                // The records hold the last references to `gone`.
                gone = SharedStyle();
                end(std::move(records), arena);
            }
            // Alone, a record changes in place; shared, the change takes a copy.
            EXPECT_EQ(&a.edit(), a_record);
            EXPECT_NE(&b_too.edit(), b_record);
            EXPECT_EQ(&b.edit(), b_record);
        }
    }
}

// Elements hold declared styles they share: ending their records lets go of each as
// destroying them does, the last holder freeing one (as a sanitizer build's leak check sees)
// and the others leaving it whole to a holder outside, however far apart the holders wait
// their end (every `spacing`-th element holds the kept style, a word between two elements).
TEST(RecordRelease, ending_records_lets_go_of_their_shared_declared_styles)
{
    std::uint32_t const width = string_id::builtin_id("width");
    auto const declaration = [](std::uint32_t value) {
        return style::PropertyDeclaration { style::PropertyValue::Enum { value }, 0, 0, 0 };
    };
    using End = std::function<void(std::vector<ElementRecord>)>;
    std::pair<char const*, End> const roads[] = {
        { "destroyed", [](std::vector<ElementRecord> records) { records.clear(); } },
        { "ended", [](std::vector<ElementRecord> records) { end_in_place(std::move(records)); } },
    };
    std::size_t const spacings[] = { 1, 2, 10, 11, 12, 17 };
    SharedStyle const word_style = counted_style(1);
    for (auto const& [road, end] : roads) {
        for (std::size_t spacing : spacings) {
            SCOPED_TRACE(std::string(road) + ": every " + std::to_string(spacing));
            DeclaredStyle kept;
            kept.edit().add_property(width, declaration(4));
            std::vector<ElementRecord> records;
            {
                DeclaredStyle gone;
                gone.edit().add_property(width, declaration(5));
                for (std::size_t i = 0; i < 60; ++i) {
                    ElementRecord element = ElementRecord::make(kind_division);
                    element.fields->style = i % spacing == 0 ? kept.share() : gone.share();
                    records.push_back(std::move(element));
                    records.emplace_back(kind_text, word_style, "word");
                }
            }
            end(std::move(records));
            auto const* const found = kept->find_property(width);
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->value.get_if<style::PropertyValue::Enum>()->value, 4u);
        }
    }
}

// Ended before their lists' arena, the records leave its blocks to it, but give back the
// blocks of any other arena, which the arena's next list of that room takes again.
TEST(RecordRelease, ending_records_gives_back_the_blocks_of_another_arena)
{
    ListArena lists;
    ListArena other;
    SharedStyle const style = counted_style(1);
    std::vector<ElementRecord> records;
    records.push_back(record_of(Shape::arena_children, style, lists));
    records.push_back(record_of(Shape::arena_children, style, other));
    ElementId const* const given = records.back().children.data();
    records.back().edit_element_fields();
    end_in_place(std::move(records), &lists);
    ChildList again;
    again.use_arena(other);
    again.push_back(7);
    EXPECT_EQ(again.data(), given);
}

}
}
