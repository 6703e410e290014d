// The $BROWSER splitter on any value: the first line is the variable's value,
// the second (if any) a camera's address text. Every argument vector to try
// names a program, holds the address (in place of a placeholder, or as its last
// argument), and comes from an entry of the list in order; nothing is ever
// handed to a shell, so the words are the only thing to check.
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "model/browser_command.h"

namespace {

bool Holds(const std::vector<std::string>& argv, std::string_view address) {
    if (argv.back() == address) {
        return true;
    }
    for (const std::string& word : argv) {
        if (word.find(address) != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string_view> lines = qdx::fuzz::SplitLines(data, size);
    const auto list = qdx::fuzz::HeapCopy(lines[0].data(), lines[0].size());
    const std::string_view browser(list.get(), lines[0].size());
    const std::string address =
        qdx::model::WebAddress(lines.size() > 1 ? lines[1] : "198.18.0.1", 80);
    const std::string_view bare = std::string_view(address).substr(1);

    const std::vector<std::string> entries = qdx::model::SplitBrowserList(browser);
    std::size_t total = 0;
    for (const std::string& e : entries) {
        FUZZ_CHECK(!e.empty());
        total += e.size();
    }
    // Only separators are dropped.
    FUZZ_CHECK(total <= browser.size());

    const auto candidates = qdx::model::BrowserCandidates(browser, address);
    FUZZ_CHECK(candidates.size() <= entries.size());
    std::size_t next = 0;
    for (const auto& argv : candidates) {
        FUZZ_CHECK(!argv.empty() && !argv.front().empty());
        FUZZ_CHECK(Holds(argv, bare));
        // Each comes from the next entry that names a program.
        while (next < entries.size() &&
               qdx::model::BrowserArguments(entries[next], address) != argv) {
            ++next;
        }
        FUZZ_CHECK(next < entries.size());
        ++next;
    }
    return 0;
}
