// Pictures of the parameter dialog for review and for the docs: opens it on a
// sample camera record, in network mode and in MAC mode, and saves each.
// Opens no socket.
//   param_dlg_shot NETWORK.png [MAC.png]
#include <QApplication>
#include <QCheckBox>
#include <QTest>
#include <cstdio>

#include "core/gbk_codec.h"
#include "samples.h"
#include "shot_support.h"
#include "sim/fleet.h"
#include "ui/param_dlg.h"
#include "ui/texts.h"
#include "ui/translation.h"
#include "wire/device_info.h"

namespace {

bool Save(QWidget& w, const char* path) {
    return qdx::test::SaveShot("param_dlg_shot", w, QString::fromLocal8Bit(path));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: param_dlg_shot NETWORK.png [MAC.png]\n");
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(qdx::ui::texts::kProgramName));
    // In the user's language, as the program is: LANGUAGE=en for the English.
    qdx::ui::InstallTranslations(qdx::ui::UserLanguage());

    const std::string serial = qdx::core::Utf8ToGbk("QS100-20131227-0001").value();
    DeviceInfo record = qdx::test::SampleRecord({.ip = "198.19.1.64",
                                                 .serial = serial,
                                                 .gateway = "198.19.1.1",
                                                 .mask = "255.255.255.0",
                                                 .mac = "02:58:3A:0B:1C:2D",
                                                 .dns1 = "198.19.1.1"});

    qdx::ui::CParamDlg dlg(&record);
    dlg.show();
    if (!QTest::qWaitForWindowExposed(&dlg)) {
        std::fprintf(stderr, "param_dlg_shot: the dialog was never shown\n");
        return 1;
    }
    QTest::qWait(200);
    if (!Save(dlg, argv[1])) {
        return 1;
    }
    if (argc > 2) {
        auto* mode = dlg.findChild<QCheckBox*>(QStringLiteral("1029"));
        QTest::mouseClick(mode, Qt::LeftButton, {}, QPoint(6, mode->height() / 2));
        QTest::qWait(200);
        if (!Save(dlg, argv[2])) {
            return 1;
        }
    }
    return 0;
}
