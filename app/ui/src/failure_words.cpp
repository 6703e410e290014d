#include "ui/failure_words.h"

#include <QCoreApplication>

#include "core/progress_cell.h"
#include "qdxnet.h"
#include "qdxnet_wire.h"

namespace qdx::ui {
namespace {

QString Tr(const char* text) {
    return QCoreApplication::translate("Orvelle", text);
}

}  // namespace

QString EventFailureText(std::int32_t code) {
    switch (code) {
        case EVT_REBOOT_FAILED:
            return Tr(QT_TRANSLATE_NOOP("Orvelle", "设备在等待时间内没有应答重启请求"));
        case EVT_MODIFY_FAILED:
            return Tr(QT_TRANSLATE_NOOP("Orvelle", "每次发送后都没有收到设备的应答"));
        case EVT_RESET_FAILED:
            return Tr(QT_TRANSLATE_NOOP("Orvelle", "设备在等待时间内没有应答恢复出厂设置请求"));
        case EVT_TIME_SYNC_FAILED:
            return Tr(QT_TRANSLATE_NOOP("Orvelle", "时间同步报文未能发出（网络错误）"));
        default:
            return {};
    }
}

QString UpgradeCodeText(std::int32_t code) {
    switch (code) {
        case 0:
            return {};
        case UPG_STATUS_OK:
            return Tr(QT_TRANSLATE_NOOP("Orvelle", "设备报告升级成功（状态 13）"));
        case UPG_ERR_CLOSED:
            return Tr(QT_TRANSLATE_NOOP("Orvelle", "设备关闭了连接"));
        case UPG_ERR_TIMEOUT:
            return Tr(QT_TRANSLATE_NOOP("Orvelle", "60 秒内没有收到设备的数据"));
        case UPG_ERR_CONNECT:
            return Tr(QT_TRANSLATE_NOOP("Orvelle", "无法连接设备"));
        default:
            return Tr(QT_TRANSLATE_NOOP("Orvelle", "设备报告的升级状态 %1（13 为成功）")).arg(code);
    }
}

QString ProgressRowTip(std::int32_t value, std::optional<std::int32_t> code) {
    const QString cell = Tr(core::ProgressText(value).c_str());
    if (value == UPG_REBOOT_FAILED) {
        return Tr(QT_TRANSLATE_NOOP("Orvelle", "%1：%2"))
            .arg(cell, Tr(QT_TRANSLATE_NOOP("Orvelle", "重启后搜索未见设备")));
    }
    const QString words = code ? UpgradeCodeText(*code) : QString();
    return words.isEmpty() ? QString()
                           : Tr(QT_TRANSLATE_NOOP("Orvelle", "%1：%2")).arg(cell, words);
}

}  // namespace qdx::ui
