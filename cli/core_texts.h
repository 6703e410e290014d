// The shared rules' texts (core/, in the desktop program's Chinese) as qdxctl
// shows them: in Chinese as they are, in English read back through the
// catalog's forms of them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "messages.h"

namespace qdx::cli {

// The text in the run's language: a text the catalog has no form of is shown
// as it is.
std::string RuleText(const std::string& chinese);

// A rule's refusal as a failure says it: shown in the run's language, its
// JSON form the rule's own text, the same whatever the language.
// An English text of the shared rules in the run's language: read back
// through the catalog's forms whose names begin with prefix, each value read
// back the same way; a text no form matches is shown as it is.
std::string FromEnglish(const std::string& english, std::string_view prefix);

Said RuleRefusal(const std::vector<std::string>& chinese, const char* separator);

}  // namespace qdx::cli
