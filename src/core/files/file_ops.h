#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace lumio {

class CDiskFile;

// Overwrites the whole file with zeros (1024-byte blocks, then one block of the rest), then
// deletes it. An absent file is created empty and deleted. True when the file could be opened
// for writing and was deleted.
bool WipeAndDeleteFile(const std::string& path);

// Creates a new empty file; false when the path exists or cannot be created.
bool CreateEmptyFile(const std::string& path);

// Creates the ".lm#" twin of the first pair numbered from wanted that is free
// (MakeUniqueNamePair), exclusively and with any missing folders: a name that another process
// takes in between is passed over, so the file belongs to this caller alone. On failure
// temporaryPath is left empty.
bool CreateUniqueTemporaryFile(const std::string& wanted, std::string& finalPath,
                               std::string& temporaryPath);

// Creates, exclusively, an empty file under the first name numbered from wanted that is free
// together with its ".lm#" twin. path gets the name (empty on failure).
bool CreateUniqueFile(const std::string& wanted, std::string& path);

// Moves source under the first name numbered from wanted that is free together with its ".lm#"
// twin, never replacing a file, not even one that appears meanwhile. target gets the name used.
bool MoveToUniqueName(const std::string& source, const std::string& wanted, std::string& target);

// Sets the file's length, keeping the content up to it (a longer file is cut, a shorter one
// extended with zeros). Creates an absent file.
bool SetFileLengthKeep(const std::string& path, std::int64_t length);
// Empties the file, then extends it to length with zeros (sparse where the file system can).
bool SetFileLengthFresh(const std::string& path, std::int64_t length);

// Creates the directory and every missing parent. True when the directory exists afterwards.
bool CreateDirectoryTree(const std::string& path);

// Moves a file to target without ever replacing an existing target. Across file systems the
// file is copied under target's ".lm#" twin, synced and only then renamed to target, so target
// never holds a part of the file; the source is removed last. A failed move leaves the source
// where it was, no target behind, and errno telling why.
bool MoveFileTo(const std::string& source, const std::string& target);

namespace detail {
// The step that writes one block of zeros during a wipe. Tests replace it to observe the
// block sizes without writing gigabytes.
using WipeBlockWriter = std::function<void(CDiskFile& file, const char* zeros, std::size_t size)>;
bool WipeAndDeleteFile(const std::string& path, const WipeBlockWriter& writeBlock);
}  // namespace detail

}  // namespace lumio
