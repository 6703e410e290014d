// What an upgrade campaign says of a camera in words: a final code, and an
// outcome of the report beside it in the summary. Each is said in the run's
// language, and in English for the JSON line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/upgrade_targets.h"
#include "messages.h"

namespace qdx::cli {

// What a final failure code means, in words: -8, -9, -10 or a camera status.
Said UpgradeCodeWords(std::int32_t code);

// The words beside an outcome in the summary ("failed" with its code's).
Said OutcomeWords(const std::string& word, const std::optional<std::int32_t>& code);

// A result as the operator reads it (id filled in with args), and as scripts
// and the report file have always read it: the desktop program's word, then
// the code or the reason (rest).
Said Stable(Msg id, const char* word, const std::string& rest,
            std::initializer_list<std::string_view> args = {});
// The camera's report of success with its status.
Said Done(std::int32_t code);
// The verdict on a camera that came back, its script form the rule's own.
Said ComeBackSaid(core::ComeBack verdict);

}  // namespace qdx::cli
