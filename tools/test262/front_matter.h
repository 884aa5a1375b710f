#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The metadata of one test262 test: the YAML block between `/*---` and `---*/`, read for the
// keys that decide how a test runs and what counts as passing.
namespace tools::test262 {

enum class NegativePhase { Parse, Resolution, Runtime };

struct Negative {
    NegativePhase phase { NegativePhase::Parse };
    // The error constructor's name that the test expects, `SyntaxError` for example.
    std::string type;
};

struct FrontMatter {
    std::vector<std::string> includes;
    std::vector<std::string> flags;
    std::vector<std::string> features;
    std::optional<Negative> negative;

    bool has_flag(std::string_view flag) const;
    bool has_feature(std::string_view feature) const;
};

// Reads the first metadata block of `source`. A source without one reads as empty metadata;
// a `negative` key without a known phase or without a type is refused with a text that says
// which.
struct FrontMatterResult {
    FrontMatter front_matter;
    std::optional<std::string> error;
};
FrontMatterResult read_front_matter(std::string_view source);

// The variants a test runs in, in order: its source is run once per entry.
enum class Variant { Sloppy, Strict, Module, Raw };
std::vector<Variant> variants_of(FrontMatter const& front_matter);
std::string_view variant_name(Variant variant);

}
