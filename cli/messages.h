// qdxctl's texts in the two languages it speaks: each message once, with its
// English and its Chinese form, and the run's language, which picks one. The
// Chinese forms use the words of the desktop program. What a script reads
// (JSON keys and values, exit statuses) and the cameras' own texts never pass
// through here.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace qdx::cli {

enum class Msg : int {
#define QDX_MSG(id, en, zh) id,
#include "messages_campaign.h"
#include "messages_core.h"
#include "messages_doctor.h"
#include "messages_help.h"
#include "messages_run.h"
#include "messages_tables.h"
#include "messages_watch.h"
#undef QDX_MSG
    kCount
};

enum class Language { kEnglish, kChinese };

// The first of English and Chinese among the languages the user asks for
// (base::UserMessageLanguages); English when neither is asked for.
Language LanguageFrom(const std::vector<std::string>& wanted);
// The run's language: the user's, read at the first call.
Language RunLanguage();
// Sets it (tests of the texts).
void SetRunLanguage(Language language);

struct MessageForms {
    Msg id;
    const char* name;  // the id's own name, for tests that report a faulty entry
    const char* en;
    const char* zh;
};
// Every message, in the order of Msg.
const std::vector<MessageForms>& Catalog();

// A message as said on the terminal, in the run's language, and in English for
// the JSON line a script reads: what a script reads never changes with the
// user's language. A text from elsewhere (a camera's, a file's) is both.
struct Said {
    std::string shown;
    std::string en;
    Said(const std::string& both) : shown(both), en(both) {}
    Said(const char* both) : shown(both), en(both) {}
    Said(std::string_view both) : shown(both), en(both) {}
    Said(std::string shownForm, std::string englishForm)
        : shown(std::move(shownForm)), en(std::move(englishForm)) {}
};
Said operator+(const Said& a, const Said& b);

// The message in both forms, each "{}" replaced by the next of args in the
// same form.
Said Say(Msg id, std::initializer_list<Said> args = {});

// The message in the run's language.
const char* Tr(Msg id);
// The Chinese form filled in, whatever the run's language: what the rules'
// texts are kept in (core_texts.h reads them back).
std::string Chinese(Msg id, std::initializer_list<std::string_view> args = {});
// The message with each "{}" replaced by the next of args, in order.
std::string Tr(Msg id, std::initializer_list<std::string_view> args);
// The same for a form given as it is.
std::string FillIn(std::string_view form, std::initializer_list<std::string_view> args);
std::string FillIn(std::string_view form, const std::vector<std::string_view>& args);

}  // namespace qdx::cli
