// qdxctl verify: the check a firmware package must pass before any camera
// gets it.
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
    "verify",
    "FILE.bom",
    "Checks a firmware package: the data length in its 160-byte header against\n"
    "the file, and the CRC-32 of its data. Exit 0 when it is valid, 1 when not.",
    {{"--json", nullptr, "print the result as one JSON object"}},
    1,
    1};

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

}  // namespace

bool ReportPackageCheck(const std::string& path, bool json, pkg::PackageSnapshot* snapshot) {
    pkg::PackageVerdict v;
    if (snapshot != nullptr) {
        pkg::CheckedPackage checked = pkg::SnapshotAndVerify(path);
        v = checked.verdict;
        *snapshot = std::move(checked.snapshot);
    } else {
        v = pkg::VerifyPackage(path);
    }
    const std::string shownPath = ForTerminal(path);
    if (json) {
        JsonObject o;
        o.Text("file", path).Bool("valid", v.Valid()).Text("check", CheckName(v.check));
        o.Text("message", pkg::PackageMessage(v.check));
        if (v.systemError != 0) {
            o.Text("error", std::strerror(v.systemError));
        }
        std::printf("%s\n", o.Str().c_str());
    } else if (v.Valid()) {
        std::printf("%s: valid\n", shownPath.c_str());
    } else if (v.systemError != 0) {
        std::printf("%s: %s (%s)\n", shownPath.c_str(), pkg::PackageMessage(v.check),
                    std::strerror(v.systemError));
    } else {
        std::printf("%s: %s\n", shownPath.c_str(), pkg::PackageMessage(v.check));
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
    return ReportPackageCheck(args.Operands()[0], args.Has("--json")) ? kExitOk : kExitFailed;
}

}  // namespace qdx::cli
