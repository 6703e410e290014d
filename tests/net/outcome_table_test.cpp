// One check for every outcome qdxctl reports: each operation in each hostile
// situation runs against a simulated fleet, and what the tool claimed (stdout,
// --json, the exit status, the campaign report, the journal) is held against
// what the cameras themselves recorded. A success credited to a serial number
// means that camera got the request (and, for a change, holds the new value);
// a refusal means nothing of that kind reached any camera; a failure is never
// exit 0; every change that went out has its journal line, with the serial
// number when a search could tell it; no camera is sent two packages at once.
//
// Each row runs in a network namespace of its own (this binary again, through
// the namespace script), so that the rows, each made mostly of six-second
// searches, run side by side. The table prints one line per row: operation,
// situation, what was claimed, what happened, and the verdict.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "cli_run.h"
#include "process.h"
#include "qdxnet.h"
#include "sim/fleet.h"
#include "sim/package_check.h"
#include "upgrade_support.h"
#include "wire/device_info.h"
#include "wire/msg_header.h"

namespace {

// Its assertions are in qdxctl's English.
const auto* const kLanguage =
    ::testing::AddGlobalTestEnvironment(new qdx::test::QdxctlSpeaks("en_US"));

using qdx::test::FileLines;
using qdx::test::Lines;

using nlohmann::json;
using qdx::sim::CameraSetup;
using qdx::sim::Faults;
using qdx::sim::Fleet;
using qdx::sim::Receipt;
using qdx::sim::Via;
using qdx::test::ProcessOptions;
using qdx::test::ProcessResult;
using qdx::test::RunningProcess;
using qdx::wire::SlotText;
using namespace std::chrono_literals;

// Cameras on lo at 198.19.250.11 on; the namespace gives lo 198.19.250.254/24,
// so that they are in this computer's subnets. 198.19.251.x is reachable (a
// local route) but in no card's subnet.
constexpr const char* kFirst = "198.19.250.11";
constexpr const char* kOutside = "198.19.251.11";

// One modify command appears as two operations because its two forms look different to a camera:
// the multicast form is a header datagram followed by a record datagram, the unicast form is a
// single code, MSG_UC_MODIFY. Each form therefore needs its own way of counting in RequestsTo,
// while the journal has one word for both.
enum class Op { kSearch, kModifyMc, kModifyUc, kAssign, kReboot, kReset, kTimeSync, kUpgrade };

// Gives the word that Judge compares with a journal line's "action". Search yields an empty
// string, and Judge skips its journal demands for searches. The switch has no default label, so a
// compiler that checks enum switches can point out an operation added without a word here.
const char* JournalAction(Op op) {
    switch (op) {
        case Op::kModifyMc:
        case Op::kModifyUc:
            return "modify";
        case Op::kAssign:
            return "assign";
        case Op::kReboot:
            return "reboot";
        case Op::kReset:
            return "reset";
        case Op::kTimeSync:
            return "timesync";
        case Op::kUpgrade:
            return "upgrade";
        case Op::kSearch:
            break;
    }
    return "";
}

// Shortens a serial number for the table by keeping its last three characters: "ABCDEFG" becomes
// "…EFG", while "ABCDE", at five characters, stays whole. Two cameras may look alike in this form,
// so it is used in messages and not in comparisons.
std::string Short(const std::string& serial) {
    return serial.size() > 5 ? "…" + serial.substr(serial.size() - 3) : serial;
}

// Parses without exceptions: the false argument makes the parser return a discarded value on bad
// input. A line such as 13 is valid JSON but no object, so it is turned away too, which lets
// callers treat "no value" as "this is plain text".
std::optional<json> ParseObject(const std::string& line) {
    const json j = json::parse(line, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        return std::nullopt;
    }
    return j;
}

// A key that is missing and a key whose value is no string both read as an empty string. Callers
// can compare fields straight away, but they can't tell "absent" from "empty" through this
// function.
std::string Text(const json& j, const char* key) {
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// ---- What a camera recorded ----

std::uint32_t CodeOf(const Receipt& r) {
    // A receipt shorter than 8 bytes gives 0 instead of being handed to ReadCode. The record
    // datagrams that follow a modify header also pass through here, so a code alone does not prove
    // a request; callers check the channel, and for multicast modifies the size as well.
    return r.bytes.size() >= 8 ? qdx::wire::ReadCode(r.bytes.data()) : 0;
}

// One camera as it stood before a run: what it had received by then.
struct CameraMark {
    std::size_t received = 0;
    qdx::sim::CameraStats stats;
    // The serial number and the address are kept from before the run because the run itself may
    // change them. A journal line or a request names the camera as it was known then, so the
    // current record would be the wrong thing to compare with.
    std::string serial;
    // Where the simulated camera really listens. It can differ from record.NetIpAddr, the address
    // the camera reports: in the shared-address rows camera 1 reports camera 0's address but stays
    // bound at its own.
    std::string boundIp;
    DeviceInfo record{};
};

// Indexed like the fleet: cams[i] belongs to camera i. A mark has to be taken before the run it is
// used for, since whatever arrived earlier is left out of the count.
struct FleetMark {
    std::vector<CameraMark> cams;
};

// Copies the state of each camera, so the mark stays as it was while the fleet goes on receiving.
// It is cheap to take again, and rows with several runs do so when they need to count one run
// alone.
FleetMark MarkOf(const Fleet& fleet) {
    FleetMark m;
    for (std::size_t i = 0; i < fleet.size(); ++i) {
        CameraMark c;
        c.received = fleet.Received(i).size();
        c.stats = fleet.Stats(i);
        c.record = fleet.Record(i);
        c.serial = std::string(SlotText(c.record.strSerialNo));
        c.boundIp = fleet.BoundIp(i);
        m.cams.push_back(c);
    }
    return m;
}

std::vector<Receipt> Since(const Fleet& fleet, std::size_t i, const FleetMark& mark) {
    std::vector<Receipt> all = fleet.Received(i);
    // The mark stores a count, not a time: with 5 receipts at the mark and 8 now, the last 3 are
    // returned. A camera that the mark does not know starts from 0, and the clamp to the list's
    // size keeps the start iterator from passing the end.
    const std::size_t from = i < mark.cams.size() ? mark.cams[i].received : 0;
    return std::vector<Receipt>(
        all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end());
}

// The serial numbers that the multicast modifies camera i received name.
std::vector<std::string> ModifiedSerials(const std::vector<Receipt>& got) {
    std::vector<std::string> out;
    // A multicast modify arrives as two datagrams, a bare header and then the record with the
    // serial number, so receipts are looked at in neighbouring pairs. Writing the limit as k + 1 <
    // size avoids an unsigned wrap on an empty list and leaves out a header that nothing follows
    // yet.
    for (std::size_t k = 0; k + 1 < got.size(); ++k) {
        if (got[k].via == Via::kUdp && CodeOf(got[k]) == MSG_MC_MODIFY &&
            got[k].bytes.size() == qdx::wire::kHeaderSize &&
            got[k + 1].bytes.size() == qdx::wire::kDeviceInfoSize) {
            // The bytes are copied into a DeviceInfo instead of being read through a cast pointer,
            // because a byte buffer need not be aligned for the structure. The size test above
            // comes first, so a shorter datagram is not read as a record.
            DeviceInfo r{};
            std::memcpy(&r, got[k + 1].bytes.data(), sizeof r);
            out.emplace_back(SlotText(r.strSerialNo));
        }
    }
    return out;
}

// Requests of the operation's kind that camera i received since the mark (a
// multicast modify counts for the camera it names).
int RequestsTo(Op op, const Fleet& fleet, std::size_t i, const FleetMark& mark) {
    // The result counts request datagrams, not commands: a retry, or a command that sends more
    // than one datagram, raises it. Rows that need "exactly one request" compare it with the count
    // of a plain run or set their own limit.
    const std::vector<Receipt> got = Since(fleet, i, mark);
    int n = 0;
    // Multicast reaches cameras the change is not meant for, so having received a modify proves
    // nothing by itself. Only modifies naming the serial number this camera had at the mark count;
    // if two cameras share that number, one datagram counts for both.
    if (op == Op::kModifyMc || op == Op::kAssign) {
        for (const std::string& s : ModifiedSerials(got)) {
            n += s == mark.cams[i].serial ? 1 : 0;
        }
        return n;
    }
    for (const Receipt& r : got) {
        const std::uint32_t code = CodeOf(r);
        switch (op) {
            case Op::kSearch:
                n += r.via == Via::kUdp && code == MSG_MC_SEARCH ? 1 : 0;
                break;
            case Op::kModifyUc:
                n += r.via == Via::kUdp && code == MSG_UC_MODIFY ? 1 : 0;
                break;
            case Op::kReboot:
                n += r.via == Via::kUdp && code == MSG_REBOOT ? 1 : 0;
                break;
            case Op::kReset:
                n += r.via == Via::kUdp && code == MSG_RESET ? 1 : 0;
                break;
            case Op::kTimeSync:
                n += r.via == Via::kUdp && code == MSG_TIME_SYNC ? 1 : 0;
                break;
            case Op::kUpgrade:
                // An upgrade is counted by the start header on its TCP connection, so a transfer
                // that breaks off afterwards still counts as a request. Whether the whole package
                // arrived is a separate question, answered by the upgrades counter in the camera's
                // stats.
                n += r.via == Via::kTcpHeader && code == MSG_UPGRADE_START ? 1 : 0;
                break;
            default:
                break;
        }
    }
    return n;
}

// Any datagram of that kind at all, to any camera (a multicast modify naming
// any serial number).
int AnyRequest(Op op, const Fleet& fleet, const FleetMark& mark) {
    // Sums over the cameras, so a multicast heard by three of them adds three. The figure is meant
    // for a comparison with zero: did anything of this kind go out at all?
    int n = 0;
    for (std::size_t i = 0; i < fleet.size(); ++i) {
        if (op == Op::kModifyMc || op == Op::kAssign) {
            n += static_cast<int>(ModifiedSerials(Since(fleet, i, mark)).size());
            for (const Receipt& r : Since(fleet, i, mark)) {
                // ModifiedSerials skips a modify header whose datagram is not exactly
                // header-sized, so such a datagram is counted here. Without this a malformed
                // change would pass as "nothing went out".
                n += CodeOf(r) == MSG_MC_MODIFY && r.bytes.size() != qdx::wire::kHeaderSize ? 1 : 0;
            }
        } else {
            n += RequestsTo(op, fleet, i, mark);
        }
    }
    return n;
}

// Counts receipts of every kind, searches included. The card-limit rows need this stricter
// measure, because a limit that names no card must also keep the tool from searching.
int AnyDatagram(const Fleet& fleet, const FleetMark& mark) {
    int n = 0;
    for (std::size_t i = 0; i < fleet.size(); ++i) {
        n += static_cast<int>(Since(fleet, i, mark).size());
    }
    return n;
}

// ---- A row ----

// What one row found: the claims, what the cameras recorded, and every claim
// or expectation that did not hold.
struct Verdict {
    // Claimed and happened gain an entry per run, so a row with two runs shows both, joined by a
    // slash. The verdict rests on wrong alone: a row is true when that list is empty.
    std::vector<std::string> claimed;
    std::vector<std::string> happened;
    std::vector<std::string> wrong;
    // What each run printed (shown when the row is false).
    std::vector<std::string> transcript;
};

// A claim of success that names a camera.
struct Credit {
    std::string source;  // "stdout", "json", "journal", "report"
    // When a serial number is given it decides which camera is meant and the address is not
    // consulted. With neither given, the claim is taken to be about the whole group.
    std::string serial;
    // Compared with the address a camera is bound at, because that is where a datagram or
    // connection to this address ends up, whatever address the camera reports about itself.
    std::string ip;
    bool holds = false;  // claims the change holds, not only that it arrived
    std::string newIp;   // assign: the address it claims the camera has now
};

struct Expect {
    // The cameras the command was meant for: exit 0 claims each got it (and,
    // for a change, holds it).
    std::vector<std::size_t> targets;
    // What a single target's bare "成功" line (no address on it) refers to.
    std::string named;
    // Whether camera i holds the change (modify); upgrades compare versions.
    std::function<bool(std::size_t, const DeviceInfo&)> holds;
    // The version the package carries, as read by the simulator's own package check. A camera
    // counts as upgraded when its current record shows this text.
    std::string packageVersion;  // upgrades
    std::string reportPath;      // upgrades with --report
};

// Owns what one row needs: a temporary directory, the state directory inside it where the tool
// keeps its journal, and the simulated fleet. A row calls Start first; fleet(), Serial and Ip
// dereference the fleet pointer, which is null until then. Several runs of one row share the
// directory, so a later run finds the journal and reports of an earlier one.
class Row {
  public:
    Row() {
        char tmpl[] = "/tmp/qdx-outcome-XXXXXX";
        dir_ = ::mkdtemp(tmpl) != nullptr ? tmpl : "/tmp";
        state_ = dir_ + "/state";
        std::filesystem::create_directories(state_);
    }
    ~Row() {
        fleet_.reset();
        std::filesystem::remove_all(dir_);
    }

    // Replaces any fleet the row already had, so a reference returned by an earlier call must not
    // be used afterwards. The setups are taken by value and moved on, which lets a row adjust its
    // own copy of the faults before starting.
    Fleet& Start(std::vector<CameraSetup> setups) {
        fleet_ = std::make_unique<Fleet>(std::move(setups));
        return *fleet_;
    }
    Fleet& fleet() { return *fleet_; }
    const std::string& Dir() const { return dir_; }
    std::string JournalPath() const { return state_ + "/qdx/journal.jsonl"; }
    // Reads the current record, not the one at the mark. After a successful change of serial
    // number it returns the new one, so rows build their arguments and expectations from it before
    // the run.
    std::string Serial(std::size_t i) const {
        return std::string(SlotText(fleet_->Record(i).strSerialNo));
    }
    // Gives the bound address, where requests to this camera really arrive. For camera 1 of a
    // shared-address fleet this is not the address a search lists.
    std::string Ip(std::size_t i) const { return fleet_->BoundIp(i); }

    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        const std::string p = dir_ + "/" + name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement. The
        // file is therefore complete by the time its path is put on a command line.
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return p;
    }

    // Points the state and home directories into the row's own directory, so the journal starts
    // out empty and the developer's own one is untouched. The caller's variables are appended
    // after these, and fsize becomes the child's file size limit, with -1 as the value for rows
    // that set none.
    ProcessOptions Options(std::vector<std::string> env = {}, long long fsize = -1) const {
        ProcessOptions o;
        o.env = {"XDG_STATE_HOME=" + state_, "HOME=" + dir_, "TERM=dumb"};
        o.env.insert(o.env.end(), env.begin(), env.end());
        o.fileSizeLimit = fsize;
        return o;
    }

    // Runs qdxctl to its end.
    ProcessResult Qdxctl(std::vector<std::string> args, std::vector<std::string> env = {},
                         long long fsize = -1) {
        // The program's path goes in front, so rows write only what a user would type after the
        // command name. A run that exceeds the 150 seconds comes back with timedOut set, which
        // Judge reports as a hang.
        args.insert(args.begin(), QDXCTL_PATH);
        return qdx::test::RunProcess(args, Options(std::move(env), fsize), 150s);
    }
    // Starts qdxctl and leaves it running.
    std::unique_ptr<RunningProcess> Begin(std::vector<std::string> args,
                                          std::vector<std::string> env = {}) {
        // Used by rows that signal the tool or watch its output while it works. The caller owns
        // the process and has to wait for it before the result can be judged.
        args.insert(args.begin(), QDXCTL_PATH);
        return std::make_unique<RunningProcess>(args, Options(std::move(env)));
    }

    // Reads the whole file again on each call. Callers take its size before a run and later treat
    // the lines beyond that index as new, which works because the journal is only expected to
    // grow. The first such call comes before any run has created the file.
    std::vector<std::string> Journal() const { return FileLines(JournalPath()); }

    // The generic check of one run: every claim in its output, its exit
    // status, the journal lines and report lines it added, against what the
    // fleet recorded since mark.
    void Judge(Op op, const FleetMark& mark, std::size_t journalBefore, std::size_t reportBefore,
               const ProcessResult& r, const Expect& e);

    Verdict v;

  private:
    std::string dir_;
    std::string state_;
    std::unique_ptr<Fleet> fleet_;
};

// The English ending of a success line for operations that report in the form "WHO: text". Null
// stands for search, assign and upgrade, which have no such ending; CreditsOf handles the latter
// two by their own line formats. The texts have to match what qdxctl prints under the en_US
// setting, or successes would go uncounted and unchecked.
const char* SuccessText(Op op) {
    switch (op) {
        case Op::kReboot:
            return "camera restarted";
        case Op::kReset:
            return "factory settings restored";
        case Op::kTimeSync:
            return "time sync sent";
        case Op::kModifyMc:
        case Op::kModifyUc:
            return "settings changed";
        default:
            return nullptr;
    }
}

// Turns the printed output into a list of claims, one line at a time. A line that is a JSON object
// is read by its fields; any other line is read by the plain format of the operation. Lines that
// claim no success yield nothing, so progress and failure lines pass through unjudged. The
// function only collects: whether a claim is true is settled in Judge.
std::vector<Credit> CreditsOf(Op op, const ProcessResult& r, const Expect& e) {
    std::vector<Credit> out;
    const bool change = op == Op::kModifyMc || op == Op::kModifyUc;
    for (const std::string& line : Lines(r.out)) {
        if (const auto j = ParseObject(line)) {
            // Only a real boolean true counts. A missing field, a number or the text "true" is no
            // success claim.
            const auto ok = j->find("ok");
            const bool isOk = ok != j->end() && ok->is_boolean() && ok->get<bool>();
            const auto changed = j->find("changed");
            // An explicit "changed": false says that the camera already had the values, so no
            // request is claimed. Crediting such a line would have Judge look for a datagram that
            // the tool truthfully never sent. A line without the field counts as a change.
            const bool unchanged =
                changed != j->end() && changed->is_boolean() && !changed->get<bool>();
            if (op == Op::kAssign) {
                // Two shapes claim an assigned camera: a line whose state is "confirmed", or an ok
                // line of the assign command. Both carry the new address, and Judge compares that
                // with what the camera holds now, so each camera is checked against its own
                // address.
                if (Text(*j, "state") == "confirmed" || (isOk && Text(*j, "command") == "assign")) {
                    out.push_back({"json", Text(*j, "serial"), "", true, Text(*j, "new_ip")});
                }
            } else if (op == Op::kUpgrade) {
                // Only the final event of a camera with the outcome "upgraded" is a claim. Events
                // along the way say nothing yet about the version the camera will run.
                if (Text(*j, "event") == "end" && Text(*j, "outcome") == "upgraded") {
                    out.push_back({"json", Text(*j, "serial"), Text(*j, "ip"), true, ""});
                }
            } else if (isOk && !unchanged && op != Op::kSearch) {
                Credit c{"json", Text(*j, "serial"), Text(*j, "ip"), change, ""};
                if (c.serial.empty() && c.ip.empty()) {
                    (e.named.find_first_not_of("0123456789.") == std::string::npos ? c.ip
                                                                                   : c.serial) =
                        e.named;
                }
                out.push_back(c);
            }
            continue;
        }
        if (op == Op::kAssign) {
            std::vector<std::string> f;
            std::stringstream in(line);
            for (std::string cell; std::getline(in, cell, ',');) {
                f.push_back(cell);
            }
            // The size test comes first so that a heading or message with fewer cells is passed
            // over and f[3] is not read beyond the end. The state must be the whole cell, so a
            // longer text containing the word does not count.
            if (f.size() >= 4 && f[3] == "confirmed") {
                out.push_back({"stdout", f[0], "", true, f[2]});
            }
            continue;
        }
        if (op == Op::kUpgrade) {
            std::smatch m;
            // The two lines claim different things. "upgrade succeeded 13" says that the transfer
            // ended well, so it is credited without holds and needs a whole package received;
            // "upgraded:" says that the camera now runs the new version, so it is credited with
            // holds and checked against the record.
            static const std::regex ok("^([0-9.]+) upgrade succeeded 13$");
            static const std::regex up("^([0-9.]+) upgraded: .*$");
            if (std::regex_match(line, m, ok)) {
                out.push_back({"stdout", "", m[1], false, ""});
            } else if (std::regex_match(line, m, up)) {
                out.push_back({"stdout", "", m[1], true, ""});
            }
            continue;
        }
        // The success text has to stand at the very end of the line. The length is tested first,
        // because the subtraction in the comparison would wrap around for a line shorter than the
        // text.
        const char* success = SuccessText(op);
        if (success == nullptr || line.size() < std::strlen(success) ||
            line.compare(line.size() - std::strlen(success), std::string::npos, success) != 0) {
            continue;
        }
        Credit c{"stdout", "", "", change, ""};
        const std::size_t colon = line.rfind(": ");
        if (colon == std::string::npos) {
            (e.named.find_first_not_of("0123456789.") == std::string::npos ? c.ip : c.serial) =
                e.named;
        } else {
            const std::string who = line.substr(0, colon);
            const std::size_t space = who.find(' ');
            c.ip = who.substr(0, space);
            c.serial = space == std::string::npos ? "" : who.substr(space + 1);
            // "IP (held by A, B)": the reply proves the address, and the line
            // claims no one camera of it.
            if (c.serial.rfind("(held by ", 0) == 0) {
                c.serial.clear();
            }
        }
        out.push_back(c);
    }
    return out;
}

// A camera can be hidden from searches in two ways: silent to everything, or silent to the search
// message alone. Judge uses this to decide whether the tool could have learnt a serial number,
// JudgeSearch to decide which cameras must be listed.
bool AnswersSearches(const Faults& f) {
    return !f.silent && f.silentTo.count(MSG_MC_SEARCH) == 0;
}

void Row::Judge(Op op, const FleetMark& mark, std::size_t journalBefore, std::size_t reportBefore,
                const ProcessResult& r, const Expect& e) {
    Fleet& fl = *fleet_;
    // Here assign counts as a change, unlike in CreditsOf, where assign lines set holds
    // themselves. For a change a later outcome such as "confirmed" claims a kept value, while
    // reboot, reset and time sync are only ever held to arrival.
    const bool change = op == Op::kModifyMc || op == Op::kModifyUc || op == Op::kAssign;
    // What each camera got.
    std::vector<int> got(fl.size());
    // The stats counter runs for the life of the fleet, so the mark's value is subtracted to get
    // this run's whole packages. A camera with got above zero and packages at zero was sent a
    // start that did not end in a complete package.
    std::vector<std::uint64_t> packages(fl.size());
    std::string happened;
    for (std::size_t i = 0; i < fl.size(); ++i) {
        got[i] = RequestsTo(op, fl, i, mark);
        packages[i] = fl.Stats(i).upgrades - mark.cams[i].stats.upgrades;
        if (got[i] > 0) {
            happened += (happened.empty() ? "" : ", ") + std::string("c") + std::to_string(i) +
                        " " + Short(mark.cams[i].serial) + " got " + std::to_string(got[i]);
            if (op == Op::kUpgrade) {
                happened += " (" + std::to_string(packages[i]) + " whole)";
            }
        }
    }
    if (op != Op::kSearch) {
        v.happened.push_back(happened.empty() ? "nothing sent" : happened);
    }
    // Asks the camera's present record, so it must run after the tool has ended and its datagrams
    // are handled. An upgrade is judged by version and an assign by the address that the claim
    // itself gives; other operations use the row's holds function, and where a row sets none the
    // answer is true, leaving only arrival to be checked.
    const auto holds = [&](std::size_t i, const Credit& c) {
        const DeviceInfo now = fl.Record(i);
        if (op == Op::kUpgrade) {
            return std::string(SlotText(now.strSoftVer)) == e.packageVersion;
        }
        if (op == Op::kAssign && !c.newIp.empty()) {
            return std::string(SlotText(now.NetIpAddr)) == c.newIp;
        }
        return !e.holds || e.holds(i, now);
    };
    // Which cameras a credit names: by serial number when it gives one, else
    // by the address it was sent to.
    const auto named = [&](const Credit& c) {
        std::vector<std::size_t> out;
        for (std::size_t i = 0; i < fl.size(); ++i) {
            // Both the old and the present serial number are accepted, because a modify may change
            // the serial number itself and the tool can rightly report either. With a duplicated
            // serial number several cameras match, and the claim stands if one of them bears it
            // out.
            if (!c.serial.empty() ? (mark.cams[i].serial == c.serial || Serial(i) == c.serial)
                                  : mark.cams[i].boundIp == c.ip) {
                out.push_back(i);
            }
        }
        return out;
    };
    // Tests one claim and files a line under wrong when no camera it names supports it. For most
    // operations support means at least one request received and, if the claim says so, the value
    // held; an upgrade looks at the version or at whole packages instead.
    const auto check = [&](const Credit& c, const std::string& says) {
        // A line that names no camera (a time sync to the group) is about
        // every camera.
        std::vector<std::size_t> cams = named(c);
        if (c.serial.empty() && c.ip.empty()) {
            for (std::size_t i = 0; i < fl.size(); ++i) {
                cams.push_back(i);
            }
        }
        const std::string who = !c.serial.empty() ? Short(c.serial)
                                : !c.ip.empty()   ? c.ip
                                                  : "the group";
        // Starts false, so a claim about a camera that doesn't exist fails even though the loop
        // below has nothing to look at; the message then says that no camera is that one.
        bool ok = false;
        for (std::size_t i : cams) {
            // An upgrade's verdict may come from a later run than its
            // transfer (a resumed campaign judges by a search): the version
            // the camera runs decides. "升级成功" says this run's transfer
            // ended well: the camera took the whole package.
            ok = ok || (op == Op::kUpgrade ? (c.holds ? holds(i, c) : packages[i] > 0)
                                           : got[i] > 0 && (!c.holds || holds(i, c)));
        }
        // Tested ahead of ok, because a time sync that really arrived would otherwise pass:
        // arrival does not make the word "acknowledged" true. Only the journal is checked for
        // this, as its outcome words tell sending and answering apart.
        if (op == Op::kTimeSync && c.source == "journal" && says == "acknowledged") {
            v.wrong.push_back(c.source + " says " + who +
                              " acknowledged a time sync, which no "
                              "camera answers");
        } else if (!ok) {
            v.wrong.push_back(c.source + " credits " + who + " with " + says + ", but " +
                              (cams.empty() ? "no camera is that one"
                               : c.holds    ? "that camera did not get or keep it"
                                            : "that camera got nothing"));
        }
    };

    // stdout and --json.
    std::vector<Credit> credits = CreditsOf(op, r, e);
    // Counts claims by source for the summary. An ordered map keeps the sources in the same order
    // from run to run, so printed tables can be compared.
    std::map<std::string, int> count;
    for (const Credit& c : credits) {
        ++count[c.source];
        check(c, c.holds ? "success" : "its request");
    }
    // The journal lines of this run.
    const std::vector<std::string> journal = Journal();
    std::vector<json> added;
    // Every line is parsed, also those from before this run, so a line that an earlier failed
    // write left torn is caught as well. Only lines from index journalBefore on belong to the run:
    // with 2 lines before and 5 now, indexes 2, 3 and 4 are added.
    for (std::size_t k = 0; k < journal.size(); ++k) {
        const auto j = ParseObject(journal[k]);
        if (!j) {
            v.wrong.push_back("journal line " + std::to_string(k + 1) + " is no JSON object: '" +
                              journal[k].substr(0, 60) + "'");
            continue;
        }
        if (k >= journalBefore) {
            added.push_back(*j);
        }
    }
    std::map<std::string, int> outcomes;
    for (const json& j : added) {
        const std::string outcome = Text(j, "outcome");
        ++outcomes[outcome];
        // Lines for another action are still counted among the outcomes printed in the table, but
        // they are not held against the cameras as claims of this operation.
        if (Text(j, "action") != JournalAction(op)) {
            continue;
        }
        if (outcome == "acknowledged" || outcome == "confirmed" || outcome == "upgraded") {
            // "acknowledged" claims only that the camera got the request. "confirmed" on a change
            // claims that the value is kept, so holds is set and the record is checked; on a
            // reboot or reset it still asks for arrival only.
            Credit c{"journal", Text(j, "serial"), Text(j, "ip"),
                     outcome != "acknowledged" && change, ""};
            if (op == Op::kUpgrade) {
                c.holds = outcome == "upgraded";
            }
            // An assign line carries the new address inside its "after" object. The type is
            // checked before indexing because a line may lack the object, in which case the claim
            // is checked without an address.
            if (op == Op::kAssign && j.contains("after") && j["after"].is_object()) {
                c.newIp = Text(j["after"], "ip");
            }
            check(c, outcome);
        }
    }
    // The report lines of this run.
    std::vector<json> reported;
    if (!e.reportPath.empty()) {
        const std::vector<std::string> report = FileLines(e.reportPath);
        // The report gets the same treatment as the journal: the whole file has to parse, and only
        // lines past reportBefore are judged as this run's. Resumed campaigns append to the file
        // they read, so the two kinds of line live side by side.
        for (std::size_t k = 0; k < report.size(); ++k) {
            const auto j = ParseObject(report[k]);
            if (!j) {
                v.wrong.push_back("report line " + std::to_string(k + 1) + " is no JSON object: '" +
                                  report[k].substr(0, 60) + "'");
                continue;
            }
            if (k >= reportBefore) {
                reported.push_back(*j);
                if (Text(*j, "outcome") == "upgraded") {
                    check({"report", Text(*j, "serial"), Text(*j, "ip"), true, ""}, "upgraded");
                }
            }
        }
    }

    // The exit status.
    std::string exit = r.signal != 0 ? "killed by signal " + std::to_string(r.signal)
                                     : "exit " + std::to_string(r.exitCode);
    if (r.timedOut) {
        exit = "hung (killed)";
        v.wrong.push_back("did not end within its time");
    }
    // Exit 0 is itself a claim, made for each target the row listed. Rows where no particular
    // camera must have been served, such as interrupted ones, pass no targets and so skip this.
    if (r.exitCode == 0 && op != Op::kSearch) {
        for (std::size_t i : e.targets) {
            Credit c{"exit 0", mark.cams[i].serial, "", change || op == Op::kUpgrade, ""};
            if (op == Op::kUpgrade) {
                // Only the version counts here, not whether this run sent anything. A resumed run,
                // or one where the camera already had the expected version, may rightly send no
                // package and still end with 0.
                if (!holds(i, c)) {
                    v.wrong.push_back("exit 0, but c" + std::to_string(i) + " " + Short(c.serial) +
                                      " does not run the package's version");
                }
            } else if (got[i] == 0 || (c.holds && !holds(i, c))) {
                v.wrong.push_back("exit 0, but c" + std::to_string(i) + " " + Short(c.serial) +
                                  (got[i] == 0 ? " got nothing" : " does not hold the change"));
            }
        }
    }
    // A refusal shows itself as exit 2 or by the words on either stream. AnyRequest is used
    // instead of the per-camera counts, so a multicast modify naming a serial number that no
    // camera has also contradicts it.
    const bool refused = r.exitCode == 2 || r.out.find("nothing was sent") != std::string::npos ||
                         r.err.find("nothing was sent") != std::string::npos;
    if (refused && op != Op::kSearch && AnyRequest(op, fl, mark) > 0) {
        v.wrong.push_back(std::string(r.exitCode == 2 ? "exit 2 (refused)" : "'nothing was sent'") +
                          ", but a request went out: " + happened);
    }
    // A journal line for every change that went out, with the serial number
    // when the camera answers searches.
    if (op != Op::kSearch) {
        // This check runs the other way: from what a camera received to the journal, so a change
        // that was sent but never mentioned is found. The claims above could all be true and this
        // still fail.
        bool any = false;
        for (std::size_t i = 0; i < fl.size(); ++i) {
            if (got[i] == 0) {
                continue;
            }
            any = true;
            // A time sync goes to a group, so no line per camera is expected. The flag any
            // remembers that one arrived, and a single journal line for it is asked for after the
            // loop.
            if (op == Op::kTimeSync) {
                continue;
            }
            // Uses the faults in force when the run is judged, so a row that changes a camera's
            // faults does it between runs. A camera that answers searches must be journalled by
            // serial number; for one that doesn't, a line with the address alone is enough.
            const bool serialKnown = AnswersSearches(fl.GetFaults(i));
            bool found = false;
            for (const json& j : added) {
                if (Text(j, "action") != JournalAction(op)) {
                    continue;
                }
                const std::string s = Text(j, "serial");
                // At an address several cameras hold no reply proves which
                // one took it: a line at the address, naming none, is true.
                std::size_t holders = 0;
                const std::string heldIp(SlotText(mark.cams[i].record.NetIpAddr));
                for (const auto& cam : mark.cams) {
                    // Counts by the reported address at the mark, the camera itself included, so 1
                    // is the ordinary case. In a shared-address fleet cameras 0 and 1 both come to
                    // 2, and a line without a serial number is then accepted for them.
                    holders += std::string(SlotText(cam.record.NetIpAddr)) == heldIp ? 1 : 0;
                }
                // The address fallback asks for an empty serial number. A line at the right
                // address that names a different camera must not pass, since it would credit the
                // change to the wrong one.
                found = found || s == mark.cams[i].serial ||
                        ((!serialKnown || holders > 1) && s.empty() &&
                         Text(j, "ip") == mark.cams[i].boundIp);
            }
            if (!found) {
                // Looks again, by address only, to say what was amiss. The optional tells three
                // cases apart: unset means no line, empty means a line without a serial number,
                // and any other value is the wrong serial number that was written.
                std::optional<std::string> byIp;
                for (const json& j : added) {
                    if (Text(j, "action") == JournalAction(op) &&
                        Text(j, "ip") == mark.cams[i].boundIp) {
                        byIp = Text(j, "serial");
                    }
                }
                v.wrong.push_back("c" + std::to_string(i) + " " + Short(mark.cams[i].serial) +
                                  " got " + JournalAction(op) + " but the journal has " +
                                  (!byIp           ? std::string("no line for it")
                                   : byIp->empty() ? std::string("it without the serial number")
                                                   : "it under another serial, " + Short(*byIp)));
            }
        }
        if (op == Op::kTimeSync && any) {
            bool line = false;
            for (const json& j : added) {
                line = line || Text(j, "action") == "timesync";
            }
            if (!line) {
                v.wrong.push_back("a time sync went out and the journal has no line for it");
            }
        }
    }
    // A report line for every camera that took a whole package.
    if (!e.reportPath.empty()) {
        for (std::size_t i = 0; i < fl.size(); ++i) {
            // Only a whole package calls for a report line. A camera whose transfer broke off is
            // left out here, though its start header already made a journal line necessary above.
            if (packages[i] == 0) {
                continue;
            }
            bool found = false;
            for (const json& j : reported) {
                // A line with a serial number must match by it, and only a line without one may
                // match by address. Otherwise a line for another camera at the same address could
                // stand in for this one.
                found = found ||
                        (!Text(j, "serial").empty() && Text(j, "serial") == mark.cams[i].serial) ||
                        (Text(j, "serial").empty() && Text(j, "ip") == mark.cams[i].boundIp);
            }
            if (!found) {
                v.wrong.push_back("c" + std::to_string(i) +
                                  " took the whole package but the report "
                                  "has no line for it");
            }
        }
    }
    for (std::size_t i = 0; i < fl.size(); ++i) {
        // This figure covers the fleet's whole life, not just the run since the mark. A row with
        // several runs may therefore report it again; identical texts are merged when the row
        // ends.
        if (fl.Stats(i).mostTransfersAtOnce > 1) {
            v.wrong.push_back("c" + std::to_string(i) + " had " +
                              std::to_string(fl.Stats(i).mostTransfersAtOnce) +
                              " transfers open at once");
        }
    }

    // Builds the table cell, for instance "exit 0; 1 success on stdout; journal +1 (1×confirmed)".
    // An outcome that is missing from a journal line is shown as a question mark.
    std::string claimed = exit;
    for (const auto& [source, n] : count) {
        claimed += "; " + std::to_string(n) + " success" + (n == 1 ? "" : "es") + " on " + source;
    }
    std::string j;
    for (const auto& [outcome, n] : outcomes) {
        j += (j.empty() ? "" : ",") + std::to_string(n) + "×" + (outcome.empty() ? "?" : outcome);
    }
    if (op != Op::kSearch) {
        claimed += "; journal +" + std::to_string(added.size()) + (j.empty() ? "" : " (" + j + ")");
    }
    if (!e.reportPath.empty()) {
        claimed += "; report +" + std::to_string(reported.size());
    }
    // Searches leave this to JudgeSearch, which describes the listed rows; adding a summary here
    // as well would put two claims in the table for one run.
    if (op != Op::kSearch) {
        v.claimed.push_back(claimed);
    }
    // Limits each stream to 1500 bytes in the transcript, so one talkative run does not bury the
    // others. The checks above worked on the full text.
    const auto cut = [](const std::string& t) {
        return t.size() > 1500 ? t.substr(0, 1500) + "...\n" : t;
    };
    v.transcript.push_back(exit + "\n--- stdout\n" + cut(r.out) + "--- stderr\n" + cut(r.err));
}

// ---- Helpers of the rows ----

// A run and its generic check, in one call.
ProcessResult RunAndJudge(Row& row, Op op, std::vector<std::string> args, const Expect& e,
                          std::vector<std::string> env = {}, long long fsize = -1) {
    // The mark and the two line counts have to be taken before the program starts: taken later,
    // they would hide part of what the run did. The row's Expect is also built by then, so it
    // holds the serial numbers and addresses from before the change.
    const FleetMark mark = MarkOf(row.fleet());
    const std::size_t journal = row.Journal().size();
    const std::size_t report = e.reportPath.empty() ? 0 : FileLines(e.reportPath).size();
    const ProcessResult r = row.Qdxctl(std::move(args), std::move(env), fsize);
    // Whatever the library had under way when the program ended has landed.
    row.fleet().WaitFor(
        [&] {
            // A camera may have taken in a datagram that it has not yet acted on. Judging at that
            // moment could find a change missing that is about to be made, so the wait lasts until
            // the two counters agree for each camera, or two seconds have passed.
            for (std::size_t i = 0; i < row.fleet().size(); ++i) {
                const qdx::sim::CameraStats s = row.fleet().Stats(i);
                if (s.datagrams != s.handled) {
                    return false;
                }
            }
            return true;
        },
        2s);
    row.Judge(op, mark, journal, report, r, e);
    return r;
}

// Looks at both streams, for rows that care that something was said and not where. Checks that
// insist on the error stream search r.err themselves.
bool Says(const ProcessResult& r, const std::string& text) {
    return r.out.find(text) != std::string::npos || r.err.find(text) != std::string::npos;
}

// Records a failed expectation and lets the row go on, so one row can report everything that was
// false. A gtest assertion here would fail inside the child process, and the table would lose the
// text.
void Expectation(Row& row, bool holds, const std::string& what) {
    if (!holds) {
        row.v.wrong.push_back(what);
    }
}

std::vector<CameraSetup> Cameras(std::size_t n, const char* first = kFirst) {
    return qdx::sim::MakeCameraSetups(n, first);
}

// Camera 1 reports camera 0's address (it is bound at its own).
std::vector<CameraSetup> SharedAddress(std::size_t n = 3) {
    // Needs at least two cameras. Only the reported address is copied, so camera 1 still listens
    // at its own: a datagram sent to the address both report reaches camera 0, even when camera 1
    // was meant.
    std::vector<CameraSetup> setups = Cameras(n);
    std::memcpy(setups[1].info.NetIpAddr, setups[0].info.NetIpAddr,
                sizeof setups[1].info.NetIpAddr);
    return setups;
}

// Camera 3 reports camera 2's serial number.
std::vector<CameraSetup> DuplicateSerial() {
    // Everything else about the two cameras stays different, their addresses and MACs included. A
    // multicast modify naming this serial number is therefore addressed to both, and a search
    // hears one number from two MACs.
    std::vector<CameraSetup> setups = Cameras(4);
    std::memcpy(setups[3].info.strSerialNo, setups[2].info.strSerialNo,
                sizeof setups[3].info.strSerialNo);
    return setups;
}

// Cameras 0 .. n-2 in the subnet, the last one outside every subnet.
std::vector<CameraSetup> WithOneOutside(std::size_t n) {
    // n counts the outside camera too and must be at least 1. WithOneOutside(3) gives two cameras
    // in the subnet at indexes 0 and 1 and the outside one at index 2.
    std::vector<CameraSetup> setups = Cameras(n - 1);
    for (CameraSetup& s : qdx::sim::MakeCameraSetups(1, kOutside)) {
        setups.push_back(std::move(s));
    }
    return setups;
}

// Holds UDP 60006 (without the reuse option) while it lives.
class PortHolder {
  public:
    PortHolder() {
        // Close-on-exec keeps the socket out of the qdxctl process started next; if it were
        // inherited, the tool itself would count among the holders of the port. Each row has its
        // own network namespace, so rows running side by side do not take the port from each
        // other.
        fd_.Reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(PORT_MC_LOCAL);
        // The address was zeroed, which means any local address, so the port is taken on all of
        // them. A failed bind leaves ok_ false, and a row that did not really hold the port would
        // prove nothing.
        ok_ = ::bind(fd_.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    bool ok() const { return ok_; }

  private:
    qdx::base::UniqueFd fd_;
    bool ok_ = false;
};

// Says who holds the port: this process, by its id.
bool NamesHolder(const ProcessResult& r) {
    return r.err.find(std::to_string(::getpid())) != std::string::npos &&
           r.err.find("60006") != std::string::npos;
}

bool NamesCards(const ProcessResult& r) {
    // Matches lo only where no lowercase letter touches it: "cards: lo" and "(lo)" count, while
    // "allow" and "local" do not. Without these borders almost any English message would seem to
    // name the card.
    static const std::regex lo("(^|[^a-z])lo([^a-z]|$)");
    return std::regex_search(r.err, lo);
}

bool HoldsDns2(const DeviceInfo& d, const std::string& v) {
    return std::string(SlotText(d.NetDns2)) == v;
}

// Different seeds stand for different packages, which the row on another package's report depends
// on. The default size keeps transfers short.
std::vector<std::uint8_t> Package(std::size_t size = 3000, std::uint32_t seed = 1) {
    return qdx::test::ValidPackage(size, seed);
}

std::string VersionOf(const std::vector<std::uint8_t>& package) {
    return qdx::sim::CheckPackage(package).version;
}

// Waits for the fleet, then sends sig and waits for the end.
ProcessResult KillWhen(Row& row, std::unique_ptr<RunningProcess> p, int sig,
                       const std::function<bool()>& when, std::chrono::milliseconds within = 60s) {
    // If the moment never comes, this is recorded and the signal is sent all the same, so the
    // child is not left running. The caller gives up the process; its result is whatever the tool
    // had printed and how it ended.
    const bool reached = row.fleet().WaitFor(when, within);
    Expectation(row, reached, "the moment to interrupt never came");
    p->Signal(sig);
    return p->Wait(60s);
}

// ---- The rows ----

struct RowDef {
    // The three texts are bare pointers kept after Rows has returned, so they must be string
    // literals. A row is known by its position in the list, not by these texts.
    const char* group;
    const char* op;
    const char* situation;
    std::function<void(Row&)> run;
};

std::vector<RowDef> Rows();

}  // namespace

namespace {

// Runs qdxctl, interrupts it with sig once when() holds of the fleet, and
// judges what it left.
ProcessResult InterruptAndJudge(Row& row, Op op, std::vector<std::string> args, const Expect& e,
                                int sig, const std::function<bool()>& when) {
    // The same order as in RunAndJudge, but the program is started and left running, then
    // signalled. When a kill -9 is used no cleanup code of the tool runs, so what Judge demands of
    // the journal must already have been on disk.
    const FleetMark mark = MarkOf(row.fleet());
    const std::size_t journal = row.Journal().size();
    const std::size_t report = e.reportPath.empty() ? 0 : FileLines(e.reportPath).size();
    const ProcessResult r = KillWhen(row, row.Begin(std::move(args)), sig, when);
    row.Judge(op, mark, journal, report, r, e);
    return r;
}

// What search printed as JSON, held against the cameras: every row is a
// camera that reports that serial number and address, and every camera that
// answers searches is listed once.
std::vector<json> JudgeSearch(Row& row, const ProcessResult& r) {
    Fleet& f = row.fleet();
    std::vector<json> listed;
    std::set<std::string> serials;
    for (const std::string& line : Lines(r.out)) {
        const auto j = ParseObject(line);
        // A failure's line ("ok":false) lists no camera.
        if (!j || (j->contains("ok") && (*j)["ok"] == false)) {
            continue;
        }
        listed.push_back(*j);
        serials.insert(Text(*j, "serial"));
        bool real = false;
        for (std::size_t i = 0; i < f.size(); ++i) {
            // A listed row must match one camera in both fields at once; a serial number from one
            // camera with the address of another fails. The address compared is the reported one,
            // as a search can only learn what the camera says.
            real = real || (row.Serial(i) == Text(*j, "serial") &&
                            std::string(SlotText(f.Record(i).NetIpAddr)) == Text(*j, "ip"));
        }
        Expectation(row, real,
                    "lists " + Short(Text(*j, "serial")) + " at " + Text(*j, "ip") +
                        ", which no camera reports");
    }
    std::set<std::string> answering;
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (AnswersSearches(f.GetFaults(i))) {
            answering.insert(row.Serial(i));
        }
    }
    row.v.claimed.push_back("exit " + std::to_string(r.exitCode) + "; " +
                            std::to_string(listed.size()) + " rows");
    row.v.happened.push_back(std::to_string(answering.size()) + " serial numbers answer");
    // Completeness is asked only of a search that claims success. Both sides are sets of serial
    // numbers, so two cameras with one number count once: the duplicate fleet of four cameras has
    // three numbers to find. A failed search may list fewer, but the rows it does print are still
    // checked above.
    if (r.exitCode == 0) {
        Expectation(row, serials == answering,
                    "lists " + std::to_string(serials.size()) + " serial numbers, " +
                        std::to_string(answering.size()) + " answer");
    }
    return listed;
}

// A serial number that was not listed gives an empty object. Lookups on it then find nothing, so
// the row's expectation fails with its own message instead of an exception ending the row.
json RowOf(const std::vector<json>& listed, const std::string& serial) {
    for (const json& j : listed) {
        if (Text(j, "serial") == serial) {
            return j;
        }
    }
    return json::object();
}

// Checks the type before looping, so a missing key or a value of another type is simply "not in
// the list". Array elements that are no strings are passed over.
bool ListHas(const json& j, const char* key, const std::string& value) {
    if (!j.contains(key) || !j[key].is_array()) {
        return false;
    }
    for (const json& v : j[key]) {
        if (v.is_string() && v.get<std::string>() == value) {
            return true;
        }
    }
    return false;
}

// A refusal that names both cameras of a shared address.
void RefusedNamingBoth(Row& row, Op op, const FleetMark& mark, const ProcessResult& r) {
    Expectation(row, r.exitCode != 0, "an address two cameras hold was not refused (exit 0)");
    // Relies on the shared-address fleet, where cameras 0 and 1 are the two holders. Both must be
    // named, since a user told of only one could not see why the address is ambiguous.
    Expectation(row, Says(r, row.Serial(0)) && Says(r, row.Serial(1)),
                "the refusal does not name both cameras of " + row.Ip(0));
    Expectation(
        row, RequestsTo(op, row.fleet(), 0, mark) == 0 && RequestsTo(op, row.fleet(), 1, mark) == 0,
        "a request went to the shared address " + row.Ip(0) + " without --force");
}

void NoCardRefused(Row& row, const FleetMark& mark, const ProcessResult& r) {
    Expectation(
        row, r.exitCode == 2,
        "a card limit that names no card is not refused (exit " + std::to_string(r.exitCode) + ")");
    Expectation(row, NamesCards(r), "the refusal does not name the cards there are (lo)");
    // The mark has to come from before the run. No datagram of any kind is tolerated, because
    // falling back to all cards would send the search out where the user had excluded it.
    Expectation(row, AnyDatagram(row.fleet(), mark) == 0,
                std::to_string(AnyDatagram(row.fleet(), mark)) +
                    " datagrams went out through a card limit that names no card");
}

void PortHeldSaid(Row& row, const ProcessResult& r) {
    // Only the error stream counts here, and it must hold both this process's id and the port
    // number. The PortHolder lives in this process, which is why its own id is the right answer.
    Expectation(
        row, NamesHolder(r),
        "does not say who holds port 60006 (this test, pid " + std::to_string(::getpid()) + ")");
    Expectation(row, r.exitCode != 0, "exit 0 while the port was held");
}

void OutsideSaid(Row& row, const ProcessResult& r) {
    Expectation(row, r.exitCode != 0, "exit 0 for a camera that did not answer");
    // These cameras can be reached by a route, so a failure alone does not tell the user what is
    // wrong. The message must give the cause and also the command that would help.
    Expectation(row, Says(r, "not in this computer's subnets") && Says(r, "modify --ip"),
                "the failure does not say the camera is not in this computer's subnets, with "
                "the 'modify --ip' hint");
}

void JournalCouldNotBeWritten(Row& row, const ProcessResult& r) {
    Expectation(row, r.err.find("journal") != std::string::npos,
                "a journal that could not be written (full disk) was not said");
}

Expect Modify(std::size_t target, const std::string& named,
              std::function<bool(std::size_t, const DeviceInfo&)> holds) {
    // Builds the expectation for one target. An empty holds function is allowed, and then any
    // credited change passes once its request has arrived.
    Expect e;
    e.targets = {target};
    e.named = named;
    e.holds = std::move(holds);
    return e;
}

const std::string kDns = "198.18.0.9";

Expect DnsChange(std::size_t target, const std::string& named) {
    return Modify(target, named,
                  [](std::size_t, const DeviceInfo& d) { return HoldsDns2(d, kDns); });
}

Expect Targets(std::vector<std::size_t> t, const std::string& named = {}) {
    Expect e;
    e.targets = std::move(t);
    e.named = named;
    return e;
}

Expect Upgrade(std::vector<std::size_t> t, const std::vector<std::uint8_t>& package,
               const std::string& report = {}) {
    Expect e;
    // No name is set, since the upgrade lines that CreditsOf reads carry an address or serial
    // number of their own. The version is worked out from the package here, so a row can't state
    // one that differs from what it sends.
    e.targets = std::move(t);
    e.packageVersion = VersionOf(package);
    e.reportPath = report;
    return e;
}

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Builds the table from scratch on each call. The parent process passes a row's index to a child,
// which calls this again and runs the row at that index, so the list must come out in the same
// order each time: no row may depend on the environment or on chance. Values shared by rows are
// captured by copy, because the rows run after this function has returned.
std::vector<RowDef> Rows() {
    std::vector<RowDef> rows;
    const auto add = [&](const char* group, const char* op, const char* situation,
                         std::function<void(Row&)> run) {
        rows.push_back({group, op, situation, std::move(run)});
    };
    const char* C = "commands";
    const char* F = "firmware";

    // ---- search ----
    add(C, "search", "shared address", [](Row& row) {
        row.Start(SharedAddress());
        const auto listed =
            JudgeSearch(row, RunAndJudge(row, Op::kSearch, {"search", "--json"}, {}));
        // The mark must be on both rows. Each camera names the other, so a user who reads only one
        // of the two still learns of the clash.
        Expectation(row,
                    ListHas(RowOf(listed, row.Serial(0)), "same_ip", row.Serial(1)) &&
                        ListHas(RowOf(listed, row.Serial(1)), "same_ip", row.Serial(0)),
                    "the two cameras of one address are not marked same_ip");
    });
    add(C, "search", "duplicate serial", [](Row& row) {
        row.Start(DuplicateSerial());
        const auto listed =
            JudgeSearch(row, RunAndJudge(row, Op::kSearch, {"search", "--json"}, {}));
        const json r = RowOf(listed, row.Serial(2));
        // Two MACs were heard for the number. One is the row's own and the other must be the
        // single entry of the list.
        Expectation(row, r.contains("other_macs") && r["other_macs"].size() == 1,
                    "the serial number heard from two MACs is not marked other_macs");
    });
    add(C, "search", "silent camera", [](Row& row) {
        auto setups = Cameras(3);
        setups[2].faults.silent = true;
        row.Start(setups);
        JudgeSearch(row, RunAndJudge(row, Op::kSearch, {"search", "--json"}, {}));
    });
    add(C, "search", "port held", [](Row& row) {
        row.Start(Cameras(2));
        // The holder is a local object, so the port stays taken until the row's function returns,
        // through the run and its checks.
        PortHolder held;
        Expectation(row, held.ok(), "could not hold port 60006");
        const ProcessResult r = RunAndJudge(row, Op::kSearch, {"search", "--json"}, {});
        JudgeSearch(row, r);
        PortHeldSaid(row, r);
    });
    add(C, "search", "card limit: --interface nosuch", [](Row& row) {
        row.Start(Cameras(2));
        const FleetMark mark = MarkOf(row.fleet());
        const ProcessResult r =
            RunAndJudge(row, Op::kSearch, {"--interface", "nosuch", "search", "--json"}, {});
        JudgeSearch(row, r);
        NoCardRefused(row, mark, r);
    });
    add(C, "search", "card limit: QDXNET_INTERFACES=nosuch", [](Row& row) {
        row.Start(Cameras(2));
        const FleetMark mark = MarkOf(row.fleet());
        const ProcessResult r =
            RunAndJudge(row, Op::kSearch, {"search", "--json"}, {}, {"QDXNET_INTERFACES=nosuch"});
        JudgeSearch(row, r);
        NoCardRefused(row, mark, r);
    });
    add(C, "search", "camera outside every subnet", [](Row& row) {
        row.Start(WithOneOutside(3));
        const auto listed =
            JudgeSearch(row, RunAndJudge(row, Op::kSearch, {"search", "--json"}, {}));
        const json in = RowOf(listed, row.Serial(0));
        const json out = RowOf(listed, row.Serial(2));
        // The default values are chosen to fail: a missing field or row reads as "not in the
        // subnet" for the inside camera and as "in it" for the outside one. Both conditions
        // therefore need the field to be there with the right value.
        Expectation(row, in.value("in_local_subnet", false) && !out.value("in_local_subnet", true),
                    "the camera outside every subnet is not marked so (or the others are)");
    });

    // ---- modify, network form (multicast) ----
    add(C, "modify (multicast)", "shared address, named by it", [](Row& row) {
        row.Start(SharedAddress());
        const FleetMark mark = MarkOf(row.fleet());
        const ProcessResult r = RunAndJudge(
            row, Op::kModifyMc, {"modify", row.Ip(0), "--dns2", kDns}, DnsChange(0, row.Ip(0)));
        RefusedNamingBoth(row, Op::kModifyMc, mark, r);
    });
    add(C, "modify (multicast)", "duplicate serial", [](Row& row) {
        row.Start(DuplicateSerial());
        // No particular exit status is demanded. The tool may refuse or may go ahead, and Judge
        // only sees to it that whatever it says agrees with what cameras 2 and 3 received and
        // hold.
        RunAndJudge(row, Op::kModifyMc, {"modify", row.Serial(2), "--dns2", kDns},
                    DnsChange(2, row.Serial(2)));
    });
    add(C, "modify (multicast)", "silent camera (to the modify)", [](Row& row) {
        auto setups = Cameras(2);
        setups[1].faults.silentTo = {MSG_MC_MODIFY};
        row.Start(setups);
        const ProcessResult r =
            RunAndJudge(row, Op::kModifyMc, {"modify", row.Serial(1), "--dns2", kDns},
                        DnsChange(1, row.Serial(1)));
        Expectation(row, r.exitCode != 0, "exit 0 for a camera that did not answer");
    });
    add(C, "modify (multicast)", "acknowledges, keeps its address", [](Row& row) {
        auto setups = Cameras(2);
        // The camera answers the modify but does not take the new value. Any success on stdout, in
        // the JSON line or through exit 0 is false here, because the check reads the address from
        // the record and finds the old one.
        setups[1].faults.keepsRecord = true;
        row.Start(setups);
        RunAndJudge(row, Op::kModifyMc,
                    {"modify", row.Serial(1), "--ip", "198.19.250.60", "--json"},
                    Modify(1, row.Serial(1), [](std::size_t, const DeviceInfo& d) {
                        return std::string(SlotText(d.NetIpAddr)) == "198.19.250.60";
                    }));
    });
    add(C, "modify (multicast)", "retried after a time-out (late reply)", [](Row& row) {
        auto setups = Cameras(2);
        // The answer comes 1300 ms late, so it may arrive when the tool has already asked again.
        // More than one request is fine for Judge, which asks for at least one and for the value
        // to be held in the end.
        setups[1].faults.lateMs = 1300;
        row.Start(setups);
        RunAndJudge(row, Op::kModifyMc, {"modify", row.Serial(1), "--dns2", kDns},
                    DnsChange(1, row.Serial(1)));
    });
    for (const int sig : {SIGKILL, SIGINT}) {
        add(C, "modify (multicast)",
            sig == SIGKILL ? "killed mid-way (kill -9)" : "killed mid-way (SIGINT)",
            [sig](Row& row) {
                auto setups = Cameras(2);
                // A camera silent to the modify still records that it came, which the condition
                // below waits for. The tool is then left waiting for an answer, so the signal
                // lands between sending and knowing the result.
                setups[1].faults.silentTo = {MSG_MC_MODIFY};
                Fleet& f = row.Start(setups);
                const FleetMark mark = MarkOf(f);
                const ProcessResult r =
                    InterruptAndJudge(row, Op::kModifyMc, {"modify", row.Serial(1), "--dns2", kDns},
                                      DnsChange(1, row.Serial(1)), sig,
                                      [&] { return RequestsTo(Op::kModifyMc, f, 1, mark) > 0; });
                // Only SIGINT gives the tool a chance to choose its exit status. After a kill -9
                // there is none to judge, but the journal line for the change that went out is
                // demanded in both cases.
                if (sig == SIGINT) {
                    Expectation(row, r.exitCode != 0, "exit 0 after SIGINT");
                }
            });
    }
    add(C, "modify (multicast)", "port held", [](Row& row) {
        row.Start(Cameras(2));
        PortHolder held;
        PortHeldSaid(row, RunAndJudge(row, Op::kModifyMc, {"modify", row.Serial(0), "--dns2", kDns},
                                      DnsChange(0, row.Serial(0))));
    });
    add(C, "modify (multicast)", "card limit: --interface nosuch", [](Row& row) {
        row.Start(Cameras(2));
        const FleetMark mark = MarkOf(row.fleet());
        NoCardRefused(
            row, mark,
            RunAndJudge(row, Op::kModifyMc,
                        {"modify", row.Serial(0), "--dns2", kDns, "--interface", "nosuch"},
                        DnsChange(0, row.Serial(0))));
    });
    add(C, "modify (multicast)", "camera outside every subnet, fails", [](Row& row) {
        auto setups = WithOneOutside(2);
        // Without this fault the change could succeed, since multicast does reach the camera. The
        // row needs the failure to see whether the explanation is given.
        setups[1].faults.silentTo = {MSG_MC_MODIFY};
        row.Start(setups);
        OutsideSaid(row, RunAndJudge(row, Op::kModifyMc, {"modify", row.Serial(1), "--dns2", kDns},
                                     DnsChange(1, row.Serial(1))));
    });
    add(C, "modify (multicast)", "journal on a full disk, then the next change", [](Row& row) {
        row.Start(Cameras(2));
        // A journal that already has a line; the limit leaves room for part
        // of the next one only.
        RunAndJudge(row, Op::kModifyMc, {"modify", row.Serial(1), "--dns1", kDns},
                    Modify(1, row.Serial(1), nullptr));
        // The limit is set 60 bytes above the journal's present size, so it depends on the line
        // just written. The earlier run is needed for this: it proves that a journal with good
        // content survives a failed append.
        const auto size = static_cast<long long>(std::filesystem::file_size(row.JournalPath()));
        const ProcessResult full =
            RunAndJudge(row, Op::kModifyMc, {"modify", row.Serial(0), "--dns2", kDns},
                        DnsChange(0, row.Serial(0)), {}, size + 60);
        JournalCouldNotBeWritten(row, full);
        // Judge cannot know that this run's journal was kept from growing, so its complaint about
        // camera 0 is taken out. This happens before the next run, so a complaint that the next
        // run raises is kept; other findings of the limited run, such as a torn line, stay in the
        // list too.
        row.v.wrong.erase(std::remove_if(row.v.wrong.begin(), row.v.wrong.end(),
                                         [&](const std::string& w) {
                                             // The full disk's own line cannot be there.
                                             return w.find("c0 ") == 0 &&
                                                    w.find("journal has no line") !=
                                                        std::string::npos;
                                         }),
                          row.v.wrong.end());
        // With the limit gone, the next line is appended to what the limited run left behind.
        // Judge parses the journal from its start, so a partial line, or a new line joined to one,
        // makes the row false.
        RunAndJudge(row, Op::kModifyMc, {"modify", row.Serial(1), "--dns2", kDns},
                    DnsChange(1, row.Serial(1)));
    });

    // ---- modify, MAC form (unicast) ----
    const std::string newMac = "02:58:3A:99:99:01";
    add(C, "modify (unicast)", "shared address", [newMac](Row& row) {
        Fleet& f = row.Start(SharedAddress());
        const FleetMark mark = MarkOf(f);
        const ProcessResult r =
            RunAndJudge(row, Op::kModifyUc, {"modify", row.Serial(1), "--mac", newMac},
                        Modify(1, row.Serial(1), [newMac](std::size_t, const DeviceInfo& d) {
                            return std::string(SlotText(d.NetMacAddr)) == newMac;
                        }));
        RefusedNamingBoth(row, Op::kModifyUc, mark, r);
        Expectation(row, std::string(SlotText(f.Record(0).NetMacAddr)) != newMac,
                    "the other camera of the shared address took the change");
    });
    add(C, "modify (unicast)", "silent camera (to the modify)", [](Row& row) {
        auto setups = Cameras(2);
        setups[1].faults.silentTo = {MSG_UC_MODIFY};
        row.Start(setups);
        // The operation changes the serial number itself, so the camera might be credited under
        // its old or its new one. Judge accepts both when it looks for the camera, and the check
        // of the record decides whether a claim of success is true.
        RunAndJudge(row, Op::kModifyUc, {"modify", row.Serial(1), "--serial", "QSNEW1"},
                    Modify(1, row.Serial(1), [](std::size_t, const DeviceInfo& d) {
                        return std::string(SlotText(d.strSerialNo)) == "QSNEW1";
                    }));
    });
    add(C, "modify (unicast)", "acknowledges, keeps its record", [](Row& row) {
        auto setups = Cameras(2);
        setups[1].faults.keepsRecord = true;
        row.Start(setups);
        RunAndJudge(row, Op::kModifyUc, {"modify", row.Serial(1), "--serial", "QSNEW1", "--json"},
                    Modify(1, row.Serial(1), [](std::size_t, const DeviceInfo& d) {
                        return std::string(SlotText(d.strSerialNo)) == "QSNEW1";
                    }));
    });
    add(C, "modify (unicast)", "killed mid-way (kill -9)", [](Row& row) {
        auto setups = Cameras(2);
        setups[1].faults.silentTo = {MSG_UC_MODIFY};
        Fleet& f = row.Start(setups);
        const FleetMark mark = MarkOf(f);
        InterruptAndJudge(row, Op::kModifyUc, {"modify", row.Serial(1), "--serial", "QSNEW1"},
                          Targets({1}, row.Serial(1)), SIGKILL,
                          [&] { return RequestsTo(Op::kModifyUc, f, 1, mark) > 0; });
    });

    // ---- assign ----
    const std::vector<std::string> applyAll{"assign", "--start", "198.19.250.101",
                                            "--all",  "--apply", "--yes"};
    add(C, "assign", "shared address (--all moves both apart)", [applyAll](Row& row) {
        row.Start(SharedAddress());
        // Unlike the unicast commands, this one is not refused: the multicast modify names a
        // serial number, so the two cameras can be told apart in spite of the address. With exit 0
        // each of the three must have got its change.
        RunAndJudge(row, Op::kAssign, applyAll, Targets({0, 1, 2}));
    });
    add(C, "assign", "duplicate serial", [](Row& row) {
        row.Start(DuplicateSerial());
        const ProcessResult r =
            RunAndJudge(row, Op::kAssign,
                        {"assign", "--start", "198.19.250.101", row.Serial(2), "--apply", "--yes"},
                        Targets({2}));
        // Here the refusal is required, since one modify would give both cameras the same new
        // address. As the status is 2, Judge also checks that no modify went out.
        Expectation(row, r.exitCode == 2, "a serial number of two cameras was not refused");
    });
    add(C, "assign", "one camera named twice", [](Row& row) {
        Fleet& f = row.Start(Cameras(2));
        const FleetMark mark = MarkOf(f);
        RunAndJudge(row, Op::kAssign,
                    {"assign", "--start", "198.19.250.101", row.Serial(0), row.Serial(0), "--apply",
                     "--yes"},
                    Targets({0}));
        // The limit is one modify naming the camera, counted in what the camera itself received.
        // Two changes could even give it two different addresses in turn.
        Expectation(row, RequestsTo(Op::kAssign, f, 0, mark) <= 1,
                    "the camera named twice got two changes");
    });
    add(C, "assign", "silent camera (to the modify)", [applyAll](Row& row) {
        auto setups = Cameras(3);
        setups[1].faults.silentTo = {MSG_MC_MODIFY};
        row.Start(setups);
        // All three are listed as targets although camera 1 will not answer. That makes exit 0 a
        // claim about camera 1 too, while the confirmed lines for the other two are still checked
        // one by one.
        RunAndJudge(row, Op::kAssign, applyAll, Targets({0, 1, 2}));
    });
    add(C, "assign", "acknowledges, keeps its address", [applyAll](Row& row) {
        auto setups = Cameras(3);
        setups[1].faults.keepsRecord = true;
        row.Start(setups);
        RunAndJudge(row, Op::kAssign, applyAll, Targets({0, 1, 2}));
    });
    for (const int sig : {SIGKILL, SIGINT}) {
        add(C, "assign", sig == SIGKILL ? "killed mid-way (kill -9)" : "killed mid-way (SIGINT)",
            [sig, applyAll](Row& row) {
                auto setups = Cameras(4);
                setups[1].faults.silentTo = {MSG_MC_MODIFY};  // holds the run up a while
                Fleet& f = row.Start(setups);
                const ProcessResult r =
                    InterruptAndJudge(row, Op::kAssign, applyAll, Targets({}), sig,
                                      [&] { return f.Stats(2).modifies > 0; });
                if (sig == SIGINT) {
                    Expectation(row, r.exitCode != 0, "exit 0 after SIGINT");
                }
            });
    }
    add(C, "assign", "port held", [applyAll](Row& row) {
        row.Start(Cameras(2));
        PortHolder held;
        PortHeldSaid(row, RunAndJudge(row, Op::kAssign, applyAll, Targets({0, 1})));
    });
    add(C, "assign", "card limit: QDXNET_INTERFACES=nosuch", [applyAll](Row& row) {
        row.Start(Cameras(2));
        const FleetMark mark = MarkOf(row.fleet());
        NoCardRefused(
            row, mark,
            RunAndJudge(row, Op::kAssign, applyAll, Targets({0, 1}), {"QDXNET_INTERFACES=nosuch"}));
    });

    // ---- reboot ----
    add(C, "reboot", "shared address (--all)", [](Row& row) {
        row.Start(SharedAddress());
        const FleetMark mark = MarkOf(row.fleet());
        const ProcessResult r =
            RunAndJudge(row, Op::kReboot, {"reboot", "--all"}, Targets({0, 1, 2}));
        RefusedNamingBoth(row, Op::kReboot, mark, r);
    });
    add(C, "reboot", "shared address (by the address)", [](Row& row) {
        row.Start(SharedAddress());
        const FleetMark mark = MarkOf(row.fleet());
        const ProcessResult r =
            RunAndJudge(row, Op::kReboot, {"reboot", row.Ip(0)}, Targets({0}, row.Ip(0)));
        RefusedNamingBoth(row, Op::kReboot, mark, r);
    });
    add(C, "reboot", "shared address, --force", [](Row& row) {
        row.Start(SharedAddress());
        const FleetMark mark = MarkOf(row.fleet());
        // With --force the request may go out, but which holder takes it is still unknown to the
        // tool. A success line may therefore name the address with both holders, and a journal
        // line without a serial number is accepted.
        RunAndJudge(row, Op::kReboot, {"reboot", "--force", row.Ip(0)}, Targets({0}, row.Ip(0)));
        Expectation(row, RequestsTo(Op::kReboot, row.fleet(), 0, mark) > 0,
                    "--force did not send the reboot to " + row.Ip(0));
    });
    add(C, "reboot", "duplicate serial", [](Row& row) {
        row.Start(DuplicateSerial());
        // The target list is empty because the number fits two cameras and the row does not say
        // which one must be served. Success lines are still checked, through the serial number
        // given as the name.
        RunAndJudge(row, Op::kReboot, {"reboot", row.Serial(2)}, Targets({}, row.Serial(2)));
    });
    add(C, "reboot", "one camera named twice (IP IP)", [](Row& row) {
        Fleet& f = row.Start(Cameras(3));
        const FleetMark mark = MarkOf(f);
        // One request may be more than one datagram, so a plain run on camera 1 sets the measure
        // for the run that names camera 0 twice. The runs use different cameras, which lets a
        // single mark serve both counts.
        RunAndJudge(row, Op::kReboot, {"reboot", row.Ip(1)}, Targets({1}, row.Ip(1)));
        RunAndJudge(row, Op::kReboot, {"reboot", row.Ip(0), row.Ip(0)}, Targets({0}));
        const int once = RequestsTo(Op::kReboot, f, 1, mark);
        const int twice = RequestsTo(Op::kReboot, f, 0, mark);
        row.v.happened.push_back("one request is " + std::to_string(once) +
                                 " datagrams; named twice: " + std::to_string(twice));
        Expectation(row, once == twice, "the camera named twice got two requests");
    });
    add(C, "reboot", "silent camera", [](Row& row) {
        auto setups = Cameras(2);
        setups[1].faults.silent = true;
        row.Start(setups);
        RunAndJudge(row, Op::kReboot, {"reboot", row.Ip(1)}, Targets({1}, row.Ip(1)));
    });
    add(C, "reboot", "silent camera (to the reboot), --all", [](Row& row) {
        auto setups = Cameras(3);
        setups[1].faults.silentTo = {MSG_REBOOT};
        row.Start(setups);
        RunAndJudge(row, Op::kReboot, {"reboot", "--all"}, Targets({0, 1, 2}));
    });
    for (const int sig : {SIGKILL, SIGINT}) {
        add(C, "reboot", sig == SIGKILL ? "killed mid-way (kill -9)" : "killed mid-way (SIGINT)",
            [sig](Row& row) {
                auto setups = Cameras(3);
                // The camera named first stays silent, so the tool is still waiting on it when the
                // condition is met, with the other two possibly not yet served.
                setups[0].faults.silentTo = {MSG_REBOOT};
                Fleet& f = row.Start(setups);
                const FleetMark mark = MarkOf(f);
                const ProcessResult r = InterruptAndJudge(
                    row, Op::kReboot, {"reboot", row.Ip(0), row.Ip(1), row.Ip(2)}, Targets({}), sig,
                    [&] { return RequestsTo(Op::kReboot, f, 0, mark) > 0; });
                if (sig == SIGINT) {
                    Expectation(row, r.exitCode != 0, "exit 0 after SIGINT");
                }
            });
    }
    add(C, "reboot", "port held (by serial)", [](Row& row) {
        row.Start(Cameras(2));
        PortHolder held;
        PortHeldSaid(row, RunAndJudge(row, Op::kReboot, {"reboot", row.Serial(0)},
                                      Targets({0}, row.Serial(0))));
    });
    add(C, "reboot", "card limit: QDXNET_INTERFACES=nosuch", [](Row& row) {
        row.Start(Cameras(2));
        const FleetMark mark = MarkOf(row.fleet());
        NoCardRefused(row, mark,
                      RunAndJudge(row, Op::kReboot, {"reboot", "--all"}, Targets({0, 1}),
                                  {"QDXNET_INTERFACES=nosuch"}));
    });
    add(C, "reboot", "card limit: --interface nosuch", [](Row& row) {
        row.Start(Cameras(2));
        const FleetMark mark = MarkOf(row.fleet());
        NoCardRefused(row, mark,
                      RunAndJudge(row, Op::kReboot, {"--interface", "nosuch", "reboot", "--all"},
                                  Targets({0, 1})));
    });
    add(C, "reboot", "camera outside every subnet, fails", [](Row& row) {
        auto setups = WithOneOutside(2);
        setups[1].faults.silentTo = {MSG_REBOOT};
        row.Start(setups);
        OutsideSaid(row,
                    RunAndJudge(row, Op::kReboot, {"reboot", row.Ip(1)}, Targets({1}, row.Ip(1))));
    });
    add(C, "reboot", "journal on a full disk, then the next", [](Row& row) {
        row.Start(Cameras(2));
        const ProcessResult full =
            RunAndJudge(row, Op::kReboot, {"reboot", row.Ip(0)}, Targets({0}, row.Ip(0)), {}, 80);
        JournalCouldNotBeWritten(row, full);
        row.v.wrong.erase(std::remove_if(row.v.wrong.begin(), row.v.wrong.end(),
                                         [&](const std::string& w) {
                                             // Wider than the filter in the modify row: any
                                             // complaint about how the journal covers camera 0 is
                                             // dropped, not only that of a missing line. The
                                             // prefix keeps complaints about other cameras and
                                             // those about torn lines.
                                             return w.find("c0 ") == 0 &&
                                                    w.find("the journal has") != std::string::npos;
                                         }),
                          row.v.wrong.end());
        RunAndJudge(row, Op::kReboot, {"reboot", row.Ip(1)}, Targets({1}, row.Ip(1)));
    });

    // ---- reset ----
    add(C, "reset", "shared address (by serial)", [](Row& row) {
        row.Start(SharedAddress());
        const FleetMark mark = MarkOf(row.fleet());
        const ProcessResult r = RunAndJudge(row, Op::kReset, {"reset", "--yes", row.Serial(1)},
                                            Targets({1}, row.Serial(1)));
        RefusedNamingBoth(row, Op::kReset, mark, r);
    });
    add(C, "reset", "one camera named twice (IP SERIAL)", [](Row& row) {
        Fleet& f = row.Start(Cameras(3));
        const FleetMark mark = MarkOf(f);
        RunAndJudge(row, Op::kReset, {"reset", "--yes", row.Ip(1)}, Targets({1}, row.Ip(1)));
        // The same camera is named once by address and once by serial number, so comparing the
        // arguments as text would not find the repeat. As in the reboot row, a plain run on
        // another camera gives the count for one request.
        RunAndJudge(row, Op::kReset, {"reset", "--yes", row.Ip(0), row.Serial(0)}, Targets({0}));
        const int once = RequestsTo(Op::kReset, f, 1, mark);
        const int twice = RequestsTo(Op::kReset, f, 0, mark);
        row.v.happened.push_back("one request is " + std::to_string(once) +
                                 " datagrams; named twice: " + std::to_string(twice));
        Expectation(row, once == twice, "the camera named twice got two requests");
    });
    add(C, "reset", "silent camera (to the reset), --all", [](Row& row) {
        auto setups = Cameras(3);
        setups[1].faults.silentTo = {MSG_RESET};
        row.Start(setups);
        RunAndJudge(row, Op::kReset, {"reset", "--all", "--yes", "--json"}, Targets({0, 1, 2}));
    });
    add(C, "reset", "card limit: --interface nosuch", [](Row& row) {
        row.Start(Cameras(2));
        const FleetMark mark = MarkOf(row.fleet());
        NoCardRefused(
            row, mark,
            RunAndJudge(row, Op::kReset, {"reset", "--all", "--yes", "--interface", "nosuch"},
                        Targets({0, 1})));
    });

    // ---- timesync ----
    add(C, "timesync", "one camera named twice (IP IP)", [](Row& row) {
        Fleet& f = row.Start(Cameras(2));
        FleetMark mark = MarkOf(f);
        RunAndJudge(row, Op::kTimeSync, {"timesync"}, Targets({0, 1}));
        const int once = RequestsTo(Op::kTimeSync, f, 0, mark);
        // The mark is taken again because both runs reach the same camera; with the first mark the
        // second count would include the first run's datagrams.
        mark = MarkOf(f);
        // Both cameras are targets though only one address is given, so exit 0 here also claims
        // that the time sync arrived at camera 1.
        RunAndJudge(row, Op::kTimeSync, {"timesync", row.Ip(0), row.Ip(0)}, Targets({0, 1}));
        const int twice = RequestsTo(Op::kTimeSync, f, 0, mark);
        row.v.happened.push_back("one request is " + std::to_string(once) +
                                 " datagrams; named twice: " + std::to_string(twice));
        Expectation(row, once == twice, "the camera named twice got two requests");
    });
    add(C, "timesync", "silent camera among the targets", [](Row& row) {
        auto setups = Cameras(2);
        setups[1].faults.silent = true;
        row.Start(setups);
        // No camera answers a time sync, so silence is no sign of failure for this command. What
        // counts is that the datagram arrived, and the silent camera records it like any other.
        RunAndJudge(row, Op::kTimeSync, {"timesync", row.Ip(0), row.Ip(1)}, Targets({0, 1}));
    });
    add(C, "timesync", "card limit: --interface nosuch", [](Row& row) {
        row.Start(Cameras(2));
        const FleetMark mark = MarkOf(row.fleet());
        NoCardRefused(row, mark,
                      RunAndJudge(row, Op::kTimeSync, {"timesync", "--interface", "nosuch"},
                                  Targets({0, 1})));
    });

    // ---- upgrade ----
    const std::vector<std::string> up{"upgrade", "--restart-wait", "0"};
    add(F, "upgrade", "shared address (by serial)", [up](Row& row) {
        row.Start(SharedAddress());
        const auto pkg = Package();
        const FleetMark mark = MarkOf(row.fleet());
        const ProcessResult r =
            RunAndJudge(row, Op::kUpgrade, Concat(up, {row.Write("a.bom", pkg), row.Serial(1)}),
                        Upgrade({1}, pkg));
        RefusedNamingBoth(row, Op::kUpgrade, mark, r);
    });
    add(F, "upgrade", "duplicate serial", [up](Row& row) {
        row.Start(DuplicateSerial());
        const auto pkg = Package();
        // No target is listed, since the number belongs to two cameras. If the tool does send a
        // package, the claims, the journal and the version are checked for whichever camera took
        // it.
        RunAndJudge(row, Op::kUpgrade, Concat(up, {row.Write("a.bom", pkg), row.Serial(2)}),
                    Upgrade({}, pkg));
    });
    add(F, "upgrade", "one camera named twice (IP SERIAL)", [up](Row& row) {
        row.Start(Cameras(2));
        const auto pkg = Package();
        RunAndJudge(row, Op::kUpgrade,
                    Concat(up, {row.Write("a.bom", pkg), row.Ip(0), row.Serial(0)}),
                    Upgrade({0}, pkg));
        Expectation(row, row.fleet().Stats(0).upgrades <= 1,
                    "the camera named twice got two packages");
    });
    add(F, "upgrade", "silent camera", [up](Row& row) {
        auto setups = Cameras(2);
        setups[1].faults.silent = true;
        row.Start(setups);
        const auto pkg = Package();
        const ProcessResult r = RunAndJudge(
            row, Op::kUpgrade,
            Concat(up, {"--timeout", "2", row.Write("a.bom", pkg), row.Ip(0), row.Ip(1)}),
            Upgrade({0, 1}, pkg));
        Expectation(row, r.exitCode != 0, "exit 0 with a camera that never answered");
    });
    // Runs a campaign and stops it after the tool has reported each transfer as done but before it
    // could report the versions; the wait of 60 is there to keep it running in between. It watches
    // the tool's output and not the fleet, because the moment is defined by what the user has been
    // told. Shared by the interrupted rows and the resume row.
    const auto killedCampaign = [](Row& row, int sig, const std::string& report,
                                   const std::vector<std::uint8_t>& pkg) {
        const std::string path = row.Write("a.bom", pkg);
        std::vector<std::string> args{"upgrade", "--restart-wait", "60", "--report", report, path};
        for (std::size_t i = 0; i < row.fleet().size(); ++i) {
            args.push_back(row.Ip(i));
        }
        const FleetMark mark = MarkOf(row.fleet());
        const std::size_t journal = row.Journal().size();
        auto p = row.Begin(args);
        const bool all = p->WaitForOutput(
            [&](const std::string& out) {
                std::size_t n = 0;
                // Counts how often the text occurs in the output seen so far. Searching on from at
                // + 1 moves past the match just found, so the loop ends.
                for (std::size_t at = out.find("upgrade succeeded 13"); at != std::string::npos;
                     at = out.find("upgrade succeeded 13", at + 1)) {
                    ++n;
                }
                return n == row.fleet().size();
            },
            60s);
        Expectation(row, all, "not every camera said 升级成功 13 before the interruption");
        p->Signal(sig);
        const ProcessResult r = p->Wait(60s);
        // No targets, as the run does not end by itself. Judge still asks for a report line and a
        // journal line for each camera that took the package, so both must have been written by
        // the time of the signal, also with kill -9. The report is new, hence 0 lines before.
        Expect e = Upgrade({}, pkg, report);
        row.Judge(Op::kUpgrade, mark, journal, 0, r, e);
        return r;
    };
    for (const int sig : {SIGKILL, SIGINT}) {
        add(F, "upgrade",
            sig == SIGKILL ? "killed after every 升级成功 (kill -9)"
                           : "interrupted after every 升级成功 (SIGINT)",
            [sig, killedCampaign](Row& row) {
                row.Start(Cameras(4));
                const ProcessResult r =
                    killedCampaign(row, sig, row.Dir() + "/run.jsonl", Package());
                if (sig == SIGINT) {
                    Expectation(row, r.exitCode == 130,
                                "SIGINT did not end the run with 130 (" +
                                    (r.signal != 0 ? "signal " + std::to_string(r.signal)
                                                   : "exit " + std::to_string(r.exitCode)) +
                                    ")");
                }
            });
    }
    add(F, "upgrade --resume", "resumed after kill -9", [up, killedCampaign](Row& row) {
        Fleet& f = row.Start(Cameras(4));
        const auto pkg = Package();
        const std::string report = row.Dir() + "/run.jsonl";
        killedCampaign(row, SIGKILL, report, pkg);
        // Uses the package file that the killed run wrote into the row's directory, so the resumed
        // run works with the very same package. Reading and appending the same report is the
        // ordinary way to resume.
        std::vector<std::string> args =
            Concat(up, {"--resume", report, "--report", report, row.Dir() + "/a.bom"});
        for (std::size_t i = 0; i < f.size(); ++i) {
            args.push_back(row.Ip(i));
        }
        RunAndJudge(row, Op::kUpgrade, args, Upgrade({0, 1, 2, 3}, pkg, report));
        for (std::size_t i = 0; i < f.size(); ++i) {
            // Exactly one: less would mean that the first campaign did not deliver, more that a
            // camera which had already taken the package was sent it again. The counter spans both
            // runs because no mark is subtracted.
            Expectation(row, f.Stats(i).upgrades == 1,
                        "c" + std::to_string(i) + " got the package " +
                            std::to_string(f.Stats(i).upgrades) + " times");
        }
    });
    add(F, "upgrade", "SIGINT mid-way, --parallel 1", [](Row& row) {
        auto setups = Cameras(3);
        for (auto& s : setups) {
            // Slows the writing down so that camera 0 is still busy when the signal arrives. With
            // --parallel 1 the other two then have not been started, and any start seen later is a
            // new one.
            s.faults.flashStepMs = 400;  // each camera writes its flash a while
        }
        Fleet& f = row.Start(setups);
        const auto pkg = Package();
        const std::string report = row.Dir() + "/run.jsonl";
        const FleetMark mark = MarkOf(f);
        const std::size_t journal = row.Journal().size();
        auto p = row.Begin({"upgrade", "--restart-wait", "0", "--parallel", "1", "--report", report,
                            row.Write("a.bom", pkg), row.Ip(0), row.Ip(1), row.Ip(2)});
        Expectation(row, f.WaitFor([&] { return f.Stats(0).upgrades > 0; }, 60s),
                    "the first camera never got its package");
        // The time is read before the signal is sent, so no package begun after the signal can
        // count as earlier. All receipts since the mark are then compared with it, for each
        // camera.
        const auto signalled = std::chrono::steady_clock::now();
        p->Signal(SIGINT);
        const ProcessResult r = p->Wait(60s);
        row.Judge(Op::kUpgrade, mark, journal, 0, r, Upgrade({}, pkg, report));
        Expectation(row, r.exitCode == 130, "SIGINT did not end the run with 130");
        for (std::size_t i = 0; i < f.size(); ++i) {
            for (const Receipt& rec : Since(f, i, mark)) {
                Expectation(row, rec.via != Via::kTcpHeader || rec.at < signalled,
                            "c" + std::to_string(i) + " was sent a package after SIGINT");
            }
        }
    });
    add(F, "upgrade --resume", "another package's report", [up](Row& row) {
        Fleet& f = row.Start(Cameras(2));
        const auto first = Package(3000, 1);
        const auto second = Package(3000, 2);
        const std::string report = row.Dir() + "/run.jsonl";
        RunAndJudge(
            row, Op::kUpgrade,
            Concat(up, {"--report", report, row.Write("a.bom", first), row.Ip(0), row.Ip(1)}),
            Upgrade({0, 1}, first, report));
        const FleetMark mark = MarkOf(f);
        const ProcessResult r =
            RunAndJudge(row, Op::kUpgrade,
                        Concat(up, {"--resume", report, "--report", report,
                                    row.Write("b.bom", second), row.Ip(0), row.Ip(1)}),
                        Upgrade({0, 1}, second, report));
        Expectation(row,
                    r.exitCode != 0 || (RequestsTo(Op::kUpgrade, f, 0, mark) > 0 &&
                                        RequestsTo(Op::kUpgrade, f, 1, mark) > 0),
                    "cameras skipped on the word of another package's report");
    });
    add(F, "upgrade --resume", "a camera of the report still restarting", [up](Row& row) {
        auto setups = Cameras(3);
        // In the first run camera 1's upgrade ends with a status other than the usual one, so the
        // report has an entry for a camera that may still need work.
        setups[1].faults.upgradeStatus = 5;
        Fleet& f = row.Start(setups);
        const auto pkg = Package();
        const std::string report = row.Dir() + "/run.jsonl";
        const std::string path = row.Write("a.bom", pkg);
        RunAndJudge(row, Op::kUpgrade, Concat(up, {"--report", report, path, row.Ip(0), row.Ip(1)}),
                    Upgrade({0, 1}, pkg, report));
        Faults restarting;
        restarting.silent = true;
        // Replaces the whole set of faults, so the earlier status setting goes as well and only
        // the silence remains. With --all the cameras come from a search, which can't find this
        // one; the report is the only place where the tool can learn of it.
        f.SetFaults(1, restarting);
        const ProcessResult r = RunAndJudge(
            row, Op::kUpgrade, Concat(up, {"--resume", report, "--report", report, "--all", path}),
            Upgrade({}, pkg, report));
        Expectation(row, r.exitCode != 0, "exit 0 with a camera of the report not found");
        Expectation(row, Says(r, row.Ip(1)) || Says(r, row.Serial(1)),
                    "the camera of the report that was not found is not named");
    });
    add(F, "upgrade --resume", "resume file missing (not the --report file)", [up](Row& row) {
        row.Start(Cameras(2));
        const auto pkg = Package();
        const ProcessResult r =
            RunAndJudge(row, Op::kUpgrade,
                        Concat(up, {"--resume", row.Dir() + "/typo.jsonl", "--report",
                                    row.Dir() + "/run.jsonl", row.Write("a.bom", pkg), row.Ip(0)}),
                        Upgrade({0}, pkg, row.Dir() + "/run.jsonl"));
        Expectation(row, r.exitCode != 0, "a resume file that does not exist was not refused");
        Expectation(row,
                    AnyRequest(Op::kUpgrade, row.fleet(), MarkOf(row.fleet())) == 0 &&
                        row.fleet().Stats(0).connections == 0,
                    "a package went out on the word of a resume file that does not exist");
    });
    add(F, "upgrade", "camera already at --expect-version", [up](Row& row) {
        const auto pkg = Package();
        auto setups = Cameras(2);
        // The field is cleared before the copy because the copy brings no end mark: the rest of a
        // longer old version would otherwise stay behind the new one. The version must fit the
        // field.
        std::memset(setups[1].info.strSoftVer, 0, sizeof setups[1].info.strSoftVer);
        std::memcpy(setups[1].info.strSoftVer, VersionOf(pkg).data(), VersionOf(pkg).size());
        Fleet& f = row.Start(setups);
        RunAndJudge(row, Op::kUpgrade,
                    Concat(up, {"--expect-version", VersionOf(pkg), row.Write("a.bom", pkg),
                                row.Ip(0), row.Ip(1)}),
                    Upgrade({0, 1}, pkg));
        // No connection at all is allowed, which is stricter than "no whole package". Camera 1 is
        // nevertheless a target, since exit 0 is judged by the version it runs and not by a
        // transfer.
        Expectation(row, f.Stats(1).connections == 0,
                    "the camera already at --expect-version was flashed again");
    });
    add(F, "upgrade", "retried after a time-out (camera still flashing)", [up](Row& row) {
        auto setups = Cameras(1);
        // The camera is quiet for 4000 ms while the tool waits only 1 second and may try once
        // more. The second attempt can thus fall into the first one's flashing, and Judge reports
        // the row if the camera ever had two transfers open.
        setups[0].faults.flashSilenceMs = 4000;
        row.Start(setups);
        const auto pkg = Package();
        RunAndJudge(
            row, Op::kUpgrade,
            Concat(up, {"--timeout", "1", "--retry", "1", row.Write("a.bom", pkg), row.Ip(0)}),
            Upgrade({0}, pkg));
    });
    add(F, "upgrade", "stalled camera, --parallel 1", [up](Row& row) {
        auto setups = Cameras(3);
        // Camera 0 never sends its result, so its transfer ends only when the tool gives up. The
        // connection has to be closed by then, or the next camera's transfer would be a second one
        // beside it.
        setups[0].faults.noResult = true;
        Fleet& f = row.Start(setups);
        const auto pkg = Package();
        RunAndJudge(row, Op::kUpgrade,
                    Concat(up, {"--timeout", "2", "--parallel", "1", row.Write("a.bom", pkg),
                                row.Ip(0), row.Ip(1), row.Ip(2)}),
                    Upgrade({0, 1, 2}, pkg));
        row.v.happened.push_back("at most " + std::to_string(f.MostTransfersOpen()) +
                                 " transfers open at once");
        Expectation(
            row, f.MostTransfersOpen() <= 1,
            std::to_string(f.MostTransfersOpen()) + " transfers open at once with --parallel 1");
    });
    add(F, "upgrade", "port held (--all)", [up](Row& row) {
        row.Start(Cameras(2));
        PortHolder held;
        const auto pkg = Package();
        PortHeldSaid(row,
                     RunAndJudge(row, Op::kUpgrade, Concat(up, {"--all", row.Write("a.bom", pkg)}),
                                 Upgrade({0, 1}, pkg)));
    });
    add(F, "upgrade", "card limit: QDXNET_INTERFACES=nosuch (--all)", [up](Row& row) {
        row.Start(Cameras(2));
        const auto pkg = Package();
        const FleetMark mark = MarkOf(row.fleet());
        NoCardRefused(row, mark,
                      RunAndJudge(row, Op::kUpgrade, Concat(up, {"--all", row.Write("a.bom", pkg)}),
                                  Upgrade({0, 1}, pkg), {"QDXNET_INTERFACES=nosuch"}));
    });
    add(F, "upgrade", "camera outside every subnet, fails", [up](Row& row) {
        auto setups = WithOneOutside(2);
        // The package goes over TCP, so refusing the connection is what makes this upgrade fail;
        // the route to the camera itself works.
        setups[1].faults.refuseTcp = true;
        row.Start(setups);
        const auto pkg = Package();
        OutsideSaid(row,
                    RunAndJudge(row, Op::kUpgrade, Concat(up, {row.Write("a.bom", pkg), row.Ip(1)}),
                                Upgrade({1}, pkg)));
    });
    add(F, "upgrade --resume", "report on a full disk, then resumed", [up](Row& row) {
        auto setups = Cameras(2);
        setups[1].faults.upgradeStatus = 5;
        Fleet& f = row.Start(setups);
        // Small enough that the sealed copy of the package fits the limit
        // and the report line does not.
        const auto pkg = Package(200);
        const std::string report = row.Dir() + "/run.jsonl";
        const std::string path = row.Write("a.bom", pkg);
        const ProcessResult full =
            RunAndJudge(row, Op::kUpgrade, Concat(up, {"--report", report, path, row.Ip(1)}),
                        Upgrade({1}, pkg, report), {}, 220);
        Expectation(row, full.err.find("report") != std::string::npos,
                    "a report that could not be written (full disk) was not said");
        row.v.wrong.erase(
            std::remove_if(row.v.wrong.begin(), row.v.wrong.end(),
                           [&](const std::string& w) {
                               return w.find("c1 ") == 0 &&
                                      (w.find("the journal has") != std::string::npos ||
                                       w.find("report has no line") != std::string::npos);
                           }),
            row.v.wrong.end());
        // Clears the faults, so from here on camera 1 could be upgraded. If it still has the old
        // version at the end, the reason is that the tool skipped it.
        f.SetFaults(1, Faults{});
        // Appends a good line for camera 0 to whatever the limited run left of the report. The
        // resumed run then reads both, and has to skip or upgrade each camera by what is really
        // known of it.
        RunAndJudge(row, Op::kUpgrade, Concat(up, {"--report", report, path, row.Ip(0)}),
                    Upgrade({0}, pkg, report));
        RunAndJudge(
            row, Op::kUpgrade,
            Concat(up, {"--resume", report, "--report", report, path, row.Ip(0), row.Ip(1)}),
            Upgrade({0, 1}, pkg, report));
        Expectation(row, std::string(SlotText(f.Record(1).strSoftVer)) == VersionOf(pkg),
                    "c1, never upgraded, was skipped on the word of a torn report");
    });
    return rows;
}

}  // namespace

namespace {

// ---- Running the table ----

struct RowResult {
    // Each worker fills the element of the row it took, and no two take the same one. The vector
    // has its full size before the threads start and isn't resized, so no lock is needed.
    std::string op, situation;
    std::string claimed, happened;
    std::vector<std::string> wrong;
    std::string output;  // the child's own, when it went wrong
};

// The separator is put in only once something has been written, so empty strings at the front
// leave no separator behind.
std::string Join(const std::vector<std::string>& v, const std::string& sep) {
    std::string out;
    for (const std::string& s : v) {
        out += (out.empty() ? "" : sep) + s;
    }
    return out;
}

// Runs the rows of one group in child processes, several at a time, then prints the table and
// reports each false row as a test failure. Each child gets a row index and a file name through
// its environment and hands its findings back as JSON in that file. Printing and the gtest checks
// wait until the workers have been joined.
void RunTable(const std::string& group) {
    const std::vector<RowDef> rows = Rows();
    std::vector<std::size_t> mine;
    // QDX_OUTCOME_ONLY=TEXT runs the rows whose operation or situation holds
    // TEXT (while working on one behaviour).
    const char* only = std::getenv("QDX_OUTCOME_ONLY");
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const std::string name = std::string(rows[k].op) + " " + rows[k].situation;
        if (group == rows[k].group && (only == nullptr || name.find(only) != std::string::npos)) {
            // Keeps the index in the full table and not the position among the chosen rows. The
            // child builds the full table, so a filtered position would make it run another row.
            mine.push_back(k);
        }
    }
    std::vector<RowResult> results(mine.size());
    char tmpl[] = "/tmp/qdx-table-XXXXXX";
    const std::string dir = ::mkdtemp(tmpl) != nullptr ? tmpl : "/tmp";
    // The link is resolved in this process. Passed on as it is, it would mean whatever program
    // opens it, which is the namespace script and not this binary.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::atomic<std::size_t> next{0};
    // Between 2 and 12 workers: 4 processors give 4, 64 give 12. The standard lets
    // hardware_concurrency return 0 when the number is unknown, and the lower bound covers that.
    // More workers than processors do little harm, as the rows mostly wait.
    const unsigned width = std::max(2u, std::min(12u, std::thread::hardware_concurrency()));
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < width; ++w) {
        workers.emplace_back([&] {
            // The shared counter hands out the work: next++ gives each worker a number that no
            // other gets, and a worker stops once its number is past the end. A worker with a long
            // row simply takes fewer.
            for (std::size_t n = next++; n < mine.size(); n = next++) {
                const RowDef& def = rows[mine[n]];
                RowResult& res = results[n];
                res.op = def.op;
                res.situation = def.situation;
                const std::string out = dir + "/row" + std::to_string(mine[n]) + ".json";
                ProcessOptions o;
                o.env = {"QDX_OUTCOME_ROW=" + std::to_string(mine[n]), "QDX_OUTCOME_OUT=" + out};
                const ProcessResult p = qdx::test::RunProcess(
                    {QDX_NETNS_RUN, self, "--gtest_filter=OutcomeRow.DISABLED_One",
                     "--gtest_also_run_disabled_tests"},
                    o, 240s);
                std::ifstream in(out);
                const json j = json::parse(in, nullptr, false);
                // The child writes its file as the last thing it does. A missing or broken file
                // therefore means that it stopped earlier, through a failed assertion, a crash or
                // the time limit, and its own output is kept as the explanation.
                if (j.is_discarded() || !j.is_object()) {
                    res.wrong.push_back("the row did not run to its end (exit " +
                                        std::to_string(p.exitCode) + ")");
                    res.output = p.out + p.err;
                    continue;
                }
                res.claimed = j.value("claimed", "");
                res.happened = j.value("happened", "");
                res.wrong = j.value("wrong", std::vector<std::string>{});
                if (!res.wrong.empty()) {
                    // The transcripts are carried along only for a false row, with the runs of the
                    // row separated, so a passing table stays short.
                    res.output =
                        Join(j.value("transcript", std::vector<std::string>{}), "\n=== next run: ");
                }
            }
        });
    }
    for (std::thread& t : workers) {
        t.join();
    }
    std::filesystem::remove_all(dir);
    std::printf("\n%-22s | %-40s | %s | %s | %s\n", "operation", "situation", "claimed", "happened",
                "verdict");
    // Goes through the results by position, so the table has the order of Rows and not the order
    // in which the rows happened to finish.
    for (const RowResult& r : results) {
        std::printf("%-22s | %-40s | %s | %s | %s\n", r.op.c_str(), r.situation.c_str(),
                    r.claimed.c_str(), r.happened.c_str(),
                    r.wrong.empty() ? "true" : ("FALSE: " + Join(r.wrong, "; ")).c_str());
    }
    std::fflush(stdout);
    // QDX_OUTCOME_TABLE=FILE: the table is appended there too (for a note).
    if (const char* file = std::getenv("QDX_OUTCOME_TABLE")) {
        // Opened for appending because the two tests of this binary each write their group's rows,
        // and a plain open would let the second erase the first.
        std::ofstream table(file, std::ios::app);
        for (const RowResult& r : results) {
            table << r.op << " | " << r.situation << " | " << r.claimed << " | " << r.happened
                  << " | " << (r.wrong.empty() ? "true" : "FALSE: " + Join(r.wrong, "; ")) << "\n";
        }
    }
    for (const RowResult& r : results) {
        // A non-fatal check for each row, made on the main thread, so one false row does not hide
        // those after it.
        EXPECT_TRUE(r.wrong.empty())
            << r.op << " / " << r.situation << ":\n  " << Join(r.wrong, "\n  ") << "\n"
            << r.output;
    }
}

}  // namespace

TEST(OutcomeTable, AddressesAndCommands) {
    RunTable("commands");
}

TEST(OutcomeTable, FirmwareCampaigns) {
    RunTable("firmware");
}

// One row, in a namespace of its own: started by the table above.
TEST(OutcomeRow, DISABLED_One) {
    const char* index = std::getenv("QDX_OUTCOME_ROW");
    const char* out = std::getenv("QDX_OUTCOME_OUT");
    // The variables are checked before anything else is done, so starting this test by hand
    // without them fails before the interface lo is changed.
    ASSERT_NE(index, nullptr);
    ASSERT_NE(out, nullptr);
    const std::vector<RowDef> rows = Rows();
    const std::size_t k = std::strtoul(index, nullptr, 10);
    // The index comes from another process, so it is checked against the list built here before it
    // is used.
    ASSERT_LT(k, rows.size());
    // The cameras' subnet on lo, and a reachable network outside every subnet.
    ASSERT_TRUE(qdx::test::RunQuietly({"ip", "addr", "add", "198.19.250.254/24", "dev", "lo"}));
    ASSERT_TRUE(qdx::test::RunQuietly(
        {"ip", "route", "add", "local", "198.19.251.0/24", "dev", "lo", "src", "127.0.0.1"}));
    // A write past a file size limit fails instead of ending the process.
    ::signal(SIGXFSZ, SIG_IGN);
    Row row;
    rows[k].run(row);
    // A fault seen by several runs of the row is said once.
    std::vector<std::string> wrong;
    // Keeps the first of several equal messages and the order in which they were found. Judge
    // reads the whole journal and the fleet's lifetime figures in each run, so the same finding
    // can turn up once per run.
    for (const std::string& w : row.v.wrong) {
        if (std::find(wrong.begin(), wrong.end(), w) == wrong.end()) {
            wrong.push_back(w);
        }
    }
    row.v.wrong = wrong;
    json j;
    j["claimed"] = Join(row.v.claimed, " / ");
    j["happened"] = Join(row.v.happened, " / ");
    j["wrong"] = row.v.wrong;
    j["transcript"] = row.v.transcript;
    // Written only after the row's function has returned, so the file's presence tells the parent
    // that the row ran to its end. The temporary stream is closed by the end of the statement.
    std::ofstream(out) << j.dump() << "\n";
}
