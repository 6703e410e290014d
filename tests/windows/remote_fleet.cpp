// sim::Fleet for the window tests built for Windows: the same members, each a
// request over the fleet's control channel to qdxsim_fleet_host, which runs
// the cameras as a Linux process in the same private network namespace
// (tests/windows/wine_fleet_run.sh starts it and names its port in
// QDX_SIM_FLEET_PORT). The channel goes to 127.0.0.1 only. WaitFor asks again
// and again until its condition holds, as the cameras' own wake-ups are the
// other process's.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>

#include "fleet_json.h"
#include "sim/fleet.h"

namespace qdx::sim {

using nlohmann::json;

namespace {

// The one connection of this process, shared by every fleet and thread (the
// library's threads ask too, from the tests' wait hooks): one request and its
// answer at a time.
class Channel {
  public:
    // Built on the first call, so a program that makes no fleet needs no port variable. The
    // language lets one thread construct it while others wait, and the connection then stays up
    // until the process ends.
    static Channel& Get() {
        static Channel channel;
        return channel;
    }

    // The lock covers both the sending and the reading, so the next line read belongs to this
    // request and needs no number to match it. A reply of {"ok": true, "value": 5} returns 5; with
    // ok false the host's error text is thrown as std::runtime_error. A broken connection does not
    // throw: it ends the process through Lost.
    json Call(json request) {
        std::lock_guard<std::mutex> lock(mutex_);
        // dump() without an indent writes one line and escapes line breaks inside strings, so the
        // newline added here is the only one and marks the request's end.
        const std::string line = request.dump() + "\n";
        if (!SendAll(line)) {
            Lost("cannot send");
        }
        std::string answer = ReadLine();
        json reply = json::parse(answer);
        if (!reply.at("ok").get<bool>()) {
            throw std::runtime_error("simulated fleet: " + reply.at("error").get<std::string>());
        }
        return reply.at("value");
    }

  private:
    Channel() {
        WSADATA data{};
        ::WSAStartup(MAKEWORD(2, 2), &data);
        const char* port = std::getenv("QDX_SIM_FLEET_PORT");
        if (port == nullptr || *port == '\0') {
            std::fprintf(stderr,
                         "remote fleet: QDX_SIM_FLEET_PORT is not set: run this test through "
                         "tests/windows/wine_fleet_run.sh\n");
            std::exit(2);
        }
        sock_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<u_short>(std::atoi(port)));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (sock_ == INVALID_SOCKET ||
            ::connect(sock_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            Lost("cannot connect to 127.0.0.1:" + std::string(port));
        }
        BOOL on = TRUE;
        ::setsockopt(sock_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                     sizeof on);
    }

    // _Exit runs no destructors or exit handlers, so nothing can try the dead channel again on the
    // way out. It need not flush streams either, hence the fflush before it.
    [[noreturn]] static void Lost(const std::string& what) {
        std::fprintf(stderr, "remote fleet: %s (error %d)\n", what.c_str(), ::WSAGetLastError());
        std::fflush(stderr);
        std::_Exit(3);
    }

    // send may take only part of the text: of 100 bytes it may accept 60, and the next round then
    // offers the 40 from offset 60.
    bool SendAll(const std::string& text) {
        std::size_t done = 0;
        while (done < text.size()) {
            const int n =
                ::send(sock_, text.data() + done, static_cast<int>(text.size() - done), 0);
            if (n <= 0) {
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // TCP keeps no line boundaries, so the bytes gather in pending_ until a newline is there.
    // After "ab" and "c\nd" it returns "abc" and keeps "d" for the next call. pending_ is searched
    // before recv, which would otherwise block for a line that has already come.
    std::string ReadLine() {
        for (;;) {
            const auto end = pending_.find('\n');
            if (end != std::string::npos) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return line;
            }
            char buffer[65536];
            const int n = ::recv(sock_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                Lost("the fleet host closed the channel");
            }
            pending_.append(buffer, static_cast<std::size_t>(n));
        }
    }

    // Held by Call for the whole exchange; it guards sock_ and pending_ once the constructor is
    // through.
    std::mutex mutex_;
    SOCKET sock_ = INVALID_SOCKET;
    std::string pending_;
};

}  // namespace

// Only the host's number for the fleet and the camera count are kept here. Whatever can change is
// asked for anew each time, which is why Ask can be const.
class Fleet::Impl {
  public:
    std::int64_t id = 0;
    std::size_t n = 0;

    // Adds the operation and the fleet's number to the caller's own fields: SetFaults(1, f)
    // arrives here with "faults" and "i": 1, and leaves with "op": "setFaults" and "fleet" as
    // well.
    json Ask(const char* op, json request = json::object()) const {
        request["op"] = op;
        request["fleet"] = id;
        return Channel::Get().Call(std::move(request));
    }
    json AskCamera(const char* op, std::size_t i, json request = json::object()) const {
        request["i"] = i;
        return Ask(op, std::move(request));
    }
};

Fleet::Fleet(std::vector<CameraSetup> setups, FleetOptions options)
    : impl_(std::make_unique<Impl>()) {
    json list = json::array();
    for (const CameraSetup& s : setups) {
        list.push_back(SetupToJson(s));
    }
    impl_->n = setups.size();
    // Goes round Ask, as there is no fleet number before this answer. If the host refuses, the
    // exception leaves the constructor, ~Fleet does not run and no "drop" is sent.
    impl_->id = Channel::Get()
                    .Call({{"op", "make"}, {"setups", list}, {"options", OptionsToJson(options)}})
                    .get<std::int64_t>();
}

Fleet::~Fleet() {
    // An exception leaving a destructor would terminate the program, so a refused "drop" is only
    // printed.
    try {
        impl_->Ask("drop");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "remote fleet: %s\n", e.what());
    }
}

std::size_t Fleet::size() const {
    return impl_->n;
}

DeviceInfo Fleet::Record(std::size_t i) const {
    return RecordFromJson(impl_->AskCamera("record", i));
}

std::string Fleet::BoundIp(std::size_t i) const {
    return impl_->AskCamera("boundIp", i).get<std::string>();
}

std::vector<Receipt> Fleet::Received(std::size_t i) const {
    std::vector<Receipt> list;
    // The loop itself keeps the returned json alive. Taking a reference to a part of it here, as
    // with .at(), could leave the loop reading a destroyed temporary.
    for (const json& r : impl_->AskCamera("received", i)) {
        list.push_back(ReceiptFromJson(r));
    }
    return list;
}

void Fleet::ClearReceived() {
    impl_->Ask("clearReceived");
}

Faults Fleet::GetFaults(std::size_t i) const {
    return FaultsFromJson(impl_->AskCamera("getFaults", i));
}

void Fleet::SetFaults(std::size_t i, const Faults& faults) {
    impl_->AskCamera("setFaults", i, {{"faults", FaultsToJson(faults)}});
}

void Fleet::SetAllFaults(const Faults& faults) {
    impl_->Ask("setAllFaults", {{"faults", FaultsToJson(faults)}});
}

std::vector<std::uint8_t> Fleet::Package(std::size_t i) const {
    return BytesFromHex(impl_->AskCamera("package", i).get<std::string>());
}

std::optional<std::int32_t> Fleet::LastTimeSync(std::size_t i) const {
    const json t = impl_->AskCamera("lastTimeSync", i);
    // null means no value, which keeps it apart from a time of 0. The optional is spelled out
    // because nullopt and a plain integer have no common type.
    return t.is_null() ? std::nullopt : std::optional<std::int32_t>(t.get<std::int32_t>());
}

bool Fleet::Restarting(std::size_t i) const {
    return impl_->AskCamera("restarting", i).get<bool>();
}

CameraStats Fleet::Stats(std::size_t i) const {
    return StatsFromJson(impl_->AskCamera("stats", i));
}

std::uint64_t Fleet::TotalRepliesSent() const {
    return impl_->Ask("totalRepliesSent").get<std::uint64_t>();
}

std::size_t Fleet::TransfersOpen() const {
    return impl_->Ask("transfersOpen").get<std::size_t>();
}

std::size_t Fleet::MostTransfersOpen() const {
    return impl_->Ask("mostTransfersOpen").get<std::size_t>();
}

std::optional<std::size_t> Fleet::FindBySerial(const std::string& serial) const {
    const json i = impl_->Ask("findBySerial", {{"serial", serial}});
    return i.is_null() ? std::nullopt : std::optional<std::size_t>(i.get<std::size_t>());
}

// The condition runs on the caller's thread with no lock held, so it may query the fleet itself;
// what it throws, such as a host's refusal, reaches the caller.
bool Fleet::WaitFor(const std::function<bool()>& condition,
                    std::chrono::milliseconds timeout) const {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Tested before the clock, so a zero timeout still gets one check and a condition that
        // came true during the last sleep counts. With 5 ms and a quick condition the checks fall
        // at about 0, 2, 4 and 6 ms, and the last one gives up.
        if (condition()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace qdx::sim
