#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brindle/css/component_values.h"
#include "brindle/css/css_token.h"
#include "brindle/css/declaration_target.h"
#include "brindle/css/document_container.h"
#include "brindle/css/interned_names.h"

namespace brindle::string_id {
class DocumentNames;
}

namespace brindle::css {

// One rule of a rule list: an at-rule or a qualified rule.
struct CssRule {
    // The at-keyword's name as written; empty for a qualified rule.
    std::string name;
    // The component values before the block or semicolon, whitespace included.
    CssTokenList prelude;
    // The {}-block, or a kind-0 token when the rule has none.
    CssToken block;
    bool is_at_rule { false };
    // Where a qualified rule's prelude was read from, when it was read straight from a
    // text (which gives the prelude back); valid while that text lives.
    std::optional<TokenSource> prelude_source;
};

// One declaration of a declaration list.
struct CssDeclaration {
    CssText name;
    // Trimmed of whitespace at both ends, without the "!important" marker.
    CssTokenList value;
    bool important { false };
};

// Whether CDO and CDC tokens are dropped (the top level of a style sheet).
enum class TopLevel { No, Yes };

// CSS Syntax, consume a list of rules.
std::vector<CssRule> consume_rule_list(CssTokenCursor& cursor, TopLevel top_level);

// One step of `consume_rule_list`: the next rule, or nothing at the end of the list.
// Callers that handle rules one by one use it to keep only one rule in memory.
std::optional<CssRule> consume_next_rule(CssTokenCursor& cursor, TopLevel top_level);

// `consume_next_rule`, except that a rule whose block opens with a "{" token comes back
// without its block and with `block_pending` set: the "{" is then the next token, for the
// caller to consume (with `consume_simple_block`, or by parsing the contents straight from
// the cursor behind a fence, as `parse_declaration_block_at` does). Lets a rule's contents
// be parsed once its prelude is understood, without building its block first.
std::optional<CssRule> consume_next_rule_head(CssTokenCursor& cursor, TopLevel top_level, bool& block_pending);

// CSS Syntax, consume an at-rule; the at-keyword is the next token.
CssRule consume_at_rule(CssTokenCursor& cursor);

// CSS Syntax, consume a qualified rule; nothing when the input ends before a block.
std::optional<CssRule> consume_qualified_rule(CssTokenCursor& cursor);

// The first phase of `parse_declaration_block`: the declarations of a list, in order,
// before whitespace removal and filtering. Takes the tokens over.
std::vector<CssDeclaration> consume_declaration_list(CssTokenList tokens);

// Parses the declarations of `tokens` (taken over) into `target`: each one is cleaned of
// whitespace, its name lowercased (custom properties keep their case), passed through
// the declaration filter of `filtering_container` when one is given, interned and handed
// to the target's property parser with `base_url`.
void parse_declaration_block(DeclarationTarget& target, string_id::DocumentNames& table, CssTokenList tokens,
    std::string_view base_url, DocumentContainer* filtering_container);
// The same, interning through `names` (the parse of a whole style sheet).
void parse_declaration_block(DeclarationTarget& target, InternedNames& names, CssTokenList tokens,
    std::string_view base_url, DocumentContainer* filtering_container);

// `parse_declaration_block` over the {}-block whose "{" is the cursor's next token: the
// declarations are read from the cursor up to the matching "}" (which is consumed), with
// the result of consuming the block and parsing its contents.
void parse_declaration_block_at(DeclarationTarget& target, InternedNames& names, CssTokenCursor& cursor,
    std::string_view base_url, DocumentContainer* filtering_container);

}
