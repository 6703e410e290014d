#include "core/json_lines.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace qdx::core {

std::optional<nlohmann::json> ParseJsonObject(std::string_view line) {
    nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
    if (!object.is_object()) {
        return std::nullopt;
    }
    return object;
}

JsonLines ParseJsonLines(std::string_view text) {
    JsonLines out;
    out.opened = true;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.find_first_not_of(" \t") == std::string_view::npos) {
            continue;
        }
        if (std::optional<nlohmann::json> object = ParseJsonObject(line)) {
            out.lines.push_back({std::string(line), std::move(*object)});
        } else {
            ++out.unreadable;
        }
    }
    return out;
}

JsonLines ReadJsonLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        JsonLines out;
        out.error = path + ": " + std::strerror(errno);
        return out;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        JsonLines out;
        out.error = path + ": cannot be read";
        return out;
    }
    return ParseJsonLines(text.str());
}

std::string TextMember(const nlohmann::json& object, const char* key, const std::string& fallback) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

}  // namespace qdx::core
