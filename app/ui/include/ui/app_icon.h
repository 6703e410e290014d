// The program's icon (icon 128): a camera, drawn by the program itself.
#pragma once

#include <QIcon>

namespace qdx::ui {

QIcon AppIcon();

}  // namespace qdx::ui
