#include "app/console_view.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace lumio
