// Records files of one JSON object a line (the journal, a campaign's report),
// read back. A line that is not a JSON object (torn by a crash, edited by
// hand) is counted, so the reader can say once how many it left out.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace qdx::core {

struct JsonLines {
    bool opened = false;  // false: the file is missing or cannot be read
    std::string error;    // why not, "PATH: reason"; empty when opened
    // Each readable object with the line it came from, in file order.
    struct Line {
        std::string text;
        nlohmann::json object;
    };
    std::vector<Line> lines;
    std::size_t unreadable = 0;  // lines that are not one JSON object
};

// One line as a JSON object; nothing when it is no JSON, or JSON that is no
// object. Never throws: a broken line is the caller's count, not a stop.
std::optional<nlohmann::json> ParseJsonObject(std::string_view line);

// Every line of the file: empty lines are passed over, a CR before the line
// break is taken as the line's end.
JsonLines ReadJsonLines(const std::string& path);
// The same for text already read.
JsonLines ParseJsonLines(std::string_view text);

// A text member of an object; fallback when it is missing or not a text.
std::string TextMember(const nlohmann::json& object, const char* key,
                       const std::string& fallback = {});

}  // namespace qdx::core
