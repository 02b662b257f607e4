/*
 * Pins down three text helpers through tables of input and expected output. CURLString::Decode
 * undoes percent escapes, FixEntities rewrites two HTML entities, and Base64Encode writes into a
 * string with a size limit.
 */
#include <gtest/gtest.h>

#include <string>

#include "net/base64.h"
#include "net/html_entities.h"
#include "net/url_string.h"

namespace lumio {
namespace {

struct TextCase {
    std::string input;
    std::string expected;
};

class DecodeTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(DecodeTest, DecodesInOnePass) {
    EXPECT_EQ(CURLString().Decode(GetParam().input), GetParam().expected);
}

// A lone escape is decoded only for reserved characters, 0x7F and controls below 0x1F. Two
// adjacent escapes are read as a pair, and a pair that is not a valid sequence becomes three
// replacement bytes.
INSTANTIATE_TEST_SUITE_P(
    Escapes, DecodeTest,
    ::testing::Values(TextCase{"", ""}, TextCase{"plain text", "plain text"},
                      // Reserved and unsafe characters.
                      TextCase{"%3A%2F%2F", "://"},
                      TextCase{"a%3Fb%3D1%26c%3D2%2Fd%3Ae", "a?b=1&c=2/d:e"},
                      TextCase{"%2C%22", ",\""},
                      // A decoded percent sign is never read again.
                      TextCase{"%2541", "%41"}, TextCase{"%25%2541", "%%41"},
                      // Control characters, lower-case digits accepted; 0x1F is not a control here.
                      TextCase{"%0a", "\n"}, TextCase{"x%0D%0Ay", "x\r\ny"},
                      TextCase{"%7F", "\x7F"}, TextCase{"%1F", "%1F"},
                      // Not decoded without a following escape.
                      TextCase{"%20", "%20"}, TextCase{"%41", "%41"}, TextCase{"%E9", "%E9"},
                      // Two escapes: the first character of the pair replaces all six characters.
                      TextCase{"%C3%A9", "\xC3\xA9"}, TextCase{"caf%C3%A9!", "caf\xC3\xA9!"},
                      TextCase{"%41%42", "A"}, TextCase{"%41%42%43", "A%43"},
                      TextCase{
                          "%E2%82%AC",
                          "\xEF\xBF\xBD%AC"},  // three-byte sequence: one character, third stays
                      TextCase{"%C3%41", "\xEF\xBF\xBD"},
                      // Malformed escapes stay as they are.
                      TextCase{"100%", "100%"}, TextCase{"%4", "%4"}, TextCase{"%G1%2", "%G1%2"},
                      TextCase{"%%3A", "%:"}, TextCase{"%C3%", "%C3%"}));

// "&amp;" is removed outright, and then "quot;" (with or without an ampersand before it) becomes a
// quote. So "&quot;" keeps its ampersand, and "&amp;amp;" ends as "amp;" because the removal is
// not repeated on its own output.
TEST(FixEntitiesTest, RemovesAmpersandEntityThenTurnsQuotIntoQuote) {
    const TextCase cases[] = {
        {"", ""},
        {"&amp;quot;Hi&amp;quot;", "\"Hi\""},
        {"Tom &amp; Jerry", "Tom  Jerry"},
        {"&quot;", "&\""},
        {"&amp;amp;", "amp;"},
        {"no entities", "no entities"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(FixEntities(c.input), c.expected) << c.input;
    }
}

TEST(Base64Test, EncodesRfcVectors) {
    const TextCase cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"user:p\xC3\xA4ss", "dXNlcjpww6Rzcw=="},
        {std::string("\0\xff\xfe", 3), "AP/+"},
    };
    for (const TextCase& c : cases) {
        // The output starts non-empty, so a match shows Base64Encode replaces its contents instead
        // of appending to them.
        std::string out = "untouched";
        ASSERT_TRUE(Base64Encode(c.input, 64, out));
        EXPECT_EQ(out, c.expected) << c.input;
    }
}

TEST(Base64Test, LongInputIsOneUnbrokenLine) {
    std::string out;
    // The 600 bytes form 200 groups of three, giving 800 characters: exactly the limit of 800,
    // with no line breaks added.
    ASSERT_TRUE(Base64Encode(std::string(600, 'a'), 800, out));
    EXPECT_EQ(out.size(), 800u);
    EXPECT_EQ(out.find_first_of("\r\n"), std::string::npos);
}

TEST(Base64Test, TooSmallBufferLeavesItUnchanged) {
    std::string out = "untouched";
    // "foob" needs 8 characters ("Zm9vYg=="), so a limit of 7 fails and leaves out as it was,
    // while 8 succeeds. The limit counts output characters only, with no room reserved for a
    // terminator.
    EXPECT_FALSE(Base64Encode("foob", 7, out));
    EXPECT_EQ(out, "untouched");
    EXPECT_TRUE(Base64Encode("foob", 8, out));
    EXPECT_EQ(out, "Zm9vYg==");
}

}  // namespace
}  // namespace lumio
