// Helpers every qdxctl command shares: arguments and --help, JSON lines,
// camera texts for display, aligned tables, waiting for library events, and
// progress on a terminal.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/gbk_codec.h"
#include "qdxnet.h"
#include "wire/device_info.h"

namespace qdx::cli {

// Exit codes of every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // the operation failed, or found nothing
inline constexpr int kExitUsage = 2;

// ---- Arguments -------------------------------------------------------------

struct OptionSpec {
    const char* name;       // with its dashes: "--json"
    const char* valueName;  // null for a flag; else the option takes a value: "--port N"
    const char* help;
};

struct CommandSpec {
    const char* name;                 // "search"
    const char* operands;             // shown after the options in the usage line ("IP"), or ""
    const char* description;          // one or more lines, shown by --help
    std::vector<OptionSpec> options;  // --help is always accepted besides these
    int minOperands = 0;
    int maxOperands = 0;  // -1: no limit
};

class Args {
  public:
    // True when the flag, or the option with a value, was given.
    bool Has(std::string_view option) const;
    // The option's value (the last one, if given more than once).
    std::optional<std::string> Value(std::string_view option) const;
    const std::vector<std::string>& Operands() const { return operands_; }

  private:
    friend std::optional<int> ParseArgs(const CommandSpec&, int, char**, Args*);
    std::vector<std::pair<std::string, std::string>> given_;
    std::vector<std::string> operands_;
};

// Parses the arguments that follow the command's name. Accepts "--name VALUE",
// "--name=VALUE" and "--" (everything after it is an operand). With --help it
// prints the help to stdout and gives kExitOk; on an unknown option, a missing
// value or a wrong number of operands it says why on stderr, with the usage
// line, and gives kExitUsage. Nothing: the command runs with *out.
std::optional<int> ParseArgs(const CommandSpec& spec, int argc, char** argv, Args* out);
void PrintHelp(const CommandSpec& spec, std::FILE* out);
void PrintUsageLine(const CommandSpec& spec, std::FILE* out);

// ---- Text ------------------------------------------------------------------

// A record's text slot (GBK, as the camera sent it) as UTF-8 for display.
template <std::size_t N>
std::string SlotUtf8(const char (&slot)[N]) {
    return core::GbkToUtf8(wire::SlotText(slot));
}

// Camera texts are outside input: control characters (C0, DEL, C1) would move
// the cursor or change the terminal, so they show as '?'. Invalid UTF-8 shows
// as U+FFFD.
std::string ForTerminal(std::string_view utf8);

// Columns the text takes on a terminal: East Asian wide and fullwidth
// characters take two, combining marks none, everything else one.
std::size_t DisplayWidth(std::string_view utf8);

// A JSON string literal, quotes included. Control characters are escaped;
// invalid UTF-8 becomes U+FFFD, so the output is always valid JSON.
std::string JsonString(std::string_view utf8);

// One JSON object on one line, members in the order they were added.
class JsonObject {
  public:
    JsonObject& Text(std::string_view key, std::string_view utf8);
    JsonObject& Number(std::string_view key, long long value);
    JsonObject& Bool(std::string_view key, bool value);
    JsonObject& Null(std::string_view key);
    std::string Str() const { return "{" + body_ + "}"; }

  private:
    void Key(std::string_view key);
    std::string body_;
};

// Rows of cells printed in columns aligned by display width, two spaces
// apart; cells go through ForTerminal.
class Table {
  public:
    explicit Table(std::vector<std::string> headers);
    void AddRow(std::vector<std::string> cells);
    std::size_t Rows() const { return rows_.size(); }
    void Print(std::FILE* out) const;

  private:
    std::vector<std::string> headers_;
    std::vector<std::vector<std::string>> rows_;
};

// ---- Library events --------------------------------------------------------

struct Event {
    std::int32_t code = 0;
    std::vector<std::uint8_t> data;  // a copy of what the library handed over
    std::chrono::steady_clock::time_point at;
};

// How many bytes the library's data pointer holds with an event code (404 for
// a search reply, 128 for a broadcast reply, 16 for the command replies and
// failures, 0 where it is null).
std::size_t EventDataSize(std::int32_t code);

// Collects the events of one context. The library calls Callback on its own
// threads; the command's thread waits on the queue.
class EventQueue {
  public:
    using Clock = std::chrono::steady_clock;

    // The EventCallback to give Startup, with the queue as its user pointer.
    static void QDX_CALL Callback(std::int32_t code, void* data, void* user);

    // The oldest event not yet taken, waiting for one up to the deadline.
    std::optional<Event> WaitNext(Clock::time_point deadline);
    // The oldest event with one of these codes, waiting up to the deadline;
    // events with other codes stay queued.
    std::optional<Event> WaitForCode(std::initializer_list<std::int32_t> codes,
                                     Clock::time_point deadline);
    // Every event not yet taken, oldest first.
    std::vector<Event> TakeAll();
    // Events received since the start, taken or not.
    std::size_t Received() const;

  private:
    void Push(Event event);

    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Event> queue_;
    std::size_t received_ = 0;
};

// One library context for the life of a command: Startup at construction,
// Cleanup at destruction. The library raises no event once Cleanup has
// returned, so the queue safely goes after it.
class Session {
  public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // False when Startup failed; it has said so on stderr.
    bool Ok() const { return handle_ != nullptr; }
    SearchContext* Handle() const { return handle_; }
    EventQueue& Events() { return events_; }

  private:
    EventQueue events_;  // declared first: it outlives the context
    SearchContext* handle_ = nullptr;
};

// ---- Progress --------------------------------------------------------------

bool StderrIsTerminal();

// A spinner with a count on one line of stderr, drawn only when stderr is a
// terminal, so that scripts and logs never see it. The line is erased when the
// progress is done or destroyed.
class Progress {
  public:
    explicit Progress(std::string label, bool enabled = StderrIsTerminal());
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Redraws the line with the next spinner step and the count.
    void Update(std::size_t count);
    void Done();
    bool Enabled() const { return enabled_; }

  private:
    std::string label_;
    bool enabled_;
    bool drawn_ = false;
    unsigned step_ = 0;
};

}  // namespace qdx::cli
