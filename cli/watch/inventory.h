// The watch's inventory on disk (SQLite): every camera by serial number with
// its current record, the conflicts that last, and the history of changes.
// Each search goes in as one transaction in write-ahead-log mode, so a watch
// killed at any moment, or a disk that fills up, leaves every search that was
// written whole and nothing of the one that was not.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "watch/changes.h"

struct sqlite3;

namespace qdx::cli::watch {

struct StoredEvent {
    std::int64_t id = 0;
    std::int64_t at = 0;
    std::string line;  // as ChangeLine made it
};

class Inventory {
  public:
    // Opens the inventory at path, making it when there is no file. A file
    // that is not a watch's inventory (another database, anything else, a
    // damaged one), or one another watch has open, is refused and left as
    // it is: *error says why.
    static std::unique_ptr<Inventory> Open(const std::string& path, std::string* error);
    ~Inventory();
    Inventory(const Inventory&) = delete;
    Inventory& operator=(const Inventory&) = delete;

    // What the inventory holds now, as read at Open and kept since.
    const WatchState& State() const { return state_; }

    // Takes one search in: finds the changes, and writes them with the
    // cameras' and conflicts' rows in one transaction. When the write fails
    // (a full disk), the inventory stays as it was before this search, in
    // memory too, so the next search finds the same changes again; *error
    // says why and the changes are not given.
    std::optional<std::vector<Change>> Record(const SearchRound& round, std::int64_t now,
                                              int vanishAfter, std::string* error);

    // Forgets the history older than keepDays before now, and the cameras
    // gone since then. False (and *error) when the write failed.
    bool Prune(int keepDays, std::int64_t now, std::string* error);

    const std::string& Path() const { return path_; }

  private:
    Inventory(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
    bool Load(std::string* error);
    bool Write(const std::vector<Change>& changes, const std::vector<std::string>& touched,
               std::int64_t now, std::string* error);

    sqlite3* db_;
    int lockFd_ = -1;  // held for the inventory's life: one watch per file
    std::string path_;
    WatchState state_;
};

// The history from a time on (seconds since 1970), oldest first, at most
// limit entries, read through a connection of its own (a reader beside the
// watch's writer). Empty, with *error, when the file cannot be read.
std::vector<StoredEvent> ReadEvents(const std::string& path, std::int64_t since, std::size_t limit,
                                    std::string* error);

// The watch's inventory file when --db is not given: watch.sqlite in the qdx
// state folder (empty when there is no state folder).
std::string DefaultInventoryPath();

}  // namespace qdx::cli::watch
