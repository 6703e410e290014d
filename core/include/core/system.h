// The few services of the system that the programs' shared logic uses, alike on
// POSIX and on Windows: IPv4 text conversion (inet_pton, inet_addr, ntohl),
// local time, whether a stream is a terminal, the console's code page.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include <cstdio>
#include <ctime>

namespace qdx::core {

// The local calendar time of a clock value.
void LocalTime(std::time_t when, std::tm* out);

// Whether stream (stdout, stderr) is a terminal or console.
bool IsTerminal(std::FILE* stream);

// Makes a console show what the program writes as UTF-8 (Windows; nothing to
// do elsewhere).
void UseUtf8Console();

}  // namespace qdx::core
