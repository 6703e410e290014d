#include "cli_util.h"

#include "core/system.h"

#include <algorithm>
#include <cstring>

namespace qdx::cli {

// ---- Arguments -------------------------------------------------------------

bool Args::Has(std::string_view option) const {
    return std::any_of(given_.begin(), given_.end(),
                       [&](const auto& g) { return g.first == option; });
}

std::optional<std::string> Args::Value(std::string_view option) const {
    for (auto it = given_.rbegin(); it != given_.rend(); ++it) {
        if (it->first == option) {
            return it->second;
        }
    }
    return std::nullopt;
}

void PrintUsageLine(const CommandSpec& spec, std::FILE* out) {
    std::fprintf(out, "usage: qdxctl %s", spec.name);
    for (const OptionSpec& o : spec.options) {
        if (o.valueName != nullptr) {
            std::fprintf(out, " [%s %s]", o.name, o.valueName);
        } else {
            std::fprintf(out, " [%s]", o.name);
        }
    }
    if (spec.operands != nullptr && spec.operands[0] != '\0') {
        std::fprintf(out, " %s", spec.operands);
    }
    std::fprintf(out, "\n");
}

void PrintHelp(const CommandSpec& spec, std::FILE* out) {
    PrintUsageLine(spec, out);
    std::fprintf(out, "\n%s\n\noptions:\n", spec.description);
    auto line = [out](const std::string& left, const char* help) {
        std::fprintf(out, "  %-20s %s\n", left.c_str(), help);
    };
    for (const OptionSpec& o : spec.options) {
        std::string left = o.name;
        if (o.valueName != nullptr) {
            left += std::string(" ") + o.valueName;
        }
        line(left, o.help);
    }
    line("--help", "show this help and exit");
}

namespace {
int UsageError(const CommandSpec& spec, const std::string& why) {
    std::fprintf(stderr, "qdxctl %s: %s\n", spec.name, why.c_str());
    PrintUsageLine(spec, stderr);
    return kExitUsage;
}
}  // namespace

std::optional<int> ParseArgs(const CommandSpec& spec, int argc, char** argv, Args* out) {
    *out = Args{};
    bool optionsEnded = false;
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            out->operands_.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            PrintHelp(spec, stdout);
            return kExitOk;
        }
        const std::size_t eq = arg.find('=');
        const std::string_view name = arg.substr(0, eq);
        const auto spec_it = std::find_if(spec.options.begin(), spec.options.end(),
                                          [&](const OptionSpec& o) { return name == o.name; });
        if (spec_it == spec.options.end()) {
            return UsageError(spec, "unknown option '" + std::string(name) + "'");
        }
        if (spec_it->valueName == nullptr) {
            if (eq != std::string_view::npos) {
                return UsageError(spec, "option '" + std::string(name) + "' takes no value");
            }
            out->given_.emplace_back(name, "");
        } else if (eq != std::string_view::npos) {
            out->given_.emplace_back(name, arg.substr(eq + 1));
        } else if (i + 1 < argc) {
            out->given_.emplace_back(name, argv[++i]);
        } else {
            return UsageError(spec, "option '" + std::string(name) + "' needs a value");
        }
    }
    const auto n = static_cast<int>(out->operands_.size());
    if (n < spec.minOperands || (spec.maxOperands >= 0 && n > spec.maxOperands)) {
        if (n > 0 && spec.maxOperands == 0) {
            return UsageError(spec, "unexpected argument '" + out->operands_.front() + "'");
        }
        return UsageError(spec, "wrong number of arguments");
    }
    return std::nullopt;
}

// ---- Text ------------------------------------------------------------------

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point from the front of s and removes it; an invalid or
// cut-short sequence gives U+FFFD and removes one byte.
char32_t NextCodePoint(std::string_view& s) {
    const auto b0 = static_cast<unsigned char>(s[0]);
    int len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if (b0 < 0x80) {
        s.remove_prefix(1);
        return b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1Fu, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0Fu, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07u, min = 0x10000;
    } else {
        s.remove_prefix(1);
        return kReplacement;
    }
    if (s.size() < static_cast<std::size_t>(len)) {
        s.remove_prefix(1);
        return kReplacement;
    }
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[static_cast<std::size_t>(k)]);
        if ((b & 0xC0) != 0x80) {
            s.remove_prefix(1);
            return kReplacement;
        }
        cp = (cp << 6) | (b & 0x3Fu);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        s.remove_prefix(1);
        return kReplacement;
    }
    s.remove_prefix(static_cast<std::size_t>(len));
    return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool IsControl(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

struct Range {
    char32_t first;
    char32_t last;
};

bool InRanges(char32_t cp, const Range* ranges, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (cp >= ranges[i].first && cp <= ranges[i].last) {
            return true;
        }
    }
    return false;
}

// The wide and fullwidth blocks of East Asian scripts, and the emoji blocks
// that terminals draw two columns wide.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xA960, 0xA97F},   {0xAC00, 0xD7A3},
    {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD},
    {0x30000, 0x3FFFD},
};
constexpr Range kZeroWidth[] = {
    {0x0300, 0x036F}, {0x200B, 0x200F}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
};

}  // namespace

std::string ForTerminal(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    while (!utf8.empty()) {
        const char32_t cp = NextCodePoint(utf8);
        AppendUtf8(out, IsControl(cp) ? U'?' : cp);
    }
    return out;
}

std::size_t DisplayWidth(std::string_view utf8) {
    std::size_t width = 0;
    while (!utf8.empty()) {
        const char32_t cp = NextCodePoint(utf8);
        if (IsControl(cp) || InRanges(cp, kZeroWidth, std::size(kZeroWidth))) {
            continue;
        }
        width += InRanges(cp, kWide, std::size(kWide)) ? 2 : 1;
    }
    return width;
}

std::string JsonString(std::string_view utf8) {
    std::string out = "\"";
    while (!utf8.empty()) {
        const char32_t cp = NextCodePoint(utf8);
        switch (cp) {
            case U'"':
                out += "\\\"";
                break;
            case U'\\':
                out += "\\\\";
                break;
            case U'\n':
                out += "\\n";
                break;
            case U'\r':
                out += "\\r";
                break;
            case U'\t':
                out += "\\t";
                break;
            case U'\b':
                out += "\\b";
                break;
            case U'\f':
                out += "\\f";
                break;
            default:
                if (cp < 0x20 || cp == 0x7F) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
                    out += buf;
                } else {
                    AppendUtf8(out, cp);
                }
        }
    }
    out += '"';
    return out;
}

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

Table::Table(std::vector<std::string> headers) : headers_(std::move(headers)) {}

void Table::AddRow(std::vector<std::string> cells) {
    cells.resize(headers_.size());
    for (std::string& c : cells) {
        c = ForTerminal(c);
    }
    rows_.push_back(std::move(cells));
}

void Table::Print(std::FILE* out) const {
    std::vector<std::size_t> widths(headers_.size(), 0);
    auto measure = [&](const std::vector<std::string>& row) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            widths[c] = std::max(widths[c], DisplayWidth(row[c]));
        }
    };
    measure(headers_);
    for (const auto& row : rows_) {
        measure(row);
    }
    auto print = [&](const std::vector<std::string>& row) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            if (c + 1 < row.size()) {
                line.append(widths[c] - DisplayWidth(row[c]) + 2, ' ');
            }
        }
        std::fprintf(out, "%s\n", line.c_str());
    };
    print(headers_);
    for (const auto& row : rows_) {
        print(row);
    }
}

// ---- Library events --------------------------------------------------------

std::size_t EventDataSize(std::int32_t code) {
    switch (code) {
        case MSG_MC_SEARCH_REPLY:
            return sizeof(DeviceInfo);
        case MSG_BC_SEARCH_REPLY:
            return sizeof(DeviceInfoBrief);
        case MSG_UC_MODIFY_REPLY:
        case MSG_MC_MODIFY_REPLY:
        case MSG_REBOOT_REPLY:
        case MSG_RESET_REPLY:
        case EVT_REBOOT_FAILED:
        case EVT_RESET_FAILED:
            return 16;
        default:
            return 0;
    }
}

void QDX_CALL EventQueue::Callback(std::int32_t code, void* data, void* user) {
    // Runs on a library thread; nothing may escape into it.
    try {
        Event e;
        e.code = code;
        e.at = Clock::now();
        if (data != nullptr) {
            const auto* p = static_cast<const std::uint8_t*>(data);
            e.data.assign(p, p + EventDataSize(code));
        }
        static_cast<EventQueue*>(user)->Push(std::move(e));
    } catch (...) {
    }
}

void EventQueue::Push(Event event) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(event));
        ++received_;
    }
    arrived_.notify_all();
}

std::optional<Event> EventQueue::WaitNext(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_until(lock, deadline, [&] { return !queue_.empty(); })) {
        return std::nullopt;
    }
    Event e = std::move(queue_.front());
    queue_.pop_front();
    return e;
}

std::optional<Event> EventQueue::WaitForCode(std::initializer_list<std::int32_t> codes,
                                             Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    auto find = [&] {
        return std::find_if(queue_.begin(), queue_.end(), [&](const Event& e) {
            return std::find(codes.begin(), codes.end(), e.code) != codes.end();
        });
    };
    if (!arrived_.wait_until(lock, deadline, [&] { return find() != queue_.end(); })) {
        return std::nullopt;
    }
    auto it = find();
    Event e = std::move(*it);
    queue_.erase(it);
    return e;
}

std::vector<Event> EventQueue::TakeAll() {
    std::lock_guard lock(mutex_);
    std::vector<Event> out(std::make_move_iterator(queue_.begin()),
                           std::make_move_iterator(queue_.end()));
    queue_.clear();
    return out;
}

std::size_t EventQueue::Received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

Session::Session() {
    const std::int32_t rc = QdxDeviceCamSearchStartup(&EventQueue::Callback, &events_, &handle_);
    if (rc != 0) {
        handle_ = nullptr;
        std::fprintf(stderr, "qdxctl: the library could not start (code %d)\n", rc);
    }
}

Session::~Session() {
    if (handle_ != nullptr) {
        QdxDeviceCamSearchCleanup(handle_);
    }
}

// ---- Progress --------------------------------------------------------------

bool StderrIsTerminal() {
    return core::IsTerminal(stderr);
}

Progress::Progress(std::string label, bool enabled) : label_(std::move(label)), enabled_(enabled) {}

Progress::~Progress() {
    Done();
}

void Progress::Update(std::size_t count) {
    if (!enabled_) {
        return;
    }
    static constexpr char kSteps[] = {'|', '/', '-', '\\'};
    std::fprintf(stderr, "\r%c %s %zu", kSteps[step_++ % 4], label_.c_str(), count);
    std::fflush(stderr);
    drawn_ = true;
}

void Progress::Done() {
    if (drawn_) {
        // Carriage return, erase to the end of the line.
        std::fprintf(stderr, "\r\x1b[K");
        std::fflush(stderr);
        drawn_ = false;
    }
}

}  // namespace qdx::cli
