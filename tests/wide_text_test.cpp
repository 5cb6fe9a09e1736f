// UTF-8 and the platform layer's wide strings on Linux: sink names and
// descriptions come from the sound server as UTF-8, whatever the locale.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/posix/wide_text.h"

namespace cl::platform::posix {
namespace {

// Converting to wide and back must give the input bytes unchanged, with a zero result both ways.
TEST(WideTextTest, RoundTripsEveryLengthOfSequence) {
    const std::string text = "Rig \x41\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5";  // A, e acute, euro sign, a note (4 bytes)
    std::wstring wide;
    ASSERT_EQ(utf8ToWide(text.c_str(), &wide), 0u);
    EXPECT_EQ(wide, std::wstring(L"Rig A\u00E9\u20AC\U0001F3B5"));
    std::string back;
    ASSERT_EQ(wideToUtf8(wide.c_str(), &back), 0u);
    EXPECT_EQ(back, text);
}

struct Refused {
    const char* name;
    const char* bytes;
};

class RefusedUtf8Test : public ::testing::TestWithParam<Refused> {};

// A refused input returns EILSEQ and must not write the output, so the preset text survives.
TEST_P(RefusedUtf8Test, IsRefusedAndLeavesTheOutputAlone) {
    std::wstring wide = L"kept";
    EXPECT_EQ(utf8ToWide(GetParam().bytes, &wide), static_cast<uint32_t>(EILSEQ));
    EXPECT_EQ(wide, L"kept");
}

// Each row is a different ill-formed input, named for its case; the name becomes the instance
// name.
INSTANTIATE_TEST_SUITE_P(Bytes, RefusedUtf8Test,
                         ::testing::Values(Refused{"LoneContinuation", "a\x80z"},
                                           Refused{"BadLead", "\xF8\x88\x80\x80\x80"},
                                           Refused{"CutShortAtTheEnd", "ab\xE2\x82"},
                                           Refused{"CutShortByAnotherLead", "\xE2\x41\x42"},
                                           Refused{"Overlong", "\xC0\xAF"}, Refused{"Surrogate", "\xED\xA0\x80"},
                                           Refused{"BeyondUnicode", "\xF4\x90\x80\x80"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The reverse direction refuses a lone surrogate and a value past U+10FFFF, again leaving the
// output string as it was.
TEST(WideTextTest, RefusesWideValuesThatAreNoCharacter) {
    std::string utf8 = "kept";
    // The trailing 0 ends the string; the 'a' before the surrogate shows that a failure after
    // valid text still writes nothing.
    const wchar_t surrogate[] = {L'a', static_cast<wchar_t>(0xD800), 0};
    const wchar_t beyond[] = {static_cast<wchar_t>(0x110000), 0};
    EXPECT_EQ(wideToUtf8(surrogate, &utf8), static_cast<uint32_t>(EILSEQ));
    EXPECT_EQ(wideToUtf8(beyond, &utf8), static_cast<uint32_t>(EILSEQ));
    EXPECT_EQ(utf8, "kept");
}

}  // namespace
}  // namespace cl::platform::posix
