#include "updater/unelevated_start.h"

#include "updater/updater_texts.h"

namespace updater {

using platform::ShellStep;

bool shell_execute_unelevated(Context& context, std::string const& program, std::vector<std::string> const& arguments)
{
    platform::DesktopShell shell;
    std::string_view failed;
    switch (context.system.find_desktop_shell(shell)) {
    case ShellStep::Found:
        break;
    case ShellStep::ShellWindows:
        failed = texts::no_shell_windows;
        break;
    case ShellStep::DesktopWindow:
        failed = texts::no_desktop_window;
        break;
    case ShellStep::Browser:
        failed = texts::no_desktop_browser;
        break;
    case ShellStep::View:
        failed = texts::no_desktop_view;
        break;
    case ShellStep::AutomationObject:
        failed = texts::no_automation_object;
        break;
    case ShellStep::Application:
        failed = texts::no_shell_application;
        break;
    case ShellStep::Scriptable:
        failed = texts::shell_not_scriptable;
        break;
    }
    if (!failed.empty()) {
        context.log.write(failed);
        return false;
    }
    if (platform::Code code = context.system.shell_execute(shell, program, arguments, context.target_folder);
        code != 0) {
        context.log.write(context.log.error_text(texts::shell_did_not_execute, code));
        return false;
    }
    return true;
}

}
