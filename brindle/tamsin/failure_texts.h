#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brindle::tamsin {

// The fatal texts of the HTML parser's broken invariants. Each stops the process.
inline constexpr std::string_view text_token_read_as_start_tag = "a token read as a start tag";
inline constexpr std::string_view text_token_of_type = "a token of type";
inline constexpr std::string_view text_read_as_start_tag = "read as a start tag";
inline constexpr std::string_view text_read_as_end_tag = "read as an end tag";
inline constexpr std::string_view text_read_as_doctype = "read as a doctype";
inline constexpr std::string_view text_node_read_as_element = "a node read as an element";
inline constexpr std::string_view text_node_of_type = "a node of type";
inline constexpr std::string_view text_read_as_element = "read as an element";
inline constexpr std::string_view text_read_as_text = "read as text";
inline constexpr std::string_view text_read_as_document = "read as the document";
inline constexpr std::string_view text_node_with_children = "a node with children";
inline constexpr std::string_view text_open_element = "an open element";
inline constexpr std::string_view text_node_index = "a node index outside the node array";
inline constexpr std::string_view text_child_position = "a child position outside the children";
inline constexpr std::string_view text_position_overflow = "a source position past the machine word";
inline constexpr std::string_view text_arena_request = "a node memory request past the machine word";
inline constexpr std::string_view text_child_list_size = "a child list past 2147483647 children";

// "<prefix> <number> <suffix>", the one builder of the composite texts above.
std::string typed_text(std::string_view prefix, std::uint32_t type, std::string_view suffix);

// Reports `text` on standard error and ends the process. Never returns.
[[noreturn]] void fatal(std::string_view text);

}
