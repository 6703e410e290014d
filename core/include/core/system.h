// The few services of the system that the programs' shared logic uses, alike on
// POSIX and on Windows: IPv4 text conversion (inet_pton, inet_addr, ntohl),
// local and UTC time, whether a stream is a terminal, the console's code page,
// the user's state directory, making a directory, the name of a card.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

namespace qdx::core {

// The local calendar time of a clock value, and the UTC one.
void LocalTime(std::time_t when, std::tm* out);
void UtcTime(std::time_t when, std::tm* out);

// Whether stream (stdout, stderr) is a terminal or console.
bool IsTerminal(std::FILE* stream);

// Where the user's programs keep their state: $XDG_STATE_HOME, else
// $HOME/.local/state (an absolute path only); on Windows $XDG_STATE_HOME when
// set, else %LOCALAPPDATA%; empty when there is none.
std::string UserStateDirectory();

// Makes the directory path (its parent must exist); true also when it exists.
bool MakeDirectory(const std::string& path);

// The name of the IPv4 card whose subnet holds the address (network order),
// the first such card when several do; empty when none does.
std::string CardNameFor(std::uint32_t address);

// Sets an environment variable of this process (setenv; _putenv_s on
// Windows), seen by the library's next getenv.
void SetEnvironment(const char* name, const char* value);

// Makes a console show what the program writes as UTF-8 (Windows; nothing to
// do elsewhere).
void UseUtf8Console();

}  // namespace qdx::core
