#include "campaign_words.h"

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
    if (word == "no_result") {
        return "no final report from the camera within --timeout";
    }
    if (word == "same_version") {
        return "back with the version it had: the upgrade did not take";
    }
    if (word == "other_version") {
        return "back with another version than expected";
    }
    if (word == "back_version_unknown") {
        return "back, but its version before the upgrade is not known";
    }
    if (word == "not_back") {
        return "no search heard it after its restart";
    }
    if (word == "interrupted") {
        return "the run was stopped during its transfer";
    }
    if (word == "not_started") {
        return "the run was stopped before its turn";
    }
    if (word == "flashed") {
        return "reported success; not judged yet: the run was stopped";
    }
    return word;
}

}  // namespace qdx::cli
