#include "watch/inventory.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/system.h"

namespace qdx::cli::watch {
namespace {

// Marks the file as a watch's inventory ("QDXW"): a database of any other
// program is refused rather than written into.
constexpr int kApplicationId = 0x51445857;
constexpr int kSchemaVersion = 1;

constexpr const char* kSchema = R"sql(
PRAGMA application_id = 1363433559;
PRAGMA user_version = 1;
CREATE TABLE cameras(serial TEXT PRIMARY KEY, ip TEXT, mac TEXT, name TEXT, hardware TEXT,
  software TEXT, card TEXT, first_seen INTEGER, last_seen INTEGER, missed INTEGER,
  gone INTEGER) WITHOUT ROWID;
CREATE TABLE conflicts(kind TEXT, key TEXT, members TEXT, begun INTEGER, missed INTEGER,
  PRIMARY KEY(kind, key)) WITHOUT ROWID;
CREATE TABLE events(id INTEGER PRIMARY KEY AUTOINCREMENT, at INTEGER NOT NULL,
  line TEXT NOT NULL);
CREATE INDEX events_at ON events(at);
CREATE TABLE searches(id INTEGER PRIMARY KEY CHECK (id = 1), last_at INTEGER NOT NULL);
)sql";
static_assert(kApplicationId == 1363433559);

// One prepared statement, finalized on every way out.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool Ok() const { return stmt_ != nullptr; }
    Statement& Bind(int i, const std::string& text) {
        sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& Bind(int i, std::int64_t v) {
        sqlite3_bind_int64(stmt_, i, v);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int Step() { return stmt_ == nullptr ? SQLITE_ERROR : sqlite3_step(stmt_); }
    // Runs it to the end and makes it ready for the next values.
    bool Run() {
        const int rc = Step();
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        return rc == SQLITE_DONE;
    }
    std::string Text(int col) const {
        const unsigned char* t = sqlite3_column_text(stmt_, col);
        return t == nullptr
                   ? std::string{}
                   : std::string(reinterpret_cast<const char*>(t),
                                 static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
    }
    std::int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }

  private:
    sqlite3_stmt* stmt_ = nullptr;
};

std::optional<std::int64_t> SingleInt(sqlite3* db, const char* sql) {
    Statement s(db, sql);
    if (s.Step() != SQLITE_ROW) {
        return std::nullopt;
    }
    return s.Int(0);
}

bool Exec(sqlite3* db, const char* sql, std::string* error) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) {
        return true;
    }
    *error = message != nullptr ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    return false;
}

std::string Refusal(const std::string& path, const std::string& why) {
    return path + ": " + why + "; the file was left as it is (give another with --db)";
}

// Whether the open file is an inventory this watch can use; makes the tables
// in a new, empty one. Reads before it writes anything.
bool CheckOrMake(sqlite3* db, const std::string& path, std::string* error) {
    const std::optional<std::int64_t> tables = SingleInt(db, "SELECT count(*) FROM sqlite_master");
    const std::optional<std::int64_t> id = SingleInt(db, "PRAGMA application_id");
    if (!tables || !id) {
        *error = Refusal(
            path, std::string("cannot be read as an inventory (") + sqlite3_errmsg(db) + ")");
        return false;
    }
    if (*tables == 0 && *id == 0) {
        std::string why;
        if (!Exec(db, "PRAGMA auto_vacuum = INCREMENTAL", &why) || !Exec(db, kSchema, &why)) {
            *error = path + ": cannot make the inventory: " + why;
            return false;
        }
        return true;
    }
    if (*id != kApplicationId) {
        *error = Refusal(path, "is a database of another program, not a qdxctl watch inventory");
        return false;
    }
    if (SingleInt(db, "PRAGMA user_version").value_or(0) != kSchemaVersion) {
        *error = Refusal(path, "is an inventory of another version of qdxctl watch");
        return false;
    }
    Statement check(db, "PRAGMA quick_check");
    if (check.Step() != SQLITE_ROW || check.Text(0) != "ok") {
        *error = Refusal(path, "is damaged (" + check.Text(0) + ")");
        return false;
    }
    return true;
}

std::string MembersText(const std::vector<std::string>& members) {
    return nlohmann::json(members).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::vector<std::string> MembersOf(const std::string& text) {
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    std::vector<std::string> out;
    if (j.is_array()) {
        for (const auto& m : j) {
            if (m.is_string()) {
                out.push_back(m.get<std::string>());
            }
        }
    }
    return out;
}

}  // namespace

std::unique_ptr<Inventory> Inventory::Open(const std::string& path, std::string* error) {
    std::error_code ec;
    const bool exists = std::filesystem::exists(path, ec);
    if (exists && !std::filesystem::is_regular_file(path, ec)) {
        *error = Refusal(path, "is not a file");
        return nullptr;
    }
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | (exists ? 0 : SQLITE_OPEN_CREATE);
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        *error = Refusal(path, std::string("cannot be opened (") + sqlite3_errmsg(db) + ")");
        sqlite3_close(db);
        return nullptr;
    }
    std::unique_ptr<Inventory> inv(new Inventory(db, path));
    sqlite3_busy_timeout(db, 5000);
    if (!CheckOrMake(db, path, error)) {
        return nullptr;
    }
    // Two watches writing one inventory would each take the other's changes
    // for news. flock is apart from the POSIX locks SQLite takes on the file;
    // the descriptor is closed only after the database (closing any other
    // descriptor of the file would drop SQLite's locks).
    inv->lockFd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (inv->lockFd_ < 0 || ::flock(inv->lockFd_, LOCK_EX | LOCK_NB) != 0) {
        *error = Refusal(path, "is in use by another qdxctl watch");
        return nullptr;
    }
    // Every search is one transaction in the write-ahead log, synced before it
    // counts as written: kill -9 or a power cut loses at most the search
    // under way.
    std::string why;
    if (!Exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL", &why) ||
        !inv->Load(&why)) {
        *error = Refusal(path, "cannot be read (" + why + ")");
        return nullptr;
    }
    return inv;
}

Inventory::~Inventory() {
    sqlite3_close(db_);
    if (lockFd_ >= 0) {
        ::close(lockFd_);
    }
}

bool Inventory::Load(std::string* error) {
    state_ = {};
    const std::int64_t lastSearch =
        SingleInt(db_, "SELECT last_at FROM searches WHERE id = 1").value_or(0);
    Statement cams(db_,
                   "SELECT serial, ip, mac, name, hardware, software, card, first_seen, "
                   "last_seen, missed, gone FROM cameras");
    int rc;
    while ((rc = cams.Step()) == SQLITE_ROW) {
        CameraState c;
        c.last = {cams.Text(0), cams.Text(1), cams.Text(2), cams.Text(3),
                  cams.Text(4), cams.Text(5), cams.Text(6)};
        c.firstSeen = cams.Int(7);
        c.missed = static_cast<int>(cams.Int(9));
        c.gone = cams.Int(10) != 0;
        // A camera heard by the last search is not written again for it: it
        // was seen then.
        c.lastSeen = c.missed == 0 && !c.gone ? std::max(lastSearch, cams.Int(8)) : cams.Int(8);
        state_.cameras.emplace(c.last.serial, std::move(c));
    }
    if (rc != SQLITE_DONE) {
        *error = sqlite3_errmsg(db_);
        return false;
    }
    Statement conf(db_, "SELECT kind, key, members, begun, missed FROM conflicts");
    while ((rc = conf.Step()) == SQLITE_ROW) {
        ConflictState c{conf.Text(0), conf.Text(1), MembersOf(conf.Text(2)), conf.Int(3),
                        static_cast<int>(conf.Int(4))};
        state_.conflicts.emplace(c.kind + " " + c.key, std::move(c));
    }
    if (rc != SQLITE_DONE) {
        *error = sqlite3_errmsg(db_);
        return false;
    }
    return true;
}

std::optional<std::vector<Change>> Inventory::Record(const SearchRound& round, std::int64_t now,
                                                     int vanishAfter, std::string* error) {
    std::vector<std::string> touched;
    std::vector<Change> changes = DetectChanges(state_, round, now, vanishAfter, &touched);
    if (!Write(changes, touched, now, error)) {
        std::string ignored;
        Exec(db_, "ROLLBACK", &ignored);
        // Back to what the file holds, so the next search finds these changes again.
        if (!Load(&ignored)) {
            state_ = {};
        }
        return std::nullopt;
    }
    return changes;
}

bool Inventory::Write(const std::vector<Change>& changes, const std::vector<std::string>& touched,
                      std::int64_t now, std::string* error) {
    if (!Exec(db_, "BEGIN IMMEDIATE", error)) {
        return false;
    }
    Statement event(db_, "INSERT INTO events(at, line) VALUES(?, ?)");
    for (const Change& c : changes) {
        if (!event.Bind(1, c.at).Bind(2, ChangeLine(c)).Run()) {
            *error = sqlite3_errmsg(db_);
            return false;
        }
    }
    Statement camera(db_, "INSERT OR REPLACE INTO cameras VALUES(?,?,?,?,?,?,?,?,?,?,?)");
    for (const std::string& serial : touched) {
        const CameraState& c = state_.cameras.at(serial);
        camera.Bind(1, c.last.serial).Bind(2, c.last.ip).Bind(3, c.last.mac).Bind(4, c.last.name);
        camera.Bind(5, c.last.hardware).Bind(6, c.last.software).Bind(7, c.last.card);
        camera.Bind(8, c.firstSeen).Bind(9, c.lastSeen).Bind(10, std::int64_t{c.missed});
        if (!camera.Bind(11, std::int64_t{c.gone ? 1 : 0}).Run()) {
            *error = sqlite3_errmsg(db_);
            return false;
        }
    }
    // A handful at most: written whole each time.
    Statement conflict(db_, "INSERT INTO conflicts VALUES(?,?,?,?,?)");
    if (!Exec(db_, "DELETE FROM conflicts", error)) {
        return false;
    }
    for (const auto& [id, c] : state_.conflicts) {
        conflict.Bind(1, c.kind).Bind(2, c.key).Bind(3, MembersText(c.members)).Bind(4, c.begun);
        if (!conflict.Bind(5, std::int64_t{c.missed}).Run()) {
            *error = sqlite3_errmsg(db_);
            return false;
        }
    }
    Statement search(db_, "INSERT OR REPLACE INTO searches VALUES(1, ?)");
    if (!search.Bind(1, now).Run()) {
        *error = sqlite3_errmsg(db_);
        return false;
    }
    return Exec(db_, "COMMIT", error);
}

bool Inventory::Prune(int keepDays, std::int64_t now, std::string* error) {
    const std::int64_t before = now - std::int64_t{keepDays} * 86400;
    if (!Exec(db_, "BEGIN IMMEDIATE", error)) {
        return false;
    }
    Statement events(db_, "DELETE FROM events WHERE at < ?");
    Statement cameras(db_, "DELETE FROM cameras WHERE gone = 1 AND last_seen < ?");
    if (!events.Bind(1, before).Run() || !cameras.Bind(1, before).Run()) {
        *error = sqlite3_errmsg(db_);
        std::string ignored;
        Exec(db_, "ROLLBACK", &ignored);
        return false;
    }
    if (!Exec(db_, "COMMIT", error)) {
        std::string ignored;
        Exec(db_, "ROLLBACK", &ignored);
        return false;
    }
    std::erase_if(state_.cameras,
                  [&](const auto& c) { return c.second.gone && c.second.lastSeen < before; });
    // The pages freed go back to the system a few at a time, not in one long stall.
    std::string ignored;
    Exec(db_, "PRAGMA incremental_vacuum(256)", &ignored);
    return true;
}

std::vector<StoredEvent> ReadEvents(const std::string& path, std::int64_t since, std::size_t limit,
                                    std::string* error) {
    std::vector<StoredEvent> out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        *error = sqlite3_errmsg(db);
        sqlite3_close(db);
        return out;
    }
    sqlite3_busy_timeout(db, 2000);
    {
        Statement s(db, "SELECT id, at, line FROM events WHERE at >= ? ORDER BY id LIMIT ?");
        s.Bind(1, since).Bind(2, static_cast<std::int64_t>(limit));
        int rc;
        while ((rc = s.Step()) == SQLITE_ROW) {
            out.push_back({s.Int(0), s.Int(1), s.Text(2)});
        }
        if (rc != SQLITE_DONE) {
            *error = sqlite3_errmsg(db);
        }
    }
    sqlite3_close(db);
    return out;
}

std::string DefaultInventoryPath() {
    const std::string state = base::UserStateDirectory();
    return state.empty() ? std::string{} : state + "/qdx/watch.sqlite";
}

}  // namespace qdx::cli::watch
