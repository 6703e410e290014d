// qdxctl's --json output: one object a line, its strings quoted by
// core::JsonString.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/utf8_text.h"

namespace qdx::cli {

using core::JsonString;

// One JSON object on one line, members in the order they were added.
class JsonObject {
  public:
    JsonObject& Text(std::string_view key, std::string_view utf8);
    JsonObject& Number(std::string_view key, long long value);
    JsonObject& Bool(std::string_view key, bool value);
    JsonObject& Null(std::string_view key);
    // An array of texts.
    JsonObject& Texts(std::string_view key, const std::vector<std::string>& utf8);
    std::string Str() const { return "{" + body_ + "}"; }

  private:
    void Key(std::string_view key);
    std::string body_;
};

}  // namespace qdx::cli
