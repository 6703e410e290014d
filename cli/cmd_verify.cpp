// qdxctl verify: the check a firmware package must pass before any camera
// gets it.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <utility>
#include <vector>

#include "args.h"
#include "cmd_verify.h"
#include "commands.h"
#include "json_line.h"
#include "package/package.h"
#include "terminal_text.h"

namespace qdx::cli {

namespace {

namespace pkg = qdx::package;

const CommandSyntax kVerify{
    "verify", "FILE.bom", Msg::kHelpVerify, {{"--json", nullptr, Msg::kOptVerifyJson}}, 1, 1};

const char* CheckName(pkg::PackageCheck check) {
    switch (check) {
        case pkg::PackageCheck::kValid:
            return "valid";
        case pkg::PackageCheck::kOpenFailed:
            return "open_failed";
        case pkg::PackageCheck::kTooShort:
            return "too_short";
        case pkg::PackageCheck::kLengthMismatch:
            return "length_mismatch";
        case pkg::PackageCheck::kCrcMismatch:
            return "crc_mismatch";
        case pkg::PackageCheck::kReadFailed:
            return "read_failed";
    }
    return "unknown";
}

// The check's message in the run's language; the JSON line keeps the
// desktop program's own.
const char* Message(pkg::PackageCheck check) {
    switch (check) {
        case pkg::PackageCheck::kValid:
            return "";
        case pkg::PackageCheck::kOpenFailed:
            return Tr(Msg::kPkgOpenFailed);
        case pkg::PackageCheck::kTooShort:
            return Tr(Msg::kPkgTooShort);
        case pkg::PackageCheck::kLengthMismatch:
            return Tr(Msg::kPkgLengthMismatch);
        case pkg::PackageCheck::kCrcMismatch:
            return Tr(Msg::kPkgCrcMismatch);
        case pkg::PackageCheck::kReadFailed:
            return Tr(Msg::kPkgReadFailed);
    }
    return "";
}

std::string Hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

std::uint64_t DataBytes(const PackageFacts& f) {
    return f.size - pkg::kHeaderSize;
}

// Why a package that failed its check is bad, from what its bytes say.
std::string Why(pkg::PackageCheck check, const PackageFacts& f) {
    switch (check) {
        case pkg::PackageCheck::kTooShort:
            return Tr(Msg::kWhyTooShort, {std::to_string(f.size)});
        case pkg::PackageCheck::kLengthMismatch:
            return Tr(Msg::kWhyLength,
                      {std::to_string(f.headerLength), std::to_string(DataBytes(f))});
        case pkg::PackageCheck::kCrcMismatch:
            return Tr(Msg::kWhyCrc, {Hex(f.dataCrc), Hex(f.headerCrc)});
        default:
            return {};
    }
}

void PrintFacts(pkg::PackageCheck check, const PackageFacts& f) {
    const std::string why = f.read ? Why(check, f) : std::string();
    if (!why.empty()) {
        std::printf("  %s\n", Tr(Msg::kFactWhy, {why}).c_str());
    }
    if (!f.read) {
        return;
    }
    if (!f.header) {
        std::printf("  %s\n", Tr(Msg::kFactSizeOnly, {std::to_string(f.size)}).c_str());
        return;
    }
    std::printf("  %s\n",
                Tr(Msg::kFactSize, {std::to_string(f.size), std::to_string(DataBytes(f))}).c_str());
    std::printf("  %s\n",
                Tr(Msg::kFactHeader, {std::to_string(f.headerLength), Hex(f.headerCrc)}).c_str());
    std::printf("  %s\n", Tr(Msg::kFactDataCrc, {Hex(f.dataCrc)}).c_str());
    std::printf("  %s\n", f.version ? Tr(Msg::kFactVersion, {ForTerminal(*f.version)}).c_str()
                                    : Tr(Msg::kFactNoVersion));
}

void JsonFacts(const PackageFacts& f, JsonObject& o) {
    if (!f.read) {
        return;
    }
    o.Number("size", static_cast<long long>(f.size));
    if (f.header) {
        o.Number("data_length", f.headerLength).Text("header_crc32", Hex(f.headerCrc));
        o.Text("data_crc32", Hex(f.dataCrc));
    }
    if (f.version) {
        o.Text("version", *f.version);
    } else {
        o.Null("version");
    }
}

// The slot's text when it is printable ASCII: anything else is no version a
// user could be shown or compare.
std::optional<std::string> VersionText(const pkg::PackageHeader& h) {
    std::optional<std::string> text = pkg::VersionSlotText(h);
    if (text &&
        std::any_of(text->begin(), text->end(), [](char c) { return c < 0x20 || c > 0x7E; })) {
        return std::nullopt;
    }
    return text;
}

}  // namespace

PackageFacts ReadPackageFacts(const std::string& path) {
    PackageFacts f;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        f.systemError = errno;
        return f;
    }
    std::array<std::uint8_t, pkg::kHeaderSize> head{};
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    f.size = static_cast<std::uint64_t>(in.gcount());
    f.header = f.size == pkg::kHeaderSize;
    std::vector<char> buf(1 << 16);
    while (f.header && in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        const auto n = static_cast<std::size_t>(in.gcount());
        f.dataCrc = pkg::PackageCrc32Update(f.dataCrc, buf.data(), n);
        f.size += n;
    }
    if (in.bad()) {
        f.systemError = errno;
        return f;
    }
    if (f.header) {
        const pkg::PackageHeader h = pkg::DecodePackageHeader(head);
        f.headerLength = h.dataLength;
        f.headerCrc = h.dataCrc;
        f.version = VersionText(h);
    }
    f.read = true;
    return f;
}

std::optional<std::string> HeaderVersion(const std::string& path) {
    // The header alone: the data was checked already, and may be large.
    std::ifstream in(path, std::ios::binary);
    std::array<std::uint8_t, pkg::kHeaderSize> head{};
    if (!in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()))) {
        return std::nullopt;
    }
    return VersionText(pkg::DecodePackageHeader(head));
}

bool ReportPackageCheck(const std::string& path, bool json, pkg::PackageSnapshot* snapshot,
                        bool facts) {
    pkg::PackageVerdict v;
    if (snapshot != nullptr) {
        pkg::CheckedPackage checked = pkg::SnapshotAndVerify(path);
        v = checked.verdict;
        *snapshot = std::move(checked.snapshot);
    } else {
        v = pkg::VerifyPackage(path);
    }
    const PackageFacts known = facts ? ReadPackageFacts(path) : PackageFacts{};
    const std::string shownPath = ForTerminal(path);
    if (json) {
        JsonObject o;
        o.Text("file", path).Bool("valid", v.Valid()).Text("check", CheckName(v.check));
        o.Text("message", pkg::PackageMessage(v.check));
        if (v.systemError != 0) {
            o.Text("error", std::strerror(v.systemError));
        }
        JsonFacts(known, o);
        std::printf("%s\n", o.Str().c_str());
    } else if (v.Valid()) {
        std::printf("%s: %s\n", shownPath.c_str(), Tr(Msg::kPkgValid));
    } else if (v.systemError != 0) {
        std::printf("%s: %s (%s)\n", shownPath.c_str(), Message(v.check),
                    std::strerror(v.systemError));
    } else {
        std::printf("%s: %s\n", shownPath.c_str(), Message(v.check));
    }
    if (!json && facts) {
        PrintFacts(v.check, known);
    }
    std::fflush(stdout);
    return v.Valid();
}

bool IdentifyPackage(const std::string& path, std::string name, PackageId* out,
                     std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = std::strerror(errno);
        return false;
    }
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    std::vector<char> buf(1 << 16);
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        const auto n = static_cast<std::size_t>(in.gcount());
        crc = package::PackageCrc32Update(crc, buf.data(), n);
        size += n;
    }
    if (in.bad()) {
        *error = std::strerror(errno);
        return false;
    }
    out->name = std::move(name);
    out->size = size;
    out->crc32 = crc;
    return true;
}

int RunVerify(int argc, char** argv) {
    Args args;
    if (auto rc = ParseArgs(kVerify, argc, argv, &args)) {
        return *rc;
    }
    return ReportPackageCheck(args.Operands()[0], args.Has("--json"), nullptr, true) ? kExitOk
                                                                                     : kExitFailed;
}

}  // namespace qdx::cli
