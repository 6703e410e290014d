// The parameter dialog and its IPv4 field, offscreen: the layout, opening on a
// record, the mode switch, "确定" through the shared rules with its messages in
// order, Enter, Escape and "取消". Message boxes are answered through the seam.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/gbk_codec.h"
#include "gui_test_support.h"
#include "samples.h"
#include "sim/fleet.h"
#include "ui/dialog_units.h"
#include "ui/ipv4_field.h"
#include "ui/message_box.h"
#include "ui/param_dlg.h"
#include "wire/device_info.h"

using qdx::ui::CParamDlg;
using qdx::ui::Ipv4Field;
using qdx::wire::SlotText;

namespace {

using Shown = std::vector<std::pair<std::string, std::string>>;  // caption, text

const std::string kMacEmpty = "MAC地址不能为空";
const std::string kMacFormat = "MAC地址格式不合法。正确MAC地址格式为\"02:58:3A:**:**:**\"";
const std::string kGateway = "默认网关设置错误！";

template <std::size_t N>
void Put(char (&slot)[N], const std::string& text) {
    std::memset(slot, 0, N);
    QVERIFY(qdx::wire::PutSlotText(slot, text));
}

DeviceInfo Camera() {
    return qdx::test::SampleRecord({.ip = "198.19.1.64",
                                    .serial = qdx::core::Utf8ToGbk("序列-0001").value(),
                                    .name = "cam",
                                    .gateway = "198.19.1.1",
                                    .mask = "255.255.255.0",
                                    .mac = "02:58:3A:0B:1C:2D",
                                    .dns1 = "198.19.1.1",
                                    .dns2 = "8.8.8.8",
                                    .webPort = 80});
}

// A text stored as the dialog stores it: with its NUL, the rest of the slot
// as it was.
template <std::size_t N>
void Store(char (&slot)[N], const std::string& text) {
    QVERIFY(qdx::wire::PutSlotText(slot, text));
}

bool Same(const DeviceInfo& a, const DeviceInfo& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

Ipv4Field* Address(CParamDlg& dlg, int id) {
    return dlg.findChild<Ipv4Field*>(QString::number(id));
}
QLineEdit* Edit(CParamDlg& dlg, int id) {
    return dlg.findChild<QLineEdit*>(QString::number(id));
}
QCheckBox* ModeBox(CParamDlg& dlg) {
    return dlg.findChild<QCheckBox*>(QStringLiteral("1029"));
}
QPushButton* Button(CParamDlg& dlg, int id) {
    return dlg.findChild<QPushButton*>(QString::number(id));
}

// A click on the box where its indicator is, as the operator would click it.
void ClickModeBox(CParamDlg& dlg) {
    QCheckBox* box = ModeBox(dlg);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

}  // namespace

class ParamDlgTest : public QObject {
    Q_OBJECT

  private:
    Shown shown_;

  private slots:
    void init() {
        shown_.clear();
        qdx::ui::MessageBox::SetAnswer([this](const std::string& caption, const std::string& text) {
            shown_.emplace_back(caption, text);
        });
    }
    void cleanup() { qdx::ui::MessageBox::SetAnswer({}); }

    void LayoutCaptionsAndIds() {
        DeviceInfo r = Camera();
        CParamDlg dlg(&r);
        QCOMPARE(dlg.windowTitle(), QStringLiteral("参数修改"));
        QCOMPARE(dlg.objectName(), QStringLiteral("129"));
        QCOMPARE(dlg.size(), QSize(376, 355));  // 215 x 203 units of a 10 pt font
        QCOMPARE(dlg.minimumSize(), dlg.maximumSize());
        QCOMPARE(dlg.font().pointSize(), 10);
        QStringList labels;
        for (QLabel* l : dlg.findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
            labels << l->text();
        }
        QCOMPARE(labels, (QStringList{"IP地址", "默认网关", "子网掩码", "首选DNS", "备用DNS",
                                      "MAC地址", "序列号"}));
        int top = -1;
        for (int id : {1008, 1009, 1010, 1011, 1012}) {
            QVERIFY2(Address(dlg, id) != nullptr, qPrintable(QString::number(id)));
            QVERIFY(Address(dlg, id)->y() > top);  // top to bottom in the order of their ids
            top = Address(dlg, id)->y();
        }
        QVERIFY(Edit(dlg, 1027)->y() > top);
        QVERIFY(Edit(dlg, 1028)->y() > Edit(dlg, 1027)->y());
        QCOMPARE(ModeBox(dlg)->text(), QStringLiteral("Check1"));
        // 9 x 11 units: too narrow for its caption to show.
        QVERIFY(ModeBox(dlg)->width() <= qdx::ui::DluSize(10, 11, qdx::ui::kBaseUnits10pt).width());
        QVERIFY(ModeBox(dlg)->width() <
                ModeBox(dlg)->fontMetrics().horizontalAdvance(QStringLiteral("Check1")));
        QVERIFY(ModeBox(dlg)->x() > Edit(dlg, 1027)->geometry().right());  // right of the edits
        QCOMPARE(Button(dlg, 1016)->text(), QStringLiteral("确定"));
        QCOMPARE(Button(dlg, 1017)->text(), QStringLiteral("取消"));
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        for (QPushButton* b : dlg.findChildren<QPushButton*>()) {
            QVERIFY(!b->isDefault());
            QVERIFY(!b->autoDefault());
        }
    }

    void OpensOnTheRecordInNetworkMode() {
        DeviceInfo r = Camera();
        Put(r.NetDns2, "");  // a blank field
        const DeviceInfo before = r;
        CParamDlg dlg(&r);
        QCOMPARE(Address(dlg, 1008)->text(), QStringLiteral("198.19.1.64"));
        QCOMPARE(Address(dlg, 1009)->text(), QStringLiteral("198.19.1.1"));
        QCOMPARE(Address(dlg, 1010)->text(), QStringLiteral("255.255.255.0"));
        QCOMPARE(Address(dlg, 1011)->text(), QStringLiteral("198.19.1.1"));
        QVERIFY(Address(dlg, 1012)->isBlank());
        QCOMPARE(Address(dlg, 1012)->text(), QStringLiteral("0.0.0.0"));
        QCOMPARE(Edit(dlg, 1027)->text(), QStringLiteral("02:58:3A:0B:1C:2D"));
        QCOMPARE(Edit(dlg, 1028)->text(), QStringLiteral("序列-0001"));  // decoded from GBK
        QVERIFY(!ModeBox(dlg)->isChecked());
        QCOMPARE(dlg.MacMode(), 0);
        for (int id : {1008, 1009, 1010, 1011, 1012}) {
            QVERIFY(Address(dlg, id)->isEnabled());
        }
        QVERIFY(!Edit(dlg, 1027)->isEnabled());
        QVERIFY(!Edit(dlg, 1028)->isEnabled());
        QVERIFY(Same(r, before));  // opening writes nothing
    }

    void TheBoxSwitchesWhichFieldsTakeInput() {
        DeviceInfo r = Camera();
        CParamDlg dlg(&r);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        Address(dlg, 1010)->setText(QStringLiteral("255.255.0.0"));  // typed, then disabled
        for (int click = 1; click <= 4; ++click) {
            ClickModeBox(dlg);
            const bool mac = click % 2 == 1;
            QCOMPARE(ModeBox(dlg)->isChecked(), mac);
            QCOMPARE(dlg.MacMode(), mac ? 1 : 0);
            for (int id : {1008, 1009, 1010, 1011, 1012}) {
                QCOMPARE(Address(dlg, id)->isEnabled(), !mac);
            }
            QCOMPARE(Edit(dlg, 1027)->isEnabled(), mac);
            QCOMPARE(Edit(dlg, 1028)->isEnabled(), mac);
            QCOMPARE(Address(dlg, 1010)->text(), QStringLiteral("255.255.0.0"));  // texts stay
            QVERIFY(dlg.isVisible());
        }
    }

    void ConfirmThroughTheSharedRules() {
        // Each case edits a fresh record in a fresh dialog and presses "确定".
        struct Case {
            const char* name;
            bool macMode;
            std::function<void(CParamDlg&)> type;
            std::vector<std::string> messages;
            bool accepted;
            // What the record holds afterwards, from Camera(); null: unchanged.
            std::function<void(DeviceInfo&)> stored;
            const char* macFieldAfter;                          // null: as typed
            std::function<void(DeviceInfo&)> record = nullptr;  // changes to Camera() first
        };
        auto ip = [](const char* text) {
            return [text](CParamDlg& d) { Address(d, 1008)->setText(QString::fromUtf8(text)); };
        };
        auto both = [](std::function<void(CParamDlg&)> a, std::function<void(CParamDlg&)> b) {
            return [a, b](CParamDlg& d) {
                a(d);
                b(d);
            };
        };
        auto gateway = [](const char* text) {
            return [text](CParamDlg& d) { Address(d, 1009)->setText(QString::fromUtf8(text)); };
        };
        auto mask = [](const char* text) {
            return [text](CParamDlg& d) { Address(d, 1010)->setText(QString::fromUtf8(text)); };
        };
        auto mac = [](const std::string& text) {
            return [text](CParamDlg& d) { Edit(d, 1027)->setText(QString::fromStdString(text)); };
        };
        auto serial = [](const std::string& text) {
            return [text](CParamDlg& d) { Edit(d, 1028)->setText(QString::fromStdString(text)); };
        };
        auto putIp = [](const char* text) {
            return [text](DeviceInfo& r) { Store(r.NetIpAddr, text); };
        };
        auto putMac = [](const char* text) {
            return [text](DeviceInfo& r) { Store(r.NetMacAddr, text); };
        };
        const std::string tooLongMac = "02:58:3A:0B:1C:2D:EE";  // 20 characters
        const std::string tooLongSerial(106, 'S');
        std::string wideSerial;  // 53 characters, 106 bytes once GBK-encoded
        for (int i = 0; i < 53; ++i) {
            wideSerial += "机";
        }
        const Case cases[] = {
            {"unchanged", false, [](CParamDlg&) {}, {}, true, [](DeviceInfo&) {}, nullptr},
            {"gateway fits the new address",
             false,
             both(ip("198.19.2.64"), gateway("198.19.2.1")),
             {},
             true,
             [](DeviceInfo& r) {
                 Store(r.NetIpAddr, "198.19.2.64");
                 Store(r.NetGateway, "198.19.2.1");
             },
             nullptr},
            {"gateway .254", false, gateway("198.19.1.254"), {kGateway}, false, nullptr, nullptr},
            {"gateway of another net",
             false,
             gateway("198.19.0.1"),
             {kGateway},
             false,
             nullptr,
             nullptr},
            // The address is stored before the gateway rule, and stays.
            {"new address, old gateway",
             false,
             ip("198.18.0.64"),
             {kGateway},
             false,
             putIp("198.18.0.64"),
             nullptr},
            {"mask .128",
             false,
             mask("255.255.255.128"),
             {},
             true,
             [](DeviceInfo& r) { Store(r.NetMask, "255.255.255.0"); },
             nullptr},
            {"mask 255.255.0.0",
             false,
             mask("255.255.0.0"),
             {},
             true,
             [](DeviceInfo& r) { Store(r.NetMask, "255.255.0.0"); },
             nullptr},
            // Network mode: the MAC field is put back, the record's own MAC upper-cased.
            {"network mode discards the MAC field",
             false,
             mac("nonsense"),
             {},
             true,
             putMac("02:58:3A:0B:1C:2D"),
             "02:58:3a:0b:1c:2d",
             putMac("02:58:3a:0b:1c:2d")},
            {"MAC lower case",
             true,
             mac("02:58:3a:0b:1c:2e"),
             {},
             true,
             putMac("02:58:3A:0B:1C:2E"),
             nullptr},
            {"MAC 3B",
             true,
             mac("02:58:3B:0B:1C:2D"),
             {kMacFormat},
             false,
             nullptr,
             "02:58:3A:0B:1C:2D"},
            {"MAC with dashes",
             true,
             mac("02-58-3A-0B-1C-2D"),
             {kMacFormat},
             false,
             nullptr,
             "02:58:3A:0B:1C:2D"},
            {"MAC of colons",
             true,
             mac("02:58:3A:::::::"),
             {},
             true,
             putMac("02:58:3A:::::::"),
             nullptr},
            {"MAC ending in a colon",
             true,
             mac("02:58:3A:0B:1C:2D:"),
             {},
             true,
             putMac("02:58:3A:0B:1C:2D:"),
             nullptr},
            {"MAC empty",
             true,
             mac(""),
             {kMacEmpty, kMacFormat},
             false,
             nullptr,
             "02:58:3A:0B:1C:2D"},
            {"MAC too long for its slot",
             true,
             mac(tooLongMac),
             {"MAC地址过长，最多19字节"},
             false,
             nullptr,
             nullptr},
            {"serial too long",
             true,
             serial(tooLongSerial),
             {"序列号过长，最多105字节"},
             false,
             nullptr,
             nullptr},
            {"serial too long in GBK bytes",
             true,
             serial(wideSerial),
             {"序列号过长，最多105字节"},
             false,
             nullptr,
             nullptr},
            {"serial encoded to GBK",
             true,
             serial("摄像机-7"),
             {},
             true,
             [](DeviceInfo& r) { Store(r.strSerialNo, "\xC9\xE3\xCF\xF1\xBB\xFA-7"); },
             nullptr},
            // MAC mode reads the disabled address fields too, and tests the
            // gateway against the record's address, not the field's.
            {"MAC mode, gateway rule on the record's address",
             true,
             both(ip("198.18.0.5"), gateway("198.18.0.1")),
             {kGateway},
             false,
             nullptr,
             nullptr},
            // The gateway rule asks an address ending in .1 for itself as its
            // gateway: never a camera on its gateway's address.
            {"on its gateway's address",
             false,
             both(ip("198.19.2.1"), gateway("198.19.2.1")),
             {"IP地址198.19.2.1是设备自己的默认网关198.19.2.1，不能作为设备地址"},
             false,
             nullptr,
             nullptr},
            {"a record on its gateway's address, only the DNS edited",
             false,
             [](CParamDlg& d) { Address(d, 1011)->setText("198.19.1.53"); },
             {},
             true,
             [](DeviceInfo& r) { Store(r.NetDns1, "198.19.1.53"); },
             nullptr,
             [](DeviceInfo& r) { Store(r.NetIpAddr, "198.19.1.1"); }},
            // Every address goes through the parser: what it refuses is said,
            // what it takes goes to the camera as its canonical text.
            {"an octet the parser refuses",
             false,
             [](CParamDlg& d) { Address(d, 1008)->Octet(3).setText("999"); },
             {"IP地址“198.19.1.999”不是有效的IP地址：应为四段0到255的十进制数"},
             false,
             nullptr,
             nullptr},
            {"a DNS octet the parser refuses",
             false,
             [](CParamDlg& d) { Address(d, 1012)->Octet(0).setText("300"); },
             {"备用DNS“300.8.8.8”不是有效的IP地址：应为四段0到255的十进制数"},
             false,
             nullptr,
             nullptr},
            {"leading zeros in an octet",
             false,
             [](CParamDlg& d) { Address(d, 1008)->Octet(3).setText("065"); },
             {},
             true,
             putIp("198.19.1.65"),
             nullptr},
        };
        for (const Case& c : cases) {
            shown_.clear();
            DeviceInfo r = Camera();
            if (c.record) {
                c.record(r);
            }
            const DeviceInfo before = r;
            CParamDlg dlg(&r);
            dlg.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dlg));
            if (c.macMode) {
                ClickModeBox(dlg);
            }
            c.type(dlg);
            const QString macTyped = Edit(dlg, 1027)->text();
            QTest::mouseClick(Button(dlg, 1016), Qt::LeftButton);

            Shown expected;
            for (const std::string& m : c.messages) {
                expected.emplace_back("Orvelle", m);
            }
            QVERIFY2(shown_ == expected, c.name);
            QVERIFY2(dlg.isVisible() == !c.accepted, c.name);
            QVERIFY2(dlg.result() == (c.accepted ? QDialog::Accepted : 0), c.name);
            DeviceInfo want = before;
            if (c.stored) {
                c.stored(want);
            }
            QVERIFY2(Same(r, want), c.name);
            QCOMPARE(Edit(dlg, 1027)->text(),
                     c.macFieldAfter ? QString::fromUtf8(c.macFieldAfter) : macTyped);
        }
    }

    void AFailedGatewayThenMacModeTestsTheNewAddress() {
        DeviceInfo r = Camera();
        CParamDlg dlg(&r);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        Address(dlg, 1008)->setText(QStringLiteral("198.18.0.64"));
        QTest::mouseClick(Button(dlg, 1016), Qt::LeftButton);
        QVERIFY(shown_ == (Shown{{"Orvelle", kGateway}}));
        QCOMPARE(SlotText(r.NetIpAddr), std::string_view("198.18.0.64"));
        // MAC mode now finds the new address in the record: the old gateway
        // still does not fit it, a new one does.
        ClickModeBox(dlg);
        Edit(dlg, 1028)->setText(QStringLiteral("QS-NEW"));
        QTest::mouseClick(Button(dlg, 1016), Qt::LeftButton);
        QCOMPARE(shown_.size(), std::size_t{2});
        QVERIFY(dlg.isVisible());
        Address(dlg, 1009)->setText(QStringLiteral("198.18.0.1"));
        QTest::mouseClick(Button(dlg, 1016), Qt::LeftButton);
        QCOMPARE(shown_.size(), std::size_t{2});
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(SlotText(r.NetGateway), std::string_view("198.18.0.1"));
        QCOMPARE(SlotText(r.strSerialNo), std::string_view("QS-NEW"));
    }

    void ASerialEditedInMacModeIsStoredInNetworkMode() {
        DeviceInfo r = Camera();
        CParamDlg dlg(&r);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        ClickModeBox(dlg);
        Edit(dlg, 1028)->setText(QStringLiteral("QS-EDITED"));
        Edit(dlg, 1027)->setText(QStringLiteral("02:58:3A:99:99:99"));
        ClickModeBox(dlg);
        QTest::mouseClick(Button(dlg, 1016), Qt::LeftButton);
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(dlg.MacMode(), 0);
        QCOMPARE(SlotText(r.strSerialNo), std::string_view("QS-EDITED"));
        QCOMPARE(SlotText(r.NetMacAddr), std::string_view("02:58:3A:0B:1C:2D"));
    }

    void EnterRunsTheChecksEscapeAndCancelTouchNothing() {
        enum class Focus { kIpField, kSerialEdit, kModeBox, kConfirm, kCancel };
        struct Case {
            const char* name;
            Focus focus;
            Qt::Key key;
            bool goodGateway;
            std::vector<std::string> messages;
            bool visible;
            int result;
            bool ipStored;
        };
        const Case cases[] = {
            // Enter in a field is "确定", checks and all.
            {"Enter in an address field, bad gateway",
             Focus::kIpField,
             Qt::Key_Return,
             false,
             {kGateway},
             true,
             0,
             true},
            {"keypad Enter, good gateway",
             Focus::kIpField,
             Qt::Key_Enter,
             true,
             {},
             false,
             QDialog::Accepted,
             true},
            {"Enter in the serial edit",
             Focus::kSerialEdit,
             Qt::Key_Return,
             false,
             {kGateway},
             true,
             0,
             true},
            {"Enter on the box", Focus::kModeBox, Qt::Key_Return, false, {kGateway}, true, 0, true},
            {"Enter on 确定", Focus::kConfirm, Qt::Key_Return, false, {kGateway}, true, 0, true},
            {"Enter on 取消",
             Focus::kCancel,
             Qt::Key_Return,
             true,
             {},
             false,
             QDialog::Rejected,
             false},
            {"Escape", Focus::kIpField, Qt::Key_Escape, true, {}, false, QDialog::Rejected, false},
        };
        for (const Case& c : cases) {
            shown_.clear();
            DeviceInfo r = Camera();
            const DeviceInfo before = r;
            CParamDlg dlg(&r);
            dlg.show();
            QVERIFY(QTest::qWaitForWindowActive(&dlg));
            Address(dlg, 1008)->setText(QStringLiteral("198.19.7.64"));
            if (c.goodGateway) {
                Address(dlg, 1009)->setText(QStringLiteral("198.19.7.1"));
            }
            if (c.focus == Focus::kSerialEdit) {
                ClickModeBox(dlg);  // so the edit takes the focus;
                ClickModeBox(dlg);  // back in network mode
                Edit(dlg, 1028)->setEnabled(true);
            }
            QWidget* target = nullptr;
            switch (c.focus) {
                case Focus::kIpField:
                    target = &Address(dlg, 1008)->Octet(2);
                    break;
                case Focus::kSerialEdit:
                    target = Edit(dlg, 1028);
                    break;
                case Focus::kModeBox:
                    target = ModeBox(dlg);
                    break;
                case Focus::kConfirm:
                    target = Button(dlg, 1016);
                    break;
                case Focus::kCancel:
                    target = Button(dlg, 1017);
                    break;
            }
            target->setFocus();
            QVERIFY2(target->hasFocus(), c.name);
            QTest::keyClick(target, c.key);
            Shown expected;
            for (const std::string& m : c.messages) {
                expected.emplace_back("Orvelle", m);
            }
            QVERIFY2(shown_ == expected, c.name);
            QVERIFY2(dlg.isVisible() == c.visible, c.name);
            QVERIFY2(dlg.result() == c.result, c.name);
            if (c.ipStored) {
                QVERIFY2(SlotText(r.NetIpAddr) == "198.19.7.64", c.name);
            } else {
                QVERIFY2(Same(r, before), c.name);
            }
        }
    }

    void TheCloseBoxCancels() {
        DeviceInfo r = Camera();
        const DeviceInfo before = r;
        CParamDlg dlg(&r);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        Address(dlg, 1008)->setText(QStringLiteral("198.18.99.9"));
        QVERIFY(dlg.close());
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        QVERIFY(Same(r, before));
        QVERIFY(shown_.empty());
    }

    void Ipv4FieldTextAndTyping() {
        struct {
            const char* set;
            const char* reads;
            bool blank;
        } cases[] = {
            {"", "0.0.0.0", true},
            {"198.19.1.64", "198.19.1.64", false},
            {"198.19.01.005", "198.19.1.5", false},   // leading zeros go
            {"198.18.0.256", "198.18.0.255", false},  // as far as an octet goes
            {"1.2", "1.2.0.0", false},                // the rest stays blank, reads 0
            {"198.18.0.a", "198.18.0.0", false},
            {"1.2.3.4.5", "1.2.3.4", false},
            {"0.0.0.0", "0.0.0.0", false},
        };
        Ipv4Field field;
        for (const auto& c : cases) {
            field.setText(QString::fromUtf8(c.set));
            QCOMPARE(field.text(), QString::fromUtf8(c.reads));
            QCOMPARE(field.isBlank(), c.blank);
        }
        field.clear();
        QVERIFY(field.isBlank());
        QCOMPARE(field.text(), QStringLiteral("0.0.0.0"));

        field.show();
        QVERIFY(QTest::qWaitForWindowActive(&field));
        struct {
            const char* keys;
            const char* reads;
        } typing[] = {
            {"198.19.1.64", "198.19.1.64"},
            {"198019011", "198.19.11.0"},      // a third digit moves on
            {"999.1.2.3", "255.1.2.3"},        // clamped to 255
            {"198.018.012.3", "198.18.12.3"},  // read as numbers
            {"1..2.x3.4", "1.2.3.4"},          // an empty octet takes no dot; no letters
        };
        for (const auto& t : typing) {
            field.clear();
            field.Octet(0).setFocus();
            // Each key goes to whichever octet has the focus by then.
            for (const char key : std::string(t.keys)) {
                QTest::keyClick(QApplication::focusWidget(), key);
            }
            QCOMPARE(field.text(), QString::fromUtf8(t.reads));
        }
        field.setText(QStringLiteral("198.19.30.40"));
        field.Octet(3).setFocus();
        field.Octet(3).setCursorPosition(0);
        QTest::keyClick(&field.Octet(3), Qt::Key_Backspace);  // at an octet's start: back
        QVERIFY(field.Octet(2).hasFocus());
        QTest::keyClick(&field.Octet(2), Qt::Key_Backspace);
        QCOMPARE(field.text(), QStringLiteral("198.19.3.40"));
    }
};

QDX_GUI_TEST_MAIN(ParamDlgTest)

#include "param_dlg_test.moc"
