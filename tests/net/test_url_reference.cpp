/*
 * These tests check two resolvers. ResolveReference joins a reference to a base address, and
 * returns nothing when a base is needed but has no scheme. ResolveRedirectTarget resolves a
 * Location value against the request address and keeps only http or https results that have a
 * non-empty host. Results are compared as std::optional, so a refusal and an empty string stay
 * distinct.
 */
#include "net/url_reference.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace lumio {
namespace {

struct ReferenceCase {
    const char* reference;
    const char* target;
};

// The examples of RFC 3986, section 5.4, against its base.
TEST(ResolveReferenceTest, ResolvesTheExamplesOfTheStandard) {
    const std::string base = "http://a/b/c/d;p?q";
    // A reference with a scheme of its own, as in "g:h" and "http:g", is taken whole, even when
    // its scheme matches the base's.
    const ReferenceCase cases[] = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"g;x?y#s", "http://a/b/c/g;x?y#s"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../g", "http://a/g"},
        // Abnormal examples.
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g?y/../x", "http://a/b/c/g?y/../x"},
        {"g#s/./x", "http://a/b/c/g#s/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
        {"http:g", "http:g"},
        // Dot removal must not turn a path into an authority.
        {"http:/.//x/y", "http:/.//x/y"},
        {"g:a/..//x", "g:/.//x"},
    };
    for (const ReferenceCase& c : cases) {
        EXPECT_EQ(ResolveReference(base, c.reference), std::optional<std::string>(c.target))
            << c.reference;
    }
}

TEST(ResolveReferenceTest, TakesWhatItLacksOnlyFromAnAbsoluteBase) {
    EXPECT_EQ(ResolveReference("www.example/a", "b"), std::nullopt);
    EXPECT_EQ(ResolveReference("", "/b"), std::nullopt);
    EXPECT_EQ(ResolveReference("", "HTTP://h/b"), "http://h/b");
    // The base's own dot segments are removed too, whatever the reference takes from it.
    EXPECT_EQ(ResolveReference("B:/../z?q", ""), "b:/z?q");
}

// What a media server's Location may say, against the request it answers.
TEST(ResolveRedirectTargetTest, FollowsOnlyWebAddressesWithAHost) {
    // The base has a port, a path and a query, so each case shows which of them it keeps. A path
    // reference keeps the host and port; "//other/m.mp4" keeps only the scheme.
    const std::string base = "http://h:8080/media/start?id=1";
    const struct {
        const char* location;
        // nullopt marks a Location that must not be followed.
        std::optional<std::string> target;
    } cases[] = {
        {"/m.mp4", "http://h:8080/m.mp4"},
        {"m.mp4", "http://h:8080/media/m.mp4"},
        {"../m.mp4?s=1", "http://h:8080/m.mp4?s=1"},
        {"//other/m.mp4", "http://other/m.mp4"},
        {"HTTP://Other/M.mp4", "http://Other/M.mp4"},
        {"HtTpS://other:8443/m.mp4", "https://other:8443/m.mp4"},
        {"https://u:p@other/m.mp4", "https://u:p@other/m.mp4"},
        // Parsed as a whole: the scheme is https, the path /x, the rest a query.
        {"https:/x?http://h/", std::nullopt},
        {"https:x", std::nullopt},
        {"http:/.//other/m.mp4", std::nullopt},
        {"http://", std::nullopt},
        {"http://u@:80/m.mp4", std::nullopt},
        {"ftp://h/m.mp4", std::nullopt},
        {"javascript:alert(1)//http://h/", std::nullopt},
        {"x http://h/m.mp4", "http://h:8080/media/x http://h/m.mp4"},
    };
    // The rows show that scheme case is folded while host case ("Other") is kept, and that user
    // info survives. A result with no host, an empty host, or a scheme other than http or https is
    // refused. A Location containing a blank is resolved as a relative path rather than read as an
    // address.
    for (const auto& c : cases) {
        EXPECT_EQ(ResolveRedirectTarget(base, c.location), c.target) << c.location;
    }
}

}  // namespace
}  // namespace lumio
