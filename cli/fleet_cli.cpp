#include "fleet_cli.h"

#include <cstdio>
#include <iostream>
#include <thread>

#include "command_outcome.h"
#include "core/gbk_codec.h"
#include "core/system.h"
#include "wire/device_info.h"

namespace qdx::cli {

using Clock = std::chrono::steady_clock;

std::string NoCameraWithSerial(const std::string& serial) {
    return "no camera with serial number '" + ForTerminal(serial) + "' answered";
}

std::string LibraryRefused(std::int32_t rc) {
    return "the library refused the request (code " + std::to_string(rc) + ")";
}

std::string NotAnAddress(const std::string& text) {
    return "not an IPv4 address: '" + ForTerminal(text) + "'";
}

int Fail(const char* command, bool json, JsonObject line, const std::string& message, int exit) {
    std::fprintf(stderr, "qdxctl %s: %s\n", command, message.c_str());
    if (json) {
        line.Bool("ok", false).Text("error", message);
        std::printf("%s\n", line.Str().c_str());
        std::fflush(stdout);
    }
    return exit;
}

int RefuseUsage(const CommandSpec& spec, const Args& args, const std::string& why) {
    if (args.Has("--json")) {
        JsonObject line;
        line.Text("command", spec.name).Bool("ok", false).Text("error", why);
        std::printf("%s\n", line.Str().c_str());
        std::fflush(stdout);
    }
    return RefuseUsage(spec, why);
}

std::vector<core::RowMarks> MarksOf(const SearchResult& found) {
    core::ConflictIndex index;
    std::vector<std::string> ips, serials, macs;
    for (const FoundCamera& c : found.cameras) {
        ips.push_back(c.brief ? SlotUtf8(c.briefRecord.NetIpAddr) : SlotUtf8(c.record.NetIpAddr));
        serials.push_back(c.brief ? SerialOf(c.briefRecord) : SerialOf(c.record));
        macs.push_back(c.brief ? SlotUtf8(c.briefRecord.NetMacAddr)
                               : SlotUtf8(c.record.NetMacAddr));
        index.AddRow(ips.back(), serials.back());
    }
    for (const auto& [serial, mac] : found.heard) {
        index.Heard(serial, mac);
    }
    std::vector<core::RowMarks> out;
    for (std::size_t i = 0; i < ips.size(); ++i) {
        out.push_back(index.MarksOf(ips[i], serials[i], macs[i]));
    }
    return out;
}

std::optional<std::vector<Target>> ResolveTargets(const char* command,
                                                  const std::vector<std::string>& operands,
                                                  bool all, bool json, int* exit) {
    bool needSearch = all;
    for (const std::string& o : operands) {
        needSearch = needSearch || !IsDottedAddress(o);
    }
    std::vector<Target> out;
    SearchResult found;
    if (needSearch) {
        found = SearchCameras(command, false);
        if (!found.ran) {
            *exit = kExitFailed;
            return std::nullopt;
        }
    }
    if (all) {
        if (found.cameras.empty()) {
            JsonObject line;
            line.Text("command", command);
            *exit = Fail(command, json, line, "no camera answered", kExitFailed);
            return std::nullopt;
        }
        for (const FoundCamera& c : found.cameras) {
            out.push_back({SlotUtf8(c.record.NetIpAddr), SerialOf(c.record)});
        }
        return out;
    }
    for (const std::string& o : operands) {
        if (IsDottedAddress(o)) {
            out.push_back({o, ""});
            continue;
        }
        const FoundCamera* hit = nullptr;
        for (const FoundCamera& c : found.cameras) {
            if (SerialOf(c.record) == o) {
                hit = &c;
                break;
            }
        }
        if (hit == nullptr) {
            JsonObject line;
            line.Text("command", command).Text("serial", o);
            *exit = Fail(command, json, line, NoCameraWithSerial(o), kExitFailed);
            return std::nullopt;
        }
        out.push_back({SlotUtf8(hit->record.NetIpAddr), o});
    }
    return out;
}

std::optional<Event> RequestAndWait(Session& session, const std::function<std::int32_t()>& request,
                                    std::initializer_list<std::int32_t> codes,
                                    std::chrono::milliseconds firstWait,
                                    std::chrono::milliseconds bound, std::int32_t* rc) {
    const Clock::time_point end = Clock::now() + bound;
    for (int attempt = 0; attempt < 2; ++attempt) {
        *rc = request();
        if (*rc != QDX_OK) {
            return std::nullopt;
        }
        const Clock::time_point until =
            attempt == 0 ? std::min(end, Clock::now() + firstWait) : end;
        if (std::optional<Event> e = session.Events().WaitForCode(codes, until)) {
            // The worker clears its flag right after it raised the outcome.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return e;
        }
    }
    return std::nullopt;
}

bool StdinIsTerminal() {
    return core::IsTerminal(stdin);
}

bool ConfirmOnTerminal(const std::string& question) {
    std::fprintf(stderr, "%s [y/N] ", question.c_str());
    std::fflush(stderr);
    std::string answer;
    if (!std::getline(std::cin, answer)) {
        return false;
    }
    return answer == "y" || answer == "Y" || answer == "yes";
}

}  // namespace qdx::cli
