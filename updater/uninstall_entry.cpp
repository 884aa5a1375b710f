#include "updater/uninstall_entry.h"

#include <cstdio>
#include <vector>

#include "updater/updater_texts.h"
#include "updater/version_file.h"

namespace updater {

std::optional<std::string> canonical_path(std::string_view path)
{
    if (path.empty() || path.front() != '/') {
        return std::nullopt;
    }
    std::vector<std::string_view> parts;
    size_t start = 1;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        auto const part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out;
    for (auto part : parts) {
        out += "/";
        out += part;
    }
    if (out.empty() || path.back() == '/') {
        out += "/";
    }
    return out;
}

void update_uninstall_entry(Context& context)
{
    auto const number = context.version.number;
    if (number == 0 || number == 2147483646u || number == 2147483647u) {
        return;
    }
    auto& system = context.system;
    context.log.write(texts::updating_registry);
    if (!system.uninstall_entry_exists()) {
        return;
    }
    context.log.write(texts::checking_install_location);
    auto const location = system.read_uninstall_value("InstallLocation");
    // A value that filled the whole buffer has lost its end: it is not trusted.
    if (!location || location->fills_buffer) {
        return;
    }
    auto const canonical = canonical_path(location->text);
    if (!canonical) {
        return;
    }
    auto const working = system.working_folder();
    if (!working || working->size() >= 4096) {
        return;
    }
    auto const working_canonical = canonical_path(*working + "/");
    // Only the installation this Updater serves gets the new version.
    if (!working_canonical || *canonical != *working_canonical) {
        return;
    }
    auto const now = system.local_time();
    char date[16];
    std::snprintf(date, sizeof date, "%04d%02d%02d", now.year, now.month, now.day);
    std::string const web(texts::web_address);
    system.write_uninstall_values({
        { "DisplayVersion", version_text_utf8(context.version) },
        { "DisplayName", std::string(texts::display_name) },
        { "Publisher", std::string(texts::publisher) },
        { "Inno Setup: Icon Group", std::string(texts::display_name) },
        { "InstallDate", date },
        { "HelpLink", web },
        { "URLInfoAbout", web },
        { "URLUpdateInfo", web },
    });
}

}
