// The search socket's ways on Linux: which card a datagram leaves by, the
// receive buffer (SO_RCVBUFFORCE), and the read of a burst (recvmmsg, the
// kernel's drop count).
#include <linux/sock_diag.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

#include "debug_output.h"
#include "net.h"

namespace qdx {

bool LeaveByCard(int fd, base::CardUse use, unsigned index, std::uint32_t address) {
    if (use == base::CardUse::kMulticast) {
        ip_mreqn which{};
        which.imr_ifindex = static_cast<int>(index);
        which.imr_address.s_addr = address;
        return ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &which, sizeof which) == 0;
    }
    // The limited broadcast leaves by the card this names (its index in
    // network order), from the card's address.
    const std::uint32_t which = htonl(index);
    return ::setsockopt(fd, IPPROTO_IP, IP_UNICAST_IF, &which, sizeof which) == 0;
}

int ReserveReceiveBuffer(int fd, const char* what) {
    int want = kSearchReceiveBuffer;
    const char* how = "SO_RCVBUFFORCE";
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &want, sizeof want) != 0) {
        how = "SO_RCVBUF, capped by net.core.rmem_max";
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &want, sizeof want);
    }
    int granted = 0;
    socklen_t len = sizeof granted;
    if (::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &granted, &len) != 0) {
        granted = 0;
    }
    DebugOutput(FormatDebugLine("%s: receive buffer %d bytes (%s), room for about %d replies\n",
                                what, granted, how,
                                granted / static_cast<int>(wire::kReplyBufferCost)));
    return granted;
}

DatagramBatch::DatagramBatch(int fd, std::size_t slots, std::size_t size)
    : fd_(fd),
      size_(size),
      data_(slots * size),
      control_(slots * CMSG_SPACE(sizeof(std::uint32_t))),
      lengths_(slots, 0),
      iov_(slots),
      msgs_(slots) {
    for (std::size_t i = 0; i < slots; ++i) {
        iov_[i] = {data_.data() + i * size_, size_};
        msgs_[i].msg_hdr.msg_iov = &iov_[i];
        msgs_[i].msg_hdr.msg_iovlen = 1;
    }
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
}

int DatagramBatch::Receive() {
    const std::size_t n = lengths_.size();
    const std::size_t cmsgSpace = CMSG_SPACE(sizeof(std::uint32_t));
    for (std::size_t i = 0; i < n; ++i) {
        msgs_[i].msg_hdr.msg_control = control_.data() + i * cmsgSpace;
        msgs_[i].msg_hdr.msg_controllen = cmsgSpace;
        msgs_[i].msg_hdr.msg_flags = 0;
        msgs_[i].msg_len = 0;
    }
    // MSG_TRUNC gives each datagram's real length, so one longer than its slot
    // is seen and dropped whole; MSG_DONTWAIT keeps a blocking socket from
    // blocking when the ready state was only a pending error.
    const int got =
        ::recvmmsg(fd_, msgs_.data(), static_cast<unsigned>(n), MSG_TRUNC | MSG_DONTWAIT, nullptr);
    if (got <= 0) {
        return 0;
    }
    for (int i = 0; i < got; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const msghdr& h = msgs_[k].msg_hdr;
        std::int64_t len = msgs_[k].msg_len;
        if ((h.msg_flags & MSG_TRUNC) != 0 && len <= static_cast<std::int64_t>(size_)) {
            len = static_cast<std::int64_t>(size_) + 1;
        }
        lengths_[k] = len;
        if (len < static_cast<std::int64_t>(size_)) {
            std::memset(data_.data() + k * size_ + len, 0, size_ - static_cast<std::size_t>(len));
        }
        for (const cmsghdr* c = CMSG_FIRSTHDR(&h); c != nullptr;
             c = CMSG_NXTHDR(const_cast<msghdr*>(&h), const_cast<cmsghdr*>(c))) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL) {
                std::uint32_t v = 0;
                std::memcpy(&v, CMSG_DATA(c), sizeof v);
                overflow_ = std::max(overflow_, v);
            }
        }
    }
    return got;
}

std::uint64_t DatagramBatch::Dropped() const {
    // The kernel's own count, also of what was dropped after the last read.
    std::uint32_t info[SK_MEMINFO_VARS] = {};
    socklen_t len = sizeof info;
    std::uint64_t dropped = overflow_;
    if (::getsockopt(fd_, SOL_SOCKET, SO_MEMINFO, info, &len) == 0 &&
        len > SK_MEMINFO_DROPS * sizeof(std::uint32_t)) {
        dropped = std::max<std::uint64_t>(dropped, info[SK_MEMINFO_DROPS]);
    }
    return dropped;
}

}  // namespace qdx
