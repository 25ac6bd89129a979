// Product strings reach the caller as UTF-16 units, as the system's HID
// descriptors hold them; the backends get code points and encode them here.
#pragma once

#include <string>

// Appends the units of one code point: two (a surrogate pair) above U+FFFF;
// a surrogate or a value beyond U+10FFFF becomes U+FFFD.
void AppendUtf16(std::u16string& out, char32_t code);
