// What the code of a failure means, in the words Orvelle shows after the
// failure's own text: in a message box's second line, in a progress row's
// tooltip, in a batch row's note. Chinese is the source; a translation loaded
// into the application gives the user's language.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace qdx::ui {

// Why an outcome event (481, 482, 483, 484) says that the operation failed;
// empty for every other code.
QString EventFailureText(std::int32_t code);

// What an upgrade report's code means (the library's -8, -9, -10, the
// camera's 13 or any other status it gave); empty for 0.
QString UpgradeCodeText(std::int32_t code);

// A progress row's tooltip: the cell's text and what the row's last code
// means, as "升级失败：无法连接设备"; empty while the row has had no report
// (code: none) or only percentages.
QString ProgressRowTip(std::int32_t value, std::optional<std::int32_t> code);

}  // namespace qdx::ui
