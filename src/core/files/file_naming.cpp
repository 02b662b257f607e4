/*
 * Builds and takes apart file paths as plain strings, and picks file names that are not yet taken.
 * SplitPath and JoinPath treat the last '/' as the only separator and trim blanks, and
 * ReplaceFileName and ReplaceDirectory are built from those two. NumberedPath puts "(n)" before
 * the extension and shortens the base to a byte budget. MakeUniqueName and MakeUniqueNamePair call
 * it with n = 0, 1, 2, ... and ask FileExists until a name, or a name and its temporary twin, is
 * unused. FileNameFromURL and the extension helpers work from the last path segment and the
 * lower-cased extension.
 */
#include "core/files/file_naming.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "core/files/outside_name.h"
#include "core/lang/text_trim.h"
#include "platform/path_parts.h"
#include "platform/user_folders.h"

namespace lumio {

namespace {

constexpr std::string_view kIndexName = "index.html";

// Only ASCII letters change; bytes of multi-byte UTF-8 characters lie above 'Z' and pass through,
// so valid UTF-8 stays valid.
std::string Lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return out;
}

// The lower-cased text after the last '.' of the file name; false when the name has none.
bool ExtensionOf(std::string_view path, std::string& extension) {
    const std::string_view dotted = platform::ExtensionWithDot(path);
    if (dotted.empty()) {
        return false;
    }
    extension = Lowered(dotted.substr(1));
    return true;
}

// Both the final name and the name with kTemporarySuffix must be unused; a taken twin alone rules
// the candidate out.
bool IsFreePair(const std::string& finalPath) {
    return !FileExists(finalPath) && !FileExists(finalPath + kTemporarySuffix);
}

}  // namespace

bool FileExists(const std::string& path) {
    struct stat info {};
    // The empty test avoids the system call; lstat does not follow a final symbolic link, which is
    // why a dangling link still counts as taken.
    return !path.empty() && ::lstat(path.c_str(), &info) == 0;
}

void SplitPath(const std::string& path, std::string& directory, std::string& name) {
    const std::string text(TrimBlanks(path));
    if (text.empty() || text.back() == '/') {
        return;
    }
    const std::size_t slash = text.rfind('/');
    if (slash == std::string::npos) {
        directory.assign(1, '/');
        name = text;
        return;
    }
    // Example: "/home/u/clip.mp4" gives directory "/home/u/" and name "clip.mp4"; "/clip.mp4"
    // gives "/" and "clip.mp4", the same directory as a path with no '/' at all.
    directory = text.substr(0, slash + 1);
    name = text.substr(slash + 1);
}

std::string JoinPath(const std::string& directory, const std::string& name) {
    std::string dir(TrimBlanks(directory));
    const std::string_view file = TrimBlanks(name);
    // An empty directory still gets the '/', so JoinPath("", "a.mp4") is "/a.mp4";
    // JoinPath("/tmp/", " a.mp4 ") is "/tmp/a.mp4".
    if (dir.empty() || dir.back() != '/') {
        dir += '/';
    }
    return dir.append(file);
}

std::string NumberedPath(const std::string& path, std::uint64_t n, std::size_t maxNameBytes) {
    // Only the part after the last directory separator is numbered or cut; the directory is copied
    // unchanged and does not count against maxNameBytes.
    const std::size_t nameStart = platform::FileNameStart(path);
    const std::string_view directory = std::string_view(path).substr(0, nameStart);
    const std::string_view name = std::string_view(path).substr(nameStart);
    std::string_view base = platform::WithoutExtension(name);
    std::string_view extension = platform::ExtensionWithDot(name);
    std::string number;
    // n == 0 adds nothing, which lets the unique-name loops try the wanted name itself first.
    if (n != 0) {
        number.append(1, '(').append(std::to_string(n)).append(1, ')');
    }

    // Example: "/d/clip.mp4" with n = 2 fits and becomes "/d/clip(2).mp4"; a 300-byte base with
    // "(2)" (3 bytes) and ".mp4" (4 bytes) under a budget of 251 has its base cut to 244 bytes.
    if (base.size() + number.size() + extension.size() > maxNameBytes) {
        if (number.size() + extension.size() <= maxNameBytes) {
            base = Utf8Prefix(base, maxNameBytes - number.size() - extension.size());
        } else {
            // An extension this long cannot be kept; the name is cut as a whole.
            base =
                Utf8Prefix(name, maxNameBytes > number.size() ? maxNameBytes - number.size() : 0);
            // The prefix of the whole name stands for base and extension together, so the
            // extension is not appended a second time.
            extension = "";
        }
    }
    std::string out;
    out.reserve(directory.size() + base.size() + number.size() + extension.size());
    out.append(directory).append(base).append(number).append(extension);
    return out;
}

void MakeUniqueNamePair(const std::string& wanted, std::string& finalPath,
                        std::string& temporaryPath) {
    // The twin must fit as well as the final name.
    constexpr std::size_t kBudget =
        kMaxFileNameBytes - std::char_traits<char>::length(kTemporarySuffix);
    std::uint64_t n = 0;
    // kBudget is 255 - 4 = 251 bytes, so finalPath plus ".lm#" still fits in 255 bytes; n has no
    // upper bound and the loop ends at the first free pair.
    finalPath = NumberedPath(wanted, n, kBudget);
    while (!IsFreePair(finalPath)) {
        finalPath = NumberedPath(wanted, ++n, kBudget);
    }
    temporaryPath = finalPath + kTemporarySuffix;
}

std::string MakeUniqueName(const std::string& wanted) {
    std::uint64_t n = 0;
    // With no twin to leave room for, the full 255-byte budget applies.
    std::string candidate = NumberedPath(wanted, n, kMaxFileNameBytes);
    while (FileExists(candidate)) {
        candidate = NumberedPath(wanted, ++n, kMaxFileNameBytes);
    }
    return candidate;
}

void ReplaceFileName(std::string& path, const std::string& name) {
    if (name.empty()) {
        return;
    }
    std::string directory(TrimBlanks(path));
    if (directory.empty() || directory.back() != '/') {
        std::string oldName;
        // oldName is discarded. An empty path leaves directory empty and a path without '/' yields
        // "/", so both give "/" + name.
        SplitPath(path, directory, oldName);
    }
    path = JoinPath(directory, name);
}

void ReplaceDirectory(std::string& path, const std::string& directory) {
    if (directory.empty()) {
        return;
    }
    std::string oldDirectory;
    std::string name;
    // A path that is empty or ends in '/' leaves name empty, so the result is just directory with
    // a trailing '/'; "/tmp/a.mp4" with "/data" gives "/data/a.mp4".
    SplitPath(path, oldDirectory, name);
    path = JoinPath(directory, name);
}

std::string FileNameFromURL(const std::string& url) {
    if (url.empty() || url.back() == '/' || std::count(url.begin(), url.end(), '/') < 3) {
        return std::string(kIndexName);
    }
    std::string segment(platform::FileNameOf(url));
    // Everything from the first '?' goes, so "watch?v=1" becomes "watch".
    const std::size_t query = segment.find('?');
    if (query != std::string::npos) {
        segment.erase(query);
    }
    std::string name = WithoutFormatCharacters(segment);
    if (!name.empty() && name.find('.') == std::string::npos &&
        Lowered(url).find("mms://") != std::string::npos) {
        name += ".asf";
    }
    name = FitFileName(name, kMaxFileNameBytes);
    // A segment such as "?x", "." or ".." names no file, and neither does what the fitting or
    // the blanks a path join trims leave of one: joined to a folder, it would name the folder.
    if (const std::string_view joined = TrimBlanks(name);
        joined.empty() || joined == "." || joined == "..") {
        return std::string(kIndexName);
    }
    return name;
}

bool IsVideoExtension(const std::string& path) {
    std::string extension;
    if (!ExtensionOf(path, extension)) {
        return false;
    }
    return extension == "flv" || extension == "mp4" || extension == "on2" || extension == "flh";
}

void ClassifyExtension(const std::string& path, std::string& directory, int& kind) {
    // Shorter lists are padded with empty views up to 15, the length of the video list.
    struct KindList {
        int kind;
        std::array<std::string_view, 15> extensions;
    };
    static constexpr std::array<KindList, 4> kKinds = {{
        {kFileKindProgram, {"exe"}},
        {kFileKindPicture,
         {"gif", "jpg", "bmp", "png", "tif", "crw", "emf", "wmf", "psd", "psp", "tga", "xpm"}},
        {kFileKindVideo,
         {"wmv", "asf", "mov", "mpg", "mp4", "mpeg", "qt", "plj", "rm", "rmvb", "avi", "swf", "flh",
          "on2", "flv"}},
        {kFileKindAudio, {"mp3", "mid", "wav", "aif", "wma"}},
    }};
    // Set before the extension test, so directory changes even when kind does not.
    directory = platform::TempDownloadFolder();
    std::string extension;
    if (!ExtensionOf(path, extension)) {
        return;
    }
    kind = kFileKindOther;
    for (const KindList& list : kKinds) {
        for (std::string_view known : list.extensions) {
            // The empty test keeps an empty extension from matching the padding of the first list
            // and being taken for a program. Example: "Song.MP3" gives "mp3" and kFileKindAudio;
            // "notes.txt" stays kFileKindOther.
            if (!known.empty() && known == extension) {
                kind = list.kind;
                return;
            }
        }
    }
}

}  // namespace lumio
