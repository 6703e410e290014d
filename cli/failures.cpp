#include "failures.h"

#include <cstdio>

#include "terminal_text.h"

namespace qdx::cli {

std::string NoCameraWithSerial(const std::string& serial) {
    return Tr(Msg::kNoCameraWithSerial, {ForTerminal(serial)});
}

std::string LibraryRefused(std::int32_t rc) {
    return Tr(Msg::kLibraryRefused, {std::to_string(rc)});
}

std::string NotAnAddress(const std::string& text) {
    return Tr(Msg::kNotAnAddress, {ForTerminal(text)});
}

int Fail(const char* command, bool json, JsonObject line, const std::string& message, int exit) {
    std::fprintf(stderr, "qdxctl %s: %s\n", command, message.c_str());
    if (json) {
        line.Bool("ok", false).Text("error", message);
        std::printf("%s\n", line.Str().c_str());
        std::fflush(stdout);
    }
    return exit;
}

void JsonFailure(const char* command, bool json, const std::string& message) {
    if (json) {
        JsonObject line;
        line.Text("command", command).Bool("ok", false).Text("error", message);
        std::printf("%s\n", line.Str().c_str());
        std::fflush(stdout);
    }
}

int RefuseUsage(const CommandSyntax& syntax, const std::string& why, bool json) {
    JsonFailure(syntax.name, json, why);
    std::fprintf(stderr, "qdxctl %s: %s\n", syntax.name, why.c_str());
    PrintUsageLine(syntax, stderr);
    return kExitUsage;
}

}  // namespace qdx::cli
