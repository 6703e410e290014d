#include "json_line.h"

namespace qdx::cli {

void JsonObject::Key(std::string_view key) {
    if (!body_.empty()) {
        body_ += ',';
    }
    body_ += JsonString(key);
    body_ += ':';
}

JsonObject& JsonObject::Text(std::string_view key, std::string_view utf8) {
    Key(key);
    body_ += JsonString(utf8);
    return *this;
}

JsonObject& JsonObject::Number(std::string_view key, long long value) {
    Key(key);
    body_ += std::to_string(value);
    return *this;
}

JsonObject& JsonObject::Bool(std::string_view key, bool value) {
    Key(key);
    body_ += value ? "true" : "false";
    return *this;
}

JsonObject& JsonObject::Null(std::string_view key) {
    Key(key);
    body_ += "null";
    return *this;
}

JsonObject& JsonObject::Texts(std::string_view key, const std::vector<std::string>& utf8) {
    Key(key);
    body_ += '[';
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        body_ += (i > 0 ? "," : "") + JsonString(utf8[i]);
    }
    body_ += ']';
    return *this;
}

}  // namespace qdx::cli
