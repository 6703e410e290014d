#include "core/event_messages.h"

#include "base/texts.h"
#include "qdxnet.h"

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

}  // namespace qdx::core
