#include "core/param_rules.h"

#include <cstring>
#include <optional>

#include "base/texts.h"
#include "core/camera_address.h"
#include "core/gbk_codec.h"
#include "wire/device_info.h"

namespace qdx::core {
namespace {

// The part up to and including the last '.', then the given last part.
std::string WithLastPart(std::string_view text, std::string_view last) {
    const std::size_t dot = text.rfind('.');
    std::string out(dot == std::string_view::npos ? std::string_view{} : text.substr(0, dot + 1));
    out += last;
    return out;
}

// One text to store: the slot and the text's GBK bytes. A kept text is the
// slot's own and is not written again.
struct Store {
    char* slot;
    std::size_t width;
    std::string gbk;
    bool keep = false;
};

// A text the operator left as the record shows it.
bool Untouched(const std::string& utf8, std::string_view recordGbk) {
    return utf8 == GbkToUtf8(recordGbk);
}

template <std::size_t N>
std::string_view Slot(const char (&slot)[N]) {
    return wire::SlotText(slot);
}

}  // namespace

bool MacPositionalTest(std::string_view mac) {
    const auto at = [&](std::size_t i, char c) { return i < mac.size() && mac[i] == c; };
    return at(0, '0') && at(1, '2') && at(2, ':') && at(3, '5') && at(4, '8') && at(5, ':') &&
           at(6, '3') && (at(7, 'A') || at(7, 'a')) && at(8, ':') && at(11, ':') && at(14, ':');
}

bool MacCharacterTest(std::string_view mac) {
    return mac.find_first_not_of(":0123456789abcdefABCDEF") == std::string_view::npos;
}

std::string ExpectedGateway(std::string_view ip) {
    return WithLastPart(ip, "1");
}

std::string MaskWithLastPartZero(std::string_view mask) {
    return WithLastPart(mask, "0");
}

std::string GbkUpper(std::string_view gbk) {
    std::string out(gbk);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        if (wire::IsGbkLeadByte(c) && i + 1 < out.size()) {
            ++i;  // the trail byte belongs to the character
        } else if (c >= 'a' && c <= 'z') {
            out[i] = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

bool GatewayFitsIp(std::string_view ip, std::string_view gateway) {
    return GbkUpper(gateway) == GbkUpper(ExpectedGateway(ip));
}

std::string GatewayForAddress(std::string_view ip, std::string_view current) {
    return GatewayFitsIp(ip, current) ? std::string(current) : ExpectedGateway(ip);
}

std::string TooLongMessage(std::string_view label, std::size_t width) {
    return base::TranslatedText(
        QDX_TRANSLATE_NOOP("Orvelle", "%1过长，最多%2字节"),
        {base::Translated(std::string(label).c_str()), std::to_string(width - 1)});
}

std::string NotGbkMessage(std::string_view label) {
    return base::TranslatedText(QDX_TRANSLATE_NOOP("Orvelle", "%1含有无法保存的字符"),
                                {base::Translated(std::string(label).c_str())});
}

namespace {

// The MAC field's checks in MAC mode; network mode discards whatever it holds.
// False when the dialog stops at them.
bool CheckMacField(const ParamEdit& edit, ConfirmOutcome& out) {
    if (!edit.macMode) {
        out.resetMacField = true;
        return true;
    }
    if (edit.mac.empty()) {
        out.messages.emplace_back(kMsgMacEmpty);
    }
    // The character test runs only when the positional one passed.
    if (!MacPositionalTest(edit.mac) || !MacCharacterTest(edit.mac)) {
        out.messages.emplace_back(kMsgMacFormat);
        out.resetMacField = true;
        return false;
    }
    return true;
}

// Everything to store, encoded and measured before the first byte is
// written: a refusal leaves the record as it was. In record order: the
// address (network mode), gateway, mask, DNS servers, MAC (MAC mode), serial.
std::vector<Store> MeasureStores(DeviceInfo& record, const ParamEdit& edit, ConfirmOutcome& out) {
    std::vector<Store> stores;
    const auto add = [&](std::string_view label, char* slot, std::size_t width,
                         const std::string& utf8, std::string_view recordGbk) {
        // Only what the operator changed is measured against its slot: a
        // text that came in filling its slot (legal on the wire) goes back
        // as it came, bytes that do not decode included.
        if (Untouched(utf8, recordGbk)) {
            stores.push_back({slot, width, std::string(recordGbk), true});
            return;
        }
        std::optional<std::string> gbk = Utf8ToGbk(utf8);
        if (!gbk) {
            out.messages.push_back(NotGbkMessage(label));
        } else if (gbk->size() > width - 1) {
            out.messages.push_back(TooLongMessage(label, width));
        }
        stores.push_back({slot, width, gbk.value_or("")});
    };
    if (!edit.macMode) {
        add(kLabelIp, record.NetIpAddr, sizeof record.NetIpAddr, edit.ip, Slot(record.NetIpAddr));
    }
    add(kLabelGateway, record.NetGateway, sizeof record.NetGateway, edit.gateway,
        Slot(record.NetGateway));
    add(kLabelMask, record.NetMask, sizeof record.NetMask, MaskWithLastPartZero(edit.mask),
        Slot(record.NetMask));
    add(kLabelDns1, record.NetDns1, sizeof record.NetDns1, edit.dns1, Slot(record.NetDns1));
    add(kLabelDns2, record.NetDns2, sizeof record.NetDns2, edit.dns2, Slot(record.NetDns2));
    if (edit.macMode) {
        add(kLabelMac, record.NetMacAddr, sizeof record.NetMacAddr, GbkUpper(edit.mac),
            Slot(record.NetMacAddr));
    }
    add(kLabelSerial, record.strSerialNo, sizeof record.strSerialNo, edit.serial,
        Slot(record.strSerialNo));
    return stores;
}

void Put(const Store& st) {
    if (!st.keep) {
        wire::PutSlotText(st.slot, st.width, st.gbk);
    }
}

// Writes the measured texts in the dialog's order, the address before the
// gateway rule; a gateway that does not fit stops it there.
bool StoreChecked(DeviceInfo& record, const ParamEdit& edit, const std::vector<Store>& stores,
                  ConfirmOutcome& out) {
    std::size_t next = 0;
    if (!edit.macMode) {
        Put(stores[next++]);  // NetIpAddr, before the gateway rule
    }
    if (!GatewayFitsIp(Slot(record.NetIpAddr), stores[next].gbk)) {
        out.messages.emplace_back(kMsgGatewayWrong);
        return false;
    }
    // The gateway, the mask, the DNS servers and, in MAC mode, the MAC.
    for (; next + 1 < stores.size(); ++next) {
        Put(stores[next]);
    }
    if (!edit.macMode) {
        // The record's own MAC, upper-cased where it stands.
        const std::string upper = GbkUpper(Slot(record.NetMacAddr));
        std::memcpy(record.NetMacAddr, upper.data(), upper.size());
    }
    Put(stores.back());  // strSerialNo
    return true;
}

}  // namespace

ConfirmOutcome ConfirmParams(DeviceInfo& record, const ParamEdit& edit) {
    ConfirmOutcome out;
    if (!CheckMacField(edit, out)) {
        return out;
    }
    const std::vector<Store> stores = MeasureStores(record, edit, out);
    if (!out.messages.empty()) {
        return out;
    }
    // Never a camera address that no host reaches; tested where the address
    // or the mask it is measured against was edited.
    if (!edit.macMode && (!stores[0].keep || !stores[2].keep)) {
        const std::string problem = CameraAddressProblem(edit.ip, stores[2].gbk);
        if (!problem.empty()) {
            out.messages.push_back(problem);
            return out;
        }
    }
    out.accepted = StoreChecked(record, edit, stores, out);
    return out;
}

}  // namespace qdx::core
