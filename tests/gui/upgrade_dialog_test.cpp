// The upgrade dialog offscreen, against simulated cameras: its layout, the
// painted progress cell, the refusals and their messages, the table from the
// main window, real upgrades with the restart check, and closing during a run.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/gbk_codec.h"
#include "core/journal.h"
#include "core/progress_cell.h"
#include "gui_test_support.h"
#include "package/package.h"
#include "samples.h"
#include "sim/fleet.h"
#include "ui/dialog_units.h"
#include "ui/file_dialog.h"
#include "ui/ipv4_field.h"
#include "ui/main_dlg.h"
#include "ui/message_box.h"
#include "ui/process_list.h"
#include "ui/upgrade_dlg.h"
#include "upgrade_job.h"
#include "wire/device_info.h"
#include "wire/msg_header.h"

using qdx::sim::Faults;
using qdx::sim::Fleet;
using qdx::ui::CMainDlg;
using qdx::ui::CUpgradeDlg;
namespace core = qdx::core;
namespace model = qdx::model;
namespace ui = qdx::ui;

using qdx::test::Find;
using qdx::test::List;

#ifdef _WIN32
// The process's threads as Windows lists them (tests/windows/thread_count.cpp).
int ProcessThreadCount();
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Message {
    QString text;
    QString caption;
};

// Package files in a directory of their own.
class Packages {
  public:
    Packages() {
        // In the system's folder for temporary files, named the same way on
        // Linux and on Windows; the destructor removes it.
        QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/qdx_upgrade_dlg_XXXXXX"));
        dir.setAutoRemove(false);
        dir_ = (dir.isValid() ? dir.path() : QDir::tempPath()).toStdString();
    }
    ~Packages() { std::filesystem::remove_all(dir_); }
    Packages(const Packages&) = delete;
    Packages& operator=(const Packages&) = delete;

    // A well-formed package of fileSize bytes in all, changed by edit before
    // it is written.
    std::string Write(const std::string& name, std::size_t fileSize,
                      const std::function<void(Bytes&)>& edit = {}) {
        Bytes file(fileSize);
        for (std::size_t i = 0; i < file.size(); ++i) {
            file[i] = static_cast<std::uint8_t>(i * 7 + 3);
        }
        if (fileSize >= qdx::package::kHeaderSize) {
            const std::span<const std::uint8_t> data(file.data() + qdx::package::kHeaderSize,
                                                     fileSize - qdx::package::kHeaderSize);
            const auto h = qdx::package::EncodePackageHeader(qdx::package::MakePackageHeader(data));
            std::copy(h.begin(), h.end(), file.begin());
        }
        if (edit) {
            edit(file);
        }
        const std::string path = Path(name);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()),
                   static_cast<std::streamsize>(file.size()));
        return path;
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    Bytes Read(const std::string& path) const {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

  private:
    std::filesystem::path dir_;
};

// The dialog's table from a list of addresses, as the main window would fill it.
void FillTable(CUpgradeDlg& dlg, const std::vector<std::string>& ips) {
    for (std::size_t i = 0; i < ips.size(); ++i) {
        qdx::wire::PutSlotText(dlg.Devices()[i].NetIpAddr, ips[i]);
    }
}

std::vector<std::string> Column(const CUpgradeDlg& dlg, int column) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < dlg.Rows().size(); ++i) {
        out.push_back(dlg.Rows()[i].texts[static_cast<std::size_t>(column)]);
    }
    return out;
}

// What the cell of each row says, as the delegate draws it.
std::vector<std::string> CellTexts(const CUpgradeDlg& dlg) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < dlg.Rows().size(); ++i) {
        out.push_back(core::ProgressText(dlg.Rows()[i].value));
    }
    return out;
}

DeviceInfo Record(const std::string& ip, const std::string& serial) {
    return qdx::test::SampleRecord({.ip = ip,
                                    .serial = serial,
                                    .name = qdx::core::Utf8ToGbk("摄像机").value() + serial,
                                    .softVer = "V" + serial});
}

int SearchRequests(const Fleet& fleet, std::size_t i) {
    int n = 0;
    for (const qdx::sim::Receipt& r : fleet.Received(i)) {
        n += (r.via == qdx::sim::Via::kUdp && r.bytes.size() == qdx::wire::kHeaderSize &&
              qdx::wire::ReadCode(r.bytes.data()) == MSG_MC_SEARCH)
                 ? 1
                 : 0;
    }
    return n;
}

int ThreadCount() {
#ifdef _WIN32
    return ProcessThreadCount();
#else
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
        ++n;
    }
    return n;
#endif
}

// Every change of a row as the dialog applies it, with the state of "升级"
// just before.
struct Applied {
    int row;
    std::int32_t value;
    std::string code;
    bool buttonEnabled;
};

class AppliedLog {
  public:
    explicit AppliedLog(CUpgradeDlg& dlg) : dlg_(dlg) {
        auto* list = Find<QTableView>(dlg, 1019);
        QObject::connect(
            list->model(), &QAbstractItemModel::dataChanged, &dlg,
            [this](const QModelIndex& from, const QModelIndex& to) {
                for (int r = from.row(); r <= to.row(); ++r) {
                    const model::ProgressRow& row = dlg_.Rows()[static_cast<std::size_t>(r)];
                    entries_.push_back({r, row.value, row.texts[model::kProgressErrorCode],
                                        Find<QPushButton>(dlg_, 1005)->isEnabled()});
                }
            });
    }
    std::vector<Applied> Row(int row) const {
        std::vector<Applied> out;
        std::copy_if(entries_.begin(), entries_.end(), std::back_inserter(out),
                     [row](const Applied& a) { return a.row == row; });
        return out;
    }
    const std::vector<Applied>& All() const { return entries_; }

  private:
    CUpgradeDlg& dlg_;
    std::vector<Applied> entries_;
};

QColor Pixel(const QImage& image, int x, int y) {
    return image.pixelColor(x, y);
}

}  // namespace

class UpgradeDialogTest : public QObject {
    Q_OBJECT

  private:
    std::vector<Message> messages_;
    std::optional<QString> nextFile_;
    std::vector<QString> filters_;

    // Chooses the package through "浏览".
    void Choose(CUpgradeDlg& dlg, const std::string& path) {
        nextFile_ = QString::fromStdString(path);
        QTest::mouseClick(Find<QPushButton>(dlg, 1021), Qt::LeftButton);
    }

    QTemporaryDir state_;

  private slots:
    void init() {
        // The journal of changes goes to a folder of the test's own.
        qputenv("XDG_STATE_HOME", state_.path().toUtf8());
        QFile::remove(state_.filePath("qdx/journal.jsonl"));
        qdx::test::g_clockSpeed = 10;
        ui::WindowTimers::SetPeriodDivisor(0);
        qdx::seams::SetTimeDivisor(1);
        messages_.clear();
        filters_.clear();
        nextFile_.reset();
        ui::MessageBox::SetAnswer([this](const std::string& caption, const std::string& text) {
            messages_.push_back({QString::fromStdString(text), QString::fromStdString(caption)});
        });
        ui::SetOpenFileHandler([this](const ui::OpenFileRequest& r) {
            filters_.push_back(r.nameFilter);
            return nextFile_;
        });
    }
    void cleanup() {
        ui::MessageBox::SetAnswer({});
        ui::SetOpenFileHandler(nullptr);
        qdx::seams::SetTimeDivisor(1);
    }

    void LayoutCaptionsAndIds() {
        CUpgradeDlg dlg(nullptr);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QCOMPARE(dlg.windowTitle(), QStringLiteral("设备升级"));
        QCOMPARE(dlg.objectName(), QStringLiteral("130"));
        QCOMPARE(dlg.size(), QSize(726, 464));  // 415 x 265 units of "宋体" 10 pt
        QCOMPARE(dlg.font().pointSize(), 10);
        const std::map<int, QString> buttons = {{1021, "浏览"}, {1005, "升级"}, {1031, "添加"}};
        for (const auto& [id, caption] : buttons) {
            auto* b = Find<QPushButton>(dlg, id);
            QVERIFY2(b != nullptr, qPrintable(QString::number(id)));
            QCOMPARE(b->text(), caption);
            QVERIFY(!b->isDefault());
            QVERIFY(b->isEnabled());
        }
        QCOMPARE(dlg.findChildren<QPushButton*>().size(), 3);
        QCOMPARE(Find<QCheckBox>(dlg, 1025)->text(), QStringLiteral("全选"));
        QCOMPARE(Find<QCheckBox>(dlg, 1026)->text(), QStringLiteral("反选"));
        QVERIFY(Find<QLineEdit>(dlg, 1020) != nullptr);
        QVERIFY(Find<QLineEdit>(dlg, 1020)->text().isEmpty());
        QStringList labels;
        for (QLabel* l : dlg.findChildren<QLabel*>()) {
            labels << l->text();
        }
        QVERIFY(labels.contains(QStringLiteral("选择升级文件")));
        QVERIFY(labels.contains(QStringLiteral("请输入指定IP地址添加到设备列表中")));
        auto* field = Find<ui::Ipv4Field>(dlg, 1030);
        QVERIFY(field != nullptr);
        QCOMPARE(field->text(), QStringLiteral("0.0.0.0"));  // the blank field

        auto* list = Find<QTableView>(dlg, 1019);
        QVERIFY(list != nullptr);
        QCOMPARE(list->size(), QSize(719, 371));  // 411 x 212 units
        QVERIFY(list->showGrid());
        QCOMPARE(list->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);
        const QStringList captions = {"ID",      "NetIpAddr",  "DevName",
                                      "Percent", "strSoftVer", "ErrorCode"};
        const std::vector<int> widths = {30, 100, 100, 100, 200, 80};
        QCOMPARE(list->model()->columnCount(), 6);
        for (int c = 0; c < 6; ++c) {
            QCOMPARE(list->model()->headerData(c, Qt::Horizontal).toString(), captions[c]);
            QCOMPARE(list->columnWidth(c), widths[static_cast<std::size_t>(c)]);
        }
        QCOMPARE(list->model()->rowCount(), 0);  // an empty table: no rows
    }

    void ProgressCellGeometryPaintedIntoAnImage() {
        // A cell 100 pixels wide, tall enough that the text leaves its top and
        // bottom rows alone.
        const QRect cell(10, 5, 100, 40);
        const QColor marker(0, 0, 255), bg(255, 255, 255), fg(0, 0, 0);
        const QColor green(0, 255, 0), red(255, 0, 0);
        struct Case {
            std::int32_t value;
            int barEnd;  // first x after the bar, in the image
            QColor colour;
            const char* text;
        };
        const Case cases[] = {
            {37, 48, green, "37%"},      // left + 1 to left + 38
            {0, 11, green, "0%"},        // no bar
            {-1, 111, red, "升级失败"},  // to right + 1: a pixel past the cell
            {-2, 111, red, "重启失败"},    {101, 112, green, "升级成功"},
            {102, 113, green, "重启成功"},
        };
        QFont font = ui::DialogFont(10);
        for (const Case& c : cases) {
            QImage image(140, 50, QImage::Format_RGB32);
            image.fill(marker);
            {
                QPainter p(&image);
                p.setFont(font);
                ui::DrawProgressCell(p, c.value, bg, fg, cell);
            }
            for (int y : {5, 6, 43}) {              // top rows of the bar; bottom - 2 is its last
                QCOMPARE(Pixel(image, 10, y), bg);  // the bar starts at left + 1
                for (int x = 11; x < c.barEnd; ++x) {
                    QVERIFY2(Pixel(image, x, y) == c.colour, qPrintable(QString::number(x)));
                }
                const QColor after = c.barEnd <= 109 ? bg : marker;
                QVERIFY2(Pixel(image, c.barEnd, y) == after,
                         qPrintable(QString("%1 at %2").arg(c.value).arg(c.barEnd)));
                QCOMPARE(Pixel(image, 109, y), c.barEnd > 109 ? c.colour : bg);
            }
            for (int x = 10; x < 110; ++x) {
                QCOMPARE(Pixel(image, x, 44), bg);  // the bar stops at bottom - 1
            }
            QCOMPARE(Pixel(image, 9, 20), marker);  // nothing left of the cell

            // The text, centred on one line over the whole cell: the same
            // picture as the bar and that text drawn by hand.
            QImage expected(140, 50, QImage::Format_RGB32);
            expected.fill(marker);
            {
                QPainter p(&expected);
                p.setFont(font);
                p.fillRect(cell, bg);
                if (c.barEnd > 11) {
                    p.fillRect(QRect(11, 5, c.barEnd - 11, 39), c.colour);
                }
                p.setPen(fg);
                p.drawText(cell, Qt::AlignCenter | Qt::TextSingleLine, QString::fromUtf8(c.text));
            }
            QVERIFY2(image == expected, c.text);
        }
    }

    void TickedRowsTakeTheHighlightColourForBackgroundAndText() {
        CUpgradeDlg dlg(nullptr);
        FillTable(dlg, {"198.18.0.1", "198.18.0.2"});
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        auto* list = Find<QTableView>(dlg, 1019);
        QAbstractItemModel* model = list->model();
        CUpgradeDlg::OnUpgradeProgress(37, 0, &dlg, 0);  // row 1 stays at 0
        QTRY_COMPARE(dlg.Rows()[0].value, 37);
        const QPalette pal = list->palette();
        const QColor highlight = pal.color(QPalette::Active, QPalette::Highlight);
        const QColor base = pal.color(QPalette::Active, QPalette::Base);
        const QColor green(0, 255, 0);

        struct Seen {
            QColor top;               // first row of the cell, right of the bar
            std::vector<QColor> bar;  // the bar's first row
            std::set<QRgb> colours;   // every pixel of row 1's cell (value 0)
        };
        auto look = [&]() {
            const QImage image = list->viewport()->grab().toImage();
            Seen s;
            const QRect c0 = list->visualRect(model->index(0, model::kProgressPercent));
            s.top = image.pixelColor(c0.right() - 1, c0.top());
            for (int x = c0.left() + 1; x <= c0.left() + (c0.width() * 37) / 100; ++x) {
                s.bar.push_back(image.pixelColor(x, c0.top()));
            }
            const QRect c1 = list->visualRect(model->index(1, model::kProgressPercent));
            for (int y = c1.top(); y <= c1.bottom(); ++y) {
                for (int x = c1.left(); x <= c1.right(); ++x) {
                    s.colours.insert(image.pixel(x, y));
                }
            }
            return s;
        };
        const Seen clear = look();
        QCOMPARE(clear.top, base);
        QVERIFY(clear.colours.size() > 1);  // "0%" shows
        for (const QColor& px : clear.bar) {
            QCOMPARE(px, green);
        }
        for (int row : {0, 1}) {
            QVERIFY(model->setData(model->index(row, 0), Qt::Checked, Qt::CheckStateRole));
        }
        QTest::qWait(20);
        const Seen ticked = look();
        QCOMPARE(ticked.top, highlight);
        QCOMPARE(ticked.bar, clear.bar);  // the bar does not change
        // The highlight colour behind the text, and the text ("0%") drawn in
        // a colour that shows on it (dialog_words_test measures how well).
        QCOMPARE(ticked.colours.count(highlight.rgb()), std::size_t{1});
        QVERIFY(ticked.colours.size() > 1);
        QCOMPARE(ui::ProgressDelegate::Background(pal, true), highlight);
        QCOMPARE(ui::ProgressDelegate::TextColour(pal, true), highlight);
        QCOMPARE(ui::ProgressDelegate::TextColour(pal, false),
                 pal.color(QPalette::Active, QPalette::WindowText));
    }

    void TheAddressField() {
        CUpgradeDlg dlg(nullptr);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        auto* field = Find<ui::Ipv4Field>(dlg, 1030);
        field->setFocus();
        // Typed key by key, wherever the focus goes: '.' moves on, and so
        // does a third digit.
        for (QChar ch : QStringLiteral("198.19.1.20")) {
            QTest::keyClick(QApplication::focusWidget(), ch.toLatin1());
        }
        QCOMPARE(field->text(), QStringLiteral("198.19.1.20"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);  // back a part
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
        QCOMPARE(field->text(), QStringLiteral("198.19.0.0"));
        QTest::keyClicks(QApplication::focusWidget(), "999");  // as far as a part goes
        QCOMPARE(field->text(), QStringLiteral("198.19.255.0"));
        struct {
            const char* set;
            const char* reads;
        } cases[] = {
            {"", "0.0.0.0"},
            {"198.18.0.5", "198.18.0.5"},
            {"1.2.3", "1.2.3.0"},
            {"256.1.01.1", "255.1.1.1"},
        };
        for (const auto& c : cases) {
            field->setText(QString::fromUtf8(c.set));
            QCOMPARE(field->text(), QString::fromUtf8(c.reads));
        }
        field->clear();
        QCOMPARE(field->text(), QStringLiteral("0.0.0.0"));
    }

    void RefusalsAndTheirMessages() {
        Packages files;
        CMainDlg main;  // for a live context; nothing may reach a camera
        Fleet fleet(qdx::sim::MakeCameraSetups(1));
        CUpgradeDlg dlg(&main.Link());
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        auto* upgrade = Find<QPushButton>(dlg, 1005);
        auto* edit = Find<QLineEdit>(dlg, 1020);
        auto* field = Find<ui::Ipv4Field>(dlg, 1030);
        auto* add = Find<QPushButton>(dlg, 1031);

        // An empty list: nothing happens and nothing is said.
        QTest::mouseClick(upgrade, Qt::LeftButton);
        QVERIFY(messages_.empty());

        // "添加" with the blank field, and with "0.0.0.0".
        QTest::mouseClick(add, Qt::LeftButton);
        field->setText("0.0.0.0");
        QTest::mouseClick(add, Qt::LeftButton);
        QCOMPARE(messages_.size(), std::size_t{2});
        for (const Message& m : messages_) {
            QCOMPARE(m.text, QStringLiteral("输入的ip地址不合法"));
            QCOMPARE(m.caption, QStringLiteral("Orvelle"));
        }
        QCOMPARE(dlg.Rows().size(), std::size_t{0});
        // The same address twice: two rows.
        field->setText("127.0.1.1");
        QTest::mouseClick(add, Qt::LeftButton);
        QTest::mouseClick(add, Qt::LeftButton);
        QCOMPARE(Column(dlg, model::kProgressIp),
                 (std::vector<std::string>{"127.0.1.1", "127.0.1.1"}));
        QCOMPARE(Column(dlg, model::kProgressId), (std::vector<std::string>{"1", "2"}));
        QCOMPARE(messages_.size(), std::size_t{2});

        const std::string good = files.Write("good.bom", 3000);
        const std::string gone = files.Write("gone.bom", 3000);
        struct Case {
            const char* what;
            bool tick;
            std::optional<std::string> choose;  // through "浏览"
            bool removeChosen;
            const char* message;
            bool editEmptied;
        };
        const std::vector<Case> cases = {
            {"none ticked", false, std::nullopt, false, "请选择设备", false},
            {"no file chosen", true, std::nullopt, false, "升级文件路径不存在", true},
            {"deleted since", true, gone, true, "升级文件路径不存在", true},
            {"a directory", true, files.Path(""), false,
             "打开升级包文件失败，请选择正确的升级文件，*.bom", false},
            {"159 bytes", true, files.Write("short.bom", 159), false, "文件错误！", false},
            {"length + 1", true,
             files.Write("long.bom", 3000,
                         [](Bytes& b) { b[36] = static_cast<std::uint8_t>(b[36] + 1); }),
             false, "文件长度不符", false},
            {"a data byte", true, files.Write("crc.bom", 3000, [](Bytes& b) { b[2000] ^= 1; }),
             false, "CRC不匹配", false},
            // One camera would get the package twice, the other none.
            {"two rows, one address", true, good, false,
             "以下勾选的设备IP地址相同，请只勾选其中一台后再升级：\n第1、2行：127.0.1.1", false},
        };
        for (const Case& c : cases) {
            messages_.clear();
            Find<QCheckBox>(dlg, 1025)->setChecked(false);
            dlg.OnSelectAll();  // "全选" cleared: every tick cleared
            if (c.tick) {
                Find<QCheckBox>(dlg, 1025)->setChecked(true);
                dlg.OnSelectAll();
            }
            if (c.choose) {
                Choose(dlg, *c.choose);
                QCOMPARE(edit->text(), QString::fromStdString(*c.choose));
            } else {
                edit->setText("typed, never read");
            }
            if (c.removeChosen) {
                std::filesystem::remove(*c.choose);
            }
            QTest::mouseClick(upgrade, Qt::LeftButton);
            QCOMPARE(messages_.size(), std::size_t{1});
            QCOMPARE(messages_[0].text, QString::fromUtf8(c.message));
            QCOMPARE(messages_[0].caption, QStringLiteral("Orvelle"));
            QVERIFY2(upgrade->isEnabled(), c.what);
            QCOMPARE(dlg.TargetCount(), 0);
            QCOMPARE(edit->text().isEmpty(), c.editEmptied);
            if (c.choose) {
                QCOMPARE(dlg.PackagePath(), *c.choose);  // kept, also when emptied
            }
        }
        QCOMPARE(filters_.back(), QStringLiteral("升级文件(*.bom)"));
        // Cancelling the file dialog changes nothing.
        Choose(dlg, good);
        nextFile_.reset();
        QTest::mouseClick(Find<QPushButton>(dlg, 1021), Qt::LeftButton);
        QCOMPARE(dlg.PackagePath(), good);
        QCOMPARE(edit->text(), QString::fromStdString(good));
        QTest::qWait(50);
        QCOMPARE(fleet.Stats(0).connections, std::uint64_t{0});  // no camera was contacted
    }

    void TheTableFromTheMainWindowThenRowsAddedByHand() {
        qdx::test::SearchWorkerGuard worker;
        CMainDlg main;
        worker.Watch(main);
        // 130 cameras, listed in arrival order and then sorted by address.
        for (int i = 129; i >= 0; --i) {
            List(main,
                 Record("198.18." + std::to_string(i / 100) + "." + std::to_string(i % 100 + 1),
                        std::to_string(i)));
        }
        QTRY_COMPARE(main.Rows().size(), std::size_t{130});
        main.OnListColumnClick(core::kColumnIp);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));

        std::vector<std::string> events;
        ui::MessageBox::SetAnswer([&](const std::string& caption, const std::string& text) {
            events.push_back("message");
            messages_.push_back({QString::fromStdString(text), QString::fromStdString(caption)});
        });
        bool checked = false;
        qdx::test::WhenModalOpens(&main, [&](QWidget* w) {
            events.push_back("dialog");
            auto* dlg = dynamic_cast<CUpgradeDlg*>(w);
            QVERIFY(dlg != nullptr);
            QCOMPARE(dlg->windowTitle(), QStringLiteral("设备升级"));
            QCOMPARE(dlg->Rows().size(), std::size_t{128});
            for (std::size_t r = 0; r < 128; ++r) {
                QCOMPARE(dlg->Rows()[r].texts[model::kProgressIp],
                         main.Rows()[r].texts[core::kColumnIp]);
                QCOMPARE(dlg->Rows()[r].texts[model::kProgressId], std::to_string(r + 1));
            }
            QCOMPARE(dlg->Rows()[0].texts[model::kProgressName],
                     main.Rows()[0].texts[core::kColumnName]);  // decoded: "摄像机…"
            QCOMPARE(dlg->Rows()[0].texts[model::kProgressSoftVer],
                     main.Rows()[0].texts[core::kColumnSoftVer]);
            auto* field = Find<ui::Ipv4Field>(*dlg, 1030);
            for (const char* ip : {"198.19.1.20", "198.19.1.21"}) {
                field->setText(ip);
                QTest::mouseClick(Find<QPushButton>(*dlg, 1031), Qt::LeftButton);
            }
            QCOMPARE(dlg->Rows().size(), std::size_t{130});
            QCOMPARE(dlg->Rows()[128].texts[model::kProgressId], std::string("129"));
            QCOMPARE(dlg->Rows()[129].texts[model::kProgressId], std::string("130"));
            QCOMPARE(dlg->Rows()[129].texts[model::kProgressIp], std::string("198.19.1.21"));
            QVERIFY(dlg->Rows()[129].texts[model::kProgressName].empty());
            checked = true;
        });
        QTest::mouseClick(Find<QPushButton>(main, 1005), Qt::LeftButton);
        QVERIFY(checked);
        QCOMPARE(events, (std::vector<std::string>{"message", "dialog"}));
        QCOMPARE(messages_[0].text,
                 QStringLiteral("升级列表最多容纳128台设备，其余2台设备未列入升级列表"));
        QCOMPARE(main.Rows().size(), std::size_t{130});  // the main list stays as it was

        // An empty main list opens an empty dialog, and says nothing.
        messages_.clear();
        events.clear();
        QTest::mouseClick(Find<QPushButton>(main, 1001), Qt::LeftButton);  // empties the list
        checked = false;
        qdx::test::WhenModalOpens(&main, [&](QWidget* w) {
            events.push_back("dialog");
            QCOMPARE(dynamic_cast<CUpgradeDlg*>(w)->Rows().size(), std::size_t{0});
            checked = true;
        });
        QTest::mouseClick(Find<QPushButton>(main, 1005), Qt::LeftButton);
        QVERIFY(checked);
        QCOMPARE(events, (std::vector<std::string>{"dialog"}));
    }

    void OneCameraFailingTwiceGivesTheButtonBack() {
        qdx::seams::SetTimeDivisor(120);  // half a second of silence is the library's 60 s
        Packages files;
        std::vector<qdx::sim::CameraSetup> setups = qdx::sim::MakeCameraSetups(2);
        setups[0].faults.silent = true;  // reads the package, never answers: -9, -9, ...
        setups[1].faults.flashSteps.clear();
        for (int s = 1; s <= 400; ++s) {
            setups[1].faults.flashSteps.push_back(s / 4);  // four seconds of flash progress
        }
        setups[1].faults.flashStepMs = 10;
        Fleet fleet(setups);
        CMainDlg main;
        auto dlg = std::make_unique<CUpgradeDlg>(&main.Link());
        FillTable(*dlg, {"127.0.1.1", "127.0.1.2"});
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
        AppliedLog log(*dlg);
        QTest::mouseClick(Find<QCheckBox>(*dlg, 1025), Qt::LeftButton);
        Choose(*dlg, files.Write("fw.bom", 20000));
        auto* upgrade = Find<QPushButton>(*dlg, 1005);
        QTest::mouseClick(upgrade, Qt::LeftButton);
        QVERIFY(!upgrade->isEnabled());
        QCOMPARE(dlg->TargetCount(), 2);

        QTRY_VERIFY_WITH_TIMEOUT(dlg->FinishedCount() == 2, 15000);
        QVERIFY(upgrade->isEnabled());
        QVERIFY(messages_.empty());
        // Row 0's two failures were what counted; row 1 was still under way.
        std::vector<Applied> failures;
        for (const Applied& a : log.Row(0)) {
            if (a.value == UPG_FAILED) {
                failures.push_back(a);
            }
        }
        QVERIFY(failures.size() >= 2);
        QCOMPARE(failures[0].code, std::string("-9"));
        QVERIFY(!failures[0].buttonEnabled);
        QVERIFY(!failures[1].buttonEnabled);  // just before the second was applied
        const std::int32_t other = dlg->Rows()[1].value;
        QVERIFY2(other >= 0 && other <= 100, qPrintable(QString::number(other)));
        QCOMPARE(core::ProgressText(dlg->Rows()[0].value), std::string("升级失败"));

        // Row 1 finishes later: the count goes past the targets, the button stays.
        QTRY_VERIFY_WITH_TIMEOUT(dlg->Rows()[1].value == UPG_DONE, 20000);
        QVERIFY(upgrade->isEnabled());
        QCOMPARE(dlg->Rows()[1].texts[model::kProgressErrorCode], std::string("13"));
        dlg.reset();
    }

    void AnAddressSeveralCamerasHoldIsAskedFirst() {
        Packages files;
        Fleet fleet(qdx::sim::MakeCameraSetups(2));
        qdx::test::SearchWorkerGuard worker;
        CMainDlg main;
        worker.Watch(main);
        // Camera 1 answered from camera 0's address.
        DeviceInfo second = fleet.Record(1);
        std::memcpy(second.NetIpAddr, fleet.Record(0).NetIpAddr, sizeof second.NetIpAddr);
        List(main, fleet.Record(0));
        List(main, second);
        QTRY_COMPARE(main.Rows().size(), std::size_t{2});
        const std::string serial0(qdx::wire::SlotText(fleet.Record(0).strSerialNo));
        const std::string serial1(qdx::wire::SlotText(fleet.Record(1).strSerialNo));
        const std::string package = files.Write("fw.bom", 20000);
        for (bool agree : {false, true}) {
            std::vector<std::string> asked;
            ui::MessageBox::SetAskAnswer([&](const std::string&, const std::string& text) {
                asked.push_back(text);
                return agree;
            });
            auto dlg = std::make_unique<CUpgradeDlg>(&main.Link());
            main.PrepareUpgradeDialog(*dlg);
            dlg->show();
            QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
            auto* model = Find<QTableView>(*dlg, 1019)->model();
            model->setData(model->index(1, 0), Qt::Checked, Qt::CheckStateRole);
            Choose(*dlg, package);
            auto* upgrade = Find<QPushButton>(*dlg, 1005);
            QTest::mouseClick(upgrade, Qt::LeftButton);
            QCOMPARE(asked.size(), std::size_t{1});
            QCOMPARE(asked[0],
                     "IP地址127.0.1.1由2台设备共用：" + serial0 + ", " + serial1 +
                         "\n升级请求发往这个地址，无法确定哪一台设备会收到。确定继续吗？");
            QVERIFY(messages_.empty());
            if (agree) {
                QCOMPARE(dlg->TargetCount(), 1);
                QTRY_COMPARE(dlg->Rows()[1].value, std::int32_t{UPG_DONE});
                QCOMPARE(fleet.Stats(0).upgrades, std::uint64_t{1});
            } else {
                QCOMPARE(dlg->TargetCount(), 0);
                QVERIFY(upgrade->isEnabled());
                QTest::qWait(30);
                QCOMPARE(fleet.Stats(0).connections, std::uint64_t{0});
            }
            dlg.reset();
        }
        ui::MessageBox::SetAskAnswer({});
        QCOMPARE(fleet.Stats(1).connections, std::uint64_t{0});
    }

    void TheRestartCheckLeavesTheButtonToTheTargetsStillRunning() {
        Packages files;
        std::vector<qdx::sim::CameraSetup> setups = qdx::sim::MakeCameraSetups(2);
        setups[1].faults.stopReadingTcp = true;  // still taking its package in
        Fleet fleet(setups);
        qdx::test::SearchWorkerGuard worker;
        CMainDlg main;
        worker.Watch(main);
        for (std::size_t i = 0; i < fleet.size(); ++i) {
            List(main, fleet.Record(i));
        }
        QTRY_COMPARE(main.Rows().size(), std::size_t{2});
        auto dlg = std::make_unique<CUpgradeDlg>(&main.Link());
        main.PrepareUpgradeDialog(*dlg);
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
        QTest::mouseClick(Find<QCheckBox>(*dlg, 1025), Qt::LeftButton);
        Choose(*dlg, files.Write("fw.bom", 400 * 1024));
        auto* upgrade = Find<QPushButton>(*dlg, 1005);
        QTest::mouseClick(upgrade, Qt::LeftButton);
        QTRY_COMPARE(dlg->Rows()[0].value, std::int32_t{UPG_DONE});
        QCOMPARE(dlg->FinishedCount(), 1);
        QVERIFY(dlg->IsTimerRunning(model::TIMER_REBOOT_CHECK));

        // The whole restart check runs while camera 1 is still under way.
        for (int tick = 0; tick <= static_cast<int>(model::kRebootVerdictTick); ++tick) {
            if (tick == static_cast<int>(model::kRebootSearchTick) + 1) {
                QVERIFY(qdx::test::WaitSearchIdle(worker.Context()));
            }
            dlg->OnTimer(model::TIMER_REBOOT_CHECK);
        }
        QVERIFY(!dlg->IsTimerRunning(model::TIMER_REBOOT_CHECK));
        QCOMPARE(CellTexts(*dlg)[0], std::string("重启成功"));
        QVERIFY(dlg->Rows()[1].value != UPG_DONE && dlg->Rows()[1].value != UPG_FAILED);
        QVERIFY(!upgrade->isEnabled());
        // So a press cannot start a second transfer to the camera still taking one.
        QTest::mouseClick(upgrade, Qt::LeftButton);
        QCOMPARE(dlg->RunCount(), std::size_t{1});
        QCOMPARE(fleet.Stats(1).connections, std::uint64_t{1});

        // Once camera 1 has its result, every target has finished.
        fleet.SetFaults(1, Faults{});
        QTRY_COMPARE(dlg->Rows()[1].value, std::int32_t{UPG_DONE});
        QCOMPARE(dlg->FinishedCount(), 2);
        QVERIFY(upgrade->isEnabled());
        QCOMPARE(fleet.Stats(1).connections, std::uint64_t{1});
        QCOMPARE(fleet.Stats(1).upgrades, std::uint64_t{1});
        dlg.reset();
    }

    void EachTargetIsJournalledBeforeAndAfterASilenceIsAWarning() {
        qdx::seams::SetTimeDivisor(120);  // half a second of silence is the library's 60 s
        Packages files;
        std::vector<qdx::sim::CameraSetup> setups = qdx::sim::MakeCameraSetups(3);
        setups[0].faults.silent = true;      // reads the package, never answers: -9, -9, ...
        setups[2].faults.upgradeStatus = 7;  // a camera's own failure
        Fleet fleet(setups);
        CMainDlg main;
        for (std::size_t i = 0; i < fleet.size(); ++i) {
            List(main, fleet.Record(i));
        }
        QTRY_COMPARE(main.Rows().size(), std::size_t{3});
        auto dlg = std::make_unique<CUpgradeDlg>(&main.Link());
        main.PrepareUpgradeDialog(*dlg);
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
        AppliedLog log(*dlg);
        QTest::mouseClick(Find<QCheckBox>(*dlg, 1025), Qt::LeftButton);
        Choose(*dlg, files.Write("fw.bom", 20000));
        QTest::mouseClick(Find<QPushButton>(*dlg, 1005), Qt::LeftButton);
        // Before any camera is contacted, each target has its line.
        const auto lines = [] { return core::Journal::ReadLines(core::JournalPath()); };
        QCOMPARE(lines().size(), std::size_t{3});
        QTRY_VERIFY(dlg->Rows()[1].value == UPG_DONE && dlg->Rows()[2].value == UPG_FAILED);
        // Row 0 stays silent through several reports of its silence.
        const auto silences = [&] {
            const std::vector<Applied> row = log.Row(0);
            return std::count_if(row.begin(), row.end(),
                                 [](const Applied& a) { return a.value == UPG_FAILED; });
        };
        QTRY_VERIFY(silences() >= 3);
        const auto outcomes = [&](std::size_t cam) {
            std::vector<std::string> out;
            const std::string serial(qdx::wire::SlotText(fleet.Record(cam).strSerialNo));
            for (const std::string& line : lines()) {
                if (core::JournalText(line, "action") == "upgrade" &&
                    core::JournalText(line, "ip") == fleet.Record(cam).NetIpAddr) {
                    // Each line credits the one camera listed at the address.
                    out.push_back(
                        core::JournalText(line, "outcome").value_or("?") +
                        (core::JournalText(line, "serial") == serial ? "" : " (serial?)"));
                }
            }
            return out;
        };
        QCOMPARE(outcomes(0), (std::vector<std::string>{"sent", "warning"}));
        QCOMPARE(outcomes(1), (std::vector<std::string>{"sent", "upgraded"}));
        QCOMPARE(outcomes(2), (std::vector<std::string>{"sent", "failed"}));
        dlg.reset();
    }

    void ACameraWithoutAFinalReportKeepsTheButtonDisabled() {
        qdx::seams::SetTimeDivisor(60);
        Packages files;
        std::vector<qdx::sim::CameraSetup> setups = qdx::sim::MakeCameraSetups(1);
        setups[0].faults.wrongMagic = true;  // its first reply ends the library's receiver
        Fleet fleet(setups);
        CMainDlg main;
        const std::string package = files.Write("fw.bom", 5000);
        for (int opening = 0; opening < 2; ++opening) {
            auto dlg = std::make_unique<CUpgradeDlg>(&main.Link());
            FillTable(*dlg, {"127.0.1.1"});
            dlg->show();
            auto* upgrade = Find<QPushButton>(*dlg, 1005);
            QVERIFY(upgrade->isEnabled());  // opened again: the button is back
            if (opening == 1) {
                break;
            }
            QVERIFY(dlg->Rows().size() == 1);
            Find<QCheckBox>(*dlg, 1025)->setChecked(true);
            dlg->OnSelectAll();
            Choose(*dlg, package);
            QTest::mouseClick(upgrade, Qt::LeftButton);
            QVERIFY(fleet.WaitFor([&] { return fleet.RepliesSent(0) > 0; }));
            QTRY_COMPARE(dlg->Rows()[0].value, 100);  // every byte went out
            // Three times the silence after which a waiting receiver reports.
            QTest::qWait(3000);
            QCOMPARE(dlg->Rows()[0].value, 100);
            QCOMPARE(dlg->FinishedCount(), 0);
            QVERIFY(!upgrade->isEnabled());
            QVERIFY(!dlg->IsTimerRunning(model::TIMER_REBOOT_CHECK));
        }
    }

    void RealUpgradesThenTheRestartCheck() {
        Packages files;
        std::vector<qdx::sim::CameraSetup> setups = qdx::sim::MakeCameraSetups(4);
        for (auto& s : setups) {
            s.faults.restartMs = 300;
            s.faults.flashStepMs = 20;
        }
        setups[3].faults.restartMs = 10 * 60 * 1000;  // does not come back
        Fleet fleet(setups);
        qdx::test::SearchWorkerGuard worker;
        CMainDlg main;
        worker.Watch(main);
        for (std::size_t i = 0; i < fleet.size(); ++i) {
            List(main, fleet.Record(i));
        }
        QTRY_COMPARE(main.Rows().size(), std::size_t{4});

        auto dlg = std::make_unique<CUpgradeDlg>(&main.Link());
        main.PrepareUpgradeDialog(*dlg);
        QVERIFY(messages_.empty());
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
        AppliedLog log(*dlg);
        QCOMPARE(Column(*dlg, model::kProgressIp),
                 (std::vector<std::string>{"127.0.1.1", "127.0.1.2", "127.0.1.3", "127.0.1.4"}));
        QTest::mouseClick(Find<QCheckBox>(*dlg, 1025), Qt::LeftButton);
        const std::vector<std::string> versionsBefore = Column(*dlg, model::kProgressSoftVer);
        // The package names the version it brings in the header's free bytes.
        const std::string package = files.Write(
            "fw.bom", 200 * 1024, [](Bytes& b) { std::memcpy(b.data() + 40, "V2.0.7", 7); });
        Choose(*dlg, package);
        const Bytes sent = files.Read(package);
        auto* upgrade = Find<QPushButton>(*dlg, 1005);
        QTest::mouseClick(upgrade, Qt::LeftButton);
        QVERIFY(!upgrade->isEnabled());
        // Rewritten in place once checked: the cameras still get what was checked.
        files.Write("fw.bom", 200 * 1024, [](Bytes& b) { b[5000] ^= 0xFF; });

        QTRY_VERIFY_WITH_TIMEOUT(dlg->FinishedCount() == 4, 20000);
        QCOMPARE(CellTexts(*dlg),
                 (std::vector<std::string>{"升级成功", "升级成功", "升级成功", "升级成功"}));
        QVERIFY(upgrade->isEnabled());
        for (std::size_t i = 0; i < 4; ++i) {
            QVERIFY(fleet.Package(i) == sent);
            // The bar went up through the transfer, then the camera's flash
            // steps, then the result.
            std::vector<std::int32_t> values;
            for (const Applied& a : log.Row(static_cast<int>(i))) {
                values.push_back(a.value);
            }
            const std::vector<std::int32_t> tail(values.end() - 4, values.end());
            QCOMPARE(tail, (std::vector<std::int32_t>{10, 60, 100, UPG_DONE}));
            QVERIFY(values.size() > 50);  // a report per percent sent
            QVERIFY(std::is_sorted(values.begin(), values.end() - 4));
        }

        // The restart check: nothing is asked of the network before its 61st
        // tick.
        QVERIFY(dlg->IsTimerRunning(model::TIMER_REBOOT_CHECK));
        for (std::size_t i = 0; i < 3; ++i) {
            QVERIFY(fleet.WaitFor([&] { return !fleet.Restarting(i); }));
        }
        QVERIFY(fleet.Restarting(3));
        fleet.ClearReceived();
        for (int tick = 0; tick < 60; ++tick) {
            dlg->OnTimer(model::TIMER_REBOOT_CHECK);
        }
        QTest::qWait(50);
        QCOMPARE(SearchRequests(fleet, 0), 0);
        dlg->OnTimer(model::TIMER_REBOOT_CHECK);  // the counter read 60: the search
        QVERIFY(fleet.WaitFor([&] { return SearchRequests(fleet, 0) == 10; }));
        QVERIFY(qdx::test::WaitSearchIdle(worker.Context()));
        for (int tick = 61; tick < 65; ++tick) {
            dlg->OnTimer(model::TIMER_REBOOT_CHECK);
        }
        QCOMPARE(CellTexts(*dlg)[0], std::string("升级成功"));  // not judged yet
        dlg->OnTimer(model::TIMER_REBOOT_CHECK);                // 65: the verdict
        QCOMPARE(CellTexts(*dlg),
                 (std::vector<std::string>{"重启成功", "重启成功", "重启成功", "重启失败"}));
        // What the cameras that came back report now; the one that did not
        // keeps what it had.
        QCOMPARE(Column(*dlg, model::kProgressSoftVer),
                 (std::vector<std::string>{"V2.0.7", "V2.0.7", "V2.0.7", versionsBefore[3]}));
        QVERIFY(versionsBefore[0] != "V2.0.7");
        QVERIFY(!dlg->IsTimerRunning(model::TIMER_REBOOT_CHECK));
        QVERIFY(upgrade->isEnabled());
        dlg.reset();
    }

    void ClosingDuringARunLeavesNoThread() {
        Packages files;
        std::vector<qdx::sim::CameraSetup> setups = qdx::sim::MakeCameraSetups(3);
        for (auto& s : setups) {
            s.faults.silent = true;  // the receivers wait
        }
        Fleet fleet(setups);
        CMainDlg main;
        const qdx::ContextPtr ctx = qdx::LookupContext(main.Context());
        QVERIFY(ctx != nullptr);
        const int before = ThreadCount();
        auto dlg = std::make_unique<CUpgradeDlg>(&main.Link());
        FillTable(*dlg, {"127.0.1.1", "127.0.1.2", "127.0.1.3"});
        dlg->show();
        QTest::mouseClick(Find<QCheckBox>(*dlg, 1025), Qt::LeftButton);
        Choose(*dlg, files.Write("fw.bom", 100 * 1024));
        QTest::mouseClick(Find<QPushButton>(*dlg, 1005), Qt::LeftButton);
        // A second run while the first goes on (the button is disabled, the
        // handler is not): the first's targets are kept.
        dlg->OnStartUpgrade();
        QCOMPARE(dlg->RunCount(), std::size_t{2});
        QVERIFY(fleet.WaitFor([&] {
            return fleet.Stats(0).upgrades == 2 && fleet.Stats(1).upgrades == 2 &&
                   fleet.Stats(2).upgrades == 2;
        }));
        QTRY_COMPARE(qdx::UpgradeJobRows(*ctx).size(), std::size_t{6});
        // The senders are done; a receiver per job waits for its camera.
        QVERIFY(ThreadCount() >= before + 6);

        // Reports for rows that do not exist change nothing.
        QTRY_COMPARE(dlg->Rows()[2].value, 100);
        CUpgradeDlg::OnUpgradeProgress(UPG_FAILED, 3, dlg.get(), -9);
        CUpgradeDlg::OnUpgradeProgress(UPG_FAILED, -1, dlg.get(), -9);
        CUpgradeDlg::OnUpgradeProgress(37, 0, nullptr, 0);  // no dialog: nothing at all
        QTest::qWait(20);
        QCOMPARE(dlg->FinishedCount(), 0);
        QCOMPARE(dlg->Rows()[0].value, 100);
        // Reports still on their way when the dialog goes are dropped with it.
        for (int i = 0; i < 100; ++i) {
            CUpgradeDlg::OnUpgradeProgress(UPG_FAILED, 0, dlg.get(), -8);
        }
        dlg.reset();  // CleanGradeRes; then the targets of both runs are freed
        QVERIFY(qdx::UpgradeJobRows(*ctx).empty());
        QTRY_COMPARE(ThreadCount(), before);
        QTest::qWait(50);
    }

    void EnterAndEscape() {
        struct Case {
            Qt::Key key;
            int focus;  // control id
            bool closes;
        };
        const Case cases[] = {
            {Qt::Key_Return, 1020, true},  // Enter in the path edit closes
            {Qt::Key_Escape, 1020, true},
            {Qt::Key_Enter, 1021, false},  // on "浏览": presses it
        };
        for (const Case& c : cases) {
            filters_.clear();
            CUpgradeDlg dlg(nullptr);
            dlg.show();
            QVERIFY(QTest::qWaitForWindowActive(&dlg));
            auto* target = dlg.findChild<QWidget*>(QString::number(c.focus));
            target->setFocus();
            QTest::keyClick(target, c.key);
            QCOMPARE(dlg.isVisible(), !c.closes);
            QCOMPARE(filters_.size(), std::size_t{c.closes ? 0u : 1u});
        }
    }
};

QDX_GUI_TEST_MAIN(UpgradeDialogTest)

#include "upgrade_dialog_test.moc"
