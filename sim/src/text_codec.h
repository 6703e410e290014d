// Text conversion between UTF-8 and the cameras' GBK, through iconv.
#pragma once

#include <string>
#include <string_view>

namespace qdx::sim {

// Converts text; every character that does not convert becomes replacement.
std::string Recode(const char* to, const char* from, std::string_view text,
                   std::string_view replacement);

}  // namespace qdx::sim
