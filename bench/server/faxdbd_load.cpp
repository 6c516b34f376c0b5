// Load generator for faxdbd: round-trip latency of a lookup over one connection, throughput over many,
// the cost of one large open of the send history and of the member login before it, and a plain
// blocking TCP echo of the lookup's frame sizes as the floor any server on this machine stands on.
// Prints name=value lines for run.sh.
//
// The lookup is the client's counter read, a single-row Select by key like pgbench -S; the member
// lookup by password costs an Argon2 check in the server's guard and measures that instead.

#include "protocol/FrameReader.h"
#include "server/common/CommandLine.h"
#include "tests/support/DemoMember.h"
#include "tests/support/FaxdbdClient.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <span>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Settings {
    std::string mode;
    std::string host = "127.0.0.1";
    std::uint16_t port = 3351;
    double seconds = 5;
    int connections = 64;
    std::string sql = "Select MAX_COUNT From MAXTABLEDB where TABLE_NAME = 'GOGAEK'";
    std::size_t requestBytes = 0; // echo: the sizes of the frames to echo
    std::size_t answerBytes = 0;
};

Settings parse(int argc, char** argv) {
    const std::string usage = "usage: faxdbd_load latency|throughput|login|open|sizes|echo|echo-server [--host H] "
                              "[--port P] [--seconds S] [--connections C] [--sql TEXT] [--request-bytes N] "
                              "[--answer-bytes N]";
    const server::CommandLine line(std::vector<std::string>(argv + 1, argv + argc), {});
    if (line.words().size() != 1)
        throw server::UsageError(usage);
    line.allowOnly({"--host", "--port", "--seconds", "--connections", "--sql", "--request-bytes", "--answer-bytes"},
                   "faxdbd_load");
    Settings s;
    s.mode = line.words().front();
    s.host = line.option("--host").value_or(s.host);
    if (const auto port = line.option("--port"))
        s.port = server::parseNumber<std::uint16_t>("--port", *port, 0, 65535); // 0: the echo server picks one
    if (const auto seconds = line.option("--seconds"))
        s.seconds = std::stod(*seconds);
    if (const auto connections = line.option("--connections"))
        s.connections = server::parseNumber("--connections", *connections, 1, 100000);
    s.sql = line.option("--sql").value_or(s.sql);
    if (const auto bytes = line.option("--request-bytes"))
        s.requestBytes = server::parseNumber<std::size_t>("--request-bytes", *bytes, 0, std::size_t{1} << 30);
    if (const auto bytes = line.option("--answer-bytes"))
        s.answerBytes = server::parseNumber<std::size_t>("--answer-bytes", *bytes, 0, std::size_t{1} << 30);
    return s;
}

// The latency, sizes and throughput modes all build their request here, so a given --sql means the
// same request in each of them and the echo can be run with matching sizes.
protocol::Request lookupOf(const Settings& s) {
    protocol::Request r;
    r.body = protocol::OpenRequest{s.sql, 1, "MAXTABLEDB", "TABLE_NAME"};
    return r;
}

// An answer of any other kind, an error included, makes get_if return null and ends the run. A
// statement given with --sql must therefore yield exactly one row in latency mode; throughput
// checks only for errors.
void lookUp(testsupport::FaxdbdClient& client, const protocol::Request& request) {
    const auto answer = client.request(request);
    const auto* rows = std::get_if<protocol::ResultSet>(&answer.body);
    if (rows == nullptr || rows->rowCount() != 1)
        throw std::runtime_error("the lookup did not return one row");
}

double micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

// Takes its own copy because it sorts. Percentiles are picked by index: with 1000 samples p50 is
// element 500 and p99 element 990 of the sorted list, and for any non-empty list both indexes stay
// below the size.
void printLatencies(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    double sum = 0;
    for (double v : samples)
        sum += v;
    std::printf("requests=%zu\nlatency_us_mean=%.1f\nlatency_us_p50=%.1f\nlatency_us_p99=%.1f\n", samples.size(),
                sum / static_cast<double>(samples.size()), samples[samples.size() / 2],
                samples[samples.size() * 99 / 100]);
}

template <typename RoundTrip>
std::vector<double> timed(const Settings& s, RoundTrip&& roundTrip) {
    // These 200 round trips are not recorded, so the cost of first use on either side stays out of
    // the samples. A failure here ends the run just as a later one does.
    for (int i = 0; i < 200; ++i)
        roundTrip();
    std::vector<double> samples;
    const auto end = Clock::now() + std::chrono::duration<double>(s.seconds);
    // The deadline is tested only between round trips, so the last one may finish after it and is
    // still recorded.
    while (Clock::now() < end) {
        const auto start = Clock::now();
        roundTrip();
        samples.push_back(micros(Clock::now() - start));
    }
    return samples;
}

void latency(const Settings& s) {
    testsupport::FaxdbdClient client(s.host, s.port);
    client.hello();
    const protocol::Request request = lookupOf(s);
    printLatencies(timed(s, [&] { lookUp(client, request); }));
}

// The sizes of the lookup's request and answer frames, for the echo.
void sizes(const Settings& s) {
    testsupport::FaxdbdClient client(s.host, s.port);
    client.hello();
    // The frame is encoded here and sent raw so that its length is exactly what goes over the
    // wire. The answer's payload comes back without its header, which is why the header size is
    // added when printing. One frame is read, so the answer is taken to fit in one.
    const std::string request = protocol::encodeFrame(lookupOf(s));
    client.sendRaw(request);
    const auto answer = client.readFrame();
    if (!answer)
        throw std::runtime_error("no answer");
    std::printf("request_bytes=%zu\nanswer_bytes=%zu\n", request.size(), protocol::kFrameHeaderSize + answer->size());
}

void exactly(int fd, char* data, std::size_t n, bool sending) {
    for (std::size_t done = 0; done < n;) {
        const ssize_t k =
            sending ? ::send(fd, data + done, n - done, MSG_NOSIGNAL) : ::recv(fd, data + done, n - done, 0);
        if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) { // the client's socket does not block
            pollfd p{fd, static_cast<short>(sending ? POLLOUT : POLLIN), 0};
            ::poll(&p, 1, 10000);
            continue;
        }
        if (k <= 0)
            throw std::runtime_error("echo connection ended");
        done += static_cast<std::size_t>(k);
    }
}

// A thread per connection, blocking reads and writes: the plainest server there is.
void echoServer(const Settings& s) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(s.port);
    socklen_t size = sizeof address;
    // getsockname writes the bound address back over the requested one, so with port 0 the line
    // printed below shows the port the system chose.
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener, 64) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("echo server cannot listen");
    std::printf("listening %d\n", ntohs(address.sin_port));
    // The accept loop never returns, and stdout is fully buffered when it is a pipe, so without
    // the flush a script waiting for the port would not see it.
    std::fflush(stdout);
    for (;;) {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0)
            continue;
        // The descriptor and settings are captured by value because the detached thread outlives
        // this iteration. It owns the descriptor from here on and closes it.
        std::thread([fd, s] {
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            std::vector<char> in(s.requestBytes), out(s.answerBytes, 'a');
            try {
                // Ends only when exactly throws, so the catch below is the normal way out of a
                // connection. There are no headers or lengths on the wire: both sides must be
                // started with the same byte sizes, or each would wait for bytes the other does
                // not send.
                for (;;) {
                    exactly(fd, in.data(), in.size(), false);
                    exactly(fd, out.data(), out.size(), true);
                }
            } catch (const std::exception&) {
            }
            ::close(fd);
        }).detach();
    }
}

void echo(const Settings& s) {
    // Used only for its connected socket. No hello is sent, because the echo server would count
    // those bytes as part of a request.
    testsupport::FaxdbdClient client(s.host, s.port);
    std::vector<char> request(s.requestBytes, 'r'), answer(s.answerBytes);
    // Goes through the same warm-up, timing loop and printing as the latency mode, so the two
    // results can be set side by side.
    printLatencies(timed(s, [&] {
        exactly(client.nativeHandle(), request.data(), request.size(), true);
        exactly(client.nativeHandle(), answer.data(), answer.size(), false);
    }));
}

// Answers arrive into one buffer per connection, one recv per readiness, as libpq reads for pgbench.
class AnswerReader {
public:
    // The descriptor is borrowed: the client that owns it must live as long as the reader.
    explicit AnswerReader(int fd)
        : m_fd(fd) {}

    // Reads what has arrived; true when a whole answer is in, which is then checked and dropped.
    bool readAnswer() {
        const std::span<char> space = m_frames.writable();
        const ssize_t n = ::recv(m_fd, space.data(), space.size(), 0);
        // Readiness without data is no error; the caller goes back to poll and tries again.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return false;
        if (n <= 0)
            throw std::runtime_error("faxdbd closed the connection or the read failed");
        m_frames.commit(static_cast<std::size_t>(n));
        // A large answer comes in parts, several frames to one answer.
        while (const auto payload = m_frames.next()) {
            const auto answer = m_answer.take(*payload);
            if (!answer)
                continue;
            // With one request outstanding, nothing may follow a complete answer. The check also
            // makes it sound to return from inside the loop: no frame can be left in the buffer,
            // where poll would never report it.
            if (m_frames.buffered() > 0)
                throw std::runtime_error("faxdbd answered more than was asked");
            if (testsupport::errorOf(*answer))
                throw std::runtime_error("the lookup failed");
            return true;
        }
        return false;
    }

private:
    int m_fd;
    // Both members keep their state between calls, because a frame or a multi-part answer may be
    // spread over several rounds of poll.
    protocol::FrameReader m_frames{1024 * 1024};
    protocol::ResponseAssembler m_answer;
};

// Keeps one request outstanding on each of this thread's connections until stop.
long driveConnections(const Settings& s, int count, const std::atomic<bool>& go, const std::atomic<bool>& stop) {
    // The three vectors run in parallel: index i is the same connection in each.
    std::vector<std::unique_ptr<testsupport::FaxdbdClient>> clients;
    std::vector<AnswerReader> readers;
    std::vector<pollfd> fds;
    for (int i = 0; i < count; ++i) {
        clients.push_back(std::make_unique<testsupport::FaxdbdClient>(s.host, s.port));
        clients.back()->hello();
        readers.emplace_back(clients.back()->nativeHandle());
        fds.push_back({clients.back()->nativeHandle(), POLLIN, 0});
    }
    // Encoded once and resent unchanged, which keeps the generator's own work per request small.
    const std::string frame = protocol::encodeFrame(lookupOf(s));
    // Connecting and greeting are done by now; the threads spin here so that they all begin
    // sending together.
    while (!go)
        std::this_thread::yield();
    for (auto& c : clients)
        c->sendRaw(frame);
    long done = 0;
    int outstanding = count;
    while (outstanding > 0) {
        // A timeout gives 0 and a failure -1, and both end this thread's run. The 10 s apply to
        // silence on all of its connections at once, not to each one.
        if (::poll(fds.data(), fds.size(), 10000) <= 0)
            throw std::runtime_error("no answer within 10 s");
        for (std::size_t i = 0; i < fds.size(); ++i) {
            // A partly received answer leaves the connection outstanding, and its next readiness
            // continues it.
            if ((fds[i].revents & POLLIN) == 0 || !readers[i].readAnswer())
                continue;
            ++done;
            // After stop, an answer is still counted but no new request follows, so the requests
            // in flight are drained, at most one per connection, and the loop ends when none is
            // left.
            if (stop) {
                // A finished connection stays in the array to keep the indexes aligned. Poll may
                // still report a hang-up on it, which the POLLIN test above passes over.
                fds[i].events = 0;
                --outstanding;
            } else {
                clients[i]->sendRaw(frame);
            }
        }
    }
    return done;
}

// Like pgbench -c C -j T: C connections spread over T threads (T = cores).
void throughput(const Settings& s) {
    std::atomic<bool> go{false};
    std::atomic<bool> stop{false};
    std::atomic<long> done{0};
    std::atomic<int> failed{0};
    const int threadCount = std::min<int>(s.connections, static_cast<int>(std::thread::hardware_concurrency()));
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([&, t] {
            // An exception leaving a thread's function would terminate the process, so it is
            // turned into a count that is examined after the joins.
            try {
                // The remainder goes one each to the first threads: 64 connections on 10 threads
                // give 7 to threads 0 to 3 and 6 to the other six, 28 + 36 = 64. Each thread adds
                // its total once, at its end, so the shared counter costs nothing during the run.
                done += driveConnections(s, s.connections / threadCount + (t < s.connections % threadCount), go, stop);
            } catch (const std::exception& e) {
                std::cerr << "faxdbd_load: " << e.what() << '\n';
                ++failed;
            }
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = Clock::now();
    go = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(s.seconds));
    stop = true;
    // Taken before the joins, so the time spent draining the last answers is not part of the
    // divisor.
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    for (auto& t : threads)
        t.join();
    // If even one thread failed, no figures are printed, since the load would not have been the
    // one asked for.
    if (failed > 0)
        throw std::runtime_error(std::to_string(failed.load()) + " threads failed");
    std::printf("connections=%d\nthreads=%d\nrequests=%ld\nrequests_per_s=%.0f\n", s.connections, threadCount,
                done.load(), static_cast<double>(done.load()) / elapsed);
}

// Matches the name with its colon at the start of the line, so a longer name with the same
// beginning does not count. From "VmRSS:   1234 kB" stol skips the blanks and stops at the unit,
// giving 1234. A field that is not found gives 0.
long statusKb(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    return 0;
}

// Bytes of the values themselves: what any representation has to hold.
std::size_t rawBytes(const protocol::Value& v) {
    if (const auto* text = std::get_if<std::string_view>(&v))
        return text->size();
    if (std::holds_alternative<std::int64_t>(v) || std::holds_alternative<double>(v))
        return 8;
    if (std::holds_alternative<protocol::Date>(v) || std::holds_alternative<protocol::TimeOfDay>(v))
        return 4;
    return 0;
}

// The member's login as the client sends it; the tickets its answer hands out. faxdbd checks the
// password with Argon2 the first time only and remembers it for the member's later logins.
std::vector<std::string> memberTickets(testsupport::FaxdbdClient& client) {
    std::vector<std::string> tickets =
        testsupport::ticketsOf(client.open(testsupport::kDemoLogin, 1, "GOGAEK", "G_COUNT"));
    if (tickets.empty())
        throw std::runtime_error("the member login earned no ticket");
    return tickets;
}

// A login alone, so that run.sh can take faxdbd's resident size after its first password check.
void login(const Settings& s) {
    testsupport::FaxdbdClient client(s.host, s.port, std::chrono::seconds(60));
    client.hello();
    std::printf("tickets=%zu\n", memberTickets(client).size());
}

void largeOpen(const Settings& s) {
    testsupport::FaxdbdClient client(s.host, s.port, std::chrono::seconds(60));
    client.hello();
    std::ofstream("/proc/self/clear_refs") << "5"; // restart the peak-memory count from here
    const long baselineKb = statusKb("VmRSS");
    const auto start = Clock::now();
    std::size_t raw = 0;
    std::size_t rowCount = 0;
    {
        // The history is a member's: the login's ticket comes with the open, as the client sends it.
        protocol::Request history;
        history.body = protocol::OpenRequest{testsupport::kDemoSendHistory, 0, "SF_DB", "SF_COUNT"};
        history.tickets = memberTickets(client);
        const auto answer = client.request(history);
        const auto* rows = std::get_if<protocol::ResultSet>(&answer.body);
        if (rows == nullptr)
            throw std::runtime_error("the send history open failed: " + testsupport::errorOf(answer)->message);
        rowCount = rows->rowCount();
        for (std::size_t r = 0; r < rowCount; ++r)
            for (std::size_t c = 0; c < rows->columns().size(); ++c)
                raw += rawBytes(rows->value(r, c));
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const long peakKb = statusKb("VmHWM");
    std::printf("rows=%zu\nseconds_to_last_row=%.3f\nraw_bytes=%zu\npeak_growth_bytes=%ld\n", rowCount, elapsed, raw,
                (peakKb - baselineKb) * 1024);
}

} // namespace

int main(int argc, char** argv) {
    try {
        const Settings s = parse(argc, argv);
        if (s.mode == "latency")
            latency(s);
        else if (s.mode == "throughput")
            throughput(s);
        else if (s.mode == "login")
            login(s);
        else if (s.mode == "open")
            largeOpen(s);
        else if (s.mode == "sizes")
            sizes(s);
        else if (s.mode == "echo")
            echo(s);
        else if (s.mode == "echo-server")
            echoServer(s);
        else
            throw std::runtime_error("unknown mode " + s.mode);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "faxdbd_load: " << e.what() << '\n';
        return 1;
    }
}
