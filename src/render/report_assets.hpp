#pragma once
// The report page's style sheet and script, exactly as the page holds them.

#include <string_view>

namespace qbd {

std::string_view ReportStyle();
std::string_view ReportScript();

}  // namespace qbd
