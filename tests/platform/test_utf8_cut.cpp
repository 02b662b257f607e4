#include "platform/utf8_cut.h"

#include <gtest/gtest.h>

#include <string>

namespace lumio {
namespace {

TEST(Utf8Prefix, CutsBetweenCharactersAndTakesStrayBytesOneByOne) {
    const std::string stray(40, '\xaa');
    const struct {
        std::string text;
        std::size_t maxBytes;
        std::string head;
    } cases[] = {
        {"clip", 9, "clip"},
        {"clip", 2, "cl"},
        {"a\u00E9b", 2, "a"},           // inside a 2-byte character
        {"\u20AC\u20AC", 5, "\u20AC"},  // inside a 3-byte character
        {"\U0001F600x", 3, ""},         // inside a 4-byte character
        {"\u20AC\u20AC", 3, "\u20AC"},  // right after a whole character
        {std::string(".") + stray, 32, std::string(".").append(31, '\xaa')},  // stray bytes
        {std::string("\u20AC") + stray, 5, "\u20AC\xaa\xaa"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8Prefix(c.text, c.maxBytes), c.head) << c.text << " / " << c.maxBytes;
    }
}

}  // namespace
}  // namespace lumio
