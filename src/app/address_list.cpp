/*
 * Turns text into addresses, one a line: AddressesOfText keeps each non-empty AddressOfLine result
 * in order, and ReadAddressList appends them after what the caller already holds.
 */
#include "app/address_list.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace lumio {
namespace {

bool IsBlank(char c) {
    // '\r' counts as a blank, so lines of a CRLF file lose their trailing CR.
    return c == ' ' || c == '\t' || c == '\r';
}

std::string AddressOfLine(const std::string& line) {
    std::size_t end = line.size();
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '#' && (i == 0 || IsBlank(line[i - 1]))) {
            end = i;
            break;
        }
    }
    std::size_t begin = 0;
    while (begin < end && IsBlank(line[begin])) {
        ++begin;
    }
    while (end > begin && IsBlank(line[end - 1])) {
        --end;
    }
    return line.substr(begin, end - begin);
}

}  // namespace

std::vector<std::string> AddressesOfText(const std::string& text) {
    std::vector<std::string> addresses;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (std::string address = AddressOfLine(line); !address.empty()) {
            addresses.push_back(std::move(address));
        }
    }
    return addresses;
}

bool ReadAddressList(const std::string& path, std::vector<std::string>& addresses,
                     std::string& error) {
    // "-" reads standard input; on failure the list is left as it was.
    std::ifstream file(path == "-" ? "/dev/stdin" : path);
    if (!file) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    for (std::string& address : AddressesOfText(text.str())) {
        addresses.push_back(std::move(address));
    }
    return true;
}

}  // namespace lumio
