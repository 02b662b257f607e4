// End to end through lumio-cli: the test site server plays the sites and the media server,
// tinyproxy the proxy, and the console program does what START does in the window.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_process.h"
#include "convert/media_tools.h"
#include "platform/user_folders.h"
#include "support/environment_override.h"
#include "support/scripted_server.h"
#include "support/site_server.h"
#include "support/temp_dir.h"
#include "support/tinyproxy_fixture.h"
#include "ui/main_window_settings.h"

namespace lumio::test {
namespace {

namespace fs = std::filesystem;

// Names only, not paths, of the regular files anywhere below folder; a missing folder gives an
// empty list because the error is swallowed.
std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ignored)) {
        if (entry.is_regular_file()) {
            names.push_back(entry.path().filename().string());
        }
    }
    return names;
}

// XDG_CACHE_HOME as this process has it, which the spawned program inherits; the tests look for
// leftovers in its per-site subfolders.
std::string CacheFolder() {
    return std::string(std::getenv("XDG_CACHE_HOME")) + "/Lumio Software";
}

// Removes the stored window settings when it goes, so that they reach no later test.
struct StoredSettingsRemoval {
    // The path is the current user's store, the same one the tests' MainWindowSettings are built
    // on.
    ~StoredSettingsRemoval() { fs::remove(RegistryStore::ForCurrentUser().path()); }
};

class CliTest : public ::testing::Test {
protected:
    // Every test gets the small shared MP4 clip, its bytes for comparing whole downloads, and the
    // host override pointed at site_, which must exist before it.
    void SetUp() override {
        clip_ = SharedClip(ClipKind::kMp4, 2);
        ASSERT_FALSE(clip_.empty()) << "ffmpeg could not make the test clip";
        clipBytes_ = ReadWholeFile(clip_);
        hosts_ = std::make_unique<SiteHostOverride>(site_);
    }

    // A YouTube watch page whose one MP4 stream is served by the same server.
    std::string ServeYouTube(const std::string& title, SiteResponse media) {
        // The media path is served first so the watch page can carry its URL; the returned address
        // uses the overridden host name, not the server's own address, so the program reaches the
        // page through the override.
        site_.Serve("/media/clip.mp4", std::move(media));
        site_.Serve("/watch?v=abc",
                    SiteResponse::Page(YouTubeWatchPage(
                        title, {{site_.Url("/media/clip.mp4"), "medium", "video/mp4", 18}})));
        return "http://" + hosts_->youTubeHost + "/watch?v=abc";
    }

    CliResult Download(const std::string& url, int format) {
        // Quiet, into the test's save folder, with the format given by number.
        return RunCli({"-q", "-o", saveDir_.path(), "-f", std::to_string(format), url});
    }

    SiteServer site_;
    std::unique_ptr<SiteHostOverride> hosts_;
    TempDir saveDir_;
    std::string clip_;
    std::string clipBytes_;
};

TEST_F(CliTest, UnconvertedDownloadLandsWholeUnderAFreeName) {
    const std::string url = ServeYouTube("My Clip", SiteResponse::Media(clipBytes_));
    const CliResult first = Download(url, 0);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const std::string expected = saveDir_.file("[YOUTUBE]-My_Clip.mp4");
    EXPECT_EQ(CliResult::LastLine(first.out), expected);
    EXPECT_EQ(ReadWholeFile(expected), clipBytes_);

    // The second run asks for format 3 yet still gets .mp4, under the first free name: "(1)" is
    // added because the first file holds the plain one. No temporary file may stay in the cache
    // folder.
    const CliResult second = Download(url, 3);
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(CliResult::LastLine(second.out), saveDir_.file("[YOUTUBE]-My_Clip(1).mp4"));
    EXPECT_TRUE(FilesIn(CacheFolder() + "/YouTube").empty()) << "temporary files left behind";
}

TEST_F(CliTest, EachSiteLeadsToItsMedia) {
    site_.Serve("/video/x1", SiteResponse::Page(
                                 DailyMotionWatchPage("Dm Clip", site_.Url("/dm/hd.mp4"), "", "")));
    site_.Serve("/dm/hd.mp4", SiteResponse::Media(clipBytes_));
    // The page names an SD and an HD path and the key k1, but only the HD path with the key in its
    // query is served, so this case passes only when the program picks HD and attaches the key.
    site_.Serve("/watch/42/mc/",
                SiteResponse::Page(MetaCafeWatchPage("Mc Clip", hosts_->metaCafeMediaHost,
                                                     "/mc/sd.mp4", "/mc/hd.mp4", "k1")));
    site_.Serve("/mc/hd.mp4?__gda__=k1", SiteResponse::Media(clipBytes_));
    struct Case {
        std::string url;
        const char* title;
    };
    const Case cases[] = {
        {ServeYouTube("Yt Clip", SiteResponse::Media(clipBytes_)), "Yt_Clip"},
        {"http://" + hosts_->dailyMotionDomain + "/video/x1", "Dm_Clip"},
        {"http://" + hosts_->metaCafeHost + "/watch/42/mc/", "Mc_Clip"},
    };
    // Each printed path must contain its title with the blank turned into an underscore, and the
    // file must hold the whole clip.
    for (const Case& c : cases) {
        const CliResult result = Download(c.url, 0);
        ASSERT_EQ(result.exitCode, 0) << c.url << "\n" << result.err;
        const std::string path = CliResult::LastLine(result.out);
        EXPECT_NE(path.find(c.title), std::string::npos) << path;
        EXPECT_EQ(ReadWholeFile(path), clipBytes_) << path;
    }
}

// An address of no site: a media file is saved under the server's name or converted; a page is
// refused with its own text. The media server is not one of the sites' stand-ins.
TEST_F(CliTest, ADirectMediaAddressIsSavedOrConvertedAndAPageRefused) {
    // A server of its own, outside the host override, so its addresses belong to no site.
    SiteServer files;
    SiteResponse named = SiteResponse::Media(clipBytes_, "application/octet-stream");
    // The name the server suggests starts with "../"; the saved file drops it and stays in the
    // save folder.
    named.headers.push_back("Content-Disposition: attachment; filename=\"../Holiday Clip.mp4\"");
    files.Serve("/files/dl", named);
    files.Serve("/files/clip.mp4", SiteResponse::Media(clipBytes_));
    files.Serve("/files/page.html", SiteResponse::Page("<html><title>x</title></html>"));

    // Typed without a scheme, as people paste it.
    const CliResult saved = Download(files.HostPort() + "/files/dl", 0);
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    EXPECT_EQ(CliResult::LastLine(saved.out), saveDir_.file("Holiday Clip.mp4"));
    EXPECT_EQ(ReadWholeFile(saveDir_.file("Holiday Clip.mp4")), clipBytes_);

    // Format 12 converts to MP3: the result is named after the URL's last part and holds audio
    // only.
    const CliResult converted = Download(files.Url("/files/clip.mp4"), 12);
    ASSERT_EQ(converted.exitCode, 0) << converted.err;
    EXPECT_EQ(CliResult::LastLine(converted.out), saveDir_.file("clip.mp3"));
    const MediaInfo info = ProbeMedia(saveDir_.file("clip.mp3"));
    EXPECT_TRUE(info.opened && info.hasAudio && !info.hasVideo);

    const CliResult page = Download(files.Url("/files/page.html"), 0);
    EXPECT_EQ(page.exitCode, 1);
    EXPECT_EQ(CliResult::LastLine(page.err),
              "This address is neither a video page of a supported site nor a media file.");
    // Two files: the saved one and the MP3, so the converted run kept no copy of its download
    // beside the result.
    EXPECT_EQ(FilesIn(saveDir_.path()).size(), 2u);
    EXPECT_TRUE(FilesIn(CacheFolder() + "/YouTube").empty()) << "temporary files left behind";
}

// --list-streams prints what the page offers and fetches no media; --stream picks one by its
// tag; -f takes the formats' names.
TEST_F(CliTest, StreamsAreListedOrPickedByTagAndFormatsByName) {
    // The HD address carries clen=4096; the listing's fourth column shows that number, and the
    // WebM line, which has none, has only three columns.
    site_.Serve("/media/hd.mp4?clen=4096", SiteResponse::Media(clipBytes_));
    site_.Serve("/media/sd.webm", SiteResponse::Media(clipBytes_, "video/webm"));
    site_.Serve("/watch?v=two",
                SiteResponse::Page(YouTubeWatchPage(
                    "Two", {{site_.Url("/media/hd.mp4?clen=4096"), "hd720", "video/mp4", 22},
                            {site_.Url("/media/sd.webm"), "medium", "video/webm", 43}})));
    const std::string url = "http://" + hosts_->youTubeHost + "/watch?v=two";
    // Counts the requests for any /media/ path, to show that listing fetches no media.
    const auto mediaRequests = [&] {
        int count = 0;
        for (const ReceivedRequest& request : site_.Requests()) {
            count += request.path.rfind("/media/", 0) == 0 ? 1 : 0;
        }
        return count;
    };

    const CliResult listed = RunCli({"-q", "-o", saveDir_.path(), "--list-streams", url});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    // One line per stream, tab-separated: tag, container, height with "p" and, where known, the
    // size; "hd720" reads as 720p and "medium" as 360p.
    EXPECT_EQ(listed.out, "22\tmp4\t720p\t4096\n43\twebm\t360p\n");
    EXPECT_EQ(mediaRequests(), 0);
    EXPECT_TRUE(FilesIn(saveDir_.path()).empty());

    // With -f auto and stream 43 picked, the file keeps the WebM container.
    const CliResult picked =
        RunCli({"-q", "-o", saveDir_.path(), "-f", "auto", "--stream", "43", url});
    ASSERT_EQ(picked.exitCode, 0) << picked.err;
    EXPECT_EQ(CliResult::LastLine(picked.out), saveDir_.file("[YOUTUBE]-Two.webm"));

    // A format name in capitals is accepted; with no --stream the HD stream is taken, as the "-HD"
    // in the name shows.
    const CliResult named = RunCli({"-q", "-o", saveDir_.path(), "-f", "MP3", url});
    ASSERT_EQ(named.exitCode, 0) << named.err;
    EXPECT_EQ(CliResult::LastLine(named.out), saveDir_.file("[YOUTUBE-HD]-Two.mp3"));

    // Tag 37 is not on the page: this is a failure with exit code 1, not a usage error.
    const CliResult absent = RunCli({"-q", "-o", saveDir_.path(), "--stream", "37", url});
    EXPECT_EQ(absent.exitCode, 1);
    EXPECT_EQ(CliResult::LastLine(absent.err), "Unable to find the video URL for downloading!");

    // Each of these is a usage error with exit code 2: an unknown format name, format number 13, a
    // tag that is not a number, and two addresses with --list-streams.
    for (const std::vector<std::string>& wrong : {std::vector<std::string>{"-f", "mp5", url},
                                                  {"-f", "13", url},
                                                  {"--stream", "x", url},
                                                  {"--list-streams", url, url}}) {
        const CliResult refused = RunCli(wrong);
        EXPECT_EQ(refused.exitCode, 2) << wrong[0] << " " << wrong[1];
    }
    const CliResult help = RunCli({"--help"});
    EXPECT_NE(help.out.find("ipod-classic"), std::string::npos);
    EXPECT_NE(help.out.find("--list-streams"), std::string::npos);
}

// One row per output format number: the file extension, the part of libavformat's name to look
// for, and whether video is expected.
struct FormatCase {
    int format;
    const char* extension;
    const char* container;  // as libavformat names it
    bool video;
};

class CliFormatTest : public CliTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(CliFormatTest, EachOutputFormatGivesItsContainer) {
    const FormatCase& c = GetParam();
    const std::string url = ServeYouTube("Clip", SiteResponse::Media(clipBytes_));
    const CliResult result = Download(url, c.format);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string path = CliResult::LastLine(result.out);
    EXPECT_EQ(path, saveDir_.file(std::string("[YOUTUBE]-Clip") + c.extension));
    const MediaInfo info = ProbeMedia(path);
    ASSERT_TRUE(info.opened);
    // A substring check, because libavformat reports MP4 files under a comma-separated list of
    // names and WMV files as asf.
    EXPECT_NE(info.formatName.find(c.container), std::string::npos) << info.formatName;
    EXPECT_EQ(info.hasVideo, c.video);
    EXPECT_TRUE(info.hasAudio);
    // Converting leaves only the result: the downloaded original must be gone from the save
    // folder.
    EXPECT_EQ(FilesIn(saveDir_.path()).size(), 1u) << "the download must not stay beside it";
}

// Formats 4 to 8 all give MP4 with video, 9 gives AVI, 10 WMV, 11 FLV, and 12 MP3 with audio only.
INSTANTIATE_TEST_SUITE_P(
    AllFormats, CliFormatTest,
    ::testing::Values(FormatCase{4, ".mp4", "mp4", true}, FormatCase{5, ".mp4", "mp4", true},
                      FormatCase{6, ".mp4", "mp4", true}, FormatCase{7, ".mp4", "mp4", true},
                      FormatCase{8, ".mp4", "mp4", true}, FormatCase{9, ".avi", "avi", true},
                      FormatCase{10, ".wmv", "asf", true}, FormatCase{11, ".flv", "flv", true},
                      FormatCase{12, ".mp3", "mp3", false}));

TEST_F(CliTest, FailuresEndWithTheWindowsStatusText) {
    site_.Serve("/watch?v=gone",
                SiteResponse::Page(YouTubeWatchPage(
                    "Gone", {{site_.Url("/media/none.mp4"), "medium", "video/mp4", 18}})));
    site_.Serve("/watch?v=nomap", SiteResponse::Page("<html><title>x</title></html>"));
    // Registers /watch?v=abc with one MP4 stream only; its return value is not needed because the
    // cases build their own addresses.
    ServeYouTube("Only MP4", SiteResponse::Media(clipBytes_));
    struct Case {
        std::string url;
        int format;
        const char* status;
    };
    // In order: a stream whose media is not served, a page without streams, a page never served,
    // the MP4-only page asked for formats 1 and 2, and a scheme the program does not take.
    const Case cases[] = {
        {"http://" + hosts_->youTubeHost + "/watch?v=gone", 0, "The URL is not available!"},
        {"http://" + hosts_->youTubeHost + "/watch?v=nomap", 0,
         "The connection can not be set up!"},
        {"http://" + hosts_->youTubeHost + "/watch?v=missing", 0, "The video page was not found."},
        {"http://" + hosts_->youTubeHost + "/watch?v=abc", 1,
         "There is NO available WebM for this YouTube Video."},
        {"http://" + hosts_->youTubeHost + "/watch?v=abc", 2,
         "There is NO available FLV for this YouTube Video."},
        {"ftp://example.invalid/clip.mp4", 0,
         "The URL is NOT a valid YouTube video page URL. Please try again"},
    };
    for (const Case& c : cases) {
        const CliResult result = Download(c.url, c.format);
        EXPECT_EQ(result.exitCode, 1) << c.url;
        EXPECT_EQ(CliResult::LastLine(result.err), c.status) << c.url;
    }
    // None of the failures leaves a file in the save folder.
    EXPECT_TRUE(FilesIn(saveDir_.path()).empty());
}

// These two codes have no text of their own: the last word must still be a failure.
TEST_F(CliTest, MediaServerAskingForCredentialsEndsWithAFailureText) {
    // The media request gets 401 or 407; as StatusKeyFor in the window code shows, these borrow
    // the host-rejected and proxy-failed texts.
    const struct {
        int status;
        const char* reason;
        const char* text;
    } cases[] = {
        {401, "Unauthorized", "The Host rejected your downloading!"},
        {407, "Proxy Authentication Required", "Proxy Server connect failed!"},
    };
    for (const auto& c : cases) {
        const CliResult result =
            Download(ServeYouTube("Locked", SiteResponse::ErrorPage(c.status, c.reason)), 0);
        EXPECT_EQ(result.exitCode, 1) << c.status;
        EXPECT_EQ(CliResult::LastLine(result.err), c.text) << c.status << "\n" << result.err;
    }
    EXPECT_TRUE(FilesIn(saveDir_.path()).empty());
}

// The fixture's proxy demands the login given here, so a saved file proves that the login went
// out.
TEST_F(CliTest, ProxyWithCredentialsCarriesTheWholeRun) {
    TinyproxyFixture proxy("alice", "s3cret");
    const std::string url = ServeYouTube("Proxied", SiteResponse::Media(clipBytes_));
    const CliResult result =
        RunCliThroughProxy(saveDir_.path(), proxy.port(), "alice", "s3cret", url);
    ASSERT_EQ(result.exitCode, 0) << result.err << proxy.Log();
    EXPECT_EQ(ReadWholeFile(CliResult::LastLine(result.out)), clipBytes_);
    // The proxy really is in the way: with a wrong password nothing gets through.
    const CliResult refused =
        RunCliThroughProxy(saveDir_.path(), proxy.port(), "alice", "wrong", url);
    // A refused login is a run failure, exit code 1, not a usage error.
    EXPECT_EQ(refused.exitCode, 1);
}

TEST_F(CliTest, AnyNonZeroProxyFlagInTheStoreSendsPageAndMediaThroughTheProxy) {
    TinyproxyFixture proxy("alice", "s3cret");
    // Declared before the settings are saved, so the store file goes even when an assertion below
    // ends the test early.
    const StoredSettingsRemoval removal;  // later tests of this process go direct
    MainWindowSettings stored(
        AppProfile(RegistryStore::ForCurrentUser(), "Lumio Software", "lumio"), ".");
    // 2 rather than 1, so that the flag must count as on whenever it is non-zero; proxyLogin below
    // is set the same way.
    stored.useProxy = 2;  // the preferences show it checked
    stored.proxyServer = "127.0.0.1";
    stored.proxyPort = proxy.port();
    stored.proxyLogin = 2;
    stored.proxyUser = "alice";
    stored.proxyPassword = "s3cret";
    ASSERT_TRUE(stored.SaveSettings());
    const std::string url = ServeYouTube("Flagged", SiteResponse::Media(clipBytes_));
    const CliResult result = Download(url, 0);
    ASSERT_EQ(result.exitCode, 0) << result.err << proxy.Log();
    EXPECT_EQ(ReadWholeFile(CliResult::LastLine(result.out)), clipBytes_);
    // The proxy's log must name both the watch page and the media path, so neither went direct.
    for (const char* path : {"/watch?v=abc", "/media/clip.mp4"}) {
        EXPECT_NE(proxy.Log().find(path), std::string::npos)
            << path << " did not go through the proxy:\n"
            << proxy.Log();
    }
}

TEST_F(CliTest, InterruptOrAClosedTerminalDuringTheDownloadLeavesNothingBehind) {
    SiteResponse slow = SiteResponse::Media(clipBytes_);
    // Pieces of 4096 bytes sent 200 ms apart keep the media transfer running long enough to be
    // interrupted.
    slow.pieceBytes = 4096;
    slow.delayBetweenPieces = std::chrono::milliseconds(200);
    const std::string url = ServeYouTube("Slow", slow);
    const std::string mediaPath = "/media/clip.mp4";
    for (const int signal : {SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        // Requests are counted from here on, so the first run's media request does not set off the
        // second run's signal at once.
        const std::size_t before = site_.Requests().size();
        const CliResult result = RunCli(
            {"-q", "-o", saveDir_.path(), "-f", "0", url},
            [&] {
                const std::vector<ReceivedRequest> requests = site_.Requests();
                for (std::size_t i = before; i < requests.size(); ++i) {
                    if (requests[i].path == mediaPath) {
                        return true;
                    }
                }
                return false;
            },
            signal);
        // The program exits with 128 plus the signal's number: 130 for SIGINT and 129 for SIGHUP.
        EXPECT_EQ(result.exitCode, 128 + signal) << result.err;
        EXPECT_EQ(CliResult::LastLine(result.err), "Stopped.");
        // Neither the save folder nor the cache may keep a partial file.
        EXPECT_TRUE(FilesIn(saveDir_.path()).empty());
        EXPECT_TRUE(FilesIn(CacheFolder() + "/YouTube").empty()) << "partial files left behind";
    }
}

TEST_F(CliTest, InterruptDuringTheConversionKeepsTheDownload) {
    // The longer clip gives the conversion enough time to be interrupted part way.
    const std::string longClip = SharedClip(ClipKind::kMp4, 30);
    ASSERT_FALSE(longClip.empty());
    const std::string bytes = ReadWholeFile(longClip);
    const std::string url = ServeYouTube("Long", SiteResponse::Media(bytes));
    const std::string temp = CacheFolder() + "/YouTube";
    // Format 9 is AVI, so the download must be converted.
    const CliResult result = RunCli(
        {"-q", "-o", saveDir_.path(), "-f", "9", url},
        [&] {  // the conversion writes its output beside the download under a ".lm#" name
            for (const std::string& name : FilesIn(temp)) {
                if (name.size() > 4 && name.compare(name.size() - 4, 4, ".lm#") == 0 &&
                    name.find("(1)") != std::string::npos) {
                    return true;
                }
            }
            return false;
        },
        SIGINT);
    // Exit code 130 after SIGINT. The unconverted download is kept whole, under its own .mp4 name,
    // as the only file in the save folder, and the temporary folder is left empty.
    EXPECT_EQ(result.exitCode, 130) << result.err;
    EXPECT_EQ(ReadWholeFile(saveDir_.file("[YOUTUBE]-Long.mp4")), bytes);
    EXPECT_EQ(FilesIn(saveDir_.path()).size(), 1u);
    EXPECT_TRUE(FilesIn(temp).empty());
}

TEST_F(CliTest, AResultThatCannotBeWrittenSaysSo) {
    const std::string url = ServeYouTube("Unwritable", SiteResponse::Media(clipBytes_));
    // Nothing can be written under /sys, so the run fails with exit code 1.
    const CliResult result = RunCli({"-q", "-o", "/sys", "-f", "0", url});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(CliResult::LastLine(result.err),
              "The file can not be written: the disk is full or not writable!");
}

TEST_F(CliTest, InterruptDuringTheFinalMoveFinishesItOrLeavesNoFile) {
    // The temporary folder on tmpfs and the save directory on the test's own file system: the
    // result is copied across, which takes long enough to be interrupted.
    char pattern[] = "/dev/shm/lumio-cache-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string cache = pattern;
    struct stat here {};
    struct stat there {};
    ASSERT_EQ(::stat(saveDir_.path().c_str(), &here), 0);
    ASSERT_EQ(::stat(cache.c_str(), &there), 0);
    // Equal st_dev values mean one file system, where the result would not be copied across, so
    // the interruption could not be caught and the test is skipped.
    if (here.st_dev == there.st_dev) {
        fs::remove_all(cache);
        GTEST_SKIP() << "the save directory and /dev/shm are one file system";
    }
    // Points the child's cache at the tmpfs folder; RunProgram passes this process's environment
    // on to the child.
    const EnvironmentOverride cacheHome("XDG_CACHE_HOME", cache);
    // 64 << 20 is 67,108,864 bytes, 64 MiB, large enough that copying it across file systems can
    // be caught in progress.
    const std::string bytes(64 << 20, 'v');
    const std::string url = ServeYouTube("Moved", SiteResponse::Media(bytes));
    const CliResult result = RunCli(
        {"-q", "-o", saveDir_.path(), "-f", "0", url},
        [&] {
            // A .lm# file in the save folder means the copy to the final place has begun.
            for (const std::string& name : FilesIn(saveDir_.path())) {
                if (name.size() > 4 && name.compare(name.size() - 4, 4, ".lm#") == 0) {
                    return true;
                }
            }
            return false;
        },
        SIGINT);
    const std::string target = saveDir_.file("[YOUTUBE]-Moved.mp4");
    // Either outcome is accepted, depending on whether the signal came before the copy ended. A
    // finished run must leave the whole file. An interrupted one must exit with 130 and leave
    // neither the final file nor the .lm# file.
    if (result.exitCode == 0) {
        EXPECT_EQ(CliResult::LastLine(result.out), target);
        EXPECT_EQ(fs::file_size(target), bytes.size());
    } else {
        EXPECT_EQ(result.exitCode, 130) << result.err;
        EXPECT_FALSE(fs::exists(target)) << "interrupted, yet the final file is there";
    }
    EXPECT_EQ(FilesIn(saveDir_.path()).size(), result.exitCode == 0 ? 1u : 0u);
    fs::remove_all(cache);
}

TEST_F(CliTest, ConvertLeavesTheGivenFileUntouched) {
    TempDir source;
    const std::string file = source.file("holiday.mp4");
    WriteWholeFile(file, clipBytes_);
    // --convert reads a local file; the result goes into -o and takes its name from the source.
    const CliResult result = RunCli({"-q", "--convert", file, "-f", "12", "-o", saveDir_.path()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(CliResult::LastLine(result.out), saveDir_.file("holiday.mp3"));
    EXPECT_FALSE(ProbeMedia(saveDir_.file("holiday.mp3")).hasVideo);
    EXPECT_EQ(ReadWholeFile(file), clipBytes_);
}

// A conversion needs a format that converts: with none given and the stored one keeping files
// as they are, the run is a usage error that touches nothing. A relative -o still prints a
// whole path.
TEST_F(CliTest, ConvertWithoutAFormatIsAUsageErrorAndARelativeSaveDirectoryPrintsWhole) {
    TempDir source;
    const std::string file = source.file("holiday.mp4");
    WriteWholeFile(file, clipBytes_);
    // No -f given: exit code 2 with a hint, no file written, and the source left as it was.
    const CliResult refused = RunCli({"-q", "--convert", file, "-o", saveDir_.path()});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("pick one with -f"), std::string::npos) << refused.err;
    EXPECT_TRUE(FilesIn(saveDir_.path()).empty());
    EXPECT_EQ(ReadWholeFile(file), clipBytes_);

    // Relative to this process's working directory, which the child inherits; the printed path
    // must still be the absolute one.
    const std::string relative = fs::relative(saveDir_.path()).string();
    ASSERT_NE(relative.front(), '/');
    const CliResult converted = RunCli({"-q", "--convert", file, "-f", "mp3", "-o", relative});
    ASSERT_EQ(converted.exitCode, 0) << converted.err;
    EXPECT_EQ(CliResult::LastLine(converted.out), saveDir_.file("holiday.mp3"));
}

// The libraries' own log never reaches the console: a failed conversion ends with one line
// naming their last error and the window's failure text, and their lines show only as trace.
TEST_F(CliTest, FailedConversionNamesTheLibrariesErrorOnceAndPrintsNothingOfTheirs) {
    TempDir source;
    const std::string file = source.file("broken.mp4");
    // A media file without an index, so the libraries fail with "moov atom not found".
    ASSERT_TRUE(WriteMediaWithoutIndex(file));
    const std::vector<std::string> arguments = {"-q", "--convert", file,           "-f",
                                                "9",  "-o",        saveDir_.path()};
    const CliResult plain = RunCli(arguments);
    EXPECT_EQ(plain.exitCode, 1);
    // Without trace, the whole of stderr is exactly these two lines: the libraries' last error,
    // then the failure text.
    EXPECT_EQ(plain.err,
              "The media libraries report: moov atom not found\n"
              "Converting failed by missing or unsupported codec!\n");

    // Set in this process so that the child inherits it. The libraries' line then shows in the
    // trace after a "]" and ends in CR LF, while the last line stays the failure text.
    ASSERT_EQ(setenv("LUMIO_TRACE", "1", 1), 0);
    const CliResult traced = RunCli(arguments);
    unsetenv("LUMIO_TRACE");
    EXPECT_EQ(traced.exitCode, 1);
    EXPECT_NE(traced.err.find("] moov atom not found\r\n"), std::string::npos) << traced.err;
    EXPECT_EQ(CliResult::LastLine(traced.err),
              "Converting failed by missing or unsupported codec!");
}

// The media libraries come with the transcoder module, opened on the first conversion: a
// program without it (here a copy of lumio-cli far from build/bin) still saves, and a
// conversion fails with the reason while the download is kept.
TEST_F(CliTest, WithoutTheTranscoderModuleDownloadsWorkAndAConversionSaysWhy) {
    TempDir elsewhere;
    fs::create_directory(elsewhere.file("bin"));
    const std::string program = elsewhere.file("bin/lumio-cli");
    // A copy in a folder of its own; the expected message shows that the module is looked for in
    // lib/lumio beside the copy's bin folder, where there is none.
    fs::copy_file(platform::ExecutableFolder() + "/lumio-cli", program);
    const std::string url = ServeYouTube("Alone", SiteResponse::Media(clipBytes_));

    const CliResult saved = RunProgram(program, {"-q", "-o", saveDir_.path(), "-f", "0", url});
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    EXPECT_EQ(ReadWholeFile(saveDir_.file("[YOUTUBE]-Alone.mp4")), clipBytes_);

    // Format 12 needs the module: exit code 1 with the loader's message, and the download is kept
    // under the next free name, "(1)", since the first run's file holds the plain one.
    const CliResult converted = RunProgram(program, {"-q", "-o", saveDir_.path(), "-f", "12", url});
    EXPECT_EQ(converted.exitCode, 1);
    EXPECT_EQ(converted.err,
              "The media libraries report: the conversion module could not be "
              "loaded: " +
                  elsewhere.file("lib/lumio/lumio-transcoder.so") +
                  ": cannot open shared object file: No such file or directory\n"
                  "Converting failed by missing or unsupported codec!\n");
    EXPECT_EQ(ReadWholeFile(saveDir_.file("[YOUTUBE]-Alone(1).mp4")), clipBytes_);
}

TEST_F(CliTest, StoredWindowSettingsAreHonoured) {
    MainWindowSettings stored(
        AppProfile(RegistryStore::ForCurrentUser(), "Lumio Software", "lumio"), ".");
    // The stored save directory and format 12 (MP3) apply when the command line gives neither -o
    // nor -f.
    stored.saveDirectory = saveDir_.file("stored");
    stored.outputFormat = 12;
    ASSERT_TRUE(stored.SaveSettings());
    const std::string url = ServeYouTube("Stored", SiteResponse::Media(clipBytes_));
    const CliResult result = RunCli({"-q", url});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(CliResult::LastLine(result.out), saveDir_.file("stored/[YOUTUBE]-Stored.mp3"));
}

// A proxy login that cannot go out as the one Basic login it means is a usage error, whether
// its password comes from the command line or the environment: the proxy never hears of it.
TEST(CliUsage, AProxyLoginThatCannotGoOutIsRefused) {
    // A server that only closes; the ConnectionCount of 0 below proves that each login is refused
    // before any connection is made.
    ScriptedServer proxy(Script().Close());
    // 3000 characters, too long for the login whether it comes from the option or from the
    // environment variable.
    const std::string longPassword(3000, 'p');
    struct Case {
        std::vector<std::string> login;
        const char* environment;  // LUMIO_PROXY_PASSWORD, when not null
        const char* says;
    };
    // A colon in the user name, a long password on the command line, and a long password from
    // LUMIO_PROXY_PASSWORD with no --proxy-password.
    const Case cases[] = {
        {{"--proxy-user", "ali:ce", "--proxy-password", "x"}, nullptr, "cannot contain ':'"},
        {{"--proxy-user", "alice", "--proxy-password", longPassword}, nullptr, "too long"},
        {{"--proxy-user", "alice"}, longPassword.c_str(), "too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        std::vector<std::string> arguments = {"-q", "--proxy",
                                              "127.0.0.1:" + std::to_string(proxy.port())};
        arguments.insert(arguments.end(), c.login.begin(), c.login.end());
        // An address that would be fetched if the login were let through; port 1 on the local
        // host.
        arguments.push_back("http://127.0.0.1:1/clip.mp4");
        // nullopt for the cases whose password is on the command line.
        const EnvironmentOverride password(
            "LUMIO_PROXY_PASSWORD",
            c.environment != nullptr ? std::optional<std::string>(c.environment) : std::nullopt);
        const CliResult result = RunCli(arguments);
        EXPECT_EQ(result.exitCode, 2) << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    }
    EXPECT_EQ(proxy.ConnectionCount(), 0);
}

TEST(CliUsage, UsageErrorsVersionAndHelp) {
    // No address, format 13, an unknown option, and proxy addresses with a blank or a tab are each
    // usage errors, exit code 2.
    EXPECT_EQ(RunCli({}).exitCode, 2);
    EXPECT_EQ(RunCli({"-f", "13", "http://x/"}).exitCode, 2);
    EXPECT_EQ(RunCli({"--bogus"}).exitCode, 2);
    EXPECT_EQ(RunCli({"--proxy", "127.0.0.1 x:8080", "http://x/"}).exitCode, 2);
    EXPECT_EQ(RunCli({"--proxy", "proxy\tx:8080", "http://x/"}).exitCode, 2);
    const CliResult version = RunCli({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // The version printed is the command-line program's own number.
    EXPECT_EQ(CliResult::LastLine(version.out), "1.6.0.742");
    EXPECT_EQ(RunCli({"--help"}).exitCode, 0);
}

}  // namespace
}  // namespace lumio::test
