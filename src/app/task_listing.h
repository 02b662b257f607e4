#pragma once

#include <string>
#include <vector>

#include "engine/task_store.h"

namespace lumio {

// One line per stored task: "ID  STATE  PERCENT  PATH", the path being the finished file's, or
// for a task without one its address (or the file it converts).
std::string TaskListing(const std::vector<StoredTask>& tasks);

}  // namespace lumio
