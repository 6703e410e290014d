// "打开网页": a camera's web page in the browser the environment names, or
// the desktop's own.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class QWidget;

namespace qdx::ui {

// Each camera's page (address, web port), in order. The operator is told when
// an address does not qualify or no browser starts; parent may go while a
// box is up, and then the rest is not opened.
void OpenWebPages(QWidget* parent, const std::vector<std::pair<std::string, std::int32_t>>& pages);

}  // namespace qdx::ui
