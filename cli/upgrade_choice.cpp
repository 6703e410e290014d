#include "upgrade_choice.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <unordered_map>

#include "args.h"
#include "core/camera_address.h"
#include "core/upgrade_targets.h"
#include "heard_index.h"
#include "json_line.h"
#include "messages.h"
#include "terminal_text.h"
#include "wire/device_info.h"

namespace qdx::cli {

namespace {

CampaignCamera Cam(std::string named, std::string ip, std::string serial,
                   std::optional<std::string> versionBefore) {
    CampaignCamera c;
    c.named = std::move(named);
    c.ip = std::move(ip);
    c.serial = std::move(serial);
    c.versionBefore = std::move(versionBefore);
    return c;
}

HeardCamera Heard(const FoundCamera& f) {
    return HeardCamera{std::string(wire::SlotText(f.record.NetIpAddr)),
                       std::string(wire::SlotText(f.record.strSerialNo)),
                       SlotUtf8(f.record.strSoftVer)};
}

// The cameras named, from what the first search heard; false (said on
// stderr) when a serial number was not heard.
const HeardCamera* FirstHeard(const HeardIndex& index, const NamedTarget& t) {
    return (t.bySerial ? index.BySerial(t.named) : index.ByIp(t.named)).first;
}

bool ResolveTargets(const std::vector<NamedTarget>& targets, const HeardIndex& index,
                    std::vector<CampaignCamera>* out) {
    bool ok = true;
    for (const NamedTarget& t : targets) {
        if (const HeardCamera* h = FirstHeard(index, t)) {
            out->push_back(Cam(t.named, h->ip, h->serial, h->softVer));
        } else if (t.bySerial) {
            std::fprintf(stderr,
                         "qdxctl upgrade: no camera with the serial number '%s' answered the "
                         "search\n",
                         ForTerminal(t.named).c_str());
            ok = false;
        } else {
            // Unheard, perhaps deaf to searches: sent to all the same; its
            // version before is not known.
            out->push_back(Cam(t.named, t.named, "", std::nullopt));
        }
    }
    return ok;
}

// Two targets that are one address: one camera would get the package twice
// and the other nothing. False (said on stderr, naming them) when any are.
bool RefuseOneAddressTwice(const std::vector<CampaignCamera>& cams) {
    std::vector<std::string> ips;
    for (const CampaignCamera& c : cams) {
        ips.push_back(c.ip);
    }
    const auto shared = core::FindSharedAddresses(ips);
    for (const core::SharedAddress& g : shared) {
        std::string names;
        for (std::size_t k = 0; k < g.members.size(); ++k) {
            const CampaignCamera& c = cams[g.members[k]];
            names += (k == 0 ? "" : k + 1 == g.members.size() ? Tr(Msg::kListAnd) : ", ");
            names += "'" + ForTerminal(c.named) + "'";
            if (!c.serial.empty() && c.serial != c.named) {
                names += Tr(Msg::kSerialAside, {ForTerminal(c.serial)});
            }
        }
        std::fprintf(stderr, "qdxctl upgrade: %s\n",
                     Tr(g.members.size() == 2 ? Msg::kBothOneAddress : Msg::kAllOneAddress,
                        {names, ForTerminal(g.ip)})
                         .c_str());
    }
    return shared.empty();
}

bool SameFile(const std::string& a, const std::string& b) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::exists(a, ec) && fs::exists(b, ec)) {
        return fs::equivalent(a, b, ec);
    }
    return fs::absolute(a, ec).lexically_normal() == fs::absolute(b, ec).lexically_normal();
}

void SaySkipped(const std::string& ip, const std::string& serial, const std::string& why,
                bool json) {
    if (json) {
        JsonObject o;
        o.Text("event", "skipped").Text("ip", ip).Text("serial", serial).Text("why", why);
        std::printf("%s\n", o.Str().c_str());
    } else {
        std::printf("%s skipped: %s\n", ForTerminal(ip).c_str(), ForTerminal(why).c_str());
    }
}

// A camera of the earlier run that the first search did not hear: one that
// reported success is judged by a search, any other is named as not found.
// False when the earlier run counts it as done.
bool TakeUnheard(const ReportLine& line, const std::string& named, const std::string& resumePath,
                 CampaignChoice* out) {
    const Resume r = ResumeFor(line);
    if (r == Resume::kJudge || r == Resume::kJudgeThenSend) {
        out->cams.push_back(Cam(named, line.ip, line.serial, std::nullopt));
        return true;
    }
    if (r == Resume::kSend) {
        out->unreached.push_back(Unreached{
            line.ip, line.serial,
            "in " + resumePath + ", but no search heard it; the package was not sent to it"});
        return true;
    }
    return false;
}

// --all: every camera heard, and the earlier run's cameras it did not hear.
std::optional<int> ChooseAll(const std::vector<HeardCamera>& heard, const EarlierRun& earlier,
                             const std::string& resumePath, CampaignChoice* out,
                             std::vector<CampaignCamera>* fresh) {
    for (const HeardCamera& h : heard) {
        fresh->push_back(Cam(h.ip, h.ip, h.serial, h.softVer));
    }
    const HeardIndex index(heard);
    for (const auto& [serial, line] : earlier.bySerial) {
        if (index.BySerial(serial).first == nullptr) {
            TakeUnheard(line, serial, resumePath, out);
        }
    }
    for (const auto& [ip, line] : earlier.byIp) {
        if (index.ByIp(ip).first == nullptr) {
            TakeUnheard(line, ip, resumePath, out);
        }
    }
    if (fresh->empty() && out->cams.empty() && out->unreached.empty()) {
        std::fprintf(stderr, "qdxctl upgrade: %s\n", Tr(Msg::kNoCameraAnswered));
        return kExitFailed;
    }
    return std::nullopt;
}

// The targets named; serial numbers the search did not hear but the earlier
// run knows are taken as that run left them.
std::optional<int> ChooseNamed(const std::vector<NamedTarget>& targets,
                               const std::vector<HeardCamera>& heard, const EarlierRun& earlier,
                               const std::string& resumePath, CampaignChoice* out,
                               std::vector<CampaignCamera>* fresh) {
    const HeardIndex index(heard);
    std::vector<NamedTarget> heardTargets;
    for (const NamedTarget& t : targets) {
        const bool isHeard = FirstHeard(index, t) != nullptr;
        const ReportLine* line = t.bySerial ? earlier.For(t.named, "") : nullptr;
        if (!isHeard && line != nullptr && TakeUnheard(*line, t.named, resumePath, out)) {
            continue;
        }
        heardTargets.push_back(t);
    }
    if (!ResolveTargets(heardTargets, index, fresh)) {
        return kExitFailed;
    }
    return std::nullopt;
}

// An address more than one camera answered at: the package would reach one
// of them, and no report tells which. Refused unless forced; forced, none of
// them is claimed.
bool RefuseHeldByMany(const SearchResult& first, bool force, std::vector<CampaignCamera>* cams) {
    // How many answered at each address, counted once: the refusal's own
    // look at the replies is taken only for an address that more than one
    // holds. An address is its value, however its text is written.
    const auto key = [](const std::string& ip) { return core::CanonicalDotted(ip).value_or(ip); };
    std::unordered_map<std::string, std::size_t> holders;
    for (const SearchResult::Reply& r : first.answeredAt) {
        ++holders[key(r.ip)];
    }
    bool shared = false;
    for (CampaignCamera& c : *cams) {
        const auto held = holders.find(key(c.ip));
        if (held == holders.end() || held->second < 2) {
            continue;
        }
        if (force) {
            // Sent all the same: whichever camera takes it, its serial number
            // and version are not known, so none is claimed.
            c.serial.clear();
            c.versionBefore.reset();
            continue;
        }
        std::fprintf(stderr, "qdxctl upgrade: %s\n",
                     SharedAddressRefusal(first, c.ip).shown.c_str());
        shared = true;
    }
    return shared;
}

}  // namespace

std::vector<HeardCamera> HeardOf(const SearchResult& result) {
    std::vector<HeardCamera> heard;
    for (const FoundCamera& f : result.cameras) {
        heard.push_back(Heard(f));
    }
    return heard;
}

bool ReadResumeFile(const std::string& resumePath, const std::string& reportPath,
                    const PackageId& package, EarlierRun* run) {
    const std::string shown = ForTerminal(resumePath);
    std::string error;
    if (!ReadEarlierRun(resumePath, package, run, &error)) {
        std::fprintf(stderr, "qdxctl upgrade: %s\n",
                     Tr(Msg::kCannotReadResume, {shown, error}).c_str());
        return false;
    }
    const bool starting =
        !reportPath.empty() && SameFile(resumePath, reportPath) && run->lines == 0;
    if (!run->exists) {
        if (starting) {
            return true;
        }
        std::fprintf(stderr, "qdxctl upgrade: %s\n",
                     Tr(Msg::kCannotReadResume, {shown, std::strerror(ENOENT)}).c_str());
        return false;
    }
    std::string ignored;
    if (run->lines != run->matched) {
        ignored = ": " + std::to_string(run->otherPackage) + " of another package, " +
                  std::to_string(run->unreadable) + " unreadable";
    }
    std::fprintf(
        stderr, "qdxctl upgrade: %s: %zu lines read, %zu of this package (%s), %zu ignored%s\n",
        shown.c_str(), run->lines, run->matched, ForTerminal(DescribePackage(package)).c_str(),
        run->lines - run->matched, ignored.c_str());
    if (run->matched == 0 && !starting) {
        std::fprintf(stderr,
                     "qdxctl upgrade: %s holds no line of this package: it is not this "
                     "campaign's report; nothing was sent\n",
                     shown.c_str());
        return false;
    }
    return true;
}

std::optional<int> ChooseCameras(const std::vector<NamedTarget>& targets, const ChoiceRules& rules,
                                 const SearchResult& first, const EarlierRun& earlier,
                                 CampaignChoice* out) {
    const std::vector<HeardCamera> heard = HeardOf(first);
    std::vector<CampaignCamera> fresh;
    const std::optional<int> exit =
        rules.all ? ChooseAll(heard, earlier, rules.resumePath, out, &fresh)
                  : ChooseNamed(targets, heard, earlier, rules.resumePath, out, &fresh);
    if (exit) {
        return exit;
    }
    out->cams.insert(out->cams.begin(), fresh.begin(), fresh.end());
    // Checks of the targets against one another and against what the search
    // heard: nothing is sent when any refuses.
    if (!RefuseOneAddressTwice(out->cams)) {
        return kExitFailed;
    }
    if (RefuseHeldByMany(first, rules.force, &out->cams)) {
        return kExitUsage;
    }
    return std::nullopt;
}

std::vector<CampaignCamera> LeaveOutDone(const std::vector<CampaignCamera>& cams,
                                         const EarlierRun& earlier, const std::string& resumePath,
                                         const std::optional<std::string>& expectVersion, bool json,
                                         int* skipped) {
    std::vector<CampaignCamera> left;
    for (CampaignCamera c : cams) {
        const ReportLine* line = earlier.For(c.serial, c.ip);
        const Resume r = line != nullptr ? ResumeFor(*line) : Resume::kSend;
        if (r == Resume::kDone) {
            ++*skipped;
            SaySkipped(c.ip, c.serial, "upgraded before, says " + resumePath, json);
            continue;
        }
        if (r == Resume::kJudge || r == Resume::kJudgeThenSend) {
            // Judged against the version it had before that run, not the one
            // it may already have now.
            c.versionBefore = line->versionBefore;
            c.flashedAt = line->ended.value_or(std::time(nullptr));
            c.sendIfUnchanged = r == Resume::kJudgeThenSend;
            c.attemptsBefore = line->attempts;
            left.push_back(c);
            continue;
        }
        if (expectVersion && c.versionBefore == expectVersion) {
            ++*skipped;
            SaySkipped(c.ip, c.serial, "already at " + *expectVersion, json);
            continue;
        }
        left.push_back(c);
    }
    return left;
}

}  // namespace qdx::cli
