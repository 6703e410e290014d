#include "assign_plan.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include "core/camera_address.h"
#include "core/csv.h"
#include "core/device_marks.h"
#include "core/gbk_codec.h"
#include "core/ip_text.h"
#include "core/param_rules.h"
#include "core/strict_rules.h"
#include "core_texts.h"
#include "failures.h"
#include "json_line.h"
#include "terminal_text.h"
#include "wire/device_info.h"

namespace qdx::cli {

std::optional<std::vector<PlanRow>> ReadPlan(const std::string& path, std::string* why) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *why = path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        *why = path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    core::PlanFile file = core::ReadPlanCsv(text);
    if (!file.error.empty()) {
        *why = ForTerminal(path) + ":" + file.error;
        return std::nullopt;
    }
    return std::move(file.rows);
}

namespace {

// Works out the camera's new record and what stands against it. runStart: the
// start address of a run (--start), whose subnet the camera must stay in.
void Plan(Change& c, const std::optional<std::string>& runStart) {
    c.before = c.camera->record;
    const PlanRow& p = c.plan;
    const std::string gateway = SlotUtf8(c.before.NetGateway);
    core::ParamEdit e;
    e.ip = p.ip;
    e.mask = p.mask.empty() ? SlotUtf8(c.before.NetMask) : p.mask;
    // A gateway cell that still holds the camera's own gateway (a list read
    // back) is no choice of the user's: a new subnet gets the one its rules
    // require, as 'qdxctl modify --ip' does.
    const bool ownGateway =
        p.gateway.empty() || (core::ParseDotted(p.gateway) && core::ParseDotted(gateway) &&
                              *core::ParseDotted(p.gateway) == *core::ParseDotted(gateway));
    e.gateway = ownGateway ? core::GatewayForAddress(p.ip, gateway) : p.gateway;
    e.dns1 = SlotUtf8(c.before.NetDns1);
    e.dns2 = SlotUtf8(c.before.NetDns2);
    e.mac = SlotUtf8(c.before.NetMacAddr);
    e.serial = SlotUtf8(c.before.strSerialNo);
    if (!core::ParseDotted(p.ip)) {
        c.problems.push_back(Chinese(Msg::kNotAnAddress, {ForTerminal(p.ip)}));
        return;
    }
    c.problems = core::StrictParamProblems(c.before, e);
    c.after = c.before;
    if (c.problems.empty()) {
        const core::ConfirmOutcome out = core::ConfirmParams(c.after, e);
        if (!out.accepted) {
            c.problems = out.messages;
        }
    }
    if (c.problems.empty() && runStart) {
        const std::string outside =
            core::OutsideSubnetProblem(p.ip, *runStart, SlotUtf8(c.after.NetMask));
        if (!outside.empty()) {
            c.problems.push_back(outside);
        }
    }
    if (!p.name.empty()) {
        const std::optional<std::string> gbk = core::Utf8ToGbk(p.name);
        if (!gbk) {
            c.problems.push_back(core::NotGbkMessage("设备名称"));
        } else if (gbk->size() > sizeof c.after.DevName - 1) {
            c.problems.push_back(core::TooLongMessage("设备名称", sizeof c.after.DevName));
        } else {
            std::memset(c.after.DevName, 0, sizeof c.after.DevName);
            wire::PutSlotText(c.after.DevName, *gbk);
        }
    }
    c.unchanged = c.problems.empty() && std::memcmp(&c.after, &c.before, sizeof c.after) == 0;
}

// The plan's view of one address: who plans to move there, and who holds it.
struct PlanIndex {
    std::map<std::string, std::vector<std::string>> planned;  // new ip -> serials
    std::map<std::string, std::size_t> order;                 // serial -> its place in the plan
    core::ConflictIndex held;                                 // the search's cameras
};

// Whether the plan's camera of serial s moves away from where it is to an
// address other than ip.
bool LeavesFor(const std::vector<Change>& changes, const PlanIndex& index, const std::string& s,
               const std::string& ip) {
    const auto it = index.order.find(s);
    if (it == index.order.end()) {
        return false;
    }
    const Change& other = changes[it->second];
    return other.camera != nullptr && other.plan.ip != SlotUtf8(other.before.NetIpAddr) &&
           other.plan.ip != ip;
}

void NoteConflicts(std::vector<Change>& changes, std::size_t k, const PlanIndex& index,
                   bool blocked, bool force) {
    Change& c = changes[k];
    const std::vector<std::string>& same = index.planned.at(c.plan.ip);
    if (same.size() > 1) {
        c.problems.push_back("IP地址" + c.plan.ip + "在计划中出现了" + std::to_string(same.size()) +
                             "次：" + core::JoinTexts(same, ", "));
    }
    std::vector<std::string> holders;
    std::vector<std::string> leaving;  // cameras of the plan that move away first
    for (const std::string& s : index.held.HoldersOf(c.plan.ip, c.plan.serial)) {
        (LeavesFor(changes, index, s, c.plan.ip) ? leaving : holders).push_back(s);
    }
    if (!holders.empty() && !force) {
        c.problems.push_back(
            Chinese(Msg::kCoreHeldForce, {c.plan.ip, core::JoinTexts(holders, ", ")}));
    }
    if (blocked && !force) {
        const std::string ring =
            "：计划中的修改成环（如A改到B的地址、B又改到A的地址），没有能先发的一个；"
            "请先把其中一台改到空闲地址";
        c.problems.push_back(leaving.empty()
                                 ? "到IP地址" + c.plan.ip + "的修改在等成环的修改" + ring
                                 : core::HeldAddressMessage(c.plan.ip, leaving) +
                                       "，而它们的修改又在等别的设备让出地址" + ring);
    } else {
        c.waitsFor = leaving;
    }
    const core::RowMarks marks = index.held.MarksOf(SlotUtf8(c.before.NetIpAddr), c.plan.serial,
                                                    SlotUtf8(c.before.NetMacAddr));
    if (!marks.otherMacs.empty()) {
        c.problems.push_back("序列号" + c.plan.serial + "还从MAC地址 " +
                             core::JoinTexts(marks.otherMacs, ", ") +
                             " 应答：按序列号发送的修改会改变所有这些设备");
    }
}

}  // namespace

std::vector<std::size_t> FindConflicts(std::vector<Change>& changes, const SearchResult& found,
                                       bool force) {
    PlanIndex index;
    std::vector<core::AddressMove> moves;
    std::vector<std::size_t> moveOf;  // moves' index -> changes' index
    for (std::size_t k = 0; k < changes.size(); ++k) {
        const Change& c = changes[k];
        if (c.camera != nullptr) {
            index.planned[c.plan.ip].push_back(c.plan.serial);
            index.order.emplace(c.plan.serial, k);
            moves.push_back({SlotUtf8(c.before.NetIpAddr), c.plan.ip});
            moveOf.push_back(k);
        }
    }
    const core::MoveOrder sequence = core::OrderMoves(moves);
    std::vector<bool> blocked(changes.size(), false);
    for (std::size_t m : sequence.blocked) {
        blocked[moveOf[m]] = true;
    }
    for (const FoundCamera& f : found.cameras) {
        index.held.AddRow(SlotUtf8(f.record.NetIpAddr), SlotUtf8(f.record.strSerialNo));
    }
    for (const auto& [serial, mac] : found.heard) {
        index.held.Heard(serial, mac);
    }
    for (std::size_t k = 0; k < changes.size(); ++k) {
        if (changes[k].camera != nullptr) {
            NoteConflicts(changes, k, index, blocked[k], force);
        }
    }
    // With --force a cycle goes out in the plan's order, after the rest.
    std::vector<std::size_t> out;
    for (std::size_t m : sequence.order) {
        out.push_back(moveOf[m]);
    }
    for (std::size_t m : sequence.blocked) {
        out.push_back(moveOf[m]);
    }
    return out;
}

void PrintPlan(const std::vector<Change>& changes, bool json) {
    Table table({"SERIAL", "OLD IP", "", "NEW IP", "MASK", "GATEWAY", "NAME", "NOTE"});
    for (const Change& c : changes) {
        const bool known = c.camera != nullptr;
        const std::string oldIp = known ? SlotUtf8(c.before.NetIpAddr) : "";
        const std::string mask =
            known && c.problems.empty() ? SlotUtf8(c.after.NetMask) : c.plan.mask;
        const std::string gateway =
            known && c.problems.empty() ? SlotUtf8(c.after.NetGateway) : c.plan.gateway;
        const std::string name =
            known && c.problems.empty() ? SlotUtf8(c.after.DevName) : c.plan.name;
        const std::string waits = core::JoinTexts(c.waitsFor, ", ");
        const std::string note = !c.problems.empty() ? RuleRefusal(c.problems, "; ").shown
                                 : c.unchanged       ? std::string(Tr(Msg::kUnchanged))
                                 : !waits.empty()    ? Tr(Msg::kSentAfter, {waits})
                                                     : "";
        if (json) {
            JsonObject o;
            o.Text("serial", c.plan.serial)
                .Text("old_ip", oldIp)
                .Text("new_ip", c.plan.ip)
                .Text("mask", mask)
                .Text("gateway", gateway)
                .Text("name", name);
            if (!waits.empty() && c.problems.empty()) {
                o.Text("sent_after", waits);
            }
            o.Bool("ok", c.problems.empty());
            if (!c.problems.empty()) {
                o.Text("error", core::JoinTexts(c.problems, "\n"));
            }
            std::printf("%s\n", o.Str().c_str());
        } else {
            table.AddRow({c.plan.serial, oldIp, "->", c.plan.ip, mask, gateway, name, note});
        }
    }
    if (!json) {
        table.Print(stdout);
    }
    std::fflush(stdout);
}

const FoundCamera* CameraWithSerial(const SearchResult& found, const std::string& serial) {
    for (const FoundCamera& f : found.cameras) {
        if (SlotUtf8(f.record.strSerialNo) == serial) {
            return &f;
        }
    }
    return nullptr;
}

// Each row of the plan against the camera of its serial number.
std::vector<Change> PlanChanges(const std::vector<PlanRow>& plan, const SearchResult& found,
                                const std::optional<std::string>& runStart) {
    std::vector<Change> changes;
    for (const PlanRow& p : plan) {
        Change c;
        c.plan = p;
        c.camera = CameraWithSerial(found, p.serial);
        if (c.camera == nullptr) {
            c.problems.push_back(Chinese(Msg::kNoCameraWithSerial, {ForTerminal(p.serial)}));
        } else {
            Plan(c, runStart);
        }
        changes.push_back(std::move(c));
    }
    // A serial number planned twice is two changes to one camera.
    std::map<std::string, int> times;
    for (const Change& c : changes) {
        ++times[c.plan.serial];
    }
    for (Change& c : changes) {
        if (times[c.plan.serial] > 1) {
            c.problems.push_back("序列号" + c.plan.serial + "在计划中出现了多次");
        }
    }
    return changes;
}

// A refused plan or a dry run ends here; so does an operator who says no.
}  // namespace qdx::cli
