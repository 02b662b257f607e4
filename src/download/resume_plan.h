#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "download/control_record.h"

namespace lumio {

// How a download continues from a control record: the cells it keeps and where its first
// request starts.
struct ResumePlan {
    ControlRecord record;
    std::vector<uint32_t> keptCells;  // per block: the cells kept from the block's start
    uint64_t offset = 0;              // the first byte not kept
    uint64_t keptBytes = 0;
};

// Nothing when the record cannot be continued: another cell size, no validator an If-Range
// may carry, or no partial file of at most the recorded length (a cell past the file's end
// counts as missing). A block is written
// front to back, so it keeps only the run of cells from its start; when every cell is there
// the last one is fetched again, so the request still asks for a range that proves the file.
std::optional<ResumePlan> PlanResume(ControlRecord record, uint32_t blockSize, uint32_t cellSize,
                                     int64_t partialFileSize);

// Whether a response's validators name the recorded file: the ETags when both have one, else
// the Last-Modified dates; a response without either proves nothing.
bool SameFile(const ControlRecord& record, const std::string& etag,
              const std::string& lastModified);

}  // namespace lumio
