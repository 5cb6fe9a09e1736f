#pragma once
// UTF-8 and the wide strings of the platform layer (UTF-32 here), without
// the C library's locale: sink names and descriptions are UTF-8 whatever
// locale the game runs in.
#include <cstdint>
#include <string>

namespace cl::platform::posix {

// 0, or EILSEQ on bytes that are not UTF-8 (nothing is written then).
uint32_t utf8ToWide(const char* text, std::wstring* wide);
// 0, or EILSEQ on a value that is no Unicode scalar.
uint32_t wideToUtf8(const wchar_t* text, std::string* utf8);

}  // namespace cl::platform::posix
