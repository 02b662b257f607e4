// Control records read back from disk, where anything may have been left or put.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "download/control_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto record = lumio::DecodeControlRecord(bytes);
    if (!record) {
        return 0;
    }
    // A record that reads back must say the same once written again, and never claim more
    // cells than its length holds.
    const auto again = lumio::DecodeControlRecord(lumio::EncodeControlRecord(*record));
    if (!again || again->url != record->url || again->etag != record->etag ||
        again->lastModified != record->lastModified || again->totalLength != record->totalLength ||
        again->cellSize != record->cellSize || again->cells != record->cells) {
        std::abort();
    }
    if (record->cells.size() * 8 < record->CellCount()) {
        std::abort();
    }
    return 0;
}
