// Opening a camera's web page: which addresses qualify, the address text, and
// the browser's command line, found, cut and split into an argument vector.
// The browser is always started with that vector, never through a shell, so
// nothing in a camera's record or in the command line can run anything else.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/texts.h"

namespace qdx::model {

inline constexpr std::string_view kMsgOpenWebPageFailed =
    QDX_TRANSLATE_NOOP("Orvelle", "打开网页失败");
inline constexpr std::string_view kCaptionOpenWebPageFailed = "Error";
// Used when $BROWSER names no browser.
inline constexpr std::string_view kDefaultBrowser = "xdg-open";

// Whether the page goes to the system's own opener instead of a command line:
// on Windows when $BROWSER (browserEnv, may be null) is unset or empty, so
// that the user's default browser opens it as the shell would.
bool OpensInDefaultBrowser(const char* browserEnv);

// Not empty, only the digits 0 to 9 and '.', at most 15 characters, and valid
// for IsValidIpText.
bool QualifiesForWebPage(std::string_view ip);

// " http://%s:%d": the port as a signed decimal number. The leading blank
// separates the address from the browser's command line.
std::string WebAddress(std::string_view ip, std::int32_t port);

// The browser's command lines: the value of $BROWSER (browserEnv, may be null)
// when it is set and not empty, else kDefaultBrowser.
std::string FindBrowserCommand(const char* browserEnv);

// $BROWSER's convention: a list of command lines apart by ':', tried in order
// until one starts. A ':' inside double or single quotes belongs to its command
// line ("'/opt/a:b/run'"); empty entries are dropped.
std::vector<std::string> SplitBrowserList(std::string_view browserList);

// Drops the browser's own arguments from a command line that names a program
// ending in ".exe": the text ends one character after the first ".exe" that
// starts at least 6 characters before the end (for a quoted path, its closing
// quote stays). A command line without such an ".exe" is kept whole.
std::string CutBrowserCommand(std::string_view commandLine);

// Splits a command line into words at blanks and tabs, with no expansion of any
// kind: a run in double or single quotes belongs to one word and loses its
// quotes ("C:\Program Files\b.exe" is one word, backslashes and all); a quote
// left open runs to the end.
std::vector<std::string> SplitCommandWords(std::string_view commandLine);

// The argument vector that starts the browser on address (WebAddress's text,
// without the blank that separated it on a command line): the words of the cut
// command line, each "%s" in them replaced by the address; when none holds
// "%s", the address follows as one argument of its own. Empty when the command
// line names no program (no word, or an empty first one).
std::vector<std::string> BrowserArguments(std::string_view commandLine, std::string_view address);

// The argument vectors to try in order for a $BROWSER list: BrowserArguments
// of each entry of SplitBrowserList that names a program.
std::vector<std::vector<std::string>> BrowserCandidates(std::string_view browserList,
                                                        std::string_view address);

}  // namespace qdx::model
