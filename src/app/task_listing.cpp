/*
 * Renders stored tasks as text, one line each: a fixed-width head of id, state name and percent,
 * then the finished path, the converted source file or the address.
 */
#include "app/task_listing.h"

#include <cstdio>

namespace lumio {

std::string TaskListing(const std::vector<StoredTask>& tasks) {
    std::string listing;
    for (const StoredTask& task : tasks) {
        // Finished tasks show 100 whatever their byte counts; an unknown total (zero or less) goes
        // in as -1.
        const int percent =
            task.state == TaskState::kFinished
                ? 100
                : ProgressPercent(double(task.doneBytes),
                                  task.totalBytes > 0 ? double(task.totalBytes) : -1);
        const std::string& path = !task.finalPath.empty()               ? task.finalPath
                                  : task.kind == TaskKind::kConvertFile ? task.sourceFile
                                                                        : task.address;
        char head[64];
        // The id is padded to six columns, the state to eleven and the percent to three, so the
        // heads line up.
        std::snprintf(head, sizeof head, "%6llu  %-11s %3d%%  ",
                      static_cast<unsigned long long>(task.id),
                      std::string(TaskStateName(task.state)).c_str(), percent);
        listing += head + path + "\n";
    }
    return listing;
}

}  // namespace lumio
