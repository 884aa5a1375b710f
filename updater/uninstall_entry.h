#pragma once

#include <string>
#include <string_view>

#include "updater/context.h"

namespace updater {

// Refreshes the current user's uninstall entry with the version read from the staged
// version file, when there is a version, an entry, and its install location is the
// working folder. Failures end it quietly.
void update_uninstall_entry(Context& context);

// Lexical canonical form of an absolute path: "." and empty parts dropped, ".." taking
// the part before it (never above the root); a final "/" kept. Nothing for a relative path.
std::optional<std::string> canonical_path(std::string_view path);

}
