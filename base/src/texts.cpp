// The translation hook of texts.h, and the filling of forms.
#include "base/texts.h"

#include <atomic>
#include <cstddef>

namespace qdx::base {
namespace {

std::atomic<TextTranslator>& Installed() {
    static std::atomic<TextTranslator> translator{nullptr};
    return translator;
}

}  // namespace

void SetTextTranslator(TextTranslator translator) {
    Installed().store(translator, std::memory_order_release);
}

std::string Translated(const char* text) {
    const TextTranslator translator = Installed().load(std::memory_order_acquire);
    return translator != nullptr ? translator(text) : std::string(text);
}

std::string FillText(std::string_view form, std::initializer_list<std::string_view> args) {
    std::string out;
    out.reserve(form.size());
    for (std::size_t i = 0; i < form.size(); ++i) {
        if (form[i] == '%' && i + 1 < form.size() && form[i + 1] >= '1' && form[i + 1] <= '9') {
            const auto n = static_cast<std::size_t>(form[i + 1] - '1');
            if (n < args.size()) {
                out += *(args.begin() + n);
                ++i;
                continue;
            }
        }
        out += form[i];
    }
    return out;
}

std::string TranslatedText(const char* form, std::initializer_list<std::string_view> args) {
    return FillText(Translated(form), args);
}

}  // namespace qdx::base
