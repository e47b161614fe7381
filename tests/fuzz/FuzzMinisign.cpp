// The minisign key and signature parsers with the verifier, on arbitrary
// texts: besides crashes and undefined behaviour, it stops when a signature
// counts without a key, for other data, or gives a trusted comment other
// than the one it carries.
//   input: "KEY FILE\n@@\nSIGNATURE FILE\n@@\nDATA"; one part is all three
#include <string>

#include "FuzzSupport.h"
#include "platform/Signature.h"

using fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto parts = fuzz::Parts(data, size);
    const std::string_view keyText = parts[0];
    const std::string_view signatureText = parts.size() > 1 ? parts[1] : parts[0];
    const std::string_view signedData = parts.size() > 2 ? parts[2] : parts[0];

    const auto keys = platform::ParseMinisignKeys(keyText);
    size_t lines = 0;
    for (char c : keyText)
        lines += c == '\n';
    Require(keys.size() <= lines + 1, "more keys than lines");

    const auto comment = platform::VerifyMinisign(signedData, signatureText, keys);
    Require(!platform::VerifyMinisign(signedData, signatureText, {}), "a signature counted without any key");
    if (!comment)
        return 0;
    Require(comment->find_first_of("\r\n") == std::string::npos, "a trusted comment over more than one line");
    Require(signatureText.find("\ntrusted comment: " + *comment) != std::string_view::npos,
            "a trusted comment the signature does not carry");
    Require(!platform::VerifyMinisign(std::string(signedData) + "x", signatureText, keys),
            "a signature counted for other data");
    return 0;
}
