// qdxctl watch: the fleet over time. A search every --every seconds into an
// inventory on disk, one JSON line per change, and the inventory served
// read-only over HTTP for Prometheus.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "args.h"
#include "base/system.h"
#include "camera_search.h"
#include "commands.h"
#include "core/line_file.h"
#include "core/net_doctor.h"
#include "terminal_text.h"
#include "watch/http_server.h"
#include "watch/inventory.h"
#include "watch/watch_loop.h"

namespace qdx::cli {
namespace {

using watch::SearchOutcome;

constexpr const char* kDefaultListen = "127.0.0.1:9860";

const CommandSyntax kSyntax{
    "watch",
    "",
    Msg::kHelpWatch,
    {
        {"--every", "SECONDS", Msg::kOptEvery},
        {"--vanish-after", "N", Msg::kOptVanishAfter},
        {"--db", "FILE", Msg::kOptDb},
        {"--listen", "ADDR:PORT", Msg::kOptListen},
        {"--keep-days", "DAYS", Msg::kOptKeepDays},
        {"--once", nullptr, Msg::kOptOnce},
    },
    0,
    0,
};

std::atomic<bool> g_stop{false};

void OnWatchStop(int) {
    g_stop.store(true);
}

std::optional<int> Number(const Args& args, const char* option, int fallback, int least, int* out) {
    const std::optional<std::string> v = args.Value(option);
    *out = fallback;
    if (!v) {
        return std::nullopt;
    }
    char* end = nullptr;
    const long n = std::strtol(v->c_str(), &end, 10);
    if (v->empty() || *end != '\0' || n < least || n > 1000000) {
        std::fprintf(stderr, "qdxctl watch: %s\n",
                     Tr(Msg::kWatchWholeNumber, {option, std::to_string(least)}).c_str());
        PrintUsageLine(kSyntax, stderr);
        return kExitUsage;
    }
    *out = static_cast<int>(n);
    return std::nullopt;
}

// One search of the library as the watch takes it in.
SearchOutcome SearchOnce() {
    SearchOutcome out;
    // The search would print this itself at every try; the watch says it once.
    const std::string holder = base::PortHolder(PORT_MC_LOCAL);
    if (!holder.empty()) {
        out.kind = SearchOutcome::Kind::kPortHeld;
        out.why = Tr(Msg::kWatchPortHeldReplies, {ForTerminal(holder)});
        return out;
    }
    const auto start = std::chrono::steady_clock::now();
    SearchResult found = SearchCameras("watch", false, false);
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    out.lost = found.dropped;
    if (!found.ran) {
        out.kind = found.portHolder.empty() ? SearchOutcome::Kind::kFailed
                                            : SearchOutcome::Kind::kPortHeld;
        out.why = found.portHolder.empty()
                      ? std::string(Tr(Msg::kWatchSearchFailed))
                      : Tr(Msg::kWatchPortHeld, {ForTerminal(found.portHolder)});
        return out;
    }
    for (const FoundCamera& c : found.cameras) {
        const DeviceInfo& r = c.record;
        watch::Sighting s{SlotUtf8(r.strSerialNo),
                          SlotUtf8(r.NetIpAddr),
                          SlotUtf8(r.NetMacAddr),
                          SlotUtf8(r.DevName),
                          SlotUtf8(r.strHardVer),
                          SlotUtf8(r.strSoftVer),
                          ""};
        s.card = core::CardOfAddress(found.addresses, std::string(wire::SlotText(r.NetIpAddr)));
        out.round.cameras.push_back(std::move(s));
    }
    for (const SearchResult::Reply& a : found.answeredAt) {
        out.round.answers.push_back({a.ip, a.serial, a.mac});
    }
    return out;
}

std::unique_ptr<watch::Inventory> OpenInventory(const Args& args) {
    std::string path = args.Value("--db").value_or(watch::DefaultInventoryPath());
    if (path.empty()) {
        std::fprintf(stderr, "qdxctl watch: %s\n", Tr(Msg::kWatchNoStateFolder));
        return nullptr;
    }
    if (!args.Has("--db")) {
        base::MakeFolders(path.substr(0, path.rfind('/')));
    }
    std::string error;
    std::unique_ptr<watch::Inventory> inv = watch::Inventory::Open(path, &error);
    if (inv == nullptr) {
        std::fprintf(stderr, "qdxctl watch: %s\n", error.c_str());
    }
    return inv;
}

}  // namespace

int RunWatch(int argc, char** argv) {
    Args args;
    if (auto rc = ParseArgs(kSyntax, argc, argv, &args)) {
        return *rc;
    }
    watch::WatchOptions options;
    options.once = args.Has("--once");
    for (auto rc : {Number(args, "--every", 60, 7, &options.every),
                    Number(args, "--vanish-after", 3, 1, &options.vanishAfter),
                    Number(args, "--keep-days", 30, 1, &options.keepDays)}) {
        if (rc) {
            return *rc;
        }
    }
    const std::string listen = args.Value("--listen").value_or(kDefaultListen);
    std::string host;
    int port = 0;
    if (listen != "none" && !watch::ParseListen(listen, &host, &port)) {
        std::fprintf(stderr, "qdxctl watch: %s\n", Tr(Msg::kWatchListenForm));
        PrintUsageLine(kSyntax, stderr);
        return kExitUsage;
    }
    std::unique_ptr<watch::Inventory> inventory = OpenInventory(args);
    if (inventory == nullptr) {
        return kExitFailed;
    }
    watch::SystemClock clock;
    // A scraper that hangs up mid-answer must not end the watch: the write
    // fails, the connection is dropped.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGTERM, &OnWatchStop);
    std::signal(SIGINT, &OnWatchStop);
    watch::WatchLoop loop(*inventory, &SearchOnce, clock, options, stdout, stderr);
    std::unique_ptr<watch::HttpServer> server;
    if (!options.once && listen != "none") {
        server = std::make_unique<watch::HttpServer>(loop, inventory->Path());
        std::string error;
        if (!server->Start(host, port, &error)) {
            std::fprintf(stderr, "qdxctl watch: %s\n", Tr(Msg::kWatchListenOther, {error}).c_str());
            return kExitFailed;
        }
        std::fprintf(stderr, "qdxctl watch: %s\n",
                     Tr(Msg::kWatchServing, {host, std::to_string(port)}).c_str());
    }
    return loop.Run(g_stop);
}

}  // namespace qdx::cli
