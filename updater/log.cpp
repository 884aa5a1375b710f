/*
 * Keeps the optional debug log and shows errors in message boxes. An open descriptor in `m_fd` is
 * the log's whole state: `open` sets it, `write` converts, appends and flushes while it is there,
 * and `close` resets it to -1. Failures go to `show_error`, which never writes to the log and so
 * cannot recurse.
 */
#include "updater/log.h"

#include <cstdio>

#include "updater/updater_texts.h"

namespace updater {

namespace {

void append_unit(std::string& out, uint32_t unit)
{
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
}

}

// Each input byte accounts for at most two output bytes, so the reservation suffices. A bad
// sequence consumes one byte only: a truncated E2 82 becomes two U+FFFD.
std::string utf16le_from_utf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size() * 2);
    size_t i = 0;
    while (i < text.size()) {
        auto const byte = static_cast<uint8_t>(text[i]);
        uint32_t code_point = 0xFFFD;
        size_t length = 1;
        size_t const need = byte < 0x80 ? 0
            : (byte & 0xE0) == 0xC0     ? 1
            : (byte & 0xF0) == 0xE0     ? 2
            : (byte & 0xF8) == 0xF0     ? 3
                                        : 4;
        if (need == 0) {
            code_point = byte;
        } else if (need <= 3 && text.size() - i > need) {
            // The mask keeps the lead byte's payload bits. For E2 82 AC, `need` is 2 and the value
            // grows from 2 to 0x82 to 0x20AC.
            uint32_t value = byte & (0x3Fu >> need);
            bool good = true;
            for (size_t k = 1; k <= need; ++k) {
                auto const next = static_cast<uint8_t>(text[i + k]);
                if ((next & 0xC0) != 0x80) {
                    good = false;
                    break;
                }
                value = (value << 6) | (next & 0x3Fu);
            }
            uint32_t const smallest[] = { 0, 0x80, 0x800, 0x10000 };
            // Refuses overlong forms (C0 80 would decode to 0, below 0x80), surrogates and values
            // past the Unicode range.
            if (good && value >= smallest[need] && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF)) {
                code_point = value;
                length = need + 1;
            }
        }
        i += length;
        if (code_point >= 0x10000) {
            // Splits into a surrogate pair: U+1F600 leaves 0xF600, giving D83D and DE00.
            code_point -= 0x10000;
            append_unit(out, 0xD800 + (code_point >> 10));
            append_unit(out, 0xDC00 + (code_point & 0x3FF));
        } else {
            append_unit(out, code_point);
        }
    }
    return out;
}

void Log::open()
{
    if (!m_debug || m_fd >= 0) {
        return;
    }
    if (auto code = m_files.make_folder_path(std::string(texts::log_folder)); code != 0 && code != EEXIST) {
        show_error(texts::failed_log_directory, code);
        return;
    }
    auto const now = m_system.local_time();
    char name[64];
    std::snprintf(name, sizeof name, "DebugLogs/%04d%02d%02d_%02d%02d%02d_upd.txt", now.year, now.month, now.day,
        now.hour, now.minute, now.second);
    int fd = -1;
    if (auto code = m_files.create_log(name, fd); code != 0) {
        show_error(texts::failed_log_file, code);
        return;
    }
    m_fd = fd;
}

void Log::write(std::string_view entry)
{
    if (m_fd < 0) {
        return;
    }
    std::string bytes = utf16le_from_utf8(entry);
    append_unit(bytes, '\n');
    if (auto code = m_files.append_log(m_fd, bytes); code != 0) {
        // Closed before the box appears, so later entries are dropped instead of raising a box
        // each.
        close();
        show_error(std::string(texts::failed_log_write) + std::string(entry) + "'", code);
        return;
    }
    if (auto code = m_files.flush_log(m_fd); code != 0) {
        close();
        show_error(std::string(texts::failed_log_flush) + std::string(entry) + "'", code);
    }
}

void Log::close()
{
    if (m_fd >= 0) {
        m_files.close_log(m_fd);
        // Keeps the destructor from closing the same descriptor twice.
        m_fd = -1;
    }
}

std::string Log::error_text(std::string_view message, platform::Code code)
{
    std::string text(message);
    text += texts::error_code;
    text += std::to_string(code);
    text += texts::error_message;
    auto description = m_system.describe(code);
    text += description ? *description : std::string(texts::unknown_error);
    return text;
}

void Log::show_error(std::string_view message, platform::Code code)
{
    m_system.message_box(error_text(message, code), texts::update_error_caption, platform::BoxButtons::Ok);
}

}
