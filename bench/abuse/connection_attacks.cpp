// Attacks on faxdbd that bench/abuse/run.sh measures, each from its own loopback addresses:
//   slots idle|trickle   255 connections from 127.0.0.2 and .3 that do nothing (after a lookup) or
//                        trickle a request a byte a second; then 60 newcomers from other addresses
//                        look a member up: prints held=, busy= and of=.
//   flood                refused statements from 127.0.0.2 for --seconds: prints refusals=.
//   slowread             the member's send history read at --rate bytes a second for at most
//                        --seconds: prints completed=, cut= (the server closed first), bytes= and
//                        seconds=.

#include "protocol/FrameReader.h"
#include "protocol/Messages.h"
#include "protocol/Wire.h"
#include "server/common/CommandLine.h"
#include "tests/support/DemoMember.h"
#include "tests/support/FaxdbdClient.h"

#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::errorOf;
using testsupport::FaxdbdClient;

struct Settings {
    std::string host = "127.0.0.1";
    std::uint16_t port = 3351;
    double seconds = 5;
    std::size_t rate = 20 * 1024;
};

std::string from(int last) {
    return "127.0.0." + std::to_string(last);
}

protocol::Request lookup() {
    protocol::Request r;
    r.body = protocol::OpenRequest{testsupport::kDemoLogin, 1, "GOGAEK", "G_COUNT"};
    return r;
}

// Whether a client from `address` gets its lookup answered.
bool served(const Settings& s, const std::string& address, std::unique_ptr<FaxdbdClient>* keep = nullptr) {
    try {
        auto client = std::make_unique<FaxdbdClient>(s.host, s.port, std::chrono::seconds(10), address);
        client->hello();
        const bool ok = !errorOf(client->request(lookup())).has_value();
        if (keep)
            *keep = std::move(client);
        return ok;
    } catch (const std::exception&) {
        return false;
    }
}

void slots(const Settings& s, bool trickle) {
    std::vector<std::unique_ptr<FaxdbdClient>> held;
    const std::string frame = protocol::encodeFrame(lookup());
    for (int i = 0; i < 255; ++i) {
        std::unique_ptr<FaxdbdClient> client;
        if (trickle) {
            try {
                client = std::make_unique<FaxdbdClient>(s.host, s.port, std::chrono::seconds(10), from(2 + i % 2));
                client->hello();
            } catch (const std::exception&) {
                client.reset();
            }
        } else if (!served(s, from(2 + i % 2), &client)) {
            client.reset();
        }
        if (client)
            held.push_back(std::move(client));
    }
    std::atomic<bool> done{false};
    std::thread trickler([&] {
        for (std::size_t at = 0; trickle && !done && at < frame.size(); ++at) {
            for (auto& c : held)
                ::send(c->nativeHandle(), frame.data() + at, 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int busy = 0;
    constexpr int kNewcomers = 60;
    for (int i = 0; i < kNewcomers; ++i)
        busy += served(s, from(10 + i)) ? 0 : 1;
    done = true;
    trickler.join();
    std::cout << "held=" << held.size() << "\nbusy=" << busy << "\nof=" << kNewcomers << "\n";
}

void flood(const Settings& s) {
    FaxdbdClient client(s.host, s.port, std::chrono::seconds(10), from(2));
    client.hello();
    std::size_t refusals = 0;
    const auto until = Clock::now() + std::chrono::duration<double>(s.seconds);
    while (Clock::now() < until)
        refusals += errorOf(client.execute("Delete From GOGAEK")) ? 1 : 0;
    std::cout << "refusals=" << refusals << "\n";
}

void slowRead(const Settings& s) {
    FaxdbdClient client(s.host, s.port, std::chrono::seconds(60), from(5));
    client.hello();
    const auto login = client.request(lookup());
    protocol::Request history;
    history.body = protocol::OpenRequest{testsupport::kDemoSendHistory, 0, "SF_DB", "SF_COUNT"};
    history.tickets = testsupport::ticketsOf(login);
    client.sendRaw(protocol::encodeFrame(history));
    const int small = 64 * 1024;
    ::setsockopt(client.nativeHandle(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    protocol::FrameReader frames(1u << 30);
    protocol::ResponseAssembler assembler(std::size_t{1} << 31);
    std::optional<protocol::Response> answer;
    std::size_t bytes = 0;
    bool cut = false;
    constexpr std::size_t kPiece = 4096;
    const auto start = Clock::now();
    const auto until = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s.seconds));
    while (!answer && Clock::now() < until) {
        pollfd p{client.nativeHandle(), POLLIN, 0};
        if (::poll(&p, 1, 60'000) <= 0)
            break;
        const std::span<char> space = frames.writable();
        const ssize_t n = ::recv(client.nativeHandle(), space.data(), std::min(space.size(), kPiece), 0);
        if (n <= 0) {
            cut = true;
            break;
        }
        frames.commit(static_cast<std::size_t>(n));
        bytes += static_cast<std::size_t>(n);
        while (!answer)
            if (const auto payload = frames.next())
                answer = assembler.take(*payload);
            else
                break;
        // Paced: by now only as many bytes as the rate allows.
        std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                                  static_cast<double>(bytes) / static_cast<double>(s.rate))));
    }
    const bool completed = answer && std::holds_alternative<protocol::ResultSet>(answer->body);
    std::cout << "completed=" << completed << "\ncut=" << cut << "\nbytes=" << bytes
              << "\nseconds=" << std::chrono::duration<double>(Clock::now() - start).count() << "\n";
}

} // namespace

int main(int argc, char** argv) {
    try {
        const server::CommandLine line(std::vector<std::string>(argv + 1, argv + argc), {});
        const std::string usage =
            "usage: connection_attacks slots idle|trickle | flood | slowread [--port P] [--seconds S] [--rate BYTES]";
        if (line.words().empty())
            throw server::UsageError(usage);
        Settings s;
        if (const auto port = line.option("--port"))
            s.port = server::parseNumber<std::uint16_t>("--port", *port, 1, 65535);
        if (const auto seconds = line.option("--seconds"))
            s.seconds = server::parseNumber<int>("--seconds", *seconds, 1, 3600);
        if (const auto rate = line.option("--rate"))
            s.rate = server::parseNumber<std::size_t>("--rate", *rate, 1, std::size_t{1} << 30);
        const std::string& mode = line.words().front();
        if (mode == "slots" && line.words().size() == 2)
            slots(s, line.words()[1] == "trickle");
        else if (mode == "flood")
            flood(s);
        else if (mode == "slowread")
            slowRead(s);
        else
            throw server::UsageError(usage);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "connection_attacks: " << e.what() << "\n";
        return 1;
    }
}
