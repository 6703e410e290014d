// What qdxctl's fleet-sized commands share: one wording for each error (and
// its JSON form), targets given as addresses or serial numbers, the conflict
// marks of a search, and requests one after the other on one context.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "args.h"
#include "base/net_cards.h"
#include "camera_search.h"
#include "core/device_marks.h"
#include "json_line.h"
#include "library_events.h"
#include "terminal_text.h"

namespace qdx::cli {

// ---- Errors ----------------------------------------------------------------

// The wording of the errors more than one command gives.
std::string NoCameraWithSerial(const std::string& serial);
std::string LibraryRefused(std::int32_t rc);
std::string NotAnAddress(const std::string& text);

// Says message on stderr ("qdxctl COMMAND: message"); with json, also the
// line with "ok":false and "error":message on stdout, so that a script reading
// JSON sees every failure in one form. Gives exit.
int Fail(const char* command, bool json, JsonObject line, const std::string& message, int exit);

// A usage error as RefuseUsage says it; with --json among args, also as a JSON
// line ("command", "ok":false, "error") on stdout, like every other failure.
int RefuseUsage(const CommandSpec& spec, const Args& args, const std::string& why);

// ---- Searches and marks ----------------------------------------------------

// The marks of the cameras of a search, by index into found.cameras.
std::vector<core::RowMarks> MarksOf(const SearchResult& found);

template <typename Record>
std::string SerialOf(const Record& r) {
    return SlotUtf8(r.strSerialNo);
}

// ---- Targets ---------------------------------------------------------------

struct Target {
    std::string ip;
    // The camera the search heard at ip, when exactly one did: a reply from
    // the address proves this camera. Empty when none or several answered
    // there (then the outcome belongs to the address alone).
    std::string serial;
    std::string mac;
    // Every camera the search heard at ip, when more than one did (a request
    // the user forced to a shared address).
    std::vector<SearchResult::Reply> holders;
    // The operands that name this camera, as typed (empty with --all).
    std::vector<std::string> named;
};

struct TargetRules {
    // Search even when every operand is an address: the search tells each
    // address's serial number and whether other cameras hold it too.
    bool searchAlways = false;
    // Send to an address several cameras of the search hold. Without it such
    // a target refuses the whole command before anything is sent.
    bool force = false;
};

// Resolves operands (dotted addresses or serial numbers) or, with all, every
// camera a search finds (in the order of the search). A search runs only when
// needed (or always, by the rules). Operands that come to one address are one
// target, said on stderr: one camera gets one request. On an unknown serial,
// an empty search, a search that could not run or (unless forced) an address
// several cameras hold, says so through Fail and gives nullopt with *exit set.
std::optional<std::vector<Target>> ResolveTargets(const char* command,
                                                  const std::vector<std::string>& operands,
                                                  bool all, bool json, int* exit,
                                                  const TargetRules& rules = {});

// Refuses, through Fail with kExitUsage, a command aimed at any of ips when
// several cameras of the search hold it (naming them), unless force. Nothing
// when no address is shared.
std::optional<int> RefuseSharedAddresses(const char* command, bool json, const SearchResult& found,
                                         const std::vector<std::string>& ips, bool force);

// ---- Cards and subnets -------------------------------------------------------

// Where the card limit came from: main calls this when it took --interface
// from the command line (and put it in the variable the library reads).
void CardLimitGivenByOption();
// "--interface" or the variable's name, as messages name the limit.
std::string CardLimitSource();

// Refuses, through Fail with kExitUsage, a card limit that names a card that
// is not here or cannot be used (down, or unable to multicast or broadcast):
// the library would send by the system's route instead, out of cards the user
// left out. Names the cards there are. Nothing when the limit is usable or
// there is none.
std::optional<int> RefuseUnusableCardLimit(const char* command, bool json, base::CardUse use);

// ---- Requests one after the other -------------------------------------------

// Sends one request and waits for its outcome event. The library ignores a
// request of a kind that is still running and raises the outcome before its
// worker has quite ended, so the next request of a series could be ignored:
// a request that brings no event within firstWait is sent once more, and
// after an outcome the caller's next request waits a moment (settle).
std::optional<Event> RequestAndWait(Session& session, const std::function<std::int32_t()>& request,
                                    std::initializer_list<std::int32_t> codes,
                                    std::chrono::milliseconds firstWait,
                                    std::chrono::milliseconds bound, std::int32_t* rc);

bool StdinIsTerminal();
// Asks question on stderr and reads y/yes from stdin.
bool ConfirmOnTerminal(const std::string& question);

}  // namespace qdx::cli
