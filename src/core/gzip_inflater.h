#pragma once

#include <zlib.h>

#include <functional>
#include <string_view>

namespace lumio {

// Inflates gzip (RFC 1952) data of one or more members, fed piece by piece; the output goes
// to a sink as it comes, so nothing larger than one buffer is held.
class GzipInflater {
public:
    enum class Status {
        kMore,     // all input taken; a member is still open
        kEnded,    // all input taken and the last member is complete
        kDamaged,  // not gzip data, or a member fails its check
        kStopped,  // the sink refused a piece
    };
    // What may follow a complete member. Pages allow only another member; files are read as
    // the gzip tools read them, ignoring bytes after a member that do not start another one.
    enum class AfterMember { kAnotherMember, kAnotherMemberOrIgnoredBytes };
    // Takes one piece of output; false stops the inflation.
    using Sink = std::function<bool(std::string_view)>;

    explicit GzipInflater(AfterMember afterMember);
    ~GzipInflater();
    GzipInflater(const GzipInflater&) = delete;
    GzipInflater& operator=(const GzipInflater&) = delete;

    Status Feed(std::string_view input, const Sink& sink);

private:
    bool NextMemberFollows();
    Status InflateAll(const Sink& sink);

    z_stream stream_{};
    bool ready_ = false;
    AfterMember afterMember_;
    bool memberEnded_ = false;
    bool heldMagicByte_ = false;  // a lone 0x1f after a member, at the end of a piece
    bool ignoring_ = false;
};

}  // namespace lumio
