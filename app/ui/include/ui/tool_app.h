// The application object: runs the main window and ends with it.
#pragma once

namespace qdx::ui {

class CToolApp {
  public:
    // Runs the main window modally and ignores how it ended. Gives false: no
    // message loop of the application's own follows, so the program ends.
    bool InitInstance();
};

// Qt's own dialogs (the file dialogs, the question box's standard texts)
// speak the window's language, Chinese, from the translations the system
// ships (qt6-translations-l10n). True when they were found; without them the
// dialogs stay English and nothing else changes.
bool InstallQtTranslations();

}  // namespace qdx::ui
