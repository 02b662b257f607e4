#include "app/console_view.h"

#include <cstdlib>

#include "app/terminal_line.h"
#include "engine/task_facts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace lumio {
namespace {

// What the terminal keeps of each line: the text after the last "clear line" of it.
std::vector<std::string> ShownLines(const std::string& output) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = output.find('\n', start);
        const std::string line = output.substr(start, end - start);
        const std::size_t clear = line.rfind("\r\033[K");
        lines.push_back(clear == std::string::npos ? line : line.substr(clear + 4));
        if (end == std::string::npos) {
            return lines;
        }
        start = end + 1;
    }
}

std::string Written(std::FILE* file) {
    std::fflush(file);
    std::string out(static_cast<std::size_t>(std::ftell(file)), '\0');
    std::rewind(file);
    out.resize(std::fread(out.data(), 1, out.size(), file));
    return out;
}

// What a console shows of three download ticks (100, 420 and 990 of 1000 bytes), handed over
// as the window does (the fact's percent, then its figures), on a terminal columns wide.
std::string ShownDownload(const char* columns, const std::string& status) {
    std::FILE* file = std::tmpfile();
    setenv("COLUMNS", columns, 1);  // a file is no terminal: the variable says the width
    {
        ConsoleView view(true, file);
        view.ShowStatusLine(status);
        DownloadProgress download;
        download.contentLength = 1000;
        for (const uint64_t done : {100u, 420u, 990u}) {
            download.downloaded = done;
            view.ShowProgress(ProgressPercent(double(done), 1000.0), kDownloadingColors);
            view.OnDownloadProgress(download);
        }
    }
    unsetenv("COLUMNS");
    const std::string written = Written(file);
    std::fclose(file);
    return written;
}

// A narrow terminal keeps one live line: each redraw is cut to its width, at a whole
// character, and the percent always belongs to the figures beside it.
TEST(ConsoleView, TheLiveLineFitsTheTerminalAndItsPercentMatchesItsFigures) {
    const std::string narrow = ShownDownload("32", "Wird heruntergeladen \xE2\x80\xA6");
    std::size_t redraws = 0;
    for (std::size_t at = narrow.find("\r\033[K"); at != std::string::npos;
         at = narrow.find("\r\033[K", at + 1)) {
        const std::size_t end = narrow.find("\r\033[K", at + 1);
        const std::string line =
            narrow.substr(at + 4, end == std::string::npos ? end : end - at - 4);
        std::size_t characters = 0;
        for (const char c : line) {
            characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
        }
        EXPECT_LE(characters, 31u) << line;
        ++redraws;
    }
    EXPECT_GE(redraws, 3u);
    // Wide enough for the figures: every percent shown next to "N B / 1000 B" is N / 10.
    const std::string shown = ShownDownload("200", "Downloading ...");
    for (std::size_t at = shown.find('%'); at != std::string::npos; at = shown.find('%', at + 1)) {
        const int percent = std::atoi(shown.substr(at - 3, 3).c_str());
        const std::size_t bytesAt = at + 3;
        if (bytesAt >= shown.size() || shown[bytesAt] < '0' || shown[bytesAt] > '9') {
            continue;  // the first line, before any figures
        }
        const int bytes = std::atoi(shown.c_str() + bytesAt);
        EXPECT_EQ(percent, bytes / 10) << shown.substr(at - 3, 30);
    }
}

TEST(TerminalLine, CutsAtWholeCharactersLeavingTheLastCellFree) {
    EXPECT_EQ(FitToColumns("abcdef", 4), "abc");
    EXPECT_EQ(FitToColumns("abc", 4), "abc");
    EXPECT_EQ(FitToColumns("\xC3\xA4\xC3\xB6\xC3\xBC", 3), "\xC3\xA4\xC3\xB6");
    EXPECT_EQ(FitToColumns("ab", 1), "a");
    EXPECT_EQ(FitToColumns("abc", 0), "abc");  // no width known
}

TEST(ConsoleView, EachStepShowsItsOwnFiguresAndTheFinalTextStandsAlone) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    {
        ConsoleView view(true, file);
        view.ShowStatusLine("Downloading...");
        DownloadProgress download;
        download.contentLength = 1 << 20;
        download.downloaded = 1000000;
        download.averageSpeed = 2048;
        download.remainingSeconds = 24;
        download.connections = 5;
        view.ShowProgress(95, kDownloadingColors);
        view.OnDownloadProgress(download);
        EXPECT_NE(Written(file).find("ETA 00:00:24  5 connections"), std::string::npos);
        // The window, as the download ends and the conversion begins.
        view.ShowProgress(100, kDownloadingColors);
        view.ShowStatusLine("Download completed");
        view.ShowProgress(0, kConvertingColors);
        view.ShowStatusLine("Converting...");
        view.ShowProgress(25, kConvertingColors);
        ConvertProgress convert;
        convert.done = 25;
        convert.total = 100;
        convert.elapsedSeconds = 10;
        view.OnConvertProgress(convert);
        const std::vector<std::string> lines = ShownLines(Written(file));
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "Download completed 100%  1.0 MiB / 1.0 MiB  2.0 KiB/s  ETA 00:00:00");
        EXPECT_EQ(lines[1], "Converting...  25%  ETA 00:00:30");

        view.ShowStatusLine("Converting failed by missing or unsupported codec!");
        view.OnResult(false);
    }
    const std::string output = Written(file);
    std::fclose(file);
    // The live line is wiped, so the final text printed next starts on a clean line.
    ASSERT_GE(output.size(), 4u);
    EXPECT_EQ(output.substr(output.size() - 4), "\r\033[K");
    EXPECT_EQ(ShownLines(output).back(), "");
}

// The window holds a saved download's end on screen for a moment (kSavedFinishPause); the
// console has nothing to hold and runs what comes after the pause at once, in order.
TEST(ConsoleView, WorkPostedAfterAPauseRunsAtOnceInOrder) {
    std::FILE* file = std::tmpfile();
    std::vector<int> ran;
    {
        ConsoleView view(false, file);
        view.Post([&] { ran.push_back(1); });
        view.PostAfterPause(std::chrono::hours(1), [&] { ran.push_back(2); });
        view.Post([&] {
            ran.push_back(3);
            view.Finish();
        });
        view.RunUntilFinished();
    }
    std::fclose(file);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace lumio
