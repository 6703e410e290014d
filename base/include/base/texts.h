// Texts users see, in the user's language. Every such text is written once,
// in Chinese, and marked where it is defined, so that the translation tools
// (lupdate) find it in every layer, Qt or not:
//
//     inline constexpr const char* kAbc = QDX_TRANSLATE_NOOP("Orvelle", "升级成功");
//
// The mark changes nothing: the constant stays the Chinese text. A program
// that speaks another language installs a translator at start-up (Orvelle:
// Qt's, through ui/translation.h); a text that is shown goes through
// Translated, and a text with numbers or names in it is a form with %1, %2, …
// that is translated whole and then filled. Without a translator every text
// is the Chinese one, byte for byte. The one context is "Orvelle".
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// The same as Qt's QT_TRANSLATE_NOOP, for the layers without Qt (lupdate is
// told it is an alias).
#define QDX_TRANSLATE_NOOP(context, text) text

namespace qdx::base {

// The translation of a marked text, or the text itself. Set once at start-up,
// before any thread that shows texts runs; safe to call from any thread.
using TextTranslator = std::string (*)(const char* text);
void SetTextTranslator(TextTranslator translator);

// The installed translator's text for a marked one (nul-terminated), or the
// text unchanged.
std::string Translated(const char* text);

// form with %1 … %9 replaced by the arguments, in one pass (an argument that
// holds "%2" stays as it is). A %n without its argument, and any other '%',
// is kept.
std::string FillText(std::string_view form, std::initializer_list<std::string_view> args);

// Translated, then filled.
std::string TranslatedText(const char* form, std::initializer_list<std::string_view> args);

}  // namespace qdx::base
