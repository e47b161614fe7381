/*
 * Puts TLS in front of a plain server on loopback. The constructor loads the certificate, opens
 * the listener and starts one thread, which takes clients one at a time, does the handshake and
 * relays bytes to a new backend connection until either side is done. The destructor wakes that
 * thread through a pipe and joins it before anything is released. The handshake counters are
 * atomic because the thread writes them while callers read them.
 */
#include "tools/TlsFront.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <thread>

namespace fake {

namespace {

// A client that stops talking mid-handshake does not hold the front for ever.
constexpr int kStallSeconds = 30;

// Port 0 lets the system choose a free port when binding.
sockaddr_in Loopback(uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// send may take only part of the data, so this repeats until all is gone. MSG_NOSIGNAL turns a
// closed peer into an error return instead of SIGPIPE.
bool SendAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

} // namespace

// Owns the descriptors, the TLS context and the thread that uses them; -1 marks a descriptor not
// opened yet.
struct TlsFront::Impl {
    SSL_CTX *ctx = nullptr;
    int listener = -1;
    // A pipe: the thread polls stop[0], the destructor writes to stop[1].
    int stop[2] = {-1, -1};
    uint16_t port = 0;
    uint16_t backendPort = 0;
    std::atomic<int> handshakes{0};
    std::atomic<int> failed{0};
    std::thread thread;

    // Also runs when the constructor of TlsFront throws, so it must cope with a half-finished
    // setup. The thread must have ended before this closes what it polls.
    ~Impl()
    {
        for (int fd : {listener, stop[0], stop[1]})
            if (fd >= 0)
                close(fd);
        SSL_CTX_free(ctx);
    }

    void Serve()
    {
        // A client gone while we write must not end the test's process.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        // Affects this thread alone. OpenSSL writes to the socket without the flag that SendAll
        // uses, so a block is needed for SSL_write.
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        for (;;) {
            pollfd fds[2] = {{listener, POLLIN, 0}, {stop[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            // The stop byte is never read, so it stays visible: Relay returns on it, and this poll
            // then sees it again and ends the loop.
            if (fds[1].revents)
                return;
            const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            // The handshake does not watch the stop pipe, so this limit on each receive is what
            // lets the thread get past a silent client.
            const timeval stall{kStallSeconds, 0};
            setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &stall, sizeof stall);
            Serve(client);
            close(client);
        }
    }

    void Serve(int client)
    {
        SSL *ssl = SSL_new(ctx);
        if (!ssl)
            return;
        // The SSL object does not take ownership of the descriptor; the caller closes it after
        // SSL_free.
        SSL_set_fd(ssl, client);
        if (SSL_accept(ssl) != 1) {
            // Counts, for example, a client that refuses the certificate or does not speak TLS.
            ++failed;
            SSL_free(ssl);
            return;
        }
        ++handshakes;
        const int backend = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = Loopback(backendPort);
        // If the backend cannot be reached, the client sees a good handshake and then the end of
        // the connection without a reply.
        if (backend >= 0 && connect(backend, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
            Relay(ssl, client, backend);
        if (backend >= 0)
            close(backend);
        // Tells the client that the data ended on purpose and was not cut off. One call sends the
        // notice without waiting for the client's own.
        SSL_shutdown(ssl);
        SSL_free(ssl);
    }

    // Bytes both ways until the plain server closes (it answers one request
    // per connection) or the front stops.
    void Relay(SSL *ssl, int client, int backend)
    {
        char buffer[16384];
        bool clientOpen = true;
        for (;;) {
            // poll ignores a negative descriptor. A finished client would otherwise be reported as
            // readable each time and keep the loop spinning.
            pollfd fds[3] = {{backend, POLLIN, 0}, {stop[0], POLLIN, 0}, {clientOpen ? client : -1, POLLIN, 0}};
            // Bytes that OpenSSL has already decrypted do not make the socket readable, so waiting
            // in poll could leave them lying. When poll is skipped, all revents are zero and only
            // the client branch below runs.
            if (SSL_pending(ssl) == 0 && poll(fds, 3, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[1].revents)
                return;
            if (clientOpen && (SSL_pending(ssl) > 0 || fds[2].revents)) {
                const int got = SSL_read(ssl, buffer, sizeof buffer);
                if (got <= 0) {
                    clientOpen = false;
                    // Passes on the end of the request but keeps the other direction open, so the
                    // backend's answer can still come back.
                    shutdown(backend, SHUT_WR);
                } else if (!SendAll(backend, buffer, static_cast<size_t>(got))) {
                    return;
                }
            }
            if (fds[0].revents) {
                const ssize_t got = recv(backend, buffer, sizeof buffer, 0);
                // On a blocking socket SSL_write by default returns only once the whole buffer is
                // written, so no loop like SendAll is needed.
                if (got <= 0 || SSL_write(ssl, buffer, static_cast<int>(got)) <= 0)
                    return;
            }
        }
    }
};

// Throws when any step fails. The destructor of TlsFront does not run then, but impl_ is already
// built and releases what was opened.
TlsFront::TlsFront(const std::filesystem::path &certificate, const std::filesystem::path &key, uint16_t backendPort)
    : impl_(std::make_unique<Impl>())
{
    Impl &impl = *impl_;
    impl.backendPort = backendPort;
    impl.ctx = SSL_CTX_new(TLS_server_method());
    if (!impl.ctx || SSL_CTX_use_certificate_chain_file(impl.ctx, certificate.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(impl.ctx, key.c_str(), SSL_FILETYPE_PEM) != 1)
        throw std::runtime_error("TLS front: cannot use " + certificate.string() + " and " + key.string());
    impl.listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t size = sizeof address;
    if (impl.listener < 0 || bind(impl.listener, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        listen(impl.listener, 8) != 0 ||
        getsockname(impl.listener, reinterpret_cast<sockaddr *>(&address), &size) != 0 ||
        pipe2(impl.stop, O_CLOEXEC) != 0)
        throw std::runtime_error("TLS front: cannot listen on loopback");
    impl.port = ntohs(address.sin_port);
    // Started last, when all that the thread reads is in place. The reference stays valid because
    // Impl lives on the heap until after the join.
    impl.thread = std::thread([&impl] { impl.Serve(); });
}

TlsFront::~TlsFront()
{
    const char stop = 1;
    (void)!write(impl_->stop[1], &stop, 1);
    // Must come before impl_ goes: destroying a thread that is still joinable ends the process.
    impl_->thread.join();
}

uint16_t TlsFront::Port() const
{
    return impl_->port;
}

std::string TlsFront::Address() const
{
    return "127.0.0.1:" + std::to_string(impl_->port);
}

// Counts completed handshakes, whether or not the backend could be reached afterwards.
int TlsFront::Handshakes() const
{
    return impl_->handshakes;
}

int TlsFront::FailedHandshakes() const
{
    return impl_->failed;
}

} // namespace fake
