// Reading the rules' Chinese back into English: each catalog form is the
// rule's text with "{}" holes, matched whole, its values carried over.
#include "core_texts.h"

#include <optional>
#include <string_view>

namespace qdx::cli {

namespace {

// The values at the holes of form when text is form filled in; nothing when
// it is not. A hole takes the text up to the first place the literal after it
// comes; the last literal ends the text.
std::optional<std::vector<std::string>> Holes(std::string_view form, std::string_view text) {
    std::vector<std::string_view> parts;
    for (std::size_t at = 0;;) {
        const std::size_t hole = form.find("{}", at);
        parts.push_back(form.substr(at, hole == std::string_view::npos ? hole : hole - at));
        if (hole == std::string_view::npos) {
            break;
        }
        at = hole + 2;
    }
    if (text.substr(0, parts.front().size()) != parts.front()) {
        return std::nullopt;
    }
    if (parts.size() == 1) {
        if (text != form) {
            return std::nullopt;
        }
        return std::vector<std::string>{};
    }
    std::vector<std::string> values;
    std::size_t pos = parts.front().size();
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::string_view literal = parts[i];
        const bool last = i + 1 == parts.size();
        std::size_t found = std::string_view::npos;
        if (last) {
            if (text.size() >= pos + literal.size() &&
                text.substr(text.size() - literal.size()) == literal) {
                found = text.size() - literal.size();
            }
        } else if (!literal.empty()) {
            found = text.find(literal, pos);
        }
        if (found == std::string_view::npos || found <= pos) {
            return std::nullopt;  // no such literal, or an empty value
        }
        values.emplace_back(text.substr(pos, found - pos));
        pos = found + literal.size();
    }
    return values;
}

}  // namespace

std::string RuleText(const std::string& chinese) {
    if (RunLanguage() == Language::kChinese) {
        return chinese;
    }
    for (const MessageForms& m : Catalog()) {
        std::string_view name(m.name);
        const bool kept = m.id == Msg::kNoCameraWithSerial || m.id == Msg::kNotAnAddress;
        if (name.substr(0, 5) != "kCore" && name.substr(0, 6) != "kLabel" && !kept) {
            continue;
        }
        if (const auto values = Holes(m.zh, chinese)) {
            std::vector<std::string> english;
            for (const std::string& v : *values) {
                english.push_back(RuleText(v));  // a label is a text of its own
            }
            return FillIn(m.en, std::vector<std::string_view>(english.begin(), english.end()));
        }
    }
    return chinese;
}

std::string FromEnglish(const std::string& english, std::string_view prefix) {
    if (RunLanguage() != Language::kChinese || english.empty()) {
        return english;
    }
    for (const MessageForms& m : Catalog()) {
        if (std::string_view(m.name).substr(0, prefix.size()) != prefix) {
            continue;
        }
        if (const auto values = Holes(m.en, english)) {
            std::vector<std::string> chinese;
            for (const std::string& v : *values) {
                chinese.push_back(FromEnglish(v, prefix));
            }
            return FillIn(m.zh, std::vector<std::string_view>(chinese.begin(), chinese.end()));
        }
    }
    return english;
}

Said RuleRefusal(const std::vector<std::string>& chinese, const char* separator) {
    std::string shown;
    std::string own;
    for (const std::string& c : chinese) {
        shown += (shown.empty() ? "" : separator) + RuleText(c);
        own += (own.empty() ? "" : separator) + c;
    }
    return Said(shown, own);
}

}  // namespace qdx::cli
