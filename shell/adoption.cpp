#include "shell/adoption.h"

namespace shell {

std::optional<uint64_t> parse_handle_value(std::string_view argument)
{
    if (argument.empty() || argument[0] == '0') {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (char c : argument) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        auto const digit = static_cast<uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

bool is_pseudo_handle(uint64_t value)
{
    auto const minus = [](uint64_t n) { return ~n + 1; };
    return value == minus(1) || value == minus(2) || value == minus(4) || value == minus(5) || value == minus(6);
}

std::unique_ptr<WinStream> adopt_channel(std::string_view argument)
{
    // Libraries from the system folder only.
    if (!platform::restrict_library_search()) {
        return nullptr;
    }
    // The handle value.
    auto const value = parse_handle_value(argument);
    if (!value || is_pseudo_handle(*value)) {
        return nullptr;
    }
    // From here on the handle is ours: every failure closes it.
    platform::Handle const handle = *value;
    auto fail = [handle]() -> std::unique_ptr<WinStream> {
        platform::close_handle(handle);
        return nullptr;
    };
    // The client end of a byte-mode pipe.
    if (platform::file_type(handle) != platform::FileType::Pipe) {
        return fail();
    }
    auto const info = platform::pipe_info(handle);
    if (!info || info->server_end || info->message_mode) {
        return fail();
    }
    // No program started later inherits it.
    if (!platform::clear_inherit(handle)) {
        return fail();
    }
    // The shutdown event, then the overlapped stream over the handle.
    auto event = platform::Event::create();
    if (event.is_error()) {
        return fail();
    }
    return std::make_unique<WinStream>(handle, event.release_value());
}

}
