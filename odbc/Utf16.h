#pragma once
// UTF-8, the program's strings, to and from UTF-16, what the wide ODBC calls take
// and give. SQLWCHAR is 16 bits wide under unixODBC and on Windows alike.

#include <cstddef>
#include <string>

#include "OdbcApi.h"

using TWideText = std::basic_string<SQLWCHAR>;
static_assert(sizeof(SQLWCHAR) == 2, "the wide ODBC calls are read and written as UTF-16");

// One code point up to U+10FFFF in UTF-8; a surrogate's value is written like any other.
void AppendUtf8(std::string& out, char32_t codePoint);
// Whole UTF-16 text in UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8FromUtf16(const SQLWCHAR* text, std::size_t units);
// False (out unspecified) when text is not well-formed UTF-8.
bool Utf16FromUtf8(const std::string& text, TWideText& out);
// What a wide call wrote into a buffer of capacity units: up to its NUL, or to its end.
std::string Utf8FromWideBuffer(const SQLWCHAR* buffer, std::size_t capacity);
// The units a text cut after units of them keeps whole: a pair's first half is dropped.
std::size_t WholeUnits(const SQLWCHAR* text, std::size_t units);
