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
#include "messages_help.h"
#include "messages_run.h"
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

// The message in the run's language.
const char* Tr(Msg id);
// The message with each "{}" replaced by the next of args, in order.
std::string Tr(Msg id, std::initializer_list<std::string_view> args);
// The same for a form given as it is.
std::string FillIn(std::string_view form, std::initializer_list<std::string_view> args);

}  // namespace qdx::cli
