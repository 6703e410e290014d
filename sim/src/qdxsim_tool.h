// What the three ways of running qdxsim share: the fleet server, the control
// client (qdxsim ctl) and the search probe (qdxsim probe), each in a file of
// its own, and the few helpers they all use.
#pragma once

#include <sys/un.h>

#include <cstddef>
#include <string>

namespace qdx::sim::tool {

// The fleet server: the cameras, served until SIGINT, SIGTERM or 'quit'.
int RunServer(int argc, char** argv);
// qdxsim ctl SOCKET COMMAND [ARGS...]: one control command, its reply printed.
int RunControl(int argc, char** argv);
// qdxsim probe [...]: one search as the library asks it, its replies counted.
int RunProbe(int argc, char** argv);

// Says "qdxsim: MESSAGE" on stderr and ends the process with status 2.
[[noreturn]] void Fail(const std::string& message);
// A whole decimal number, nothing else in the text.
bool ParseSize(const std::string& text, std::size_t* out);
// The control socket's address; a path too long for it fails the run.
sockaddr_un UnixAddress(const std::string& path);
// Sends all of text, or as much as the peer takes before it goes away;
// true when all of it went.
bool WriteAll(int fd, const std::string& text);

}  // namespace qdx::sim::tool
