// qdxctl's text and JSON output on any camera text. The input is split into
// lines, each a text slot's bytes as a camera may send them (GBK, or anything);
// each is decoded as qdxctl decodes it, then goes through every encoder:
// the terminal text is well-formed UTF-8 without a control character, the JSON
// string reads back to the text it quotes, a JSON line is one line, and a table
// of all of them prints one line per row, nothing but its newlines below 0x20.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/gbk_codec.h"
#include "fuzz_support.h"
#include "json_line.h"
#include "terminal_text.h"

namespace {

bool HasControl(std::string_view utf8, bool newlineAllowed) {
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b == '\n' && newlineAllowed) {
            continue;
        }
        if (b < 0x20 || b == 0x7F) {
            return true;
        }
        // C1 controls, U+0080 to U+009F, are C2 80 to C2 9F in UTF-8.
        if (b == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
            return true;
        }
    }
    return false;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Reads a JSON string literal the way a JSON parser would (the escapes this
// output uses: \" \\ \n \r \t \b \f and \u00XX); false when it is none.
bool ReadJsonString(std::string_view json, std::string* out) {
    if (json.size() < 2 || json.front() != '"' || json.back() != '"') {
        return false;
    }
    json = json.substr(1, json.size() - 2);
    out->clear();
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (static_cast<unsigned char>(c) < 0x20 || c == '"') {
            return false;  // raw control character, or an unescaped quote
        }
        if (c != '\\') {
            *out += c;
            continue;
        }
        if (++i == json.size()) {
            return false;
        }
        switch (json[i]) {
            case '"':
            case '\\':
                *out += json[i];
                break;
            case 'n':
                *out += '\n';
                break;
            case 'r':
                *out += '\r';
                break;
            case 't':
                *out += '\t';
                break;
            case 'b':
                *out += '\b';
                break;
            case 'f':
                *out += '\f';
                break;
            case 'u': {
                if (i + 4 >= json.size() || json.substr(i + 1, 2) != "00") {
                    return false;
                }
                const int hi = HexDigit(json[i + 3]);
                const int lo = HexDigit(json[i + 4]);
                if (hi < 0 || lo < 0) {
                    return false;
                }
                *out += static_cast<char>(hi * 16 + lo);
                i += 4;
                break;
            }
            default:
                return false;
        }
    }
    return true;
}

void CheckText(std::string_view line) {
    const auto copy = qdx::fuzz::HeapCopy(line.data(), line.size());
    const std::string_view bytes(copy.get(), line.size());
    const std::string utf8 = qdx::core::GbkToUtf8(bytes);

    const std::string shown = qdx::cli::ForTerminal(utf8);
    FUZZ_CHECK(qdx::fuzz::IsUtf8(shown));
    FUZZ_CHECK(!HasControl(shown, false));

    // Decoded text, and the raw bytes too: invalid UTF-8 must still give JSON.
    for (const std::string_view text : {std::string_view(utf8), bytes}) {
        const std::string json = qdx::cli::JsonString(text);
        std::string back;
        FUZZ_CHECK(ReadJsonString(json, &back));
        FUZZ_CHECK(qdx::fuzz::IsUtf8(back));
        if (qdx::fuzz::IsUtf8(text)) {
            FUZZ_CHECK(back == text);
        }
    }
    qdx::cli::JsonObject object;
    object.Text("name", utf8).Number("web_port", static_cast<long long>(line.size()));
    const std::string objectLine = object.Str();
    FUZZ_CHECK(objectLine.front() == '{' && objectLine.back() == '}');
    FUZZ_CHECK(objectLine.find('\n') == std::string::npos);
}

void CheckTable(const std::vector<std::string_view>& lines) {
    qdx::cli::Table table({"IP", "NAME"});
    for (const std::string_view line : lines) {
        const std::string utf8 = qdx::core::GbkToUtf8(line);
        table.AddRow({utf8, utf8});
    }
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = ::open_memstream(&buffer, &size);
    FUZZ_CHECK(out != nullptr);
    table.Print(out);
    std::fclose(out);
    const std::string printed(buffer, size);
    std::free(buffer);
    FUZZ_CHECK(qdx::fuzz::IsUtf8(printed));
    FUZZ_CHECK(!HasControl(printed, true));
    std::size_t newlines = 0;
    for (const char c : printed) {
        newlines += c == '\n' ? 1 : 0;
    }
    FUZZ_CHECK(newlines == lines.size() + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string_view> lines = qdx::fuzz::SplitLines(data, size);
    for (const std::string_view line : lines) {
        CheckText(line);
    }
    CheckTable(lines);
    return 0;
}
