#include "css/ua_sheet.h"
#include "renderer/document_engine.h"

namespace renderer {

void DocumentEngine::install_user_agent_sheet(std::vector<std::pair<std::string, std::string>> const& theme_vars)
{
    // FIXME(#32): the widget profile's themed sheet; only the theme variables reach it.
    if (css::store_ua_sheet(user_agent_sheet, css::assemble_ua_sheet(m_master_sheet, {}, theme_vars))) {
        discard_document();
    }
}

}
