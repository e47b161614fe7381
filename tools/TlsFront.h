#pragma once
// TLS on loopback in front of one of our plain servers, for tests of https
// clients: each connection's TLS ends here, under the certificate given, and
// its bytes pass both ways to the plain server behind. The clients' side is
// real TLS, so a client that checks certificates refuses one it should not
// trust. One connection at a time, on a thread of its own.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace fake {

class TlsFront {
public:
    // Serves at once on 127.0.0.1 (an ephemeral port) with the PEM
    // certificate chain and key, in front of 127.0.0.1:backendPort. Throws
    // std::runtime_error when the certificate or the port cannot be had.
    TlsFront(const std::filesystem::path &certificate, const std::filesystem::path &key, uint16_t backendPort);
    ~TlsFront();
    TlsFront(const TlsFront &) = delete;
    TlsFront &operator=(const TlsFront &) = delete;

    uint16_t Port() const;
    std::string Address() const; // "127.0.0.1:<port>"

    // Connections whose handshake completed, and those whose handshake the
    // client broke off or failed (a certificate it refused).
    int Handshakes() const;
    int FailedHandshakes() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace fake
