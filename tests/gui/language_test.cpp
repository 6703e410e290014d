// Orvelle in its two languages. A tour opens the main window, its context
// menu and each dialog, and has the program show its message boxes, and
// gathers every text a user would read: titles, captions, labels, headers,
// cells, tooltips, menu entries, file dialog filters and the boxes' texts. In
// English none of them may hold a Chinese character; in Chinese every text
// of the windows' design must be there, byte for byte.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QTranslator>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/journal.h"
#include "gui_test_support.h"
#include "qdxnet.h"
#include "sim/fleet.h"
#include "ui/batch_dlg.h"
#include "ui/device_list_model.h"
#include "ui/file_dialog.h"
#include "ui/journal_view.h"
#include "ui/main_dlg.h"
#include "ui/message_box.h"
#include "ui/param_dlg.h"
#include "ui/translation.h"
#include "ui/upgrade_dlg.h"
#include "wire/device_info.h"

using qdx::ui::CMainDlg;
using qdx::ui::Language;
using qdx::ui::MessageBox;

namespace {

// Han, kana, hangul, CJK punctuation and the full-width forms (the "：" and
// "；" Chinese texts are joined with).
bool HasCjk(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x2E80 && u <= 0x9FFF) || (u >= 0xAC00 && u <= 0xD7AF) ||
            (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFE30 && u <= 0xFE4F) ||
            (u >= 0xFF00 && u <= 0xFFEF)) {
            return true;
        }
    }
    return false;
}

// Each text seen, and where: "<where>: <text>" names an offender.
struct Seen {
    std::vector<std::pair<QString, QString>> texts;  // where, text
    std::size_t boxes = 0;
    bool listed = false;     // the cameras reached the list
    bool journaled = false;  // and the journal their outcomes

    void Add(const QString& where, const QString& text) {
        if (!text.isEmpty()) {
            texts.emplace_back(where, text);
        }
    }
    bool Has(const QString& text) const {
        for (const auto& t : texts) {
            if (t.second == text) {
                return true;
            }
        }
        return false;
    }
};

void AddActions(Seen& seen, const QString& where, const QList<QAction*>& actions) {
    for (QAction* a : actions) {
        seen.Add(where + QStringLiteral(" menu"), a->text());
        seen.Add(where + QStringLiteral(" menu tip"),
                 a->toolTip() == a->text().remove('&') ? QString() : a->toolTip());
        if (a->menu() != nullptr) {
            seen.Add(where + QStringLiteral(" menu"), a->menu()->title());
            AddActions(seen, where, a->menu()->actions());
        }
    }
}

void AddModel(Seen& seen, const QString& where, const QAbstractItemModel* model) {
    for (const Qt::Orientation o : {Qt::Horizontal, Qt::Vertical}) {
        const int n = o == Qt::Horizontal ? model->columnCount() : model->rowCount();
        for (int i = 0; i < n && o == Qt::Horizontal; ++i) {
            seen.Add(where + QStringLiteral(" header"), model->headerData(i, o).toString());
            seen.Add(where + QStringLiteral(" header tip"),
                     model->headerData(i, o, Qt::ToolTipRole).toString());
        }
    }
    for (int r = 0; r < model->rowCount(); ++r) {
        for (int c = 0; c < model->columnCount(); ++c) {
            const QModelIndex index = model->index(r, c);
            seen.Add(where + QStringLiteral(" cell"), model->data(index).toString());
            seen.Add(where + QStringLiteral(" cell tip"),
                     model->data(index, Qt::ToolTipRole).toString());
        }
    }
}

// What a window shows: its title and every visible widget's texts.
void AddWindow(Seen& seen, QWidget* window) {
    const QString where =
        window->objectName() + QLatin1Char('/') + window->metaObject()->className();
    seen.Add(where + QStringLiteral(" title"), window->windowTitle());
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (QWidget* w : widgets) {
        if (!w->isVisibleTo(window) && w != window) {
            continue;
        }
        seen.Add(where + QStringLiteral(" tip"), w->toolTip());
        AddActions(seen, where, w->actions());
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            seen.Add(where + QStringLiteral(" button"), b->text());
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            seen.Add(where + QStringLiteral(" label"), l->text());
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            seen.Add(where + QStringLiteral(" edit"), e->text());
            seen.Add(where + QStringLiteral(" placeholder"), e->placeholderText());
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            seen.Add(where + QStringLiteral(" group"), g->title());
        } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
            seen.Add(where + QStringLiteral(" text"), p->toPlainText());
        } else if (auto* t = qobject_cast<QTextEdit*>(w)) {
            seen.Add(where + QStringLiteral(" text"), t->toPlainText());
        } else if (auto* v = qobject_cast<QAbstractItemView*>(w); v && v->model()) {
            AddModel(seen, where, v->model());
        } else if (auto* m = qobject_cast<QMenuBar*>(w)) {
            AddActions(seen, where, m->actions());
        }
    }
}

// Runs check on the next popup menu, then closes it.
void WhenPopupOpens(QWidget* under, std::function<void(QWidget*)> check) {
    auto* timer = new QTimer(under);
    QObject::connect(timer, &QTimer::timeout, under, [timer, check] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            timer->stop();
            check(popup);
            popup->close();
            timer->deleteLater();
        }
    });
    timer->start(5);
}

void Tick(QAbstractItemView* view, int row) {
    view->model()->setData(view->model()->index(row, 0), Qt::Checked, Qt::CheckStateRole);
}

// The parameter dialog, and its refusals of an empty MAC address.
void TourParamDialog(Seen& seen, QWidget* modal) {
    AddWindow(seen, modal);
    auto* dlg = static_cast<qdx::ui::CParamDlg*>(modal);
    qdx::test::Find<QCheckBox>(*dlg, qdx::ui::IDC_PARAM_MODE)->click();
    qdx::test::Find<QLineEdit>(*dlg, qdx::ui::IDC_PARAM_MAC)->clear();
    dlg->OnConfirm();
}

// The upgrade dialog, and what it says to a blank address, to an upgrade
// without ticks or without a package, and to a package too short.
void TourUpgradeDialog(Seen& seen, QWidget* modal, const QString& shortPackage) {
    AddWindow(seen, modal);
    auto* dlg = static_cast<qdx::ui::CUpgradeDlg*>(modal);
    dlg->OnAddDevice();
    dlg->OnStartUpgrade();
    QAbstractItemView* list = modal->findChild<QAbstractItemView*>();
    Tick(list, 0);
    dlg->OnStartUpgrade();
    qdx::ui::SetOpenFileHandler([&](const qdx::ui::OpenFileRequest& request) {
        seen.Add(QStringLiteral("open file filter"), request.nameFilter);
        return std::optional<QString>(shortPackage);
    });
    dlg->OnBrowse();
    qdx::ui::SetOpenFileHandler({});
    dlg->OnStartUpgrade();
}

// The whole tour in one language.
Seen Tour(Language language) {
    qdx::ui::InstallTranslations(language);
    Seen seen;
    MessageBox::SetAnswer([&](const std::string& caption, const std::string& text) {
        ++seen.boxes;
        seen.Add(QStringLiteral("box caption"), QString::fromStdString(caption));
        seen.Add(QStringLiteral("box"), QString::fromStdString(text));
    });
    qdx::ui::SetSaveFileHandler([&](const qdx::ui::SaveFileRequest& request) {
        seen.Add(QStringLiteral("save file caption"), request.caption);
        for (const QString& f : request.nameFilters) {
            seen.Add(QStringLiteral("save file filter"), f);
        }
        return std::optional<qdx::ui::SaveFileChoice>();
    });
    QTemporaryDir dir;
    const QString shortPackage = dir.filePath(QStringLiteral("short.bom"));
    std::ofstream(shortPackage.toStdString()) << "too short";

    CMainDlg dlg;
    dlg.show();
    // Cameras whose own texts are ASCII: the camera's texts are shown as they are.
    for (qdx::sim::CameraSetup& s : qdx::sim::MakeCameraSetups(3, "198.18.7.10")) {
        std::memset(s.info.DevName, 0, sizeof s.info.DevName);
        std::memcpy(s.info.DevName, "cam", 3);
        qdx::test::List(dlg, s.info);
    }
    seen.listed = QTest::qWaitFor([&] { return dlg.Rows().size() == 3; }, 30000);
    // A card that holds the first camera and not the others, so that the
    // rows' tooltips say both things.
    qdx::base::NetCard card;
    card.name = "eth9";
    card.address = qdx::base::NetworkOrder(0xC612070Au);  // 198.18.7.10, the first camera
    card.mask = 0xFFFFFFFFu;
    card.up = card.running = true;
    const_cast<qdx::ui::DeviceListModel&>(dlg.Model()).SetLocalAddresses({card});
    AddWindow(seen, &dlg);
    seen.Add(QStringLiteral("status"), dlg.StatusText());

    QAbstractItemView* list = dlg.findChild<QAbstractItemView*>();
    dlg.OnModify();  // no tick
    dlg.OnReboot();  // no tick
    Tick(list, 0);
    Tick(list, 1);
    dlg.OnRestoreSettings();  // two ticks
    for (const std::int32_t code : {226, 466, 470, 472, 481, 482, 483, 484}) {
        std::uint8_t header[16]{};
        CMainDlg::EventCallback(code, header, &dlg);
    }
    dlg.OnExportList();
    // A change of two settings, as the journal's table words it.
    {
        DeviceInfo after = dlg.Rows()[0].record ? *dlg.Rows()[0].record : DeviceInfo{};
        const DeviceInfo before = after;
        std::snprintf(after.NetIpAddr, sizeof after.NetIpAddr, "%s", "198.18.7.99");
        std::snprintf(after.NetGateway, sizeof after.NetGateway, "%s", "198.18.7.254");
        qdx::ui::JournalOrvelle(qdx::core::ChangeEntry("modify", before, after), nullptr);
    }
    // The journal now holds what the boxes above reported.
    seen.journaled = QTest::qWaitFor(
        [] { return qdx::core::Journal::ReadLines(qdx::core::JournalPath()).size() >= 6; }, 30000);
    qdx::test::WhenModalOpens(&dlg, [&](QWidget* m) { AddWindow(seen, m); });
    dlg.OnShowJournal();

    WhenPopupOpens(
        &dlg, [&](QWidget* menu) { AddActions(seen, QStringLiteral("context"), menu->actions()); });
    QContextMenuEvent context(QContextMenuEvent::Mouse, QPoint(20, 20),
                              dlg.mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(&dlg, &context);

    qdx::test::WhenModalOpens(&dlg, [&](QWidget* m) { AddWindow(seen, m); });
    dlg.OnSysCommand(qdx::ui::IDM_ABOUTBOX);
    qdx::test::WhenModalOpens(&dlg, [&](QWidget* m) { AddWindow(seen, m); });
    dlg.OnBatchModify();
    qdx::test::WhenModalOpens(&dlg, [&](QWidget* m) { TourParamDialog(seen, m); });
    dlg.OnModify();
    qdx::test::WhenModalOpens(&dlg, [&](QWidget* m) { TourUpgradeDialog(seen, m, shortPackage); });
    dlg.OnUpgrade();

    // One real box, for the standard button Qt gives it.
    MessageBox::SetAnswer({});
    MessageBox::Show(&dlg, qdx::model::kMsgSelectDevice, {}, [&](QDialog* box) {
        AddWindow(seen, box);
        QTimer::singleShot(0, box, &QDialog::accept);
    });
    qdx::ui::SetSaveFileHandler({});
    return seen;
}

// The texts of the windows' design, byte for byte: what the Chinese tour must see.
const char* const kDesignTexts[] = {
    // the main window
    "Skarvel", "ID", "IP地址", "设备名称", "默认网关", "MAC地址", "序列号", "硬件版本", "软件版本",
    "全选", "反选", "搜索", "修改", "恢复设置", "重启", "升级", "时间同步", "打开网页", "退出",
    "关于 Orvelle(&A)...",
    // the About box
    "About Orvelle", "S_v1.0.5_131227_Beta", "sure",
    // the parameter dialog
    "参数修改", "子网掩码", "首选DNS", "备用DNS", "Check1", "确定", "取消",
    // the upgrade dialog
    "设备升级", "选择升级文件", "浏览", "请输入指定IP地址添加到设备列表中", "添加", "NetIpAddr",
    "DevName", "Percent", "strSoftVer", "ErrorCode", "升级文件(*.bom)",
    // the boxes
    "Orvelle", "请选择设备!", "请选择设备", "只能勾选一台设备", "参数修改成功", "设备重启成功",
    "恢复出厂设置成功", "时间同步成功", "重启失败", "参数修改失败", "恢复出厂设置失败",
    "时间同步失败", "MAC地址不能为空", "MAC地址格式不合法。正确MAC地址格式为\"02:58:3A:**:**:**\"",
    "输入的ip地址不合法", "升级文件路径不存在", "文件错误！"};

class LanguageTest : public QObject {
    Q_OBJECT

    // The journal of this run alone (the program keeps one for the process):
    // what earlier runs wrote is no text of this one.
    QTemporaryDir state_;

  private slots:
    void initTestCase() { qputenv("XDG_STATE_HOME", state_.path().toUtf8()); }

    void LanguageComesFromTheEnvironment() {
        struct Case {
            const char* language;
            const char* lcAll;
            const char* lcMessages;
            const char* lang;
            Language expected;
        } cases[] = {
            {"", "", "", "", Language::kChinese},
            {"", "", "", "C", Language::kChinese},
            {"", "", "", "POSIX", Language::kChinese},
            {"", "C.UTF-8", "", "en_US.UTF-8", Language::kChinese},  // LC_ALL first
            {"", "", "", "en_US.UTF-8", Language::kEnglish},
            {"", "", "", "en", Language::kEnglish},
            {"", "", "en_GB.UTF-8", "zh_CN.UTF-8", Language::kEnglish},
            {"", "", "zh_CN.UTF-8", "en_US.UTF-8", Language::kChinese},
            {"", "", "", "zh_CN.UTF-8", Language::kChinese},
            {"", "", "", "de_DE.UTF-8", Language::kChinese},
            {"", "", "", "eng", Language::kChinese},  // not "en"
            {"en", "", "", "C", Language::kEnglish},
            {"en_GB:zh_CN", "", "", "zh_CN.UTF-8", Language::kEnglish},
            {"zh_CN:en", "", "", "en_US.UTF-8", Language::kChinese},
            {"de:fr:en", "", "", "zh_CN.UTF-8", Language::kEnglish},  // the first it speaks
            {"de", "", "", "en_US.UTF-8", Language::kEnglish},        // none: the locale
            {"", "en_US.UTF-8", "zh_CN.UTF-8", "zh_CN.UTF-8", Language::kEnglish},
        };
        for (const Case& c : cases) {
            const std::map<std::string, QString> env{{"LANGUAGE", c.language},
                                                     {"LC_ALL", c.lcAll},
                                                     {"LC_MESSAGES", c.lcMessages},
                                                     {"LANG", c.lang}};
            const Language got =
                qdx::ui::LanguageFromEnvironment([&](const char* name) { return env.at(name); });
            QVERIFY2(
                got == c.expected,
                qPrintable(
                    QStringLiteral("%1|%2|%3|%4").arg(c.language, c.lcAll, c.lcMessages, c.lang)));
        }
    }

    void EnglishShowsNoChinese() {
        const Seen english = Tour(Language::kEnglish);
        const Seen chinese = Tour(Language::kChinese);
        QVERIFY(english.listed && chinese.listed);
        QVERIFY(english.journaled && chinese.journaled);
        // The same tour: as many boxes, and not a quiet one.
        QCOMPARE(english.boxes, chinese.boxes);
        QVERIFY(english.boxes >= 15);
        QVERIFY(english.Has(QStringLiteral("Search")));
        // The menus and the journal's entries were read too.
        const auto count = [](const Seen& seen, const char* what) {
            return std::count_if(seen.texts.begin(), seen.texts.end(),
                                 [&](const auto& t) { return t.first.contains(what); });
        };
        for (const Seen* s : {&english, &chinese}) {
            QVERIFY(count(*s, "menu") >= 8);
            QVERIFY(count(*s, "journal/QDialog cell") >= 8);
            QVERIFY(count(*s, "102/QDialog cell tip") >= 3);  // the rows' card tooltips
        }
        QStringList offenders;
        for (const auto& [where, text] : english.texts) {
            // A journal line shown as stored (the entry's tooltip) is the
            // record itself, not a text of the program.
            const bool record = QJsonDocument::fromJson(text.toUtf8()).isObject();
            if (HasCjk(text) && !record) {
                offenders << where + QStringLiteral(": ") + text;
            }
        }
        QVERIFY2(offenders.isEmpty(), qPrintable(offenders.join(QLatin1Char('\n'))));
    }

    void ChineseShowsEveryTextAsWritten() {
        const Seen chinese = Tour(Language::kChinese);
        QVERIFY(chinese.listed);
        QStringList missing;
        for (const char* text : kDesignTexts) {
            if (!chinese.Has(QString::fromUtf8(text))) {
                missing << QString::fromUtf8(text);
            }
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
    }

    void QtsOwnTextsFollow() {
        QVERIFY(qdx::ui::InstallTranslations(Language::kEnglish));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
        QCOMPARE(qdx::ui::Tr("搜索"), QStringLiteral("Search"));
        QVERIFY(qdx::ui::InstallTranslations(Language::kChinese));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"),
                 QString::fromUtf8("取消"));
        QCOMPARE(qdx::ui::Tr("搜索"), QString::fromUtf8("搜索"));
        // Qt's Chinese is built in too, for a system without Qt's catalogues.
        QTranslator builtIn;
        QVERIFY(builtIn.load(QStringLiteral("qtbase_zh_CN"), QStringLiteral(":/translations")));
        QCOMPARE(builtIn.translate("QPlatformTheme", "Cancel"), QString::fromUtf8("取消"));
    }
};

}  // namespace

QDX_GUI_TEST_MAIN(LanguageTest)
#include "language_test.moc"
