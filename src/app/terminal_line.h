#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace lumio {

// The columns of the terminal stream writes to; else COLUMNS; else 0 (no width known).
std::size_t TerminalColumns(std::FILE* stream);

// The head of line that fits columns - 1 character cells (the last cell stays free, so the
// cursor never wraps), cut between whole UTF-8 characters; each character counts one cell.
// Columns 0: the whole line.
std::string FitToColumns(std::string_view line, std::size_t columns);

}  // namespace lumio
