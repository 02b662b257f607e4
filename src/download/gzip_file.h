#pragma once

#include <cstdint>
#include <string>

namespace lumio {

// True when the file starts like a gzip (RFC 1952) member: 1f 8b and the deflate method.
bool IsGzipFile(const std::string& path);

enum class GunzipResult { kDone, kDamaged, kWriteFailed, kTooLarge };

// Decompresses every member of the gzip file at source into a new file at target, writing at
// most limit bytes. On any result but kDone (a damaged or truncated archive, a failed write,
// more data than limit) target is removed.
GunzipResult GunzipFile(const std::string& source, const std::string& target, uint64_t limit);

}  // namespace lumio
