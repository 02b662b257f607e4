#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace lumio {

struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using SqliteDatabase = std::unique_ptr<sqlite3, SqliteCloser>;

// One prepared statement; binds count from 1 and columns from 0, as SQLite's own calls do.
class SqliteStatement {
public:
    SqliteStatement(sqlite3* db, std::string_view sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    bool Prepared() const { return statement_ != nullptr; }
    SqliteStatement& Bind(int index, int64_t value);
    SqliteStatement& Bind(int index, std::string_view text);
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step();
    // True when the statement ran to its end without an error.
    bool Run() { return Step() == SQLITE_DONE; }

    int64_t Integer(int column) const;
    std::string Text(int column) const;

private:
    sqlite3_stmt* statement_ = nullptr;
};

// Runs statements without results; false on the first that fails.
bool SqliteExecute(sqlite3* db, const char* sql);

}  // namespace lumio
