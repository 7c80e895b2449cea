// UTF-8 for every layer: one encoder and one validating decoder.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace utf8 {

// Appends the UTF-8 form of cp, a code point up to U+10FFFF.
void Append(std::string& out, char32_t cp);

// The code point of the sequence at text[i], with i moved past it; -1 for a malformed one (a
// stray or cut-short sequence, an overlong form, a surrogate, beyond U+10FFFF), with i past the
// bytes read as part of it, at least one.
long Next(std::string_view text, std::size_t& i);

// text as a path for the standard library's files: the same letters on either system, where a
// plain narrow text would be read in Windows' code page.
std::filesystem::path ToPath(std::string_view text);

#ifdef _WIN32
// The system's wide text (UTF-16), for the calls that take it, and back to UTF-8; a malformed
// sequence becomes U+FFFD, as the system converts it.
std::wstring ToWide(std::string_view text);
std::string FromWide(std::wstring_view wide);
#endif

}  // namespace utf8
