// The windows' language: Chinese, the texts as written, unless the user's
// language asks for English. Every shown text goes through Tr, which gives the
// installed translation (app/translations/orvelle_*.ts, built into the
// program) or the text itself; texts are marked where they are defined (see
// base/texts.h), in the one context "Orvelle".
#pragma once

#include <QString>
#include <functional>
#include <string_view>

namespace qdx::ui {

enum class Language { kChinese, kEnglish };

// The language the environment asks for, the way gettext reads it: the first
// entry of LANGUAGE (a colon list) that is English or Chinese decides; else
// the first set of LC_ALL, LC_MESSAGES, LANG. English when that names "en"
// ("en", "en_GB.UTF-8"); Chinese for everything else: "zh_CN", "C", "POSIX",
// a language the program does not speak, or nothing set. lookup gives a
// variable's value (empty when unset).
Language LanguageFromEnvironment(const std::function<QString(const char* name)>& lookup);
// The same, of this process's environment.
Language UserLanguage();

// Installs the translations of language, for Orvelle's texts and for Qt's own
// dialogs (which are English without one), in place of those installed
// before; windows made afterwards speak it. Window thread, before the windows
// of the other language are made. False when a catalogue that language needs
// was not found (Qt's Chinese one is the system's, qt6-translations-l10n):
// those texts stay as they are.
bool InstallTranslations(Language language);

// The installed translation of a marked text, or the text itself (UTF-8).
QString Tr(std::string_view text);

}  // namespace qdx::ui
