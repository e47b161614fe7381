#pragma once
#include <string>

// The MD5 digest (RFC 1321) of all bytes of text, as 32 lowercase hexadecimal
// digits, two per digest byte in digest order. Nothing of text stays behind
// in the memory it used; the digest of a password is the caller's to wipe.
std::string Md5Hex(const std::string &text);
