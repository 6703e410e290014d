// How qdxctl says that something failed: "qdxctl COMMAND: why" on stderr and,
// for a script reading --json, the same failure as a JSON line on stdout. The
// wording of the errors more than one command gives is here too.
#pragma once

#include <cstdint>
#include <string>

#include "args.h"
#include "json_line.h"
#include "messages.h"

namespace qdx::cli {

Said NoCameraWithSerial(const std::string& serial);
Said LibraryRefused(std::int32_t rc);
Said NotAnAddress(const std::string& text);

// Says message on stderr ("qdxctl COMMAND: message", in the run's language);
// with json, also the line with "ok":false and "error":message (in English)
// on stdout, so that a script reading JSON sees every failure in one form.
// Gives exit.
int Fail(const char* command, bool json, JsonObject line, const Said& message, int exit);

// A failure already said on stderr, in its JSON form ("command", "ok":false,
// "error") on stdout when json; nothing else.
void JsonFailure(const char* command, bool json, const Said& message);

// Says why on stderr, with the usage line, and gives kExitUsage. With json
// (the command line asked for --json and got far enough to be read), also as a
// JSON line on stdout, like every other failure.
int RefuseUsage(const CommandSyntax& syntax, const Said& why, bool json = false);

}  // namespace qdx::cli
