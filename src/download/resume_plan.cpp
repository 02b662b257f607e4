/*
 * Turns a control record into a resume plan and checks a response's validators against that
 * record. PlanResume keeps, per block, the leading cells that are both marked and inside the
 * partial file, and takes the first missing byte as the offset.
 */
#include "download/resume_plan.h"

#include <algorithm>

namespace lumio {

std::optional<ResumePlan> PlanResume(ControlRecord record, uint32_t blockSize, uint32_t cellSize,
                                     int64_t partialFileSize) {
    if (record.cellSize != cellSize || blockSize % cellSize != 0 ||
        record.IfRangeValidator().empty() || partialFileSize < 0 ||
        uint64_t(partialFileSize) > record.totalLength) {
        return std::nullopt;
    }
    const uint64_t cellsPerBlock = blockSize / cellSize;
    const uint64_t cellCount = record.CellCount();
    // Rounds up: 10 cells at 4 per block give 3 blocks, the last of them holding 2 cells.
    const uint64_t blockCount = (cellCount + cellsPerBlock - 1) / cellsPerBlock;
    ResumePlan plan;
    // totalLength stands for no gap yet; the first block that keeps fewer than its cells replaces
    // it.
    plan.offset = record.totalLength;
    plan.keptCells.resize(size_t(blockCount));
    for (uint64_t block = 0; block < blockCount; ++block) {
        const uint64_t first = block * cellsPerBlock;
        const uint64_t cells = std::min(cellsPerBlock, cellCount - first);
        uint64_t kept = 0;
        // The file grows with its writes: a cell beyond its end is not there, whatever the
        // record says.
        while (kept < cells && record.HasCell(first + kept) &&
               std::min<uint64_t>((first + kept + 1) * cellSize, record.totalLength) <=
                   uint64_t(partialFileSize)) {
            ++kept;
        }
        // Fires only for the block holding the final cell, and only when no earlier block had a
        // gap; the cell given back then becomes the offset below.
        if (kept == cells && first + kept == cellCount && plan.offset == record.totalLength) {
            --kept;  // everything is there: the last cell is asked for again
        }
        plan.keptCells[size_t(block)] = uint32_t(kept);
        const uint64_t blockStart = first * cellSize;
        // The min drops the bytes past totalLength that a short last cell would otherwise count.
        plan.keptBytes += std::min<uint64_t>(kept * cellSize, record.totalLength - blockStart);
        if (kept < cells && plan.offset == record.totalLength) {
            plan.offset = blockStart + kept * cellSize;
        }
    }
    plan.record = std::move(record);
    return plan;
}

bool SameFile(const ControlRecord& record, const std::string& etag,
              const std::string& lastModified) {
    if (!record.etag.empty() && !etag.empty()) {
        return record.etag == etag;
    }
    if (!record.lastModified.empty() && !lastModified.empty()) {
        return record.lastModified == lastModified;
    }
    return false;
}

}  // namespace lumio
