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

bool GunzipFile(const std::string& source, const std::string& target) {
    gzFile archive = gzopen(source.c_str(), "rb");
    if (archive == nullptr)
        return false;
    gzbuffer(archive, 256 * 1024);
    bool ok = false;
    {
        CDiskFile out;
        if (out.Open(target, DiskFileMode::Create)) {
            std::vector<char> buffer(256 * 1024);
            ok = true;
            for (;;) {
                const int n = gzread(archive, buffer.data(), unsigned(buffer.size()));
                if (n < 0) {
                    ok = false;
                    break;
                }
                if (n == 0)
                    break;
                if (out.Write(buffer.data(), size_t(n)) != size_t(n)) {
                    ok = false;
                    break;
                }
            }
            int error = Z_OK;
            gzerror(archive, &error);
            ok = ok && error == Z_OK;
        }
    }
    gzclose_r(archive);
    if (!ok)
        unlink(target.c_str());
    return ok;
}

}  // namespace lumio
