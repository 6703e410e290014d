// The texts of the package check, in one place so that tests can compare them.
#include "package/package.h"

#include "base/texts.h"

namespace qdx::package {

const char* PackageMessage(PackageCheck check) {
    switch (check) {
        case PackageCheck::kValid:
            return "";
        case PackageCheck::kOpenFailed:
            return QDX_TRANSLATE_NOOP("Orvelle", "打开升级包文件失败，请选择正确的升级文件，*.bom");
        case PackageCheck::kTooShort:
            return QDX_TRANSLATE_NOOP("Orvelle", "文件错误！");
        case PackageCheck::kLengthMismatch:
            return QDX_TRANSLATE_NOOP("Orvelle", "文件长度不符");
        case PackageCheck::kCrcMismatch:
            return QDX_TRANSLATE_NOOP("Orvelle", "CRC不匹配");
        case PackageCheck::kReadFailed:
            return QDX_TRANSLATE_NOOP("Orvelle", "读取升级包文件失败，请确认文件完整且未被改动");
    }
    return "";
}

}  // namespace qdx::package
