/*
 * Assembles the user-agent sheet from the master sheet, the widget profile's sheet and theme
 * variables, and discards the document when storing it returns true.
 */
#include "css/ua_sheet.h"
#include "renderer/document_engine.h"
#include "widget-sandbox/profile/widget_profile.h"

namespace renderer {

void DocumentEngine::install_user_agent_sheet(std::vector<std::pair<std::string, std::string>> const& theme_vars)
{
    if (css::store_ua_sheet(user_agent_sheet,
            css::assemble_ua_sheet(
                m_master_sheet, widget_sandbox::profile::widget_profile_ua_stylesheet(), theme_vars))) {
        discard_document();
    }
}

}
