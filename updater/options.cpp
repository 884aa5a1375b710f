/*
 * Reads the updater's command line into options and builds the arguments for a restart from them.
 * The scan goes once from left to right, logging as it goes; defaults and summary lines come after
 * the loop, when later arguments can no longer change the result. A restart has two forms that
 * must stay in step: the argument vector with the real key, and the logged text with the key
 * hidden.
 */
#include "updater/options.h"

#include "updater/updater_texts.h"

namespace updater {

namespace {

// Folds ASCII letters only, so the result does not depend on the locale and bytes of UTF-8
// sequences stay as they are.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}

bool equals_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

bool ends_with_ignoring_case(std::string_view text, std::string_view end)
{
    // The size test comes first because the subtraction would wrap for a text shorter than the
    // ending.
    return text.size() >= end.size() && equals_ignoring_case(text.substr(text.size() - end.size()), end);
}

std::optional<uint64_t> parse_decimal_u64(std::string_view text)
{
    if (text.empty()) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        auto const digit = static_cast<uint64_t>(c - '0');
        // Tests whether value * 10 + digit still fits without computing it. With value
        // 1844674407370955161 the digit 5 passes, giving the largest 64-bit number, while 6 lowers
        // the limit to ...160 and is refused.
        if (value > (UINT64_MAX - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    // Zero is refused so that a parent id of 0 in the options can stand for "none accepted yet".
    if (value == 0) {
        return std::nullopt;
    }
    return value;
}

void scan_arguments(std::vector<std::string> const& arguments, UpdaterOptions& options, Log& log)
{
    for (size_t i = 1; i < arguments.size(); ++i) {
        std::string const& argument = arguments[i];
        // Logged before it is recognised, so unknown arguments appear too. An option's value is
        // logged by its own branch, which is what lets the key's value be replaced.
        log.write(std::string(texts::argument) + argument);
        bool const has_value = i + 1 < arguments.size();
        if (equals_ignoring_case(argument, "-finishprocess")) {
            // A second group invalidates the hand-off but keeps the first pair of numbers. Only
            // the option name is consumed, so its numbers are scanned as ordinary arguments.
            if (options.parent_process_id != 0) {
                options.handoff_valid = false;
                continue;
            }
            if (i + 2 < arguments.size()) {
                auto const id = parse_decimal_u64(arguments[i + 1]);
                auto const time = parse_decimal_u64(arguments[i + 2]);
                // The id must fit 32 bits before the cast: 4294967296 would otherwise become 0.
                if (id && time && *id <= 4294967295u) {
                    options.parent_process_id = static_cast<uint32_t>(*id);
                    options.parent_creation_time = *time;
                    log.write(std::string(texts::argument) + arguments[i + 1]);
                    log.write(std::string(texts::argument) + arguments[i + 2]);
                    i += 2;
                    continue;
                }
            }
            // Reached when a value is missing or bad. The index has not moved, so in
            // "-finishprocess x -update" the update option still takes effect.
            options.handoff_valid = false;
        } else if (equals_ignoring_case(argument, "-update")) {
            options.update = true;
        } else if (equals_ignoring_case(argument, "-autostart")) {
            options.autostart = true;
        } else if (equals_ignoring_case(argument, "-justupdate")) {
            options.just_update = true;
        } else if (equals_ignoring_case(argument, "-startintray")) {
            options.start_in_tray = true;
        } else if (equals_ignoring_case(argument, "-debug")) {
            options.debug = true;
            // set_debug() has to come first, since open() alone leaves the log closed.
            log.set_debug();
            log.open();
        } else if (equals_ignoring_case(argument, "-writeprotected") || equals_ignoring_case(argument, "-workdir")
            || equals_ignoring_case(argument, "-key") || equals_ignoring_case(argument, "-exename")) {
            if (!has_value) {
                // The option is the last argument, so this leaves the loop; the defaults and
                // summary lines below still run.
                break;
            }
            // Taking the value here keeps it from being read as an option: "-workdir -update" sets
            // a folder named "-update".
            std::string const& value = arguments[++i];
            bool const is_key = equals_ignoring_case(argument, "-key");
            log.write(std::string(texts::argument) + (is_key ? std::string(texts::redacted) : value));
            if (equals_ignoring_case(argument, "-writeprotected")) {
                options.write_protected = true;
                options.write_protected_folder = value;
            } else if (equals_ignoring_case(argument, "-workdir")) {
                options.work_dir = value;
            } else if (is_key) {
                options.key = value;
            } else {
                // The name is later appended to the target folder, so one with a separator is
                // replaced by the default, even if an earlier "-exename" was good.
                options.exe_name
                    = value.find_first_of("/\\") == std::string::npos ? value : std::string(texts::default_exe_name);
            }
        }
    }
    // Covers a missing "-exename" as well as one with an empty value.
    if (options.exe_name.empty()) {
        options.exe_name = texts::default_exe_name;
    }
    if (!options.handoff_valid) {
        log.write(texts::invalid_handoff);
    }
    if (options.update) {
        log.write(texts::need_to_update);
    }
    if (options.autostart) {
        log.write(texts::from_autostart);
    }
    if (options.write_protected) {
        log.write(texts::write_protected_folder);
    }
    if (!options.work_dir.empty()) {
        log.write(std::string(texts::custom_working_dir) + options.work_dir);
    }
}

// Holds the real key, so log restart_text instead. Update, hand-off, write-protection and
// executable name options are not passed on.
std::vector<std::string> restart_arguments(UpdaterOptions const& options)
{
    std::vector<std::string> out;
    if (options.autostart) {
        out.emplace_back("-autostart");
    }
    if (options.debug) {
        out.emplace_back("-debug");
    }
    if (options.start_in_tray) {
        out.emplace_back("-startintray");
    }
    if (!options.work_dir.empty()) {
        out.emplace_back("-workdir");
        out.push_back(options.work_dir);
    }
    if (!options.key.empty()) {
        out.emplace_back("-key");
        out.push_back(options.key);
    }
    return out;
}

std::string quote_argument(std::string_view argument)
{
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            // Backslashes are held back because their spelling depends on what follows them.
            continue;
        }
        if (c == '"') {
            // One backslash before a quote becomes three: two that read back as one, and one that
            // escapes the quote.
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out.push_back(c);
    }
    // Doubled so that the closing quote is not escaped: a value ending in one backslash is written
    // with two before that quote.
    out.append(backslashes * 2, '\\');
    out.push_back('"');
    return out;
}

std::string restart_text(UpdaterOptions const& options)
{
    std::string out;
    if (options.autostart) {
        out += " -autostart";
    }
    if (options.debug) {
        out += " -debug";
    }
    if (options.start_in_tray) {
        out += " -startintray";
    }
    if (!options.work_dir.empty()) {
        out += " -workdir " + quote_argument(options.work_dir);
    }
    if (!options.key.empty()) {
        out += " -key " + quote_argument(texts::redacted);
    }
    return out;
}

}
