#include "campaign_words.h"

#include <string_view>

#include "core/progress_cell.h"
#include "qdxnet.h"

namespace qdx::cli {

Said UpgradeCodeWords(std::int32_t code) {
    switch (code) {
        case UPG_ERR_CLOSED:
            return Say(Msg::kUpCodeClosed);
        case UPG_ERR_TIMEOUT:
            return Say(Msg::kUpCodeTimeout);
        case UPG_ERR_CONNECT:
            return Say(Msg::kUpCodeConnect);
        default:
            return Say(Msg::kUpCodeStatus, {std::to_string(code)});
    }
}

Said OutcomeWords(const std::string& word, const std::optional<std::int32_t>& code) {
    if (word == "failed" && code) {
        return UpgradeCodeWords(*code);
    }
    static constexpr struct {
        std::string_view word;
        Msg words;
    } kWords[] = {
        {"no_result", Msg::kUpWhyNoResult},     {"same_version", Msg::kUpWhySame},
        {"other_version", Msg::kUpWhyOther},    {"back_version_unknown", Msg::kUpWhyUnknown},
        {"not_back", Msg::kUpWhyNotBack},       {"interrupted", Msg::kUpWhyInterrupted},
        {"not_started", Msg::kUpWhyNotStarted}, {"flashed", Msg::kUpWhyFlashed},
    };
    for (const auto& w : kWords) {
        if (w.word == word) {
            return Say(w.words);
        }
    }
    return Said(word);
}

Said Stable(Msg id, const char* word, const std::string& rest,
            std::initializer_list<std::string_view> args) {
    return Said(Tr(id, args), std::string(word) + rest);
}

Said Done(std::int32_t code) {
    const std::string c = std::to_string(code);
    return Stable(Msg::kUpDone, core::kUpgradeDoneText, " " + c, {c});
}

Said ComeBackSaid(core::ComeBack verdict) {
    static constexpr Msg kSaid[] = {Msg::kUpUpgraded, Msg::kUpSameVersion, Msg::kUpOtherVersion,
                                    Msg::kUpUnknownBefore, Msg::kUpNotBack};
    const auto at = static_cast<std::size_t>(verdict);
    const std::string en = core::ComeBackText(verdict);
    return at < std::size(kSaid) ? Said(Tr(kSaid[at]), en) : Said(en);
}

}  // namespace qdx::cli
