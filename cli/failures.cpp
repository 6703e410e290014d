#include "failures.h"

#include <cstdio>

#include "terminal_text.h"

namespace qdx::cli {

Said NoCameraWithSerial(const std::string& serial) {
    return Say(Msg::kNoCameraWithSerial, {ForTerminal(serial)});
}

Said LibraryRefused(std::int32_t rc) {
    return Say(Msg::kLibraryRefused, {std::to_string(rc)});
}

Said NotAnAddress(const std::string& text) {
    return Say(Msg::kNotAnAddress, {ForTerminal(text)});
}

int Fail(const char* command, bool json, JsonObject line, const Said& message, int exit) {
    std::fprintf(stderr, "qdxctl %s: %s\n", command, message.shown.c_str());
    if (json) {
        line.Bool("ok", false).Text("error", message.en);
        std::printf("%s\n", line.Str().c_str());
        std::fflush(stdout);
    }
    return exit;
}

void JsonFailure(const char* command, bool json, const Said& message) {
    if (json) {
        JsonObject line;
        line.Text("command", command).Bool("ok", false).Text("error", message.en);
        std::printf("%s\n", line.Str().c_str());
        std::fflush(stdout);
    }
}

int RefuseUsage(const CommandSyntax& syntax, const Said& why, bool json) {
    JsonFailure(syntax.name, json, why);
    std::fprintf(stderr, "qdxctl %s: %s\n", syntax.name, why.shown.c_str());
    PrintUsageLine(syntax, stderr);
    return kExitUsage;
}

}  // namespace qdx::cli
