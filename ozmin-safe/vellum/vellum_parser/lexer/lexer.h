#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "ozmin-safe/vellum/vellum_allocator/string_arena.h"
#include "ozmin-safe/vellum/vellum_parser/diagnostic.h"
#include "ozmin-safe/vellum/vellum_parser/lexer/token.h"

namespace vellum::lexer {

// Asks the host whether the parse must stop; true means stop. Called synchronously from the
// token read.
struct InterruptCallback {
    void* data { nullptr };
    bool (*should_stop)(void* data) { nullptr };
};

// Tokens between two polls of the interrupt callback, and bytes of source.
inline constexpr std::uint32_t interrupt_token_interval = 4096;
inline constexpr std::uint32_t interrupt_byte_interval = 65536;

// The cooked value of a template segment whose text differs from its source: `valid` is
// false when the segment holds an escape without a cooked value (allowed only when tagged).
struct CookedTemplate {
    std::string_view text;
    bool valid { true };
};

// The tokenizer: the parser asks for one token at a time. The first byte of every token picks
// its handler through a 256-entry table. Errors are collected, never thrown; the lexer always
// goes on to the next token.
class Lexer {
public:
    // `source` must be shorter than 4 GiB and outlive the lexer and the tree.
    Lexer(std::string_view source, StringArena& arena, bool is_module, std::optional<InterruptCallback> callback);

    // The first token of the source, with the "#!" check and no interrupt poll.
    Token first_token();
    // The next token, with the interrupt countdown.
    Token next_token();
    // The same, written into `out` (the parser's current token).
    void next_token(Token& out);

    // Re-reads the token that starts with "/" at `start` as a regular-expression literal.
    Token rescan_regexp(std::uint32_t start, bool on_new_line);
    // Re-reads the "}" at `start` that closes a template substitution as `TemplateMiddle`
    // or `TemplateTail`.
    Token rescan_template_continuation(std::uint32_t start, bool on_new_line);
    // Extends the ">" at `start` to the longest of ">=", ">>", ">>=", ">>>", ">>>=".
    Token rescan_greater(Token token);

    // For the JSX recognizer (which only decides between two syntax errors). The name token
    // `token` extended over a following "-" and the name characters and dashes after it,
    // with the cursor after it; `token` itself when no "-" follows.
    Token extend_jsx_identifier(Token token);
    // The token after a ">" or "}" inside JSX children: "<", "{", a `JSXText` run up to the
    // next "<" or "{", or `Eof` (at the end, for text that runs to the end, and for text that
    // stops at a stray ">" or "}", which also adds an error).
    Token read_jsx_child();

    // The decoded text of an escaped identifier or string that starts at `start`.
    std::string_view escaped_text(std::uint32_t start) const;
    // The cooked value of the template segment that starts at `start`, when it differs from the raw text.
    std::optional<CookedTemplate> cooked_template(std::uint32_t start) const;

    struct State {
        std::uint64_t offset;
        std::size_t error_count;
        std::size_t comment_count;
        std::size_t whitespace_count;
        Kind previous_kind;
        bool newline_since_token;
    };
    State save() const
    {
        return { m_offset, m_errors.size(), m_comments.size(), m_irregular_whitespace.size(), m_previous_kind,
            m_newline_since_token };
    }
    // Restores the cursor and cuts the lists back; an interrupt survives (the next read polls again).
    void restore(State const& state);

    // Moves the cursor to the end: every following token is `Eof`.
    void jump_to_end() { m_offset = m_source.size(); }
    std::uint64_t offset() const { return m_offset; }
    std::string_view source() const { return m_source; }
    StringArena& arena() { return m_arena; }

    bool interrupted() const { return m_interrupted; }
    std::vector<Diagnostic>& errors() { return m_errors; }
    std::vector<Comment>& comments() { return m_comments; }
    std::vector<Span>& irregular_whitespace() { return m_irregular_whitespace; }

    // Handlers read and write these; they are the lexer's working state.
    struct Access;
    friend struct Access;

private:
    Kind read_token_kind();
    void check_interrupt();
    void finish_token(Token& token, Kind kind);
    // The finished token, built as one value (so that no byte stores feed a wide load), and
    // the per-token state reset.
    Token make_token(Kind kind)
    {
        Token token;
        make_token_into(token, kind);
        return token;
    }
    // OPTIMIZATION: the record is written as two words straight into its destination; byte
    // stores followed by a wide load of the same record would stall store forwarding on every
    // token.
    void make_token_into(Token& out, Kind kind)
    {
        auto const end = static_cast<std::uint32_t>(m_offset);
        static_assert(std::endian::native == std::endian::little);
        // An end-of-file token starts at its end: whoever ends the source there sets the start.
        std::uint32_t const start = m_token_start;
        std::uint64_t const offsets = std::uint64_t { start } | (std::uint64_t { end } << 32);
        std::uint64_t const bits
            = std::uint64_t { static_cast<std::uint8_t>(kind) } | (std::uint64_t { m_token_flags } << 8);
        std::memcpy(static_cast<void*>(&out), &offsets, sizeof offsets);
        std::memcpy(static_cast<void*>(reinterpret_cast<char*>(&out) + 8), &bits, sizeof bits);
        if (m_comments_pending) [[unlikely]] {
            attach_comments(start);
        }
        m_token_flags = 0;
        m_first_token_pending = false;
        m_newline_since_token = false;
        m_previous_kind = kind;
    }
    void attach_comments(std::uint32_t token_start);

    std::string_view m_source;
    std::uint64_t m_offset { 0 };
    StringArena& m_arena;
    bool m_is_module { false };

    // The token under construction.
    std::uint32_t m_token_start { 0 };
    // The flag bytes of the token under construction in the token's own layout (bytes 9 to 12:
    // on a new line, escaped, lone surrogates, separator), so that finishing a token moves them
    // with one shift and clears them with one store.
    static constexpr std::uint32_t flag_on_new_line = 1u << 0;
    static constexpr std::uint32_t flag_escaped = 1u << 8;
    static constexpr std::uint32_t flag_lone_surrogates = 1u << 16;
    static constexpr std::uint32_t flag_has_separator = 1u << 24;
    std::uint32_t m_token_flags { 0 };
    bool on_new_line() const { return (m_token_flags & flag_on_new_line) != 0; }
    void set_on_new_line(bool value)
    {
        m_token_flags = (m_token_flags & ~flag_on_new_line) | (value ? flag_on_new_line : 0);
    }
    // No token has been finished yet: the cursor is still at the start of the first line.
    bool m_first_token_pending { false };
    // For comment placement: a line break came after the last token handed out, and that
    // token's kind.
    bool m_newline_since_token { true };
    Kind m_previous_kind { Kind::Undetermined };

    std::vector<Diagnostic> m_errors;
    std::vector<Comment> m_comments;
    std::size_t m_first_unattached_comment { 0 };
    // Whether comments from `m_first_unattached_comment` on wait for the next token.
    bool m_comments_pending { false };
    std::vector<Span> m_irregular_whitespace;
    absl::flat_hash_map<std::uint32_t, std::string_view> m_escaped_strings;
    absl::flat_hash_map<std::uint32_t, CookedTemplate> m_escaped_templates;

    std::optional<InterruptCallback> m_callback;
    std::uint32_t m_tokens_until_check { interrupt_token_interval };
    std::uint32_t m_check_at_offset { interrupt_byte_interval };
    bool m_interrupted { false };
};

}
