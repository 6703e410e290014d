#include "core/batch_plan.h"

#include <cstring>
#include <map>

#include "core/camera_address.h"
#include "core/gbk_codec.h"
#include "core/param_rules.h"
#include "core/strict_rules.h"
#include "wire/device_info.h"

namespace qdx::core {
namespace {

template <std::size_t N>
std::string Utf8(const char (&slot)[N]) {
    return GbkToUtf8(wire::SlotText(slot));
}

}  // namespace

const char* BatchStateText(BatchState state) {
    switch (state) {
        case BatchState::kPlanned:
            return "待发送";
        case BatchState::kSent:
            return "已发送";
        case BatchState::kAcknowledged:
            return "已应答";
        case BatchState::kConfirmed:
            return "已确认";
        case BatchState::kFailed:
            return "失败";
    }
    return "";
}

std::vector<BatchChange> PlanBatch(const std::vector<const DeviceInfo*>& cameras,
                                   const BatchSettings& settings, const DeviceRows& listed,
                                   bool strict, std::string* settingsProblem) {
    settingsProblem->clear();
    std::vector<BatchChange> out;
    const std::optional<std::uint32_t> first = ParseDotted(settings.start);
    if (!first) {
        *settingsProblem = "起始IP地址" + settings.start + "不是点分十进制的地址";
        return out;
    }
    if (settings.step < 1) {
        *settingsProblem = "步长至少为1";
        return out;
    }
    std::uint64_t ip = *first;
    std::map<std::string, std::vector<std::string>> planned;  // new address -> serials
    std::map<std::string, std::size_t> order;                 // serial -> its place in the plan
    for (const DeviceInfo* camera : cameras) {
        BatchChange c;
        c.before = *camera;
        c.after = *camera;
        if (ip > 0xFFFFFFFFu) {
            *settingsProblem = "地址超出了255.255.255.255";
            return {};
        }
        c.newIp = Dotted(static_cast<std::uint32_t>(ip));
        ip += settings.step;
        ParamEdit e;
        e.ip = c.newIp;
        e.mask = settings.mask.empty() ? Utf8(camera->NetMask) : settings.mask;
        e.gateway = settings.gateway.empty() ? ExpectedGateway(c.newIp) : settings.gateway;
        e.dns1 = Utf8(camera->NetDns1);
        e.dns2 = Utf8(camera->NetDns2);
        e.mac = Utf8(camera->NetMacAddr);
        e.serial = Utf8(camera->strSerialNo);
        if (strict) {
            c.problems = StrictParamProblems(*camera, e);
        }
        if (c.problems.empty()) {
            const ConfirmOutcome o = ConfirmParams(c.after, e);
            if (!o.accepted) {
                c.problems = o.messages;
            }
        }
        c.unchanged = c.problems.empty() && std::memcmp(&c.after, &c.before, sizeof c.after) == 0;
        planned[c.newIp].push_back(e.serial);
        order.emplace(e.serial, out.size());
        out.push_back(std::move(c));
    }
    // Which row of the list each camera is, for its marks.
    std::map<std::string, std::size_t> rowOf;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        rowOf.emplace(listed[i].texts[kColumnSerial], i);
    }
    for (std::size_t k = 0; k < out.size(); ++k) {
        BatchChange& c = out[k];
        const std::string serial = Utf8(c.before.strSerialNo);
        const std::vector<std::string>& same = planned[c.newIp];
        if (same.size() > 1) {
            c.problems.push_back("IP地址" + c.newIp + "在计划中出现了" +
                                 std::to_string(same.size()) + "次");
        }
        std::vector<std::string> holders;
        for (const std::string& s : listed.HoldersOf(c.newIp, serial)) {
            // A camera of the plan has left its address once its own change
            // went out before this one; until then both would answer there.
            const auto it = order.find(s);
            if (it == order.end() || it->second >= k || out[it->second].newIp == c.newIp) {
                holders.push_back(s);
            }
        }
        if (!holders.empty()) {
            c.problems.push_back(HeldAddressMessage(c.newIp, holders));
        }
        if (const auto it = rowOf.find(serial); it != rowOf.end()) {
            const RowMarks m = listed.MarksOf(it->second);
            if (!m.otherMacs.empty()) {
                c.problems.push_back("序列号" + serial + "还从MAC地址 " +
                                     JoinTexts(m.otherMacs, ", ") + " 应答");
            }
        }
    }
    return out;
}

bool ConfirmsChange(const BatchChange& c, const DeviceInfo& reply) {
    const auto same = [](const auto& a, const auto& b) {
        return wire::SlotText(a) == wire::SlotText(b);
    };
    return same(reply.strSerialNo, c.after.strSerialNo) &&
           same(reply.NetIpAddr, c.after.NetIpAddr) && same(reply.NetMask, c.after.NetMask) &&
           same(reply.NetGateway, c.after.NetGateway);
}

}  // namespace qdx::core
