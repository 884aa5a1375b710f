#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/context.h"

namespace updater {

// One or more digits "0" to "9" and nothing else, as an unsigned 64-bit number;
// nothing for an empty text, an overflow or the value 0.
std::optional<uint64_t> parse_decimal_u64(std::string_view text);

// Scans the arguments after the first into `options`, logging each (the key's value
// as "[redacted]") and opening the log at "-debug"; then fills in the defaults and
// logs the summary lines.
void scan_arguments(std::vector<std::string> const& arguments, UpdaterOptions& options, Log& log);

// The handed-on options as an argument vector: "-autostart", "-debug",
// "-startintray", "-workdir" and its value, "-key" and its value, each when set.
std::vector<std::string> restart_arguments(UpdaterOptions const& options);

// One argument as CommandLineToArgvW reads it back: always between double quotes,
// with backslashes doubled before a quote or the end and each quote escaped.
std::string quote_argument(std::string_view argument);

// The logged form of the restart arguments: " -autostart", " -debug", " -startintray",
// then ` -workdir "value"` and ` -key "[redacted]"`, values quoted by `quote_argument`.
std::string restart_text(UpdaterOptions const& options);

bool equals_ignoring_case(std::string_view a, std::string_view b);
bool ends_with_ignoring_case(std::string_view text, std::string_view end);

}
