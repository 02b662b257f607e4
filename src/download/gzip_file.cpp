#include "download/gzip_file.h"

#include <unistd.h>
#include <zlib.h>

#include <fstream>
#include <vector>

#include "core/disk_file.h"

namespace lumio {

bool IsGzipFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    unsigned char magic[3] = {0, 0, 0};
    return file.read(reinterpret_cast<char*>(magic), sizeof(magic)) && magic[0] == 0x1f &&
           magic[1] == 0x8b && magic[2] == 0x08;
}

GunzipResult GunzipFile(const std::string& source, const std::string& target, uint64_t limit) {
    gzFile archive = gzopen(source.c_str(), "rb");
    if (archive == nullptr) {
        return GunzipResult::kDamaged;
    }
    gzbuffer(archive, 256 * 1024);
    GunzipResult result = GunzipResult::kDone;
    {
        CDiskFile out;
        if (!out.Open(target, DiskFileMode::Create)) {
            result = GunzipResult::kWriteFailed;
        }
        std::vector<char> buffer(256 * 1024);
        for (uint64_t written = 0; result == GunzipResult::kDone;) {
            const int n = gzread(archive, buffer.data(), unsigned(buffer.size()));
            if (n < 0) {
                result = GunzipResult::kDamaged;
            }
            if (n <= 0) {
                break;
            }
            written += uint64_t(n);
            // Checked before the write: the data beyond the limit never reaches the disk.
            if (written > limit) {
                result = GunzipResult::kTooLarge;
            } else if (out.Write(buffer.data(), size_t(n)) != size_t(n)) {
                result = GunzipResult::kWriteFailed;
            }
        }
        int error = Z_OK;
        gzerror(archive, &error);
        if (result == GunzipResult::kDone && error != Z_OK) {
            result = GunzipResult::kDamaged;
        }
    }
    gzclose_r(archive);
    if (result != GunzipResult::kDone) {
        unlink(target.c_str());
    }
    return result;
}

}  // namespace lumio
