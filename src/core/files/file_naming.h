#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace lumio {

// A file still in production carries its final name plus this suffix.
inline constexpr const char* kTemporarySuffix = ".lm#";
// Longest file name (one path component) the file systems we write to accept, in bytes.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// Kinds set by ClassifyExtension.
enum FileKind : int {
    kFileKindOther = 0,
    kFileKindProgram = 2,
    kFileKindAudio = 3,
    kFileKindVideo = 4,
    kFileKindPicture = 5,
};

// True when the path names anything (file, directory, or a symbolic link, even a dangling
// one: a name a link occupies is not free).
bool FileExists(const std::string& path);

// Splits a path (trimmed of white space) at its last '/'. The directory keeps its trailing
// '/'; a path without '/' gives the directory "/". A path that is empty or ends with '/' leaves
// both outputs as they were.
void SplitPath(const std::string& path, std::string& directory, std::string& name);

// directory + '/' + name, both trimmed; no second '/' when the directory already ends in one.
std::string JoinPath(const std::string& directory, const std::string& name);

// The first of wanted, base(1).ext, base(2).ext, ... that is free together with its ".lm#"
// twin. Numbering goes between the base and the extension of the file name; names that would
// not fit (with the twin) in kMaxFileNameBytes lose characters at the end of the base.
void MakeUniqueNamePair(const std::string& wanted, std::string& finalPath,
                        std::string& temporaryPath);

// The same numbering, testing only the name itself; a free wanted path comes back unchanged.
std::string MakeUniqueName(const std::string& wanted);

// path with its file name part numbered: "dir/base(n).ext" (n == 0: no number), the base cut
// at a whole UTF-8 character so that the file name takes at most maxNameBytes.
std::string NumberedPath(const std::string& path, std::uint64_t n, std::size_t maxNameBytes);

// Keeps the directory of path and puts name in place of its file name (no change when name is
// empty).
void ReplaceFileName(std::string& path, const std::string& name);
// Keeps the file name of path and puts it in directory (no change when directory is empty).
void ReplaceDirectory(std::string& path, const std::string& directory);

// The file name a download of url would get: its last path segment without the query, or
// "index.html" when the URL names no file.
std::string FileNameFromURL(const std::string& url);

// True for the extensions flv, mp4, on2 and flh, in any case.
bool IsVideoExtension(const std::string& path);

// Sets kind from the extension (a name without '.' leaves kind as it was) and directory to the
// temporary download folder.
void ClassifyExtension(const std::string& path, std::string& directory, int& kind);

}  // namespace lumio
