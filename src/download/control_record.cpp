/*
 * Stores and reloads a download's resume record. The encoding runs magic, version, total length,
 * cell size, three string lengths, the URL and validators, a cell bitmap, then a CRC32 over
 * everything before it, with numbers little-endian. Decoding checks the CRC first and then every
 * size limit. Writing goes to a temporary file, syncs it and renames it over the record,
 * optionally syncing the folder as well.
 */
#include "download/control_record.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>

#include "core/files/file_naming.h"
#include "platform/path_parts.h"

namespace lumio {

namespace {

constexpr char kMagic[4] = {'L', 'M', 'R', 'C'};
// Magic, version, 8-byte length, cell size and the three string lengths: 32 bytes.
constexpr size_t kFixedBytes = 4 + 4 + 8 + 4 + 4 + 4 + 4;
constexpr size_t kCrcBytes = 4;
constexpr uint32_t kMaxUrlBytes = 64 * 1024;
constexpr uint32_t kMaxValidatorBytes = 4 * 1024;
constexpr uint32_t kMaxCellSize = 1024 * 1024;
// A bitmap this large already covers 2 TiB in 4 KiB cells; a bigger file is no record.
constexpr size_t kMaxRecordBytes = 64u * 1024 * 1024 + kMaxUrlBytes + 2 * kMaxValidatorBytes + 64;

void PutU32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        // Low byte first: 0x01020304 is written as 04 03 02 01.
        out += char(value >> (8 * i) & 0xFF);
    }
}

void PutU64(std::string& out, uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        out += char(value >> (8 * i) & 0xFF);
    }
}

// Reads little-endian fields front to back; any read past the end marks the reader failed.
class FieldReader {
public:
    explicit FieldReader(std::string_view bytes) : bytes_(bytes) {}

    // A failed take returns 0 and leaves ok_ false, so every later read fails too.
    uint64_t Number(int width) {
        if (!Take(size_t(width))) {
            return 0;
        }
        uint64_t value = 0;
        for (int i = width - 1; i >= 0; --i) {
            value = value << 8 | uint8_t(bytes_[at_ - size_t(width) + size_t(i)]);
        }
        return value;
    }
    std::string_view Bytes(uint64_t count) {
        // The size test comes before the size_t cast, so a huge 64-bit count cannot shrink into a
        // small one.
        if (count > bytes_.size() || !Take(size_t(count))) {
            return {};
        }
        return bytes_.substr(at_ - size_t(count), size_t(count));
    }
    bool Ok() const { return ok_; }
    size_t Left() const { return bytes_.size() - at_; }

private:
    bool Take(size_t count) {
        if (!ok_ || Left() < count) {
            ok_ = false;
            return false;
        }
        at_ += count;
        return true;
    }

    std::string_view bytes_;
    size_t at_ = 0;
    bool ok_ = true;
};

uint32_t Crc(std::string_view bytes) {
    return uint32_t(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()),
                          uInt(bytes.size())));
}

bool WriteAll(int fd, const std::string& bytes) {
    // Loops over short writes; a zero or failed write stops it with false.
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// A rename reaches the disk only once its folder is synced; an empty folder part means the current
// folder.
bool SyncFolderOf(const std::string& path) {
    std::string directory, name;
    SplitPath(path, directory, name);
    const int fd =
        ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

}  // namespace

uint64_t ControlRecord::CellCount() const {
    // Rounds up: 10000 bytes in cells of 4096 make 3 cells; a cell size of 0 gives 0.
    return cellSize == 0 ? 0 : (totalLength + cellSize - 1) / cellSize;
}

bool ControlRecord::HasCell(uint64_t cell) const {
    // Cell n is bit n % 8 of byte n / 8, low bit first, so cell 10 is bit 2 of byte 1. Cells past
    // the bitmap read as missing.
    return cell / 8 < cells.size() && (cells[size_t(cell / 8)] >> (cell % 8) & 1) != 0;
}

std::string ControlRecord::IfRangeValidator() const {
    // A weak ETag may not make a range conditional: the file could differ in its bytes.
    if (!etag.empty() && !etag.starts_with("W/")) {
        return etag;
    }
    return lastModified;
}

std::string ControlRecordPath(const std::string& partialPath) {
    return partialPath + ".ctl";
}

std::string EncodeControlRecord(const ControlRecord& record) {
    std::string out(kMagic, sizeof(kMagic));
    PutU32(out, ControlRecord::kVersion);
    PutU64(out, record.totalLength);
    PutU32(out, record.cellSize);
    PutU32(out, uint32_t(record.url.size()));
    PutU32(out, uint32_t(record.etag.size()));
    PutU32(out, uint32_t(record.lastModified.size()));
    out += record.url;
    out += record.etag;
    out += record.lastModified;
    // The bitmap always has the length the cell count needs: a short cells vector is padded with
    // zeros and a long one is cut.
    const size_t bitmapBytes = size_t((record.CellCount() + 7) / 8);
    const size_t given = std::min(bitmapBytes, record.cells.size());
    out.reserve(out.size() + bitmapBytes + kCrcBytes);
    out.append(reinterpret_cast<const char*>(record.cells.data()), given);
    out.append(bitmapBytes - given, '\0');
    PutU32(out, Crc(out));
    return out;
}

std::optional<ControlRecord> DecodeControlRecord(std::string_view bytes) {
    // Shorter than 36 bytes cannot hold the fixed fields and the CRC.
    if (bytes.size() < kFixedBytes + kCrcBytes ||
        bytes.substr(0, sizeof(kMagic)) != std::string_view(kMagic, sizeof(kMagic))) {
        return std::nullopt;
    }
    const std::string_view body = bytes.substr(0, bytes.size() - kCrcBytes);
    FieldReader crc(bytes.substr(body.size()));
    // The CRC is checked before any field is trusted.
    if (crc.Number(4) != Crc(body)) {
        return std::nullopt;
    }
    FieldReader reader(body.substr(sizeof(kMagic)));
    ControlRecord record;
    const uint64_t version = reader.Number(4);
    record.totalLength = reader.Number(8);
    record.cellSize = uint32_t(reader.Number(4));
    const uint64_t urlBytes = reader.Number(4);
    const uint64_t etagBytes = reader.Number(4);
    const uint64_t modifiedBytes = reader.Number(4);
    // Each length is checked against its limit before any string is read, so a corrupt record
    // cannot request huge copies.
    if (!reader.Ok() || version != ControlRecord::kVersion || record.totalLength == 0 ||
        record.totalLength > uint64_t(INT64_MAX) || record.cellSize == 0 ||
        record.cellSize > kMaxCellSize || urlBytes > kMaxUrlBytes ||
        etagBytes > kMaxValidatorBytes || modifiedBytes > kMaxValidatorBytes) {
        return std::nullopt;
    }
    record.url = std::string(reader.Bytes(urlBytes));
    record.etag = std::string(reader.Bytes(etagBytes));
    record.lastModified = std::string(reader.Bytes(modifiedBytes));
    const uint64_t bitmapBytes = (record.CellCount() + 7) / 8;
    // The bitmap must fill exactly what is left; extra or missing bytes reject the record.
    if (!reader.Ok() || reader.Left() != bitmapBytes) {
        return std::nullopt;
    }
    const std::string_view bitmap = reader.Bytes(bitmapBytes);
    record.cells.assign(bitmap.begin(), bitmap.end());
    return record;
}

std::optional<ControlRecord> ReadControlRecord(const std::string& path) {
    // O_NOFOLLOW refuses a symbolic link at the record's path.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        // A read error or a file over the cap clears the bytes, so decoding fails; end of file
        // keeps what was read.
        if (n <= 0 || bytes.size() + size_t(n) > kMaxRecordBytes) {
            if (n != 0) {
                bytes.clear();
            }
            break;
        }
        bytes.append(buffer, size_t(n));
    }
    ::close(fd);
    return DecodeControlRecord(bytes);
}

bool WriteControlRecord(const std::string& path, const ControlRecord& record, bool syncFolder) {
    const std::string temporary = path + ".tmp";
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return false;
    }
    // Syncing before the rename means the name never points at a partly written record.
    const bool written = WriteAll(fd, EncodeControlRecord(record)) && ::fdatasync(fd) == 0;
    ::close(fd);
    // On any failure the temporary file is removed and the existing record is left as it was.
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return !syncFolder || SyncFolderOf(path);
}

void RemoveControlRecord(const std::string& path) {
    // A leftover temporary file from an interrupted write is removed as well.
    std::remove((path + ".tmp").c_str());
    if (FileExists(path)) {
        std::remove(path.c_str());
        SyncFolderOf(path);
    }
}

}  // namespace lumio
