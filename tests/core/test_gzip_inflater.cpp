/*
 * Tests GzipInflater on concatenated members, input split into pieces, input that is not gzip,
 * bytes after a member, and a sink that refuses output. The Inflate helper feeds data in pieces,
 * collects every output piece, and keeps the last status, stopping early at kDamaged or kStopped.
 * AfterMember decides whether the bytes after a member must form another member or may be ignored.
 */
#include "core/gzip_inflater.h"

#include <gtest/gtest.h>

#include <string>

#include "support/site_server.h"

namespace lumio {
namespace {

using Status = GzipInflater::Status;
using After = GzipInflater::AfterMember;

struct Outcome {
    Status status;
    std::string text;
};

// Feeds data in pieces of pieceBytes (0: all at once) and keeps the last status.
Outcome Inflate(const std::string& data, After after, std::size_t pieceBytes = 0) {
    GzipInflater inflater(after);
    Outcome outcome{Status::kMore, {}};
    const auto sink = [&](std::string_view piece) {
        outcome.text.append(piece);
        return true;
    };
    // A step of size + 1 feeds everything in one call. The at == 0 condition makes sure that even
    // empty data is fed once.
    const std::size_t step = pieceBytes == 0 ? data.size() + 1 : pieceBytes;
    for (std::size_t at = 0; at == 0 || at < data.size(); at += step) {
        outcome.status = inflater.Feed(std::string_view(data).substr(at, step), sink);
        if (outcome.status == Status::kDamaged || outcome.status == Status::kStopped) {
            break;
        }
    }
    return outcome;
}

TEST(GzipInflater, MembersPiecesAndWhatFollowsAMember) {
    const std::string hello = test::GzipBytes("hello ");
    const std::string world = test::GzipBytes("world");
    const std::string big = test::GzipBytes(std::string(300000, 'x'));
    struct Case {
        const char* name;
        std::string data;
        After after;
        Status status;
        std::size_t outputBytes;
    };
    // Dropping the last 5 bytes still yields all 300000 bytes of output, but the status stays
    // kMore because the member never ends. Bytes after a member are damage under kAnotherMember
    // and are ignored under kAnotherMemberOrIgnoredBytes, unless they begin a member header the
    // inflater cannot handle.
    const Case cases[] = {
        {"two members", hello + world, After::kAnotherMember, Status::kEnded, 11},
        {"truncated", big.substr(0, big.size() - 5), After::kAnotherMember, Status::kMore, 300000},
        {"not gzip", "<html>plain</html>", After::kAnotherMember, Status::kDamaged, 0},
        {"junk after a page", hello + "junk", After::kAnotherMember, Status::kDamaged, 6},
        {"junk after a file", hello + "junk", After::kAnotherMemberOrIgnoredBytes, Status::kEnded,
         6},
        {"lone magic byte after a file", hello + "\x1f", After::kAnotherMemberOrIgnoredBytes,
         Status::kEnded, 6},
        {"second member of a file with an unknown method",
         hello + std::string("\x1f\x8b\x09\0zzzzzzzz", 12), After::kAnotherMemberOrIgnoredBytes,
         Status::kDamaged, 6},
    };
    for (const Case& c : cases) {
        // Each case runs whole, one byte at a time and in 7-byte pieces, so a piece boundary falls
        // inside headers and trailers.
        for (const std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
            const Outcome outcome = Inflate(c.data, c.after, piece);
            EXPECT_EQ(outcome.status, c.status) << c.name << " in pieces of " << piece;
            // Output sizes are checked only for cases that are not damaged.
            if (c.status != Status::kDamaged) {
                EXPECT_EQ(outcome.text.size(), c.outputBytes) << c.name << " / " << piece;
            }
        }
    }
    EXPECT_EQ(Inflate(hello + world, After::kAnotherMember, 1).text, "hello world");
}

TEST(GzipInflater, ARefusingSinkStopsIt) {
    GzipInflater inflater(GzipInflater::AfterMember::kAnotherMember);
    std::size_t taken = 0;
    const auto status =
        inflater.Feed(test::GzipBytes(std::string(1 << 20, 'b')), [&](std::string_view piece) {
            taken += piece.size();
            // The sink refuses once it has taken 100000 bytes, so the inflater must report
            // kStopped before it emits the whole 1 MiB.
            return taken < 100000;
        });
    EXPECT_EQ(status, Status::kStopped);
    EXPECT_LT(taken, std::size_t{1} << 20);
}

}  // namespace
}  // namespace lumio
