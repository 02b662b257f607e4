#pragma once

#include <string>

namespace lumio {

// True when the file starts like a gzip (RFC 1952) member: 1f 8b and the deflate method.
bool IsGzipFile(const std::string& path);

// Decompresses every member of the gzip file at source into a new file at target. False on a
// damaged or truncated archive or a failed write; target is then removed.
bool GunzipFile(const std::string& source, const std::string& target);

}  // namespace lumio
