#pragma once
// UTF-8, the program's strings, to and from UTF-16, what the wide ODBC calls take
// and give. SQLWCHAR is 16 bits wide under unixODBC and on Windows alike.

#include <cstddef>
#include <string>

#include "OdbcApi.h"

using TWideText = std::basic_string<SQLWCHAR>;

// One code point up to U+10FFFF in UTF-8; a surrogate's value is written like any other.
void AppendUtf8(std::string& out, char32_t codePoint);
// Whole UTF-16 text in UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8FromUtf16(const SQLWCHAR* text, std::size_t units);
// False (out unspecified) when text is not well-formed UTF-8.
bool Utf16FromUtf8(const std::string& text, TWideText& out);
