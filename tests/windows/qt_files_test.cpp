// What the program finds of Qt beside it on Windows (bin/, as the zip unpacks):
// qt.conf points Qt at the plugins and translations there, so the windows
// platform plugin runs, the windowsvista style is the one in use, and Qt's own
// Chinese texts (the buttons of its dialogs) load. A missing file here would
// show as a program that does not start, or as English buttons.
#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

#include "sim/netns_guard.h"
#include "ui/tool_app.h"

class QtFilesTest : public QObject {
    Q_OBJECT
  private slots:
    void theWindowsPluginAndStyleRun() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("windows"));
        QVERIFY2(QStyleFactory::keys().contains(QStringLiteral("windowsvista")),
                 qPrintable(QStyleFactory::keys().join(u',')));
        QCOMPARE(QApplication::style()->name(), QStringLiteral("windowsvista"));
    }

    void qtsChineseTextsLoad() {
        QVERIFY(qdx::ui::InstallQtTranslations());
        QDialogButtonBox box(QDialogButtonBox::Cancel);
        QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
    }
};

int main(int argc, char** argv) {
    qdx::test::RequirePrivateNetwork();
    QApplication app(argc, argv);
    QtFilesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "qt_files_test.moc"
