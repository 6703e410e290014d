// "打开网页" on Windows: without $BROWSER the page goes to the shell's opener
// (the user's default browser; here Qt's URL handler stands in for it, as the
// shell would be reached through it), and a set $BROWSER is still what runs.
#include <QApplication>
#include <QDesktopServices>
#include <QTest>
#include <QUrl>
#include <QWidget>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/netns_guard.h"
#include "ui/message_box.h"
#include "ui/web_page.h"

class Opener : public QObject {
    Q_OBJECT
  public:
    std::vector<QUrl> opened;
  public slots:
    void Open(const QUrl& url) { opened.push_back(url); }
};

class WebPageTest : public QObject {
    Q_OBJECT
  private:
    Opener opener_;
    QWidget window_;  // the pages' parent, as the main window is
    std::vector<std::string> boxes_;

  private slots:
    void init() {
        opener_.opened.clear();
        boxes_.clear();
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &opener_, "Open");
        qdx::ui::MessageBox::SetAnswer(
            [this](const std::string&, const std::string& text) { boxes_.push_back(text); });
    }
    void cleanup() {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        qdx::ui::MessageBox::SetAnswer({});
        _putenv_s("BROWSER", "");
    }

    void withoutBrowserTheDefaultBrowserOpensEachPage() {
        _putenv_s("BROWSER", "");
        qdx::ui::OpenWebPages(&window_, {{"198.19.0.5", 80}, {"198.19.0.6", 8080}});
        QCOMPARE(opener_.opened.size(), std::size_t{2});
        QCOMPARE(opener_.opened[0], QUrl(QStringLiteral("http://198.19.0.5:80")));
        QCOMPARE(opener_.opened[1], QUrl(QStringLiteral("http://198.19.0.6:8080")));
        QVERIFY(boxes_.empty());
    }

    void anAddressThatDoesNotQualifyOpensNothing() {
        _putenv_s("BROWSER", "");
        qdx::ui::OpenWebPages(&window_, {{"198.19.0.5 & calc", 80}});
        QVERIFY(opener_.opened.empty());
        QCOMPARE(boxes_, std::vector<std::string>{"打开网页失败"});
    }

    void aSetBrowserIsStillWhatRuns() {
        _putenv_s("BROWSER", "no-such-browser-here.exe");
        qdx::ui::OpenWebPages(&window_, {{"198.19.0.5", 80}});
        QVERIFY(opener_.opened.empty());
        QCOMPARE(boxes_.size(), std::size_t{1});
        QVERIFY2(boxes_[0].find("no-such-browser-here.exe") != std::string::npos,
                 boxes_[0].c_str());
    }
};

int main(int argc, char** argv) {
    qdx::test::RequirePrivateNetwork();
    QApplication app(argc, argv);
    WebPageTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "web_page_test.moc"
