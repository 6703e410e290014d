// The search socket's ways on Windows: which card a datagram leaves by, the
// receive buffer, and the read of a burst (no recvmmsg, no drop count).
#include <cstring>

#include "debug_output.h"
#include "net.h"
#include "platform.h"

namespace qdx {

bool LeaveByCard(int fd, base::CardUse use, unsigned index, std::uint32_t address) {
    if (use == base::CardUse::kMulticast) {
        // Windows names the card of IP_MULTICAST_IF by its address.
        in_addr which{};
        which.s_addr = address;
        return platform::SetOptionBytes(fd, IPPROTO_IP, IP_MULTICAST_IF, &which, sizeof which) == 0;
    }
    // The index in network order, as on Linux.
    const std::uint32_t which = htonl(index);
    return platform::SetOptionBytes(fd, IPPROTO_IP, IP_UNICAST_IF, &which, sizeof which) == 0;
}

int ReserveReceiveBuffer(int fd, const char* what) {
    // No SO_RCVBUFFORCE: what SO_RCVBUF grants.
    platform::SetOption(fd, SOL_SOCKET, SO_RCVBUF, kSearchReceiveBuffer);
    int granted = 0;
    int len = sizeof granted;
    if (::getsockopt(static_cast<SOCKET>(fd), SOL_SOCKET, SO_RCVBUF,
                     reinterpret_cast<char*>(&granted), &len) != 0) {
        granted = 0;
    }
    DebugOutput(
        FormatDebugLine("%s: receive buffer %d bytes (SO_RCVBUF), room for about %d replies\n",
                        what, granted, granted / static_cast<int>(wire::kReplyBufferCost)));
    return granted;
}

DatagramBatch::DatagramBatch(int fd, std::size_t slots, std::size_t size)
    : fd_(fd), size_(size), data_(slots * size), lengths_(slots, 0) {}

int DatagramBatch::Receive() {
    // No recvmmsg: one datagram a call until none is pending.
    int got = 0;
    for (std::size_t k = 0; k < lengths_.size(); ++k) {
        std::uint8_t* slot = data_.data() + k * size_;
        const long len = platform::ReceiveDatagram(fd_, slot, size_);
        if (len < 0) {
            break;
        }
        lengths_[k] = len;
        if (static_cast<std::size_t>(len) < size_) {
            std::memset(slot + len, 0, size_ - static_cast<std::size_t>(len));
        }
        ++got;
    }
    return got;
}

std::uint64_t DatagramBatch::Dropped() const {
    // Windows does not count a socket's dropped datagrams.
    return 0;
}

}  // namespace qdx
