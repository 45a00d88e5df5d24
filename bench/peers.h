// The peers of the library, behind the same calls as the engines of
// engines.h: SQLite and LMDB.
#pragma once

#include <lmdb.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "bench/engines.h"

namespace bench {

// SQLite: a WITHOUT ROWID table whose primary key is the key (with dups,
// the key and the address), 1024-byte pages, no journal, no syncs, the lock
// taken once, every operation of a run in one transaction, statements
// prepared once. `cache_pages` 0 keeps SQLite's default cache.
class SqliteEngine {
 public:
  explicit SqliteEngine(int cache_pages) : cache_pages_(cache_pages) {}
  ~SqliteEngine() {
    // close() nulls db_, so an engine already closed by its user is not finalized and committed a
    // second time here.
    if (db_) close();
  }
  static std::string file_name(const std::string& base) { return base + ".db"; }
  static void remove_files(const std::string& file) { remove_file(file); }
  static void copy_files(const std::string& from, const std::string& to) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  }

  void create(const std::string& file, bool dups) {
    remove_files(file);
    connect(file);
    // The page size can only be chosen while the database is still empty, so this precedes the
    // transaction and the CREATE TABLE.
    exec("PRAGMA page_size=1024");
    exec("BEGIN");
    exec(dups ? "CREATE TABLE t(key BLOB NOT NULL, address INTEGER NOT NULL, PRIMARY KEY(key, address)) WITHOUT ROWID"
              : "CREATE TABLE t(key BLOB NOT NULL PRIMARY KEY, address INTEGER NOT NULL) WITHOUT ROWID");
    prepare(dups);
  }
  void open(const std::string& file, bool dups, bool /*writing*/) {
    connect(file);
    exec("BEGIN");
    prepare(dups);
  }
  void close() {
    // Finalizing comes first because sqlite3_close returns SQLITE_BUSY while a prepared statement
    // remains. COMMIT ends the transaction that create() or open() began, and db_ goes null last
    // since exec() and fail() use it.
    for (sqlite3_stmt* s : {insert_, find_, remove_, walk_}) sqlite3_finalize(s);
    insert_ = find_ = remove_ = walk_ = nullptr;
    exec("COMMIT");
    if (sqlite3_close(db_) != SQLITE_OK) fail("close");
    db_ = nullptr;
  }

  // OR IGNORE turns a duplicate into a successful step that changes no row, so the change count,
  // not the step's result, tells whether the entry was new.
  bool insert(std::string_view key, std::int32_t address) {
    bind(insert_, key, address);
    step_done(insert_, "insert");
    return sqlite3_changes(db_) == 1;
  }
  bool find(std::string_view key) {
    bind(find_, key, 0);
    int rc = sqlite3_step(find_);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) fail("find");
    // rc is kept across the reset, which ends the query after at most one row; without it the next
    // bind on this statement would be refused.
    sqlite3_reset(find_);
    return rc == SQLITE_ROW;
  }
  bool remove(std::string_view key, std::int32_t address) {
    bind(remove_, key, address);
    step_done(remove_, "remove");
    return sqlite3_changes(db_) == 1;
  }
  template <class Visit>
  std::size_t walk(Visit&& visit) {
    // Every BLOB sorts at or after the zero-length one, so this bound starts the walk at the first
    // row. A NULL bound would match nothing.
    bind(walk_, std::string_view(), 0);
    std::size_t n = 0;
    int rc;
    while ((rc = sqlite3_step(walk_)) == SQLITE_ROW) {
      // Counted before the visit, so the entry at which visit returns false is included in the
      // result.
      ++n;
      // The pointer holds only until the next step or reset, so visit must copy a key it wants to
      // keep.
      auto* key = static_cast<const char*>(sqlite3_column_blob(walk_, 0));
      auto size = static_cast<std::size_t>(sqlite3_column_bytes(walk_, 0));
      if (!visit(std::string_view(key, size), static_cast<std::int32_t>(sqlite3_column_int(walk_, 1)))) break;
    }
    // rc is still SQLITE_ROW when visit stopped the walk early, and SQLITE_DONE when the rows ran
    // out.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) fail("walk");
    sqlite3_reset(walk_);
    return n;
  }

 private:
  [[noreturn]] void fail(const char* what) { engine_failed("sqlite", what, db_ ? sqlite3_errmsg(db_) : "no database"); }

  void exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(sql);
  }

  void connect(const std::string& file) {
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
      fail("open");
    exec("PRAGMA locking_mode=EXCLUSIVE");
    exec("PRAGMA journal_mode=OFF");
    exec("PRAGMA synchronous=OFF");
    exec("PRAGMA mmap_size=0");
    // A positive cache_size counts pages; a negative one would count KiB.
    if (cache_pages_ > 0) exec(("PRAGMA cache_size=" + std::to_string(cache_pages_)).c_str());
  }

  sqlite3_stmt* statement(const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) fail(sql);
    return s;
  }

  // Compiling needs table t to exist, so create() makes it first. dups must match how the file was
  // created: it decides whether a removal is narrowed to one address or takes the key's only row.
  void prepare(bool dups) {
    insert_ = statement("INSERT OR IGNORE INTO t(key, address) VALUES(?1, ?2)");
    find_ = statement("SELECT address FROM t WHERE key = ?1");
    remove_ = statement(dups ? "DELETE FROM t WHERE key = ?1 AND address = ?2" : "DELETE FROM t WHERE key = ?1");
    walk_ = statement("SELECT key, address FROM t WHERE key >= ?1 ORDER BY key");
  }

  void bind(sqlite3_stmt* s, std::string_view key, std::int32_t address) {
    static const char empty = 0;  // a zero-length BLOB, not NULL
    // SQLITE_STATIC means SQLite keeps the pointer and copies nothing, so the key's bytes must
    // outlive the step that follows. A null pointer would bind NULL, which is why an empty key
    // borrows the static byte.
    sqlite3_bind_blob(s, 1, key.empty() ? &empty : key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    // The lookup, the walk and the removal without dups have no ?2; their address argument is
    // ignored.
    if (sqlite3_bind_parameter_count(s) >= 2) sqlite3_bind_int(s, 2, address);
  }

  void step_done(sqlite3_stmt* s, const char* what) {
    if (sqlite3_step(s) != SQLITE_DONE) fail(what);
    sqlite3_reset(s);
  }

  int cache_pages_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* find_ = nullptr;
  sqlite3_stmt* remove_ = nullptr;
  sqlite3_stmt* walk_ = nullptr;
};

class SqliteSmallCache : public SqliteEngine {
 public:
  // CaseRun builds file names from the label, so the two cache settings work on separate files,
  // such as work-sqlite.db and work-sqlite-default.db.
  static constexpr const char* label = "sqlite";
  // SQLite raises any smaller cache to its minimum of 10 pages.
  SqliteSmallCache() : SqliteEngine(8) {}
};

class SqliteDefaultCache : public SqliteEngine {
 public:
  static constexpr const char* label = "sqlite-default";
  SqliteDefaultCache() : SqliteEngine(0) {}
};

// LMDB: one file (no subdirectory), no syncs, DUPSORT where duplicates are
// allowed, every operation of a run in one transaction. It has no cache to
// set: it reads through a memory map of the whole file, in the host's
// 4096-byte pages.
class LmdbEngine {
 public:
  static constexpr const char* label = "lmdb";
  ~LmdbEngine() {
    if (env_) close();
  }
  static std::string file_name(const std::string& base) { return base + ".mdb"; }
  static void remove_files(const std::string& file) {
    remove_file(file);
    // With MDB_NOSUBDIR, LMDB names its lock file after the data file, as in work-lmdb.mdb-lock.
    remove_file(file + "-lock");
  }
  static void copy_files(const std::string& from, const std::string& to) {
    // copy_file without an overwrite option fails on an existing target, and the target's old lock
    // file has to go with it.
    remove_files(to);
    std::filesystem::copy_file(from, to);
  }

  void create(const std::string& file, bool dups) {
    remove_files(file);
    connect(file, dups, true, MDB_CREATE);
  }
  void open(const std::string& file, bool dups, bool writing) { connect(file, dups, writing, 0); }
  void close() {
    if (writing_) {
      if (int rc = mdb_txn_commit(txn_)) fail("commit", rc);
    } else {
      // A read-only transaction has nothing to store, so aborting just releases it. Either way it
      // ends before the environment is closed.
      mdb_txn_abort(txn_);
    }
    txn_ = nullptr;
    mdb_env_close(env_);
    env_ = nullptr;
  }

  bool insert(std::string_view key, std::int32_t address) {
    MDB_val k = val(key), v{sizeof address, &address};
    // MDB_NODUPDATA refuses only an identical pair, MDB_NOOVERWRITE any stored key. After (K, 5),
    // inserting (K, 9) returns true with dups and false without.
    int rc = mdb_put(txn_, dbi_, &k, &v, dups_ ? MDB_NODUPDATA : MDB_NOOVERWRITE);
    if (rc == MDB_KEYEXIST) return false;
    if (rc) fail("insert", rc);
    return true;
  }
  bool find(std::string_view key) {
    MDB_val k = val(key), v;
    int rc = mdb_get(txn_, dbi_, &k, &v);
    if (rc == MDB_NOTFOUND) return false;
    if (rc) fail("find", rc);
    return true;
  }
  bool remove(std::string_view key, std::int32_t address) {
    MDB_val k = val(key), v{sizeof address, &address};
    // In a DUPSORT database a null value would delete every address under the key, so the address
    // is passed to remove just one.
    int rc = mdb_del(txn_, dbi_, &k, dups_ ? &v : nullptr);
    if (rc == MDB_NOTFOUND) return false;
    if (rc) fail("remove", rc);
    return true;
  }
  template <class Visit>
  std::size_t walk(Visit&& visit) {
    MDB_cursor* cursor = nullptr;
    if (int rc = mdb_cursor_open(txn_, dbi_, &cursor)) fail("cursor", rc);
    MDB_val k, v;
    std::size_t n = 0;
    // LMDB keys are never empty; its first key is where the empty key locates.
    for (int rc = mdb_cursor_get(cursor, &k, &v, MDB_FIRST); rc == 0; rc = mdb_cursor_get(cursor, &k, &v, MDB_NEXT)) {
      ++n;
      std::int32_t address;
      // LMDB does not promise alignment for the value in its page, hence memcpy.
      std::memcpy(&address, v.mv_data, sizeof address);
      if (!visit(std::string_view(static_cast<const char*>(k.mv_data), k.mv_size), address)) break;
    }
    // A cursor in a read-only transaction is not freed when the transaction ends, so it is closed
    // here.
    mdb_cursor_close(cursor);
    return n;
  }

 private:
  [[noreturn]] static void fail(const char* what, int rc) { engine_failed("lmdb", what, mdb_strerror(rc)); }

  static MDB_val val(std::string_view key) { return {key.size(), const_cast<char*>(key.data())}; }

  void connect(const std::string& file, bool dups, bool writing, unsigned create) {
    dups_ = dups;
    writing_ = writing;
    if (int rc = mdb_env_create(&env_)) fail("env", rc);
    // The map size, 2^32 bytes or 4 GiB, also caps the file; a put beyond it fails with
    // MDB_MAP_FULL.
    if (int rc = mdb_env_set_mapsize(env_, std::size_t(1) << 32)) fail("map size", rc);
    if (int rc = mdb_env_open(env_, file.c_str(), MDB_NOSUBDIR | MDB_NOSYNC, 0644)) fail(file.c_str(), rc);
    if (int rc = mdb_txn_begin(env_, nullptr, writing ? 0 : MDB_RDONLY, &txn_)) fail("begin", rc);
    // The null name selects the file's single main database.
    if (int rc = mdb_dbi_open(txn_, nullptr, create | (dups ? MDB_DUPSORT : 0), &dbi_)) fail("database", rc);
  }

  MDB_env* env_ = nullptr;
  MDB_txn* txn_ = nullptr;
  MDB_dbi dbi_ = 0;
  bool dups_ = false;
  bool writing_ = false;
};

}  // namespace bench
