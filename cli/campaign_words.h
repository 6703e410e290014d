// What an upgrade campaign says of a camera in words: a final code, and an
// outcome of the report beside it in the summary. Each is said in the run's
// language, and in English for the JSON line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "messages.h"

namespace qdx::cli {

// What a final failure code means, in words: -8, -9, -10 or a camera status.
Said UpgradeCodeWords(std::int32_t code);

// The words beside an outcome in the summary ("failed" with its code's).
Said OutcomeWords(const std::string& word, const std::optional<std::int32_t>& code);

}  // namespace qdx::cli
