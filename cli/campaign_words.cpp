#include "campaign_words.h"

#include <string_view>

#include "qdxnet.h"

namespace qdx::cli {

std::string UpgradeCodeWords(std::int32_t code) {
    switch (code) {
        case UPG_ERR_CLOSED:
            return "the camera closed the connection";
        case UPG_ERR_TIMEOUT:
            return "60 s without data from the camera";
        case UPG_ERR_CONNECT:
            return "no connection";
        default:
            return "the camera's status " + std::to_string(code);
    }
}

std::string OutcomeWords(const std::string& word, const std::optional<std::int32_t>& code) {
    if (word == "failed" && code) {
        return UpgradeCodeWords(*code);
    }
    static constexpr struct {
        std::string_view word;
        const char* words;
    } kWords[] = {
        {"no_result", "no final report from the camera within --timeout"},
        {"same_version", "back with the version it had: the upgrade did not take"},
        {"other_version", "back with another version than expected"},
        {"back_version_unknown", "back, but its version before the upgrade is not known"},
        {"not_back", "no search heard it after its restart"},
        {"interrupted", "the run was stopped during its transfer"},
        {"not_started", "the run was stopped before its turn"},
        {"flashed", "reported success; not judged yet: the run was stopped"},
    };
    for (const auto& w : kWords) {
        if (w.word == word) {
            return w.words;
        }
    }
    return word;
}

}  // namespace qdx::cli
