/*
 * Runs TLS for Socket with OpenSSL over a descriptor that does not block. The constructor performs
 * the whole handshake and checks the server by pin or by certificate, so an object that exists is
 * ready for sendAll() and receiveSome(). When OpenSSL cannot go on, retry() waits for the
 * direction it asks for and the caller repeats the same call.
 */
#include "protocol/SocketTls.h"

#include "protocol/KeyPin.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>

namespace protocol {

namespace {

// Reports the oldest queued error and empties the queue, since leftovers would mislead the next
// SSL_get_error(). An empty queue means OpenSSL recorded no reason.
std::string lastError() {
    const unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (e == 0)
        return "the connection broke off";
    char text[256];
    ERR_error_string_n(e, text, sizeof text);
    return text;
}

} // namespace

void Socket::Tls::ContextDeleter::operator()(ssl_ctx_st* c) const {
    SSL_CTX_free(c);
}
void Socket::Tls::SslDeleter::operator()(ssl_st* s) const {
    SSL_free(s);
}

Socket::Tls::Tls(int fd, const std::string& host, const std::string& pin, const std::string& pinSetting,
                 Clock::time_point deadline)
    : m_fd(fd)
    , m_context(SSL_CTX_new(TLS_client_method())) {
    if (!m_context)
        throw TransportError("TLS cannot start: " + lastError());
    SSL_CTX_set_min_proto_version(m_context.get(), TLS1_3_VERSION);
    const std::string wanted = normalisedPin(pin);
    if (wanted.empty()) {
        // No pin: the certificate must chain to the system's authorities and name the host.
        SSL_CTX_set_default_verify_paths(m_context.get());
        SSL_CTX_set_verify(m_context.get(), SSL_VERIFY_PEER, nullptr);
    }
    m_ssl.reset(SSL_new(m_context.get()));
    if (!m_ssl || SSL_set_fd(m_ssl.get(), fd) != 1)
        throw TransportError("TLS cannot start: " + lastError());
    // Sends the host name in the handshake, so a server with several names can choose its
    // certificate. It checks nothing; SSL_set1_host() below makes verification compare the name.
    SSL_set_tlsext_host_name(m_ssl.get(), host.c_str());
    if (wanted.empty())
        SSL_set1_host(m_ssl.get(), host.c_str());
    // The deadline is fixed, so repeated waits cannot stretch the handshake beyond it.
    for (;;) {
        const int rc = SSL_connect(m_ssl.get());
        if (rc == 1)
            break;
        if (!retry(rc, deadline, "the TLS handshake")) {
            // The verification result separates a rejected certificate, which the user can answer
            // by setting a pin, from other handshake failures.
            const long verdict = SSL_get_verify_result(m_ssl.get());
            throw TransportError(verdict != X509_V_OK ? std::string("the data server's certificate is not trusted: ") +
                                                            X509_verify_cert_error_string(verdict) + " (set " +
                                                            pinSetting + " to the server's key pin)"
                                                      : "the TLS handshake failed: " + lastError());
        }
    }
    // With a pin the handshake verified no certificate, as a client context does not by default,
    // so this comparison alone establishes who answered. It must come before the constructor
    // returns, because data may be sent right after.
    if (!wanted.empty()) {
        X509* certificate = SSL_get1_peer_certificate(m_ssl.get());
        const std::string actual = certificate ? keyPinOf(certificate) : std::string();
        X509_free(certificate);
        if (actual != wanted)
            throw KeyPinMismatch("the data server does not have the pinned key (" + pinSetting + "; its pin is " +
                                 actual + "): someone may be in between, or the server has a new key");
    }
}

// SSL_set_fd() does not hand over the descriptor: freeing the SSL object leaves it open.
Socket::Tls::~Tls() = default;

// True means the wait succeeded and the same call should be made again; false leaves the error
// queued for lastError(). Call it straight after the failed operation, as SSL_get_error() depends
// on that state.
bool Socket::Tls::retry(int rc, Clock::time_point deadline, const char* what) {
    switch (SSL_get_error(m_ssl.get(), rc)) {
    case SSL_ERROR_WANT_READ:
        if (!waitFor(m_fd, POLLIN, deadline))
            throw TransportTimeout(std::string(what) + " stalled past the time-out");
        return true;
    case SSL_ERROR_WANT_WRITE:
        if (!waitFor(m_fd, POLLOUT, deadline))
            throw TransportTimeout(std::string(what) + " stalled past the time-out");
        return true;
    default:
        return false;
    }
}

void Socket::Tls::sendAll(std::string_view data, std::chrono::milliseconds wait) {
    while (!data.empty()) {
        std::size_t written = 0;
        const int rc = SSL_write_ex(m_ssl.get(), data.data(), data.size(), &written);
        if (rc == 1) {
            data.remove_prefix(written);
            continue;
        }
        // The deadline starts anew at each stall, so a long message may take longer than wait in
        // total. data is unchanged here, as OpenSSL requires when a write is repeated.
        if (!retry(rc, Clock::now() + wait, "sending the request"))
            throw TransportError("sending the request failed: " + lastError());
    }
}

std::size_t Socket::Tls::receiveSome(char* out, std::size_t n, std::chrono::milliseconds wait) {
    // Set once, so records that carry no data do not extend the wait.
    const auto deadline = Clock::now() + wait;
    for (;;) {
        std::size_t got = 0;
        const int rc = SSL_read_ex(m_ssl.get(), out, n, &got);
        if (rc == 1)
            return got;
        // A peer may close without close_notify: frames carry their length, so that is a close too.
        const int error = SSL_get_error(m_ssl.get(), rc);
        // OpenSSL releases differ in how they report an abrupt end, hence two forms of it. Peeking
        // keeps the error queued for lastError() if this is another failure.
        if (error == SSL_ERROR_ZERO_RETURN || (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) ||
            (error == SSL_ERROR_SSL && ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING)) {
            ERR_clear_error();
            return 0;
        }
        if (!retry(rc, deadline, "receiving the answer"))
            throw TransportError("receiving the answer failed: " + lastError());
    }
}

bool Socket::Tls::peerHasClosed() const {
    // Records that carry no data (a key update, say) are read here and are no reason to drop.
    if (SSL_pending(m_ssl.get()) > 0)
        return true;
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0)
        return false;
    char byte = 0;
    std::size_t got = 0;
    // Peeking processes waiting records but leaves any data byte unread.
    const int rc = SSL_peek_ex(m_ssl.get(), &byte, 1, &got);
    if (rc == 1)
        return true;
    // Read before the queue is cleared, since SSL_get_error() looks at it.
    const bool idle = SSL_get_error(m_ssl.get(), rc) == SSL_ERROR_WANT_READ;
    ERR_clear_error();
    return !idle;
}

} // namespace protocol
