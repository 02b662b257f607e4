#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace lumio {

// How CDiskFile::Open treats the path. Every mode creates an absent file.
enum class DiskFileMode : int {
    Closed = 0,
    Create = 2,     // write only; an existing file is emptied
    Append = 3,     // write only; the file pointer starts at the end
    ReadWrite = 4,  // read and write; the content is kept
};

enum class SeekOrigin { Begin, Current, End };

// One open file. The fields are public and describe the last sequential operation; the object
// owns the descriptor and closes it when destroyed.
class CDiskFile {
public:
    int handle = -1;  // -1 when closed
    DiskFileMode mode = DiskFileMode::Closed;
    std::size_t lastReadCount = 0;
    std::size_t lastWriteCount = 0;
    bool lastIoSucceeded = false;
    std::string path;

    CDiskFile() = default;
    ~CDiskFile();
    CDiskFile(const CDiskFile&) = delete;
    CDiskFile& operator=(const CDiskFile&) = delete;

    // Closes a file that is still open first. randomAccess and writeThrough only count in
    // modes Create and Append (ReadWrite always opens with the plain hints). A failed open
    // leaves the object closed.
    bool Open(const std::string& filePath, DiskFileMode openMode, bool randomAccess = false,
              bool writeThrough = false);
    // Always true, also when nothing was open.
    bool Close();
    bool IsOpen() const { return handle >= 0; }

    // Writes all of data at the file pointer. 0 when refused (closed, no data, count 0) or
    // when not everything could be written; lastWriteCount then says how much reached the file.
    std::size_t Write(const void* data, std::size_t count);
    // The same at an absolute offset; the file pointer does not move. It touches no field, so
    // several threads may write disjoint ranges at once (while nobody opens or closes the
    // file), and each result belongs to its own call alone.
    std::size_t WriteAt(std::int64_t offset, const void* data, std::size_t count) const;
    // Reads up to count bytes at the file pointer; fewer only at the end of the file.
    // 0 on failure, at the end, or when refused.
    std::size_t Read(void* data, std::size_t count);
    std::size_t ReadAt(std::int64_t offset, void* data, std::size_t count);

    // Moves the file pointer; the new position goes to *newPosition when given.
    bool Seek(std::int64_t distance, SeekOrigin origin, std::int64_t* newPosition = nullptr);
    // Cuts or extends (with zeros) the file at the file pointer.
    bool SetEndOfFile();
    // The current size in bytes; -1 when closed or on failure.
    std::int64_t Size() const;
    // Pushes the content to the storage device.
    bool Sync();
};

}  // namespace lumio
