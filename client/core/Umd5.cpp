#include "client/core/Umd5.h"

#include <nettle/md5.h>

#include "common/Hex.h"
#include "platform/Secret.h"

std::string Md5Hex(const std::string &text)
{
    md5_ctx context;
    md5_init(&context);
    md5_update(&context, text.size(), reinterpret_cast<const uint8_t *>(text.data()));
    uint8_t digest[MD5_DIGEST_SIZE];
    md5_digest(&context, sizeof digest, digest);
    std::string hex = shared::LowerHex(digest, sizeof digest);
    // The context holds the text's last block, and the digest stands for the
    // password.
    platform::WipeMemory(&context, sizeof context);
    platform::WipeMemory(digest, sizeof digest);
    return hex;
}
