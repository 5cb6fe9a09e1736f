/*
 * Converts between UTF-8 and 32-bit wide strings by hand, rejecting malformed input with EILSEQ
 * and leaving the output untouched then: each function builds into a local string and moves it out
 * only after the whole input passed.
 */
#include "platform/posix/wide_text.h"

#include <cerrno>

namespace cl::platform::posix {
namespace {

// Unicode scalars run up to 0x10FFFF and exclude the surrogate range, which belongs only to
// UTF-16.
bool isScalar(uint32_t value) { return value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF); }

}  // namespace

uint32_t utf8ToWide(const char* text, std::wstring* wide) {
    static_assert(sizeof(wchar_t) == 4, "wide strings hold UTF-32 here");
    std::wstring out;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    while (*bytes != 0) {
        const unsigned char lead = *bytes++;
        int more;
        uint32_t value;
        uint32_t least;  // the smallest value that needs this many bytes: no overlong forms
        // The lead byte's high bits give the count of continuation bytes: 0xE2 matches 1110xxxx,
        // so two follow, and its low four bits, 0x2, start the value.
        if (lead < 0x80) {
            more = 0, value = lead, least = 0;
        } else if ((lead & 0xE0) == 0xC0) {
            more = 1, value = lead & 0x1Fu, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            more = 2, value = lead & 0x0Fu, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            more = 3, value = lead & 0x07u, least = 0x10000;
        } else {
            return EILSEQ;
        }
        for (; more > 0; --more) {
            if ((*bytes & 0xC0) != 0x80) return EILSEQ;  // also stops at the terminator
            value = value << 6 | (*bytes++ & 0x3Fu);
        }
        // Catches overlong forms such as C0 80 for zero (value 0 is below least 0x80), and encoded
        // surrogates or values past 0x10FFFF.
        if (value < least || !isScalar(value)) return EILSEQ;
        out.push_back(static_cast<wchar_t>(value));
    }
    *wide = std::move(out);
    return 0;
}

uint32_t wideToUtf8(const wchar_t* text, std::string* utf8) {
    std::string out;
    for (; *text != 0; ++text) {
        const auto value = static_cast<uint32_t>(*text);
        if (!isScalar(value)) return EILSEQ;
        if (value < 0x80) {
            out.push_back(static_cast<char>(value));
        } else if (value < 0x800) {
            // Two bytes carry 11 bits: 0xE9 gives 0xC3 0xA9.
            out.push_back(static_cast<char>(0xC0 | value >> 6));
            out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
        } else if (value < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | value >> 12));
            out.push_back(static_cast<char>(0x80 | (value >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | value >> 18));
            out.push_back(static_cast<char>(0x80 | (value >> 12 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (value >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
        }
    }
    *utf8 = std::move(out);
    return 0;
}

}  // namespace cl::platform::posix
