/*
 * Runs TLS with OpenSSL over a socket that is already connected. The constructor completes the
 * handshake and checks the server's identity, by pinned key or by certificate chain and host name;
 * sending and receiving then loop until all bytes have moved. All three rely on retry, which turns
 * OpenSSL's wish to read or write into a wait bounded by the caller's deadline. The descriptor is
 * only borrowed: Socket closes it after this object is gone.
 */
#include "platform/remotequery/SocketTls.h"
#include "protocol/KeyPin.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>

namespace remotequery {

namespace {

// Takes the oldest entry of OpenSSL's per-thread error queue and empties the rest, so a leftover
// is not mistaken for the cause of a later failure.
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

Socket::Tls::Tls(int fd, const std::string& host, const std::string& pin, Clock::time_point deadline)
    : m_fd(fd)
    , m_context(SSL_CTX_new(TLS_client_method())) {
    if (!m_context)
        throw TransportError("TLS cannot start: " + lastError());
    SSL_CTX_set_min_proto_version(m_context.get(), TLS1_3_VERSION);
    const std::string wanted = protocol::normalisedPin(pin);
    if (wanted.empty()) {
        // No pin: the certificate must chain to the system's authorities and name the host.
        SSL_CTX_set_default_verify_paths(m_context.get());
        // OpenSSL's client default is SSL_VERIFY_NONE, under which the handshake would finish
        // whatever the chain check found. With a pin that default stays, and the key comparison
        // after the handshake decides instead.
        SSL_CTX_set_verify(m_context.get(), SSL_VERIFY_PEER, nullptr);
    }
    m_ssl.reset(SSL_new(m_context.get()));
    if (!m_ssl || SSL_set_fd(m_ssl.get(), fd) != 1)
        throw TransportError("TLS cannot start: " + lastError());
    SSL_set_tlsext_host_name(m_ssl.get(), host.c_str());
    // The name set above only tells the server which certificate to present; this call makes
    // OpenSSL compare the certificate with host.
    if (wanted.empty())
        SSL_set1_host(m_ssl.get(), host.c_str());
    for (;;) {
        const int rc = SSL_connect(m_ssl.get());
        if (rc == 1)
            break;
        if (!retry(rc, deadline, "the TLS handshake")) {
            // The verdict tells a rejected certificate from any other broken handshake; only the
            // latter takes its text from the error queue.
            const long verdict = SSL_get_verify_result(m_ssl.get());
            throw TransportError(verdict != X509_V_OK ? std::string("the data server's certificate is not trusted: ") +
                                                            X509_verify_cert_error_string(verdict) +
                                                            " (set DataServer/CertificatePin to the server's key pin)"
                                                      : "the TLS handshake failed: " + lastError());
        }
    }
    if (!wanted.empty()) {
        // The call hands over a reference, which X509_free gives back. Without a certificate
        // actual stays empty and cannot equal the non-empty pin, so the connection is refused.
        X509* certificate = SSL_get1_peer_certificate(m_ssl.get());
        const std::string actual = certificate ? protocol::keyPinOf(certificate) : std::string();
        X509_free(certificate);
        if (actual != wanted)
            throw TransportError("the data server's key is not the pinned one (DataServer/CertificatePin); "
                                 "someone may be in between, or the server has a new key");
    }
}

Socket::Tls::~Tls() = default;

// Returns true when the operation should be repeated and false when its failure is final; throws
// when the deadline passes. A TLS read may need the socket writable and a write may need it
// readable, so the wait follows what OpenSSL asks for, not the direction of the call.
bool Socket::Tls::retry(int rc, Clock::time_point deadline, const char* what) {
    switch (SSL_get_error(m_ssl.get(), rc)) {
    case SSL_ERROR_WANT_READ:
        if (!waitFor(m_fd, POLLIN, deadline))
            throw TransportError(std::string(what) + " did not finish within the time-out");
        return true;
    case SSL_ERROR_WANT_WRITE:
        if (!waitFor(m_fd, POLLOUT, deadline))
            throw TransportError(std::string(what) + " did not finish within the time-out");
        return true;
    default:
        return false;
    }
}

void Socket::Tls::sendAll(std::string_view data, Clock::time_point deadline) {
    while (!data.empty()) {
        std::size_t written = 0;
        const int rc = SSL_write_ex(m_ssl.get(), data.data(), data.size(), &written);
        if (rc == 1) {
            data.remove_prefix(written);
            continue;
        }
        // data is unchanged when the loop repeats, as OpenSSL expects the same buffer and length
        // for a retried write.
        if (!retry(rc, deadline, "sending the request"))
            throw TransportError("sending the request failed: " + lastError());
    }
}

void Socket::Tls::receiveExact(char* out, std::size_t n, Clock::time_point deadline) {
    while (n > 0) {
        std::size_t got = 0;
        const int rc = SSL_read_ex(m_ssl.get(), out, n, &got);
        if (rc == 1) {
            out += got;
            n -= got;
            continue;
        }
        const int error = SSL_get_error(m_ssl.get(), rc);
        // The peer's end shows in three ways: an orderly close alert, a bare end of stream with
        // nothing queued, or an unexpected-EOF error. The queue is only peeked at, so lastError
        // can still read it in other cases.
        if (error == SSL_ERROR_ZERO_RETURN || (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) ||
            (error == SSL_ERROR_SSL && ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING)) {
            ERR_clear_error();
            throw TransportError("the data server closed the connection");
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
    const int rc = SSL_peek_ex(m_ssl.get(), &byte, 1, &got);
    if (rc == 1)
        return true;
    // The socket was readable but held no application data. Wanting more input means only TLS
    // housekeeping arrived; anything else is a close or an error. SSL_get_error consults the error
    // queue, so the queue is cleared afterwards.
    const bool idle = SSL_get_error(m_ssl.get(), rc) == SSL_ERROR_WANT_READ;
    ERR_clear_error();
    return !idle;
}

} // namespace remotequery
