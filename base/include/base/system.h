// The few services of the system that the programs and the library use, alike
// on POSIX and on Windows: local and UTC time, whether a stream is a terminal,
// the console's code page, the user's state directory, making directories,
// the environment, the user's message language, the thread's id and the test
// time divisor. POSIX in
// system_posix.cpp, Windows in system_win.cpp.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace qdx::base {

// The local calendar time of a clock value, and the UTC one.
void LocalTime(std::time_t when, std::tm* out);
void UtcTime(std::time_t when, std::tm* out);

// Whether stream (stdout, stderr) is a terminal or console.
bool IsTerminal(std::FILE* stream);

// Where the user's programs keep their state: $XDG_STATE_HOME, else
// $HOME/.local/state (an absolute path only); on Windows $XDG_STATE_HOME when
// set, else %LOCALAPPDATA%; empty when there is none.
std::string UserStateDirectory();

// Makes the directory path (its parent must exist); true also when it exists.
bool MakeDirectory(const std::string& path);
// Makes every folder of dir that is missing ('/' or '\\' apart); true when it
// exists at the end.
bool MakeFolders(const std::string& dir);

// Sets an environment variable of this process (setenv; _putenv_s on
// Windows), seen by the library's next getenv.
void SetEnvironment(const char* name, const char* value);

// The languages the user asks messages in, most wanted first, each as its
// lower-case code without region or encoding ("zh", "en"); empty for the C
// locale. Read as gettext reads them: the locale is the first set of LC_ALL,
// LC_MESSAGES and LANG, and when it is unset, "C", "POSIX" or "C.<codeset>"
// messages stay untranslated whatever LANGUAGE says; otherwise LANGUAGE (a
// colon-separated list) comes before the locale's own language. On Windows,
// where none of these is set, the user's interface language stands for them.
std::vector<std::string> UserMessageLanguages();
// The same rules over given values (null or empty for an unset variable).
std::vector<std::string> MessageLanguagesFrom(const char* language, const char* lcAll,
                                              const char* lcMessages, const char* lang);
// A locale name's language, lower case ("zh_CN.UTF-8@euro" -> "zh"); empty
// for an empty name.
std::string LanguageCode(std::string_view tag);

// Makes a console show what the program writes as UTF-8 (Windows; nothing to
// do elsewhere).
void UseUtf8Console();

// The calling thread's system id (for the diagnostic lines).
int CurrentThreadId();

// The variable that divides every wait of the library (and of the programs'
// own waits around it), so that a test of a whole program runs fast.
inline constexpr const char* kTimeDivisorVariable = "QDXNET_TIME_DIVISOR";
// QDXNET_TIME_DIVISOR as read now: a whole number of 1 to 1000000; 1 when it
// is unset or anything else.
std::uint32_t TimeDivisorFromEnvironment();

}  // namespace qdx::base
