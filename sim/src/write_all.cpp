// Sending a whole text on a socket, for qdxsim's control channel and the
// fleet host's.
#include <sys/socket.h>

#include <cerrno>
#include <string>

#include "qdxsim_tool.h"

namespace qdx::sim::tool {

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace qdx::sim::tool
