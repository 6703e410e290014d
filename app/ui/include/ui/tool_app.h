// The application object: runs the main window and ends with it.
#pragma once

namespace qdx::ui {

class CToolApp {
  public:
    // Runs the main window modally and ignores how it ended. Gives false: no
    // message loop of the application's own follows, so the program ends.
    bool InitInstance();
};

}  // namespace qdx::ui
