#pragma once

#include <string>
#include <string_view>

namespace lumio {

// Whether a file name ends in an extension of a video or audio container.
bool IsMediaFileName(std::string_view name);

// Whether a first response carries a media file: a video or audio type, or a generic binary
// type (application/octet-stream) whose file name (the server's, else the address's) is a
// media name. contentType: the media type in lower case, without parameters.
bool IsMediaResponse(std::string_view contentType, std::string_view fileName);

// A server's filename= as one safe file-name component: only the text after its last '/' or
// '\' (a name never picks its folder), made safe like every name from outside. Empty when
// nothing of a name is left.
std::string ServerFileName(std::string_view fileName);

}  // namespace lumio
