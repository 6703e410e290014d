#include "fault_options.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <functional>
#include <sstream>

namespace qdx::sim {
namespace {

bool ParseLong(const std::string& text, long lo, long hi, long* out) {
    if (text.empty()) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi) {
        return false;
    }
    *out = v;
    return true;
}

bool ParseList(const std::string& text, std::vector<long>* out) {
    out->clear();
    if (text.empty()) {
        return true;
    }
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        long v = 0;
        if (!ParseLong(item, INT32_MIN, INT32_MAX, &v)) {
            return false;
        }
        out->push_back(v);
    }
    return true;
}

bool ParseBool(const std::string& text, bool* out) {
    if (text.empty() || text == "1" || text == "true" || text == "on") {
        *out = true;
    } else if (text == "0" || text == "false" || text == "off") {
        *out = false;
    } else {
        return false;
    }
    return true;
}

struct Switch {
    const char* name;
    const char* form;
    const char* help;
    // Sets the field from the text; false when the text does not fit.
    std::function<bool(Faults&, const std::string&)> set;
    std::function<std::string(const Faults&)> get;  // "" when as a good camera
};

template <typename T>
Switch IntSwitch(const char* name, const char* help, T Faults::*field, long lo, long hi) {
    return {name, "N", help,
            [field, lo, hi](Faults& f, const std::string& v) {
                long n = 0;
                if (!ParseLong(v, lo, hi, &n)) {
                    return false;
                }
                f.*field = static_cast<T>(n);
                return true;
            },
            [field](const Faults& f) {
                const Faults good;
                return f.*field == good.*field ? std::string() : std::to_string(f.*field);
            }};
}

Switch BoolSwitch(const char* name, const char* help, bool Faults::*field) {
    return {name, "", help,
            [field](Faults& f, const std::string& v) { return ParseBool(v, &(f.*field)); },
            [field](const Faults& f) { return f.*field ? std::string("1") : std::string(); }};
}

std::string Join(const std::vector<long>& values) {
    std::string out;
    for (long v : values) {
        out += (out.empty() ? "" : ",") + std::to_string(v);
    }
    return out;
}

bool SetSilentTo(Faults& f, const std::string& v) {
    std::vector<long> codes;
    if (!ParseList(v, &codes)) {
        return false;
    }
    f.silentTo.clear();
    for (long c : codes) {
        f.silentTo.insert(static_cast<std::uint32_t>(c));
    }
    return true;
}

std::string GetSilentTo(const Faults& f) {
    return Join(std::vector<long>(f.silentTo.begin(), f.silentTo.end()));
}

bool SetFlashSteps(Faults& f, const std::string& v) {
    std::vector<long> steps;
    if (!ParseList(v, &steps)) {
        return false;
    }
    f.flashSteps.assign(steps.begin(), steps.end());
    return true;
}

std::string GetFlashSteps(const Faults& f) {
    const Faults good;
    return f.flashSteps == good.flashSteps
               ? std::string()
               : Join(std::vector<long>(f.flashSteps.begin(), f.flashSteps.end()));
}

// The switches of the datagrams: what a camera answers, when, and how.
void AddDatagramSwitches(std::vector<Switch>& all) {
    all.push_back(BoolSwitch("silent", "answer nothing at all", &Faults::silent));
    all.push_back({"silent-to", "CODE,...", "ignore requests with these codes (e.g. 449,465)",
                   SetSilentTo, GetSilentTo});
    all.push_back(
        IntSwitch("delay-ms", "hold every reply back this long", &Faults::delayMs, 0, 600000));
    all.push_back(
        IntSwitch("jitter-ms", "plus a random 0..N ms per reply", &Faults::jitterMs, 0, 600000));
    all.push_back(
        IntSwitch("duplicates", "extra copies of every UDP reply", &Faults::duplicates, 0, 100));
    all.push_back(IntSwitch("late-ms", "hold replies back this much more (past the asker's wait)",
                            &Faults::lateMs, 0, 600000));
    all.push_back(BoolSwitch("wrong-magic", "replies begin with \"dvmt\"", &Faults::wrongMagic));
    all.push_back(IntSwitch("search-size", "MSG_MC_SEARCH_REPLY datagram size (420)",
                            &Faults::searchReplySize, 0, 65507));
    all.push_back(IntSwitch("bc-size", "MSG_BC_SEARCH_REPLY datagram size (144)",
                            &Faults::bcReplySize, 0, 65507));
    all.push_back(IntSwitch("command-size", "modify/reboot/reset reply datagram size (16)",
                            &Faults::commandReplySize, 0, 65507));
    all.push_back(IntSwitch("reply-code", "every reply carries this code instead",
                            &Faults::replyCode, 0, UINT32_MAX));
    all.push_back(IntSwitch("garbage", "random datagrams sent before every UDP reply",
                            &Faults::garbage, 0, 100));
    all.push_back({"reply-from", "IP", "UDP replies leave from this local address",
                   [](Faults& f, const std::string& v) {
                       f.replyFrom = v;
                       return true;
                   },
                   [](const Faults& f) { return f.replyFrom; }});
    all.push_back(BoolSwitch("keep-record", "answer a modify as taken but keep the record",
                             &Faults::keepsRecord));
}

// The switches of the upgrade connection, the flash and the restart.
void AddUpgradeSwitches(std::vector<Switch>& all) {
    all.push_back(BoolSwitch("refuse-tcp", "refuse upgrade connections", &Faults::refuseTcp));
    all.push_back(BoolSwitch("drop-syn", "never complete an upgrade connect (SYNs dropped)",
                             &Faults::dropSyn));
    all.push_back(BoolSwitch("stop-reading", "accept upgrade connections but never read",
                             &Faults::stopReadingTcp));
    all.push_back(IntSwitch("close-after", "close the upgrade connection after N package bytes",
                            &Faults::closeAfterBytes, -1, LONG_MAX));
    all.push_back(IntSwitch("split-header", "write TCP reply headers N bytes at a time",
                            &Faults::splitHeaderBytes, 0, 16));
    all.push_back(IntSwitch("split-pause-ms", "pause between the pieces of a split header",
                            &Faults::splitPauseMs, 0, 60000));
    all.push_back(IntSwitch("upgrade-status", "MSG_UPGRADE_RESULT status for a good package (13)",
                            &Faults::upgradeStatus, INT32_MIN, INT32_MAX));
    all.push_back(BoolSwitch("no-result", "never send MSG_UPGRADE_RESULT", &Faults::noResult));
    all.push_back({"flash-steps", "N,...", "MSG_FLASH_PROGRESS values (10,60,100; empty for none)",
                   SetFlashSteps, GetFlashSteps});
    all.push_back(
        IntSwitch("flash-step-ms", "time between flash steps", &Faults::flashStepMs, 0, 600000));
    all.push_back(IntSwitch("flash-silence-ms",
                            "silent this long after the package, then the flash steps",
                            &Faults::flashSilenceMs, 0, 3600000));
    all.push_back(IntSwitch("restart-ms", "silent this long after reboot, reset or upgrade",
                            &Faults::restartMs, 0, 3600000));
    all.push_back(IntSwitch("restart-delay-ms",
                            "after an upgrade, keep the old version this long, then restart",
                            &Faults::restartDelayMs, 0, 3600000));
}

// Every switch, in the order --help lists them and a dump describes them.
const std::vector<Switch>& Switches() {
    static const std::vector<Switch> all = [] {
        std::vector<Switch> v;
        AddDatagramSwitches(v);
        AddUpgradeSwitches(v);
        return v;
    }();
    return all;
}

const Switch* Find(const std::string& name) {
    for (const auto& s : Switches()) {
        if (name == s.name) {
            return &s;
        }
    }
    return nullptr;
}

}  // namespace

std::string ApplyFault(Faults& faults, const std::string& name, const std::string& value) {
    const Switch* s = Find(name);
    if (s == nullptr) {
        return "unknown fault: " + name;
    }
    if (!s->set(faults, value)) {
        return "bad value for " + name + ": '" + value + "'";
    }
    return {};
}

bool IsFaultName(const std::string& name) {
    return Find(name) != nullptr;
}

std::string FaultHelp() {
    std::string out;
    for (const auto& s : Switches()) {
        std::string left = std::string("  --") + s.name + (s.form[0] != '\0' ? "=" : "") + s.form;
        left.resize(std::max<std::size_t>(left.size() + 1, 28), ' ');
        out += left + s.help + "\n";
    }
    return out;
}

std::vector<std::string> DescribeFaults(const Faults& faults) {
    std::vector<std::string> out;
    for (const auto& s : Switches()) {
        const std::string v = s.get(faults);
        if (!v.empty()) {
            out.push_back(std::string(s.name) + "=" + v);
        }
    }
    return out;
}

}  // namespace qdx::sim
