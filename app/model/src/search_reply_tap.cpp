#include "model/search_reply_tap.h"

#include <utility>

#include "wire/device_info.h"

namespace qdx::model {

void HeardAddresses::Add(std::string_view ip, std::string_view softVer) {
    HeardCamera c{std::string(ip), std::string(softVer)};
    std::lock_guard<std::mutex> lock(mutex_);
    heard_.push_back(std::move(c));
}

void HeardAddresses::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    heard_.clear();
}

std::vector<std::string> HeardAddresses::Snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> ips;
    ips.reserve(heard_.size());
    for (const HeardCamera& c : heard_) {
        ips.push_back(c.ip);
    }
    return ips;
}

std::vector<HeardCamera> HeardAddresses::Cameras() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return heard_;
}

SearchReplyTap::Attachment::Attachment(SearchReplyTap& tap, HeardAddresses& heard) : tap_(&tap) {
    std::lock_guard<std::mutex> lock(tap.mutex_);
    tap.heard_ = &heard;
}

SearchReplyTap::Attachment::Attachment(Attachment&& other) noexcept
    : tap_(std::exchange(other.tap_, nullptr)) {}

SearchReplyTap::Attachment& SearchReplyTap::Attachment::operator=(Attachment&& other) noexcept {
    if (this != &other) {
        Reset();
        tap_ = std::exchange(other.tap_, nullptr);
    }
    return *this;
}

void SearchReplyTap::Attachment::Reset() {
    if (tap_ != nullptr) {
        std::lock_guard<std::mutex> lock(tap_->mutex_);
        tap_->heard_ = nullptr;
        tap_ = nullptr;
    }
}

void SearchReplyTap::Forward(const DeviceInfo& reply) noexcept {
    try {
        std::lock_guard<std::mutex> lock(mutex_);
        if (heard_ != nullptr) {
            heard_->Add(wire::SlotText(reply.NetIpAddr), wire::SlotText(reply.strSoftVer));
        }
    } catch (...) {
        // No memory for the address: this reply goes unheard, as a lost
        // datagram would.
    }
}

}  // namespace qdx::model
