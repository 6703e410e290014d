#include "model/browser_command.h"

#include <string>

#include "core/ip_text.h"

namespace qdx::model {

bool QualifiesForWebPage(std::string_view ip) {
    if (ip.empty() || ip.size() > 15 || ip.find_first_not_of("0123456789.") != ip.npos) {
        return false;
    }
    const std::string text(ip);
    return core::IsValidIpText(text.c_str());
}

std::string WebAddress(std::string_view ip, std::int32_t port) {
    // " http://%s:%d"
    std::string out = " http://";
    out += ip;
    out += ':';
    out += std::to_string(port);
    return out;
}

bool OpensInDefaultBrowser(const char* browserEnv) {
#ifdef _WIN32
    return browserEnv == nullptr || browserEnv[0] == '\0';
#else
    (void)browserEnv;
    return false;
#endif
}

std::string FindBrowserCommand(const char* browserEnv) {
    if (browserEnv != nullptr && browserEnv[0] != '\0') {
        return browserEnv;
    }
    return std::string(kDefaultBrowser);
}

std::string CutBrowserCommand(std::string_view commandLine) {
    // The first ".exe" at a position i <= len - 6.
    const std::size_t i = commandLine.find(".exe");
    if (i == commandLine.npos || i + 6 > commandLine.size()) {
        return std::string(commandLine);
    }
    return std::string(commandLine.substr(0, i + 5));
}

std::vector<std::string> SplitCommandWords(std::string_view commandLine) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    char quote = '\0';
    for (const char c : commandLine) {
        if (quote != '\0') {
            if (c == quote) {
                quote = '\0';
            } else {
                word += c;
            }
        } else if (c == '"' || c == '\'') {
            quote = c;
            inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord) {
                words.push_back(std::move(word));
                word.clear();
                inWord = false;
            }
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) {
        words.push_back(std::move(word));
    }
    return words;
}

std::vector<std::string> SplitBrowserList(std::string_view browserList) {
    std::vector<std::string> entries;
    std::string entry;
    char quote = '\0';
    for (const char c : browserList) {
        if (quote != '\0') {
            quote = c == quote ? '\0' : quote;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ':') {
            if (!entry.empty()) {
                entries.push_back(std::move(entry));
            }
            entry.clear();
            continue;
        }
        entry += c;
    }
    if (!entry.empty()) {
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<std::string> BrowserArguments(std::string_view commandLine, std::string_view address) {
    std::vector<std::string> argv = SplitCommandWords(CutBrowserCommand(commandLine));
    if (argv.empty() || argv.front().empty()) {
        return {};  // names no program
    }
    if (!address.empty() && address.front() == ' ') {
        address.remove_prefix(1);
    }
    constexpr std::string_view kPlaceholder = "%s";
    bool placed = false;
    for (std::string& word : argv) {
        for (std::size_t at = word.find(kPlaceholder); at != std::string::npos;
             at = word.find(kPlaceholder, at + address.size())) {
            word.replace(at, kPlaceholder.size(), address);
            placed = true;
        }
    }
    if (!placed) {
        argv.emplace_back(address);
    }
    return argv;
}

std::vector<std::vector<std::string>> BrowserCandidates(std::string_view browserList,
                                                        std::string_view address) {
    std::vector<std::vector<std::string>> out;
    for (const std::string& entry : SplitBrowserList(browserList)) {
        std::vector<std::string> argv = BrowserArguments(entry, address);
        if (!argv.empty()) {
            out.push_back(std::move(argv));
        }
    }
    return out;
}

}  // namespace qdx::model
