// The journal and the other JSON the programs write for the operator's
// records: what is written reads back the same, through a real JSON parser.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "core/device_rows.h"
#include "core/journal.h"
#include "core/json_lines.h"
#include "core/utf8_text.h"
#include "model/list_export.h"
#include "samples.h"

namespace {

namespace core = qdx::core;
namespace model = qdx::model;

class TempDir : public ::testing::Test {
  protected:
    void SetUp() override {
        char dir[] = "/tmp/qdx-journal-test-XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        dir_ = dir;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    static void Write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    std::string dir_;
};

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = std::make_unique<std::string>(old);
        }
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::unique_ptr<std::string> old_;
};

core::JournalEntry HostileEntry() {
    core::JournalEntry e;
    e.time = 1797921000;  // 2026-12-22T06:30:00Z
    e.program = "qdxctl";
    e.action = "modify";
    e.card = "eth0";
    e.serial = "QS\"675\\";
    e.mac = "02:58:3A:00:00:01";
    e.ip = "198.18.1.4";
    e.outcome = "acknowledged";
    e.detail = "参数修改成功\n\t\b\f\r\x1b]0;t\x07\x1f\x7f 😀";
    e.before = core::JournalFields{"198.18.1.4",        "198.18.1.1", "255.255.255.0", "", "",
                                   "02:58:3A:00:00:01", "QS\"675\\",  "门口\n摄像机"};
    e.after = e.before;
    e.after->ip = "198.18.1.5";
    return e;
}

TEST(JournalLines, WhatIsWrittenReadsBackTheSame) {
    const core::JournalEntry e = HostileEntry();
    const std::string line = core::JournalLine(e);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    // A real parser takes it, and the field names stand in the order scripts know.
    const auto json = nlohmann::ordered_json::parse(line);
    std::string keys;
    for (const auto& [key, value] : json.items()) {
        keys += key + ",";
    }
    EXPECT_EQ(keys, "time,program,action,card,serial,mac,ip,outcome,detail,before,after,");
    EXPECT_EQ(core::ParseJournalLine(line), std::optional<core::JournalEntry>(e));

    core::JournalEntry bare = e;
    bare.before.reset();
    bare.after.reset();
    EXPECT_EQ(core::ParseJournalLine(core::JournalLine(bare)),
              std::optional<core::JournalEntry>(bare));
    // Bytes that are no UTF-8 read back as U+FFFD, as they were shown.
    bare.detail = "a\xFF\xC0\xAF";
    EXPECT_EQ(core::ParseJournalLine(core::JournalLine(bare))->detail,
              "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

// Lines as people and other programs write JSON: every escape, spaces, a
// member order of their own.
TEST(JournalLines, ReadsAnyValidJsonOfAnEntry) {
    struct {
        const char* line;
        const char* serial;
        const char* detail;
    } cases[] = {
        {R"({"time":"2026-12-22T06:30:00Z","serial":"A","detail":"1\n2\t3\b4\f5\r6"})", "A",
         "1\n2\t3\b4\f5\r6"},
        {R"({"time":"2026-12-22T06:30:00Z","serial":"\u0041\u00e9","detail":"\u6444\u50cf"})", "Aé",
         "摄像"},
        {R"({"time":"2026-12-22T06:30:00Z","serial":"B","detail":"\ud83d\ude00 \u001f\/"})", "B",
         "😀 \x1f/"},
        {R"({ "time" : "2026-12-22T06:30:00Z" , "serial" : "C" , "detail" : "x" })", "C", "x"},
        {R"({"detail":"\"ip\":\"1.2.3.4\"","serial":"D","time":"2026-12-22T06:30:00Z"})", "D",
         "\"ip\":\"1.2.3.4\""},
        {R"({"time":"2026-12-22T06:30:00Z","serial":5,"detail":null})", "", ""},
    };
    for (const auto& c : cases) {
        const std::optional<core::JournalEntry> e = core::ParseJournalLine(c.line);
        ASSERT_TRUE(e.has_value()) << c.line;
        EXPECT_EQ(e->time, 1797921000) << c.line;
        EXPECT_EQ(e->serial, c.serial) << c.line;
        EXPECT_EQ(e->detail, c.detail) << c.line;
        EXPECT_EQ(core::JournalText(c.line, "detail").value_or("-"),
                  *c.detail == 0 ? "-" : c.detail)
            << c.line;
    }
    for (const char* bad :
         {"", "not json", R"({"time":"2026-12-22T06:30:00Z")", R"(["time","2026-12-22T06:30:00Z"])",
          R"({"serial":"no time"})", R"({"time":"yesterday"})", R"({"time":"2026-12-22"})"}) {
        EXPECT_FALSE(core::ParseJournalLine(bad).has_value()) << bad;
    }
}

TEST_F(TempDir, AFileOfLinesCountsWhatItCannotRead) {
    const std::string path = dir_ + "/journal.jsonl";
    const std::string good = core::JournalLine(HostileEntry());
    Write(path, good + "\n\n{\"time\":\"2026-12-22T0\n  \r\n" + good + "\r\n[1]\n" +
                    R"({"time":"not a time"})" + "\n" + good);
    const core::JournalContents journal = core::ReadJournal(path);
    ASSERT_EQ(journal.records.size(), 3u);
    EXPECT_EQ(journal.unreadable, 3u) << "the torn line, the array and the bad time";
    for (const core::JournalRecord& r : journal.records) {
        EXPECT_EQ(r.line, good);
        EXPECT_EQ(r.entry, HostileEntry());
    }

    const core::JsonLines lines = core::ReadJsonLines(path);
    EXPECT_TRUE(lines.opened);
    EXPECT_EQ(lines.lines.size(), 4u);
    EXPECT_EQ(lines.unreadable, 2u);
    EXPECT_EQ(core::TextMember(lines.lines[2].object, "time"), "not a time");

    const core::JsonLines missing = core::ReadJsonLines(dir_ + "/none.jsonl");
    EXPECT_FALSE(missing.opened);
    EXPECT_NE(missing.error.find("none.jsonl"), std::string::npos);
    EXPECT_TRUE(core::ReadJournal(dir_ + "/none.jsonl").records.empty());
}

// A first run on a fresh account: the state folder and its qdx folder do not
// exist yet.
TEST_F(TempDir, TheFirstEntryOnAFreshAccountMakesItsFolders) {
    struct {
        const char* state;  // XDG_STATE_HOME below dir_, or null for none
        const char* home;   // HOME below dir_
        const char* file;   // where the journal is then, below dir_
    } cases[] = {
        {"/new/state", "/home", "/new/state/qdx/journal.jsonl"},
        {nullptr, "/fresh-home", "/fresh-home/.local/state/qdx/journal.jsonl"},
    };
    for (const auto& c : cases) {
        const std::string state = c.state ? dir_ + c.state : std::string();
        const std::string home = dir_ + c.home;
        ScopedEnv s("XDG_STATE_HOME", c.state ? state.c_str() : nullptr);
        ScopedEnv h("HOME", home.c_str());
        EXPECT_EQ(core::JournalPath(), dir_ + c.file);
        core::Journal journal;
        ASSERT_TRUE(journal.Append(HostileEntry())) << journal.TakeProblem();
        const core::JournalContents back = core::ReadJournal(dir_ + c.file);
        ASSERT_EQ(back.records.size(), 1u) << c.file;
        EXPECT_EQ(back.records[0].entry, HostileEntry());
    }
}

TEST(JournalTimes, ATimeOrABeginningOfOneCoversItsWholeSpan) {
    constexpr std::time_t kDay = 1797897600;  // 2026-12-22T00:00:00Z
    struct {
        const char* text;
        std::time_t first;
        std::time_t end;
    } cases[] = {
        {"2026-12-22T06:30:00Z", 1797921000, 1797921001},
        {"2026-12-22T06:30:00", 1797921000, 1797921001},
        {"2026-12-22T06:30", 1797921000, 1797921060},
        {"2026-12-22T06", kDay + 6 * 3600, kDay + 7 * 3600},
        {"2026-12-22T06Z", kDay + 6 * 3600, kDay + 7 * 3600},
        {"2026-12-22", kDay, kDay + 86400},
        {"2026-12", kDay - 21 * 86400, kDay + 10 * 86400},
        {"2026", 1767225600, 1798761600},
        {"2024-02-29", 1709164800, 1709251200},
        {"1970-01-01T00:00:00Z", 0, 1},
    };
    for (const auto& c : cases) {
        const std::optional<core::TimeSpan> span = core::ParseTimeSpan(c.text);
        ASSERT_TRUE(span.has_value()) << c.text;
        EXPECT_EQ(span->first, c.first) << c.text;
        EXPECT_EQ(span->end, c.end) << c.text;
    }
    for (const char* bad :
         {"", "yesterday", "today", "2026-12-22 06:30", "2026-1-2", "26-12-22", "2026-13-01",
          "2026-00-10", "2026-02-29", "2026-12-32", "2026-12-22T24", "2026-12-22T06:60",
          "2026-12-22T06:30:60", "2026-12-22Z", "2026-12-22T06:30:00+08", "+026-12-22",
          "2026-12-22T06:30:00ZZ", "20261222"}) {
        EXPECT_FALSE(core::ParseTimeSpan(bad).has_value()) << bad;
    }
    EXPECT_EQ(core::ParseIsoTime("2026-12-22T06:30:00Z"), std::optional<std::time_t>(1797921000));
    EXPECT_EQ(core::ParseIsoTime("2026-12-22T06:30:00"), std::nullopt) << "as written: with Z";
    EXPECT_EQ(core::IsoTime(1797921000), "2026-12-22T06:30:00Z");
    // Any time a line can hold writes back as it was read.
    for (const char* t : {"0026-12-22T07:00:00Z", "0000-01-01T00:00:00Z", "1969-12-31T23:59:59Z",
                          "2000-02-29T12:00:00Z", "9999-12-31T23:59:59Z"}) {
        const std::optional<std::time_t> read = core::ParseIsoTime(t);
        ASSERT_TRUE(read.has_value()) << t;
        EXPECT_EQ(core::IsoTime(*read), t);
    }
}

// Every character below U+0080 in a JSON string literal, read by a strict parser.
TEST(JsonText, EveryAsciiCharacterReadsBack) {
    for (int c = 0; c < 0x80; ++c) {
        const std::string text = "a" + std::string(1, static_cast<char>(c)) + "b";
        const std::string json = core::JsonString(text);
        for (const char b : json) {
            EXPECT_GE(static_cast<unsigned char>(b), 0x20) << "raw control in " << c;
        }
        const auto back = nlohmann::json::parse(json, nullptr, false);
        ASSERT_TRUE(back.is_string()) << "U+" << std::hex << c << " gives " << json;
        EXPECT_EQ(back.get<std::string>(), text);
    }
    EXPECT_EQ(core::ValidUtf8("a\xFF"
                              "摄\xE6\x91"),
              "a\xEF\xBF\xBD摄\xEF\xBF\xBD\xEF\xBF\xBD");
}

DeviceInfo Record(const std::string& ip, const std::string& serial, const std::string& name) {
    return qdx::test::SampleRecord({.ip = ip,
                                    .serial = serial,
                                    .name = name,
                                    .gateway = "198.18.0.1",
                                    .mask = "255.255.255.0",
                                    .mac = "02:58:3A:00:00:01",
                                    .hardVer = "HW-1",
                                    .softVer = "SW-2",
                                    .webPort = 8080});
}

// The list as the desktop program exports it: an array a JSON parser takes,
// for no row, one and several, with the texts as they are.
TEST(ListExport, TheJsonExportParses) {
    for (std::size_t count : {0u, 1u, 3u}) {
        core::DeviceRows rows;
        for (std::size_t i = 0; i < count; ++i) {
            rows.AddDeviceRow(std::make_unique<DeviceInfo>(
                Record("198.18.0." + std::to_string(10 + i), "SN-" + std::to_string(i),
                       i == 1 ? "\"q\"\x1f\\" : "cam")));
        }
        const auto json = nlohmann::json::parse(model::ExportJson(rows), nullptr, false);
        ASSERT_TRUE(json.is_array()) << count << " rows:\n" << model::ExportJson(rows);
        ASSERT_EQ(json.size(), count);
        for (std::size_t i = 0; i < count; ++i) {
            EXPECT_EQ(json[i]["ip"], "198.18.0." + std::to_string(10 + i));
            EXPECT_EQ(json[i]["serial"], "SN-" + std::to_string(i));
            EXPECT_EQ(json[i]["name"], i == 1 ? "\"q\"\x1f\\" : "cam");
            EXPECT_EQ(json[i]["mask"], "255.255.255.0");
            EXPECT_EQ(json[i]["web_port"], 8080);
            EXPECT_TRUE(json[i]["same_ip"].is_array());
        }
    }
}

}  // namespace
