// The catalog of qdxctl's texts and the choice of the run's language.
#include "messages.h"

#include <atomic>

#include "base/system.h"

namespace qdx::cli {

namespace {

// -1 until the first call reads the environment.
std::atomic<int> gLanguage{-1};

}  // namespace

Language LanguageFrom(const std::vector<std::string>& wanted) {
    for (const std::string& code : wanted) {
        if (code == "zh") {
            return Language::kChinese;
        }
        if (code == "en") {
            return Language::kEnglish;
        }
    }
    return Language::kEnglish;
}

Language RunLanguage() {
    int l = gLanguage.load();
    if (l < 0) {
        l = static_cast<int>(LanguageFrom(base::UserMessageLanguages()));
        gLanguage.store(l);
    }
    return static_cast<Language>(l);
}

void SetRunLanguage(Language language) {
    gLanguage.store(static_cast<int>(language));
}

const std::vector<MessageForms>& Catalog() {
    static const std::vector<MessageForms> catalog{
#define QDX_MSG(id, en, zh) {Msg::id, #id, en, zh},
#include "messages_campaign.h"
#include "messages_core.h"
#include "messages_doctor.h"
#include "messages_help.h"
#include "messages_run.h"
#include "messages_tables.h"
#include "messages_watch.h"
#undef QDX_MSG
    };
    return catalog;
}

const char* Tr(Msg id) {
    const MessageForms& m = Catalog()[static_cast<std::size_t>(id)];
    return RunLanguage() == Language::kChinese ? m.zh : m.en;
}

std::string Chinese(Msg id, std::initializer_list<std::string_view> args) {
    return FillIn(Catalog()[static_cast<std::size_t>(id)].zh, args);
}

std::string Tr(Msg id, std::initializer_list<std::string_view> args) {
    return FillIn(Tr(id), args);
}

std::string FillIn(std::string_view form, std::initializer_list<std::string_view> args) {
    return FillIn(form, std::vector<std::string_view>(args));
}

std::string FillIn(std::string_view form, const std::vector<std::string_view>& args) {
    std::string out;
    auto next = args.begin();
    std::size_t at = 0;
    while (at < form.size()) {
        const std::size_t hole = form.find("{}", at);
        if (hole == std::string_view::npos || next == args.end()) {
            out.append(form.substr(at));
            break;
        }
        out.append(form.substr(at, hole - at)).append(*next++);
        at = hole + 2;
    }
    return out;
}

Said operator+(const Said& a, const Said& b) {
    return Said(a.shown + b.shown, a.en + b.en);
}

Said Say(Msg id, std::initializer_list<Said> args) {
    std::vector<std::string_view> shown;
    std::vector<std::string_view> en;
    for (const Said& a : args) {
        shown.push_back(a.shown);
        en.push_back(a.en);
    }
    const MessageForms& m = Catalog()[static_cast<std::size_t>(id)];
    return Said(FillIn(Tr(id), shown), FillIn(m.en, en));
}

}  // namespace qdx::cli
