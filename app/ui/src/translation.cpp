#include "ui/translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QStringList>
#include <QTranslator>
#include <memory>
#include <string>

#include "base/system.h"
#include "base/texts.h"

// The catalogues built into the library (app/ui/CMakeLists.txt); outside any
// namespace, as Qt's macro needs.
static void InitTranslationResource() {
    static const bool once = [] {
        Q_INIT_RESOURCE(orvelle_translations);
        return true;
    }();
    (void)once;
}

namespace qdx::ui {
namespace {

constexpr const char* kContext = "Orvelle";

// Qt's catalogues are looked for where Qt keeps them, then beside the
// program, then in the one built in (app/ui/CMakeLists.txt).
QStringList QtCatalogueFolders() {
    const QString here = QCoreApplication::applicationDirPath();
    return {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
            here + QStringLiteral("/translations"), here, QStringLiteral(":/translations")};
}

// Whether a locale name (language[_territory][.codeset][@modifier]) names
// English, or Chinese; a name can be neither.
bool Names(const QString& name, std::string_view language) {
    return base::LanguageCode(name.toStdString()) == language;
}
bool IsEnglish(const QString& name) {
    return Names(name, "en");
}
bool IsChinese(const QString& name) {
    return Names(name, "zh");
}

struct Installed {
    std::unique_ptr<QTranslator> own;
    std::unique_ptr<QTranslator> qtbase;
};
Installed& Current() {
    static Installed installed;
    return installed;
}

std::string TranslateForLowerLayers(const char* text) {
    return QCoreApplication::translate(kContext, text).toStdString();
}

std::unique_ptr<QTranslator> Load(const QString& name, const QStringList& folders) {
    auto translator = std::make_unique<QTranslator>();
    for (const QString& folder : folders) {
        if (translator->load(name, folder)) {
            QCoreApplication::installTranslator(translator.get());
            return translator;
        }
    }
    return nullptr;
}

}  // namespace

Language LanguageFromEnvironment(const std::function<QString(const char* name)>& lookup) {
    for (const QString& entry : lookup("LANGUAGE").split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (IsEnglish(entry)) {
            return Language::kEnglish;
        }
        if (IsChinese(entry)) {
            return Language::kChinese;
        }
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = lookup(name);
        if (!value.isEmpty()) {
            return IsEnglish(value) ? Language::kEnglish : Language::kChinese;
        }
    }
    return Language::kChinese;
}

Language UserLanguage() {
    return LanguageFromEnvironment(
        [](const char* name) { return QString::fromLocal8Bit(qgetenv(name)); });
}

bool InstallTranslations(Language language) {
    Installed& now = Current();
    for (auto* t : {&now.own, &now.qtbase}) {
        if (*t) {
            QCoreApplication::removeTranslator(t->get());
            t->reset();
        }
    }
    base::SetTextTranslator(&TranslateForLowerLayers);
    InitTranslationResource();
    if (language == Language::kChinese) {
        // Orvelle's texts are Chinese as written; Qt's own need its catalogue.
        now.qtbase = Load(QStringLiteral("qtbase_zh_CN"), QtCatalogueFolders());
        return now.qtbase != nullptr;
    }
    now.own = Load(QStringLiteral("orvelle_en"), {QStringLiteral(":/translations")});
    return now.own != nullptr;
}

QString Tr(std::string_view text) {
    const std::string source(text);
    return QCoreApplication::translate(kContext, source.c_str());
}

}  // namespace qdx::ui
