#pragma once
#include <string>

// The MD5 digest (RFC 1321) of all bytes of text, as 32 lowercase hexadecimal
// digits, two per digest byte in digest order.
std::string Md5Hex(const std::string &text);
