#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumio {

// What a resumable download keeps beside its partial file so that another run can continue
// it: which file it is (the validators and the length the server gave) and which cells of the
// partial file hold their bytes for certain. Stored as "LMRC", a version, the fields, the cell
// bitmap and a CRC-32 over all of it; anything else read back counts as no record.
struct ControlRecord {
    static constexpr uint32_t kVersion = 1;

    std::string url;  // the media address it came from (for the record's reader; never matched)
    std::string etag;
    std::string lastModified;
    uint64_t totalLength = 0;
    uint32_t cellSize = 0;
    std::vector<uint8_t> cells;  // bit i % 8 of byte i / 8: cell i is on disk

    uint64_t CellCount() const;
    bool HasCell(uint64_t cell) const;
    // The validator an If-Range may carry: a strong ETag, else Last-Modified; empty: none.
    std::string IfRangeValidator() const;
};

// The record's path beside the partial file.
std::string ControlRecordPath(const std::string& partialPath);

std::string EncodeControlRecord(const ControlRecord& record);
// Nothing for any text that is not a whole, intact record of this version.
std::optional<ControlRecord> DecodeControlRecord(std::string_view bytes);

// Nothing when the file is absent, unreadable or no record.
std::optional<ControlRecord> ReadControlRecord(const std::string& path);
// Replaces the record at path at once: a temporary file beside it, synced, renamed over it.
// syncFolder also syncs the folder, so the rename itself outlives a power loss.
bool WriteControlRecord(const std::string& path, const ControlRecord& record, bool syncFolder);
// Removes the record and a temporary file a write may have left.
void RemoveControlRecord(const std::string& path);

}  // namespace lumio
