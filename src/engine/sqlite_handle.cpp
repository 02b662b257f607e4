/*
 * Wraps a prepared SQLite statement, finalized on destruction and left null when its prepare
 * fails, and runs plain SQL text, reporting only success.
 */
#include "engine/sqlite_handle.h"

namespace lumio {

SqliteStatement::SqliteStatement(sqlite3* db, std::string_view sql) {
    if (sqlite3_prepare_v2(db, sql.data(), int(sql.size()), &statement_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement_);
        statement_ = nullptr;
    }
}

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(statement_);
}

SqliteStatement& SqliteStatement::Bind(int index, int64_t value) {
    sqlite3_bind_int64(statement_, index, value);
    return *this;
}

SqliteStatement& SqliteStatement::Bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT has SQLite copy the text, so the view may end before Step.
    sqlite3_bind_text(statement_, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
    return *this;
}

int SqliteStatement::Step() {
    // A null statement from a failed prepare returns SQLITE_MISUSE instead of reaching
    // sqlite3_step.
    return statement_ == nullptr ? SQLITE_MISUSE : sqlite3_step(statement_);
}

int64_t SqliteStatement::Integer(int column) const {
    return sqlite3_column_int64(statement_, column);
}

std::string SqliteStatement::Text(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    // A NULL column comes back as an empty string.
    return text == nullptr ? std::string() : std::string(text);
}

bool SqliteExecute(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace lumio
