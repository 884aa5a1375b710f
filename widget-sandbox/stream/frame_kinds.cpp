/*
 * Expands the frame kind list at compile time into a table indexed by the kind byte, and refuses
 * to build when the list breaks its rules. Lookups need no range check, since a `uint8_t` cannot
 * pass 255.
 */
#include "widget-sandbox/stream/frame_kinds.h"

namespace widget_sandbox::stream {

namespace {

enum class Direction : bool { In, Out };
enum class Level : bool { Runtime, Connection };

struct KindRow {
    std::string_view name;
    uint8_t kind;
    Direction direction;
    std::string_view letters;
    Level level;
};

constexpr KindRow kind_rows[] = {
#define STREAM_FRAME_KIND_ROW(name, number, direction, letters, level)                                                 \
    { #name, number, Direction::direction, letters, Level::level },
    STREAM_FRAME_KINDS(STREAM_FRAME_KIND_ROW)
#undef STREAM_FRAME_KIND_ROW
};

struct KindTable {
    // Unlisted numbers keep the defaults, no signature and an empty name, which is how a kind
    // reads as unknown.
    std::optional<FrameSignature> rows[256];
    std::string_view names[256];

    constexpr KindTable()
    {
        for (auto const& row : kind_rows) {
            // For `probe` (18, In, "is", Runtime) this stores two fields with both flags false.
            rows[row.kind] = FrameSignature { row.letters, static_cast<uint8_t>(row.letters.size()),
                row.direction == Direction::Out, row.level == Level::Connection };
            names[row.kind] = row.name;
        }
    }
};

constexpr KindTable kind_table;

// A kind listed twice would overwrite its first row; the fields of a frame fit its slots.
constexpr bool kinds_are_sound()
{
    for (size_t i = 0; i < std::size(kind_rows); ++i) {
        for (size_t j = i + 1; j < std::size(kind_rows); ++j) {
            if (kind_rows[i].kind == kind_rows[j].kind || kind_rows[i].name == kind_rows[j].name) {
                return false;
            }
        }
        size_t strings = 0;
        size_t integers = 0;
        size_t flags = 0;
        for (char letter : kind_rows[i].letters) {
            strings += letter == 's';
            integers += letter == 'i';
            flags += letter == 'b';
        }
        // The limits mirror the slots of `Frame`. Doubles have no counter of their own: the cap of
        // 11 letters bounds them, and `cpu_report` reaches it exactly.
        if (strings > 6 || integers > 1 || flags > 1 || kind_rows[i].letters.size() > 11) {
            return false;
        }
    }
    return true;
}
static_assert(kinds_are_sound());
// Adding or removing a kind means changing this count as well.
static_assert(std::size(kind_rows) == 56);

}

std::optional<FrameSignature> frame_signature(uint8_t kind) { return kind_table.rows[kind]; }

std::string_view frame_kind_name(uint8_t kind) { return kind_table.names[kind]; }

}
