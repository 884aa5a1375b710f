/*
 * Builds the text of the user-agent sheet and tells the caller whether it changed. The profile
 * sheet has its var() references replaced from the theme table, then its :where() selectors
 * unwrapped, and goes after the master sheet and the fixed form-control rules. Both rewriting
 * passes work alike and without recursion: they find an opener, let find_close match its
 * parenthesis, write the replacement and go on after the ")". store_ua_sheet then compares the
 * result with the held sheet.
 */
#include "css/ua_sheet.h"

#include <cstdint>

#include "css/value_text.h"

namespace css {

namespace {

// assemble_ua_sheet adds this text as written, so the :where(button) in it keeps its zero
// specificity; only the profile is unwrapped.
constexpr std::string_view form_controls
    = "\n"
      "button,input,select,textarea,meter,progress{box-sizing:border-box}\n"
      "input,select,textarea{display:inline-block;border:1px solid "
      "#8f8f8f;border-radius:3px;background:#fff;color:#000;padding:2px 6px;font:13.333px "
      "-apple-system,system-ui,sans-serif;min-height:1.8em;min-width:2em;vertical-align:middle}\n"
      ":where(button){display:inline-block;text-align:center}\n"
      "input[type=checkbox],input[type=radio]{min-width:13px;width:13px;height:13px;min-height:13px;padding:0;margin:"
      "3px 3px 3px 4px;vertical-align:middle}\n"
      "input[type=radio]{border-radius:50%}\n"
      "input[type=range]{border:none;background:transparent;padding:0}\n"
      "input[type=color]{width:50px;height:27px;padding:2px}\n"
      "input[type=hidden]{display:none}\n"
      "textarea{display:block;min-height:3em;white-space:pre-wrap;overflow-wrap:break-word}\n"
      "progress,meter{display:inline-block;width:10em;height:1em;background:#e6e6e6;border-radius:2px}\n"
      "canvas{display:inline-block;background:transparent}\n"
      "svg{display:inline-block}\n"
      "details{display:block}\n"
      "details>summary:first-of-type{display:list-item;list-style:disclosure-closed inside;cursor:pointer}\n"
      "details[open]>summary:first-of-type{list-style-type:disclosure-open}\n"
      "details:not([open])>*:not(summary){display:none}\n"
      "dialog:not([open]){display:none}\n"
      "[dir=rtl]{direction:rtl}\n"
      "[dir=ltr]{direction:ltr}\n"
      "q::before{content:open-quote}\n"
      "q::after{content:close-quote}\n"
      "[hidden]{display:none}\n";

// The index of the ")" that closes a parenthesis opened just before `start`, and whether
// a "," stood at its own level (with its first position); none when the text ends first.
struct Close {
    // Stays npos when the text ends first; `first_comma` may be set even then, so callers test
    // `close` before using it.
    size_t close { std::string_view::npos };
    size_t first_comma { std::string_view::npos };
};

Close find_close(std::string_view text, size_t start)
{
    Close found;
    // The opener lies before `start`, so the count begins at 1. In "var(--a,f(1,2))" with start 4,
    // the comma at 7 is taken, the one at 11 is at depth 2 and passed over, and the ")" at 14
    // brings the count to 0.
    int64_t depth = 1;
    for (size_t i = start; i < text.size(); ++i) {
        char const c = text[i];
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (--depth == 0) {
                found.close = i;
                return found;
            }
        } else if (c == ',' && depth == 1 && found.first_comma == std::string_view::npos) {
            found.first_comma = i;
        }
    }
    return found;
}

}

std::string_view form_control_sheet() { return form_controls; }

bool is_substitutable_sheet_value(std::string_view value)
{
    return value.find_first_of("{};<") == std::string_view::npos;
}

std::string css_resolve_var_references(std::string_view text, ThemeVariableTable const& table)
{
    std::string out;
    out.reserve(text.size());
    // Everything before `copy` is already written or replaced; the tail from there is appended
    // after the loop.
    size_t copy = 0;
    while (true) {
        size_t const start = text.find("var(", copy);
        if (start == std::string_view::npos || start + 4 >= text.size()) {
            break;
        }
        auto const found = find_close(text, start + 4);
        if (found.close == std::string_view::npos) {
            // Stopping here, instead of trying the next opener, avoids another scan to the end of
            // the text for each unclosed "var(".
            break;
        }
        size_t const name_end = found.first_comma != std::string_view::npos ? found.first_comma : found.close;
        std::string_view const name = css_trim_view(text.substr(start + 4, name_end - start - 4));
        out.append(text.substr(copy, start - copy));
        std::string const* value = nullptr;
        for (auto const& entry : table) {
            if (entry.first == name) {
                // A value that could end its declaration or rule is never written into the
                // sheet; the reference then falls back as if the entry were absent.
                if (is_substitutable_sheet_value(entry.second)) {
                    value = &entry.second;
                }
                // Ends the search even when the value was refused, so a later entry of the same
                // name is not tried.
                break;
            }
        }
        if (value) {
            out.append(*value);
        } else if (found.first_comma != std::string_view::npos) {
            out.append(css_trim_view(text.substr(found.first_comma + 1, found.close - found.first_comma - 1)));
        } else {
            out.append(text.substr(start, found.close + 1 - start));
        }
        // Resuming after the ")" means that the text just written is not searched, so an entry
        // whose value names itself cannot loop.
        copy = found.close + 1;
    }
    out.append(text.substr(copy));
    return out;
}

std::string css_unwrap_where(std::string_view text)
{
    constexpr std::string_view opener = ":where(";
    std::string out;
    out.reserve(text.size());
    size_t copy = 0;
    while (true) {
        size_t const start = text.find(opener, copy);
        if (start == std::string_view::npos || start + opener.size() >= text.size()) {
            break;
        }
        size_t const argument = start + opener.size();
        auto const found = find_close(text, argument);
        if (found.close == std::string_view::npos) {
            break;
        }
        out.append(text.substr(copy, start - copy));
        size_t const after = found.close + 1;
        bool const list = found.first_comma != std::string_view::npos;
        // Unwrapping ":where(a,b) c" would give "a,b c", which matches every a, and c only inside
        // b. A space before "{" also counts as going on, so such a list stays wrapped.
        if (list && after < text.size() && text[after] != ',' && text[after] != '{') {
            out.append(text.substr(start, after - start));
        } else {
            // The argument is copied without another look, so a nested opener stays:
            // ":where(:where(a))" becomes ":where(a)".
            out.append(text.substr(argument, found.close - argument));
        }
        copy = after;
    }
    out.append(text.substr(copy));
    return out;
}

std::string assemble_ua_sheet(std::string_view master, std::string_view profile, ThemeVariableTable const& table)
{
    std::string sheet(master);
    sheet += form_controls;
    // References go first, so a :where() that a theme value brings in is unwrapped as well.
    sheet += css_unwrap_where(css_resolve_var_references(profile, table));
    return sheet;
}

bool store_ua_sheet(std::string& held, std::string assembled)
{
    // The whole text is compared, so two different tables that yield the same sheet count as no
    // change.
    if (assembled == held) {
        return false;
    }
    held = std::move(assembled);
    return true;
}

}
