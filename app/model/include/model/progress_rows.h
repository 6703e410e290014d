// The rows of the upgrade dialog's progress list, as plain data, and what the
// library's reports and the restart check do to them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/upgrade_report.h"
#include "model/search_reply_tap.h"
#include "model/upgrade_table.h"

namespace qdx::model {

enum ProgressColumn : int {
    kProgressId = 0,     // row number
    kProgressIp,         // address text
    kProgressName,       // device name
    kProgressPercent,    // painted from the row's progress value, no text
    kProgressSoftVer,    // software version
    kProgressErrorCode,  // last code reported for the row
    kProgressColumnCount
};

inline constexpr std::array<int, kProgressColumnCount> kProgressColumnWidths{30,  100, 100,
                                                                             100, 200, 80};

struct ProgressRow {
    // UTF-8 display texts; the percent column's stays empty.
    std::array<std::string, kProgressColumnCount> texts;
    bool ticked = false;
    // The row's item data: 0 to 100 percent, UPG_DONE, UPG_FAILED,
    // UPG_REBOOTED or UPG_REBOOT_FAILED (and whatever a camera reports).
    std::int32_t value = 0;
    // Handed to the library in some run: the restart check looks at it.
    bool target = false;
    // The last code reported, as the code column shows it; none before the
    // first report.
    std::optional<std::int32_t> code;
};

class ProgressRows {
  public:
    std::size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    const ProgressRow& operator[](std::size_t i) const { return rows_[i]; }

    // Appends a row numbered on from the last (its index + 1), value 0, not
    // ticked, the percent and code columns empty. Gives its index.
    std::size_t AddRow(std::string ip, std::string name, std::string softVer);
    // One row per table entry up to the first with an empty address; the
    // record texts are decoded from GBK.
    void AddTable(const UpgradeDeviceTable& table);

    void SetTick(std::size_t i, bool ticked) { rows_[i].ticked = ticked; }
    void SetAllTicks(bool ticked);
    void InvertTicks();
    // The ticked rows, first to last.
    std::vector<std::size_t> TickedRows() const;
    void MarkTarget(std::size_t i) { rows_[i].target = true; }

    // Sets the row's value and its code text; false (and nothing changes) when
    // the report names no row of the list.
    bool SetProgress(const core::UpgradeReport& report);

    // The verdict of the restart check: every target row that reads UPG_DONE
    // becomes UPG_REBOOTED when its address is among heard (byte for byte),
    // else UPG_REBOOT_FAILED. Gives the rows it changed.
    std::vector<std::size_t> MarkRestarts(const std::vector<std::string>& heard);
    // The same verdict from the replies with their versions: a row that came
    // back shows in its version column what the camera reports now (the last
    // reply from its address).
    std::vector<std::size_t> MarkRestarts(const std::vector<HeardCamera>& heard);

  private:
    std::vector<ProgressRow> rows_;
};

// What one report asks of the dialog.
struct ReportOutcome {
    bool applied = false;       // the row exists and was changed: redraw it
    bool enableButton = false;  // every target of the run has finished
    bool upgraded = false;      // UPG_DONE: (re)start the restart check
};

// Applies one report: the row's value and code; every UPG_DONE and UPG_FAILED
// counts towards finishedCount (a second failure of the same camera too); the
// button comes back when the count equals targetCount, tested on every report.
// A report for a row that does not exist is ignored altogether.
ReportOutcome ApplyUpgradeReport(ProgressRows& rows, const core::UpgradeReport& report,
                                 int& finishedCount, int targetCount);

// Whether "添加" takes the text of the address field: not "0.0.0.0" (the blank
// field), and a text that IsValidIpText accepts. An empty text, which the field
// never gives, is refused too: it would become a row that no camera answers.
bool CanAddDevice(std::string_view text);

// The restart check's timer: a camera that reported UPG_DONE restarts, so the
// dialog searches once it has had time to come back, and judges the replies a
// few seconds later.
inline constexpr int TIMER_REBOOT_CHECK = 1;
inline constexpr int kRebootTimerPeriodMs = 1000;
inline constexpr std::uint32_t kRebootSearchTick = 60;
inline constexpr std::uint32_t kRebootVerdictTick = 65;

struct RebootTickAction {
    bool search = false;   // forget what was heard and search now
    bool verdict = false;  // stop the timer, mark the rows, enable the button
};

// One tick: the counter is read (the search at 60, the verdict at 65), then
// counted up, and set back to 0 once it passes 65.
RebootTickAction OnRebootTick(std::uint32_t& ticks);

}  // namespace qdx::model
