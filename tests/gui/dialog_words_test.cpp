// What the upgrade and batch dialogs and the outcome boxes say and how it can
// be read: the progress cell's text against what lies under it (relative
// luminance contrast, computed from the painted pixels), ticked rows in the
// highlight colour, the "ID" column wide enough for its numbers, the headers'
// tooltips, the words that explain a failure's code, and "开始" enabled only
// when the batch can start.
#include <QCheckBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStyleFactory>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/event_messages.h"
#include "core/progress_cell.h"
#include "gui_test_support.h"
#include "sim/fleet.h"
#include "ui/batch_dlg.h"
#include "ui/failure_words.h"
#include "ui/ipv4_field.h"
#include "ui/main_dlg.h"
#include "ui/message_box.h"
#include "ui/process_list.h"
#include "ui/upgrade_dlg.h"

using qdx::ui::CMainDlg;
using qdx::ui::CUpgradeDlg;
namespace core = qdx::core;
namespace model = qdx::model;
namespace ui = qdx::ui;
using qdx::test::Find;

namespace {

// The measure written out here again, so that a fault in the program's own
// copy does not pass unseen.
double Luminance(QRgb c) {
    const auto lin = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(qRed(c)) + 0.7152 * lin(qGreen(c)) + 0.0722 * lin(qBlue(c));
}

double Contrast(QRgb a, QRgb b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

void FillTable(CUpgradeDlg& dlg, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::string ip = "198.18.3." + std::to_string(i + 1);
        std::strncpy(dlg.Devices()[i].NetIpAddr, ip.c_str(), sizeof dlg.Devices()[i].NetIpAddr - 1);
        std::strncpy(dlg.Devices()[i].DevName, "cam", sizeof dlg.Devices()[i].DevName - 1);
        std::strncpy(dlg.Devices()[i].strSoftVer, "V2.1.0 build 140101",
                     sizeof dlg.Devices()[i].strSoftVer - 1);
    }
}

// A light palette and a dark one: the text must be readable whichever the
// desktop gives.
QPalette DarkPalette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(45, 45, 45));
    p.setColor(QPalette::WindowText, QColor(255, 255, 255));
    p.setColor(QPalette::Base, QColor(30, 30, 30));
    p.setColor(QPalette::Text, QColor(255, 255, 255));
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
    return p;
}

// What a cell holds once painted: the pixels that are not the colour under
// them are text, each counted with the contrast it has there.
struct TextPixels {
    int count = 0;
    double least = 100;
};

void Count(TextPixels& t, QRgb pixel, QRgb under) {
    if (pixel != under) {
        ++t.count;
        t.least = std::min(t.least, Contrast(pixel, under));
    }
}

}  // namespace

class DialogWordsTest : public QObject {
    Q_OBJECT

    using Shown = std::vector<std::vector<std::string>>;  // caption, text, detail
    Shown shown_;
    QTemporaryDir state_;

  private slots:
    void init() {
        qputenv("XDG_STATE_HOME", state_.path().toUtf8());
        ui::WindowTimers::SetPeriodDivisor(0);
        shown_.clear();
        ui::MessageBox::SetDetailAnswer(
            [this](const std::string& caption, const std::string& text, const std::string& d) {
                shown_.push_back({caption, text, d});
            });
    }
    void cleanup() { ui::MessageBox::SetDetailAnswer({}); }

    void ProgressTextIsReadableOnTheBarAndBesideIt() {
        const std::int32_t values[] = {0, 37, 50, 61, 100, 101, 102, -1, -2};
        const struct {
            const char* name;
            QPalette palette;
        } palettes[] = {{"light", QApplication::style()->standardPalette()},
                        {"dark", DarkPalette()}};
        for (const auto& pal : palettes) {
            CUpgradeDlg dlg(nullptr);
            FillTable(dlg, 2 * std::size(values));
            dlg.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dlg));
            auto* list = Find<QTableView>(dlg, 1019);
            list->setPalette(pal.palette);
            // Without smoothing every text pixel has the pen's colour.
            QFont font = list->font();
            font.setStyleStrategy(QFont::NoAntialias);
            list->setFont(font);
            list->resize(list->width(), 900);
            QAbstractItemModel* m = list->model();
            // Rows 2k and 2k + 1 get values[k]; the odd ones are ticked.
            for (std::size_t k = 0; k < std::size(values); ++k) {
                for (int r : {0, 1}) {
                    const int row = static_cast<int>(2 * k) + r;
                    CUpgradeDlg::OnUpgradeProgress(values[k], row, &dlg, 0);
                    QVERIFY(m->setData(m->index(row, 0), r == 1 ? Qt::Checked : Qt::Unchecked,
                                       Qt::CheckStateRole));
                }
            }
            QTRY_COMPARE(dlg.Rows()[2 * std::size(values) - 1].value,
                         values[std::size(values) - 1]);
            list->clearSelection();
            list->setCurrentIndex({});
            QTest::qWait(20);
            const QImage image = list->viewport()->grab().toImage();
            const QColor highlight = pal.palette.color(QPalette::Active, QPalette::Highlight);
            const QColor base = pal.palette.color(QPalette::Active, QPalette::Base);
            for (int row = 0; row < m->rowCount(); ++row) {
                const std::int32_t v = values[row / 2];
                const bool ticked = row % 2 == 1;
                const QRect cell = list->visualRect(m->index(row, model::kProgressPercent));
                QVERIFY(image.rect().contains(cell));
                const core::ProgressCellPaint paint = core::LayoutProgressCell(
                    v, {cell.left(), cell.top(), cell.left() + cell.width(),
                        cell.top() + cell.height()});
                const QRgb bar = qRgb(paint.colour.r, paint.colour.g, paint.colour.b);
                const QRgb under = (ticked ? highlight : base).rgb();
                TextPixels onBar, beside;
                for (int y = cell.top(); y <= cell.bottom(); ++y) {
                    for (int x = cell.left(); x <= cell.right(); ++x) {
                        const bool inBar = x >= paint.bar.left && x < paint.bar.right &&
                                           y >= paint.bar.top && y < paint.bar.bottom;
                        Count(inBar ? onBar : beside, image.pixel(x, y), inBar ? bar : under);
                    }
                }
                const QString where = QStringLiteral("%1 palette, value %2, %3")
                                          .arg(pal.name)
                                          .arg(v)
                                          .arg(ticked ? "ticked" : "not ticked");
                QVERIFY2(onBar.count + beside.count > 20, qPrintable(where + ": no text"));
                QVERIFY2(onBar.least >= 4.5,
                         qPrintable(where + QStringLiteral(" on the bar: %1").arg(onBar.least)));
                QVERIFY2(
                    beside.least >= 4.5,
                    qPrintable(where + QStringLiteral(" beside the bar: %1").arg(beside.least)));
            }
        }
    }

    void TickedRowsAreDrawnInTheHighlightColour() {
        CUpgradeDlg dlg(nullptr);
        FillTable(dlg, 2);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        auto* list = Find<QTableView>(dlg, 1019);
        QFont font = list->font();
        font.setStyleStrategy(QFont::NoAntialias);
        list->setFont(font);
        QAbstractItemModel* m = list->model();
        QVERIFY(m->setData(m->index(1, 0), Qt::Checked, Qt::CheckStateRole));
        list->clearSelection();
        QTest::qWait(20);
        const QImage image = list->viewport()->grab().toImage();
        const QPalette pal = list->palette();
        const QRgb highlight = pal.color(QPalette::Active, QPalette::Highlight).rgb();
        const QRgb base = pal.color(QPalette::Active, QPalette::Base).rgb();
        for (int column : {model::kProgressIp, model::kProgressName, model::kProgressSoftVer}) {
            for (int row : {0, 1}) {
                const QRect cell = list->visualRect(m->index(row, column));
                const QRgb under = row == 1 ? highlight : base;
                QCOMPARE(image.pixel(cell.left() + 1, cell.top() + 1), under);
                TextPixels text;
                for (int y = cell.top(); y <= cell.bottom(); ++y) {
                    for (int x = cell.left(); x <= cell.right(); ++x) {
                        Count(text, image.pixel(x, y), under);
                    }
                }
                QVERIFY(text.count > 10);
                QVERIFY2(text.least >= 4.5, qPrintable(QString::number(text.least)));
            }
        }
    }

    void TheIdColumnHoldsEveryRowsNumber() {
        const struct {
            std::size_t table;
            std::size_t byHand;
        } cases[] = {{0, 12}, {12, 0}, {128, 2}};
        for (const auto& c : cases) {
            CUpgradeDlg dlg(nullptr);
            FillTable(dlg, c.table);
            dlg.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dlg));
            auto* field = Find<ui::Ipv4Field>(dlg, 1030);
            for (std::size_t i = 0; i < c.byHand; ++i) {
                field->setText("198.19.1.20");
                dlg.OnAddDevice();
            }
            auto* list = Find<QTableView>(dlg, 1019);
            QAbstractItemModel* m = list->model();
            QCOMPARE(static_cast<std::size_t>(m->rowCount()), c.table + c.byHand);
            QStyleOptionViewItem option;
            option.initFrom(list);
            option.font = list->font();
            for (int row = 0; row < m->rowCount(); ++row) {
                const QModelIndex i = m->index(row, model::kProgressId);
                // What the style needs for the check box and the number.
                const int needed = list->itemDelegate()->sizeHint(option, i).width();
                QVERIFY2(list->columnWidth(0) > needed - 1,
                         qPrintable(QStringLiteral("row %1: %2 < %3")
                                        .arg(row + 1)
                                        .arg(list->columnWidth(0))
                                        .arg(needed)));
            }
        }
    }

    void EveryHeaderKeepsItsCaptionAndSaysWhatItHolds() {
        CUpgradeDlg dlg(nullptr);
        dlg.show();
        QAbstractItemModel* m = Find<QTableView>(dlg, 1019)->model();
        const struct {
            const char* caption;
            std::vector<QString> mentions;
        } cases[] = {
            {"ID", {"勾选"}},
            {"NetIpAddr", {"IP地址"}},
            {"DevName", {"设备名称"}},
            {"Percent", {"进度", "百分比"}},
            {"strSoftVer", {"软件版本"}},
            {"ErrorCode", {"13", "-8", "-9", "-10"}},
        };
        for (int c = 0; c < 6; ++c) {
            QCOMPARE(m->headerData(c, Qt::Horizontal).toString(), QString(cases[c].caption));
            const QString tip = m->headerData(c, Qt::Horizontal, Qt::ToolTipRole).toString();
            for (const QString& word : cases[c].mentions) {
                QVERIFY2(tip.contains(word), qPrintable(tip));
            }
        }
    }

    void AFailedRowSaysWhatItsCodeMeans() {
        const struct {
            std::int32_t value, code;
            const char* tip;  // null: no tooltip
        } cases[] = {
            {-1, -8, "升级失败：设备关闭了连接"},
            {-1, -9, "升级失败：60 秒内没有收到设备的数据"},
            {-1, -10, "升级失败：无法连接设备"},
            {-1, 5, "升级失败：设备报告的升级状态 5（13 为成功）"},
            {101, 13, "升级成功：设备报告升级成功（状态 13）"},
            {37, 0, nullptr},
        };
        CUpgradeDlg dlg(nullptr);
        FillTable(dlg, std::size(cases) + 1);
        dlg.show();
        QAbstractItemModel* m = Find<QTableView>(dlg, 1019)->model();
        for (std::size_t r = 0; r < std::size(cases); ++r) {
            CUpgradeDlg::OnUpgradeProgress(cases[r].value, static_cast<int>(r), &dlg,
                                           cases[r].code);
        }
        QTRY_COMPARE(dlg.Rows()[std::size(cases) - 1].value, 37);
        for (std::size_t r = 0; r < std::size(cases); ++r) {
            const int row = static_cast<int>(r);
            // The code column keeps the code alone.
            QCOMPARE(m->index(row, model::kProgressErrorCode).data().toString(),
                     QString::number(cases[r].code));
            for (int column = 0; column < 6; ++column) {
                const QVariant tip = m->index(row, column).data(Qt::ToolTipRole);
                if (cases[r].tip == nullptr) {
                    QVERIFY(!tip.isValid());
                } else {
                    QCOMPARE(tip.toString(), QString::fromUtf8(cases[r].tip));
                }
            }
        }
        // A row without a report yet, and the restart check's failure.
        QVERIFY(!m->index(static_cast<int>(std::size(cases)), 1).data(Qt::ToolTipRole).isValid());
        QCOMPARE(ui::ProgressRowTip(UPG_REBOOT_FAILED, 13),
                 QStringLiteral("重启失败：重启后搜索未见设备"));
    }

    void TheWindowsWordsAreTheSharedOnes() {
        // qdxctl takes the same facts from the shared logic: the two tables
        // must not drift apart.
        for (std::int32_t code : {0, 13, -8, -9, -10, 5, -1, 255}) {
            QCOMPARE(ui::UpgradeCodeText(code).toStdString(), core::UpgradeCodeWords(code).zh);
        }
        for (std::int32_t code : {226, 466, 468, 470, 472, 481, 482, 483, 484, 0}) {
            QCOMPARE(ui::EventFailureText(code).toStdString(), core::EventFailureWords(code).zh);
        }
    }

    void AFailureBoxSaysWhyUnderItsText() {
        CMainDlg dlg;
        const struct {
            std::int32_t code;
            const char* text;
            const char* detail;
        } cases[] = {
            {481, "重启失败", "设备在等待时间内没有应答重启请求"},
            {482, "参数修改失败", "每次发送后都没有收到设备的应答"},
            {483, "恢复出厂设置失败", "设备在等待时间内没有应答恢复出厂设置请求"},
            {484, "时间同步失败", "时间同步报文未能发出（网络错误）"},
            {466, "设备重启成功", ""},
            {472, "时间同步成功", ""},
        };
        for (const auto& c : cases) {
            shown_.clear();
            std::uint8_t header[16]{};
            std::thread worker([&] { CMainDlg::EventCallback(c.code, header, &dlg); });
            QVERIFY(QTest::qWaitFor([&] { return !shown_.empty(); }, 30000));
            worker.join();
            QCOMPARE(shown_, (Shown{{"Orvelle", c.text, c.detail}}));
        }
    }

    void TheSecondLineIsShownAsWritten() {
        ui::MessageBox::SetDetailAnswer({});
        QString text, detail;
        std::vector<Qt::TextFormat> formats;
        QTimer::singleShot(0, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible()) {
                    text = box->text();
                    detail = box->informativeText();
                    for (QLabel* l : box->findChildren<QLabel*>()) {
                        if (!l->text().isEmpty()) {
                            formats.push_back(l->textFormat());
                        }
                    }
                    box->accept();
                }
            }
        });
        ui::MessageBox::ShowWithDetail(nullptr, "重启失败", "<b>1</b> 设备");
        QCOMPARE(text, QStringLiteral("重启失败"));
        QCOMPARE(detail, QStringLiteral("<b>1</b> 设备"));
        QCOMPARE(formats, (std::vector<Qt::TextFormat>{Qt::PlainText, Qt::PlainText}));
    }

    void BatchStartIsEnabledOnlyWhenItCanStart() {
        qdx::sim::Fleet fleet(qdx::sim::MakeCameraSetups(2, "198.19.251.10"));
        CMainDlg dlg;
        for (std::size_t i = 0; i < fleet.size(); ++i) {
            DeviceInfo record = fleet.Record(i);
            CMainDlg::EventCallback(MSG_MC_SEARCH_REPLY, &record, &dlg);
        }
        QTRY_COMPARE(dlg.Rows().size(), std::size_t{2});
        ui::CBatchDlg batch(dlg.Link(), dlg.Rows(),
                            {dlg.Rows()[0].record.get(), dlg.Rows()[1].record.get()});
        auto* run = batch.findChild<QPushButton*>(QStringLiteral("batchRun"));
        auto* note = batch.findChild<QLabel*>(QStringLiteral("batchNote"));
        auto* start = batch.findChild<ui::Ipv4Field*>(QStringLiteral("batchStart"));
        const struct {
            const char* start;
            bool canStart;
            const char* note;  // what the note above the table says
        } cases[] = {
            {"198.19.251.1", false, "不能开始"},  // the cameras' gateway
            {"198.19.251.50", true, "按列表顺序修改"},
            {"0.0.0.0", false, "不能开始"},  // no start address
            {"198.19.251.10", true, "按列表顺序修改"},
        };
        for (const auto& c : cases) {
            start->setText(QString::fromUtf8(c.start));
            batch.Replan();
            QVERIFY2(run->isEnabled() == c.canStart, c.start);
            QVERIFY2(note->text().contains(QString::fromUtf8(c.note)), qPrintable(note->text()));
        }
    }
};

QDX_GUI_TEST_MAIN(DialogWordsTest)

#include "dialog_words_test.moc"
