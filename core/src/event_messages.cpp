#include "core/event_messages.h"

#include "base/texts.h"
#include "qdxnet.h"
#include "qdxnet_wire.h"

namespace qdx::core {
namespace {

struct Entry {
    std::int32_t code;
    std::string_view message;
    bool success;
};

constexpr Entry kMessages[] = {
    {MSG_UC_MODIFY_REPLY, QDX_TRANSLATE_NOOP("Orvelle", "参数修改成功"), true},
    {MSG_MC_MODIFY_REPLY, QDX_TRANSLATE_NOOP("Orvelle", "参数修改成功"), true},
    {MSG_REBOOT_REPLY, QDX_TRANSLATE_NOOP("Orvelle", "设备重启成功"), true},
    {MSG_RESET_REPLY, QDX_TRANSLATE_NOOP("Orvelle", "恢复出厂设置成功"), true},
    {EVT_TIME_SYNC_SENT, QDX_TRANSLATE_NOOP("Orvelle", "时间同步成功"), true},
    {EVT_REBOOT_FAILED, QDX_TRANSLATE_NOOP("Orvelle", "重启失败"), false},
    {EVT_MODIFY_FAILED, QDX_TRANSLATE_NOOP("Orvelle", "参数修改失败"), false},
    {EVT_RESET_FAILED, QDX_TRANSLATE_NOOP("Orvelle", "恢复出厂设置失败"), false},
    {EVT_TIME_SYNC_FAILED, QDX_TRANSLATE_NOOP("Orvelle", "时间同步失败"), false},
};

const Entry* Find(std::int32_t code) {
    for (const Entry& e : kMessages) {
        if (e.code == code) {
            return &e;
        }
    }
    return nullptr;
}

}  // namespace

std::string_view EventMessage(std::int32_t code) {
    const Entry* e = Find(code);
    return e != nullptr ? e->message : std::string_view{};
}

bool EventIsSuccess(std::int32_t code) {
    const Entry* e = Find(code);
    return e != nullptr && e->success;
}

CodeWords EventFailureWords(std::int32_t code) {
    switch (code) {
        case EVT_REBOOT_FAILED:
            return {"设备在等待时间内没有应答重启请求",
                    "the camera did not answer the reboot request in time"};
        case EVT_MODIFY_FAILED:
            return {"每次发送后都没有收到设备的应答",
                    "no reply from the camera to any of the attempts"};
        case EVT_RESET_FAILED:
            return {"设备在等待时间内没有应答恢复出厂设置请求",
                    "the camera did not answer the factory reset request in time"};
        case EVT_TIME_SYNC_FAILED:
            return {"时间同步报文未能发出（网络错误）",
                    "the time sync datagram could not be sent (network error)"};
        default:
            return {};
    }
}

CodeWords UpgradeCodeWords(std::int32_t code) {
    const std::string n = std::to_string(code);
    switch (code) {
        case 0:
            return {};
        case UPG_STATUS_OK:
            return {"设备报告升级成功（状态 13）", "the camera reported success (status 13)"};
        case UPG_ERR_CLOSED:
            return {"设备关闭了连接", "the camera closed the connection"};
        case UPG_ERR_TIMEOUT:
            return {"60 秒内没有收到设备的数据", "60 s without data from the camera"};
        case UPG_ERR_CONNECT:
            return {"无法连接设备", "no connection"};
        default:
            return {"设备报告的升级状态 " + n + "（13 为成功）",
                    "the camera's status " + n + " (13 is success)"};
    }
}

}  // namespace qdx::core
