// An address of no site is downloaded only when its own first response is a media file, which
// then names the output; anything else ends the download before a byte is kept.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/files/file_naming.h"
#include "core/threads/threadlib.h"
#include "download/media_response.h"
#include "job_harness.h"
#include "support/media_server.h"

namespace lumio {
namespace {

using test::JobHarness;
using test::MediaServer;
using test::RandomBytes;
using test::ReadWholeFile;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr size_t kMiB = 1024 * 1024;

class MediaAddressTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ThreadLib::Initialize(); }

    // Downloads url as the service hands over an address of no site: named after the address.
    void Download(const std::string& url) {
        DownloadRequest request = harness_.MakeRequest(url, FileNameFromURL(url));
        request.mediaOnly = true;
        harness_.Start(request);
        ASSERT_TRUE(harness_.WaitForEnd());
    }

    std::vector<std::string> FilesLeft() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(harness_.folder.path())) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    MediaServer server_;
    JobHarness harness_;
};

// A specific video/ or audio/ type is accepted whatever the name, even "a.html".
// application/octet-stream is accepted only when the name ends in a media extension, in any letter
// case ("clip.MKV"); a bare "mp4" with no dot does not count. An empty type, a bare "video/",
// application/mp4 and any text/ type are refused even when the name is "clip.mp4".
TEST(MediaResponse, TypeDecidesAndAGenericTypeNeedsAMediaName) {
    struct Case {
        const char* type;
        const char* name;
        bool media;
    };
    const Case cases[] = {
        {"video/mp4", "watch", true},
        {"audio/mpeg", "", true},
        {"video/x-flv", "a.html", true},
        {"application/octet-stream", "clip.MKV", true},
        {"application/octet-stream", "song.opus", true},
        {"application/octet-stream", "clip.bin", false},
        {"application/octet-stream", "mp4", false},
        {"application/octet-stream", "", false},
        {"text/html", "clip.mp4", false},
        {"text/plain", "clip.webm", false},
        {"", "clip.mp4", false},
        {"video/", "clip.mp4", false},
        {"application/mp4", "clip.mp4", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsMediaResponse(c.type, c.name), c.media) << c.type << " " << c.name;
    }
}

// ServerFileName keeps only what follows the last '/' or '\', so no folder part survives. It drops
// control bytes such as \x01 and \x7f and turns ".." into "_". A trailing separator, as in
// "/abs/", or empty input yields an empty name.
TEST(MediaResponse, TheServersNameKeepsNoFolder) {
    EXPECT_EQ(ServerFileName("../../etc/My Clip.webm"), "My Clip.webm");
    EXPECT_EQ(ServerFileName("C:\\Users\\x\\clip.mkv"), "clip.mkv");
    EXPECT_EQ(ServerFileName("/abs/"), "");
    EXPECT_EQ(ServerFileName(".."), "_");
    EXPECT_EQ(ServerFileName("a\x01\x7f.mp4"), "a.mp4");
    EXPECT_EQ(ServerFileName(""), "");
}

TEST_F(MediaAddressTest, MediaFilesAreDownloadedUnderTheirNames) {
    const std::string body = RandomBytes(200000, 7);
    struct Case {
        const char* path;
        const char* type;
        const char* serverName;
        const char* savedAs;
    };
    // The saved name is the last segment of the address unless the server names the file; then the
    // cleaned server name is used. A server name without an extension ("named") gains one from the
    // video/mp4 type, while the address-named "song" keeps none. "/a/typed" shows that the letter
    // case of the type and its "; codecs=" parameter do not stop acceptance.
    const Case cases[] = {
        {"/a/clip.mp4", "video/mp4", "", "clip.mp4"},
        {"/a/song", "audio/mpeg", "", "song"},
        {"/a/typed", "Video/WebM; codecs=vp9", "", "typed"},
        {"/dl/7", "application/octet-stream", "../../etc/My Clip.webm", "My Clip.webm"},
        {"/dl/8", "video/mp4", "C:\\x\\named", "named.mp4"},
        {"/a/file.mkv", "application/octet-stream", "", "file.mkv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto& resource = server_.Add(c.path, body);
        resource.contentType = c.type;
        resource.fileName = c.serverName;
        // Each case gets its own harness, so the events and the folder it checks hold this one
        // download only. server_ is shared and keeps every path added so far.
        JobHarness harness;
        const std::string url = server_.Url(c.path);
        DownloadRequest request = harness.MakeRequest(url, FileNameFromURL(url));
        request.mediaOnly = true;
        harness.Start(request);
        ASSERT_TRUE(harness.WaitForEnd());
        ASSERT_THAT(harness.events.FailedCodes(), IsEmpty());
        ASSERT_EQ(harness.events.FinishedCalls().size(), 1u);
        EXPECT_EQ(harness.events.FinishedCalls()[0].outputPath, harness.folder.file(c.savedAs));
        EXPECT_TRUE(ReadWholeFile(harness.FinishedFile()) == body);
    }
}

TEST_F(MediaAddressTest, OtherAnswersFailBeforeAnyByteIsKept) {
    // The page is about 300 KB, far more than one read, so the empty folder shows the refusal came
    // before any body byte was written, not even to a partial file.
    const std::string page = "<html><body>" + std::string(300000, 'p') + "</body></html>";
    server_.Add("/page.html", page).contentType = "text/html; charset=utf-8";
    server_.Add("/notes.mp4", page).contentType = "text/plain";
    server_.Add("/blob.bin", page).contentType = "application/octet-stream";
    server_.Add("/untyped.mp4", page).contentType = "";
    // The paths cover an HTML type, a text type behind a ".mp4" address, a generic type behind a
    // non-media name, and no type at all.
    for (const char* path : {"/page.html", "/notes.mp4", "/blob.bin", "/untyped.mp4"}) {
        SCOPED_TRACE(path);
        JobHarness harness;
        DownloadRequest request = harness.MakeRequest(server_.Url(path), "x");
        request.mediaOnly = true;
        harness.Start(request);
        ASSERT_TRUE(harness.WaitForEnd());
        EXPECT_THAT(harness.events.FailedCodes(), ElementsAre(kDownloadErrorNotMedia));
        EXPECT_TRUE(harness.events.FinishedCalls().empty());
        EXPECT_TRUE(std::filesystem::is_empty(harness.folder.path()));
    }
    // One look at the answer decides: no second request, no retry.
    EXPECT_EQ(server_.Requests().size(), 4u);
}

// 12 MiB plus 3 bytes served at 4 MiB/s lasts long enough for the job to reach five connections.
// rangesAccepted 1 shows that the final request was ranged.
TEST_F(MediaAddressTest, RangedFilesUseFiveConnectionsAndOthersOne) {
    const std::string body = RandomBytes(12 * kMiB + 3, 11);
    auto& ranged = server_.Add("/ranged.mp4", body);
    ranged.bytesPerSecond = 4 * kMiB;
    Download(server_.Url("/ranged.mp4"));
    ASSERT_THAT(harness_.events.FailedCodes(), IsEmpty());
    EXPECT_TRUE(ReadWholeFile(harness_.FinishedFile()) == body);
    EXPECT_EQ(harness_.PeakConnections(), 5);
    EXPECT_EQ(harness_.FinalRequest().rangesAccepted, 1);

    // A separate harness keeps PeakConnections for the plain download apart from the ranged one.
    // With ranges switched off on the server, the job stays on one connection.
    JobHarness plain;
    server_.Add("/plain.mp4", body).ranges = false;
    DownloadRequest request = plain.MakeRequest(server_.Url("/plain.mp4"), "plain.mp4");
    request.mediaOnly = true;
    plain.Start(request);
    ASSERT_TRUE(plain.WaitForEnd());
    ASSERT_THAT(plain.events.FailedCodes(), IsEmpty());
    EXPECT_TRUE(ReadWholeFile(plain.FinishedFile()) == body);
    EXPECT_EQ(plain.PeakConnections(), 1);
}

}  // namespace
}  // namespace lumio
