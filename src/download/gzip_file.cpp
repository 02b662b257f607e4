/*
 * Recognises a gzip file by its first bytes and unpacks one into a new file through a streaming
 * inflater, checking a byte cap before each write; any outcome but success removes the target.
 */
#include "download/gzip_file.h"

#include <unistd.h>

#include <fstream>
#include <vector>

#include "core/disk_file.h"
#include "core/gzip_inflater.h"

namespace lumio {

bool IsGzipFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    unsigned char magic[3] = {0, 0, 0};
    return file.read(reinterpret_cast<char*>(magic), sizeof(magic)) && magic[0] == 0x1f &&
           magic[1] == 0x8b && magic[2] == 0x08;
}

GunzipResult GunzipFile(const std::string& source, const std::string& target, uint64_t limit) {
    std::ifstream in(source, std::ios::binary);
    if (!in) {
        return GunzipResult::kDamaged;
    }
    GunzipResult result = GunzipResult::kDone;
    {
        // A failed open sets kWriteFailed, so the read loop never runs and the target is removed
        // below.
        CDiskFile out;
        if (!out.Open(target, DiskFileMode::Create)) {
            result = GunzipResult::kWriteFailed;
        }
        uint64_t written = 0;
        // With limit 100 and pieces of 60 and 50 bytes, the first is written; the second brings
        // the count to 110 and ends the run as kTooLarge without any of it written.
        const auto sink = [&](std::string_view piece) {
            written += piece.size();
            // Checked before the write: the data beyond the limit never reaches the disk.
            if (written > limit) {
                result = GunzipResult::kTooLarge;
            } else if (out.Write(piece.data(), piece.size()) != piece.size()) {
                result = GunzipResult::kWriteFailed;
            }
            return result == GunzipResult::kDone;
        };
        GzipInflater inflater(GzipInflater::AfterMember::kAnotherMemberOrIgnoredBytes);
        auto status = GzipInflater::Status::kMore;
        std::vector<char> buffer(256 * 1024);
        while (result == GunzipResult::kDone && in) {
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            status = inflater.Feed(std::string_view(buffer.data(), size_t(in.gcount())), sink);
            if (status == GzipInflater::Status::kDamaged) {
                result = GunzipResult::kDamaged;
            }
        }
        // Input that ran out before the inflater reported kEnded is a truncated archive, and a
        // read error counts the same.
        if (result == GunzipResult::kDone && (in.bad() || status != GzipInflater::Status::kEnded)) {
            result = GunzipResult::kDamaged;
        }
    }
    if (result != GunzipResult::kDone) {
        unlink(target.c_str());
    }
    return result;
}

}  // namespace lumio
