#include "widget-sandbox/stream/frame_kinds.h"

namespace widget_sandbox::stream {

namespace {

struct KindRow {
    uint8_t kind;
    std::string_view letters;
    bool is_connection;
};

// clang-format off
constexpr KindRow in_kinds[] = {
    { 1, "issss", true }, { 2, "", false }, { 3, "ss", false }, { 4, "s", false }, { 5, "si", false },
    { 6, "f", false }, { 7, "fff", false }, { 8, "s", false }, { 9, "ss", false }, { 10, "s", false },
    { 11, "s", false }, { 12, "b", false }, { 13, "", false }, { 14, "", false }, { 15, "f", false },
    { 16, "s", false }, { 17, "is", false }, { 18, "is", false }, { 19, "sbs", false }, { 20, "s", false },
    { 21, "", false },
    { 32, "issss", true }, { 33, "sss", false }, { 34, "s", false }, { 35, "s", false }, { 36, "s", false },
};
constexpr KindRow out_kinds[] = {
    { 64, "i", true }, { 65, "s", true }, { 66, "", false }, { 67, "", false }, { 68, "s", false },
    { 69, "s", false }, { 70, "s", false }, { 71, "s", false }, { 72, "s", false }, { 73, "s", false },
    { 74, "", false }, { 75, "ss", false }, { 76, "ss", false }, { 77, "ss", false }, { 78, "s", false },
    { 79, "isb", false }, { 80, "is", false }, { 81, "s", false }, { 82, "s", false }, { 83, "b", false },
    { 84, "", false }, { 85, "fffffffffff", false }, { 86, "s", false }, { 87, "is", false },
    { 96, "s", false }, { 97, "s", false }, { 98, "s", false }, { 99, "", false }, { 100, "", false },
    { 101, "i", false },
};
// clang-format on

struct KindTable {
    std::optional<FrameSignature> rows[256];

    constexpr KindTable()
    {
        for (auto const& row : in_kinds) {
            rows[row.kind]
                = FrameSignature { row.letters, static_cast<uint8_t>(row.letters.size()), false, row.is_connection };
        }
        for (auto const& row : out_kinds) {
            rows[row.kind]
                = FrameSignature { row.letters, static_cast<uint8_t>(row.letters.size()), true, row.is_connection };
        }
    }
};

constexpr KindTable kind_table;

}

std::optional<FrameSignature> frame_signature(uint8_t kind) { return kind_table.rows[kind]; }

}
