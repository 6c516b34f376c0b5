// Attacks on a running faxdbd, each with the honest traffic it must not take away. Prints
// name=value lines for abuse_run.py.
//
//   abuse_bench guess --port P --connections N --addresses K --seconds S
//       N connections from 127.0.0.2 .. 127.0.0.(K+1) send wrong passwords for guard0 as fast as they
//       are answered; meanwhile guard0 logs in with its own password from 127.0.0.200 every 200 ms:
//       wrong guesses verified per second (after the first 10 s), refusals, the member's own logins
//   abuse_bench first --port P --connections N --addresses K --seconds S --members M
//       the same guessing at guard0, while guard1 .. guardM log in for the first time (one Argon2
//       verification each) from 127.0.0.201: their p50 and p99
//   abuse_bench register --port P --connections N --seconds S
//       N connections from 127.0.0.2 take counter numbers and register junk members as fast as
//       they can: registrations taken and refused

#include "tests/support/FaxdbdClient.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Settings {
    std::string mode;
    std::uint16_t port = 3351;
    int connections = 64;
    int addresses = 4;
    double seconds = 30;
    int members = 20;
};

Settings parse(int argc, char** argv) {
    if (argc < 2)
        throw std::runtime_error("usage: abuse_bench guess|first|register --port P [--connections N] "
                                 "[--addresses K] [--seconds S] [--members M]");
    Settings s;
    s.mode = argv[1];
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string name = argv[i], value = argv[i + 1];
        if (name == "--port")
            s.port = static_cast<std::uint16_t>(std::stoi(value));
        else if (name == "--connections")
            s.connections = std::stoi(value);
        else if (name == "--addresses")
            s.addresses = std::stoi(value);
        else if (name == "--seconds")
            s.seconds = std::stod(value);
        else if (name == "--members")
            s.members = std::stoi(value);
        else
            throw std::runtime_error("unknown option " + name);
    }
    return s;
}

std::string lookup(const std::string& id, const std::string& password) {
    return "Select * From GOGAEK\nWhere G_ID = '" + id + "' and G_PASS = '" + password + "'\n";
}

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

double millis(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

std::size_t rows(const protocol::Response& r) {
    const auto* set = std::get_if<protocol::ResultSet>(&r.body);
    return set ? set->rowCount() : 0;
}

// Guessers at guard0 until `end`; counts what the server did with their guesses.
struct Guessing {
    std::atomic<long> wrongAfterWarmUp = 0, wrong = 0, refused = 0, failed = 0;
    std::vector<std::thread> threads;

    Guessing(const Settings& s, Clock::time_point warmedUp, Clock::time_point end) {
        for (int c = 0; c < s.connections; ++c)
            threads.emplace_back([&, c, warmedUp, end] {
                const std::string from = "127.0.0." + std::to_string(2 + c % s.addresses);
                try {
                    testsupport::FaxdbdClient client("127.0.0.1", s.port, std::chrono::seconds(60), from);
                    client.hello();
                    for (long n = 0; Clock::now() < end; ++n) {
                        const auto answer =
                            client.open(lookup("guard0", "guess" + std::to_string(c) + "-" + std::to_string(n)));
                        if (testsupport::errorOf(answer)) {
                            ++refused;
                            std::this_thread::sleep_for(std::chrono::milliseconds(5));
                        } else {
                            ++wrong;
                            if (Clock::now() >= warmedUp)
                                ++wrongAfterWarmUp;
                        }
                    }
                } catch (const std::exception&) {
                    ++failed;
                }
            });
    }
    ~Guessing() {
        for (auto& t : threads)
            t.join();
    }
};

int guess(const Settings& s) {
    const auto start = Clock::now();
    const auto warmedUp = start + std::chrono::seconds(10);
    const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s.seconds));
    std::vector<double> own;
    long ownFailed = 0;
    {
        Guessing guessing(s, warmedUp, end);
        while (Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            try {
                testsupport::FaxdbdClient member("127.0.0.1", s.port, std::chrono::seconds(30), "127.0.0.200");
                member.hello();
                const auto t0 = Clock::now();
                const auto answer = member.open(lookup("guard0", "pw"));
                own.push_back(millis(Clock::now() - t0));
                ownFailed += rows(answer) != 1;
            } catch (const std::exception&) {
                ++ownFailed;
            }
        }
        const double after = std::chrono::duration<double>(end - warmedUp).count();
        std::printf("guesses_verified=%ld\nguesses_per_s_after_10s=%.2f\nguesses_refused=%ld\nguesser_failures=%ld\n",
                    guessing.wrong.load(), static_cast<double>(guessing.wrongAfterWarmUp) / after,
                    guessing.refused.load(), guessing.failed.load());
    }
    std::printf("own_logins=%zu\nown_p50_ms=%.1f\nown_p99_ms=%.1f\nown_failed=%ld\n", own.size(), percentile(own, 0.5),
                percentile(own, 0.99), ownFailed);
    return 0;
}

int first(const Settings& s) {
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s.seconds));
    std::vector<double> firsts;
    long failedLogins = 0;
    {
        Guessing guessing(s, start, end);
        std::this_thread::sleep_for(std::chrono::seconds(2)); // the guessing is under way
        testsupport::FaxdbdClient member("127.0.0.1", s.port, std::chrono::seconds(30), "127.0.0.201");
        member.hello();
        for (int m = 1; m <= s.members && Clock::now() < end; ++m) {
            const auto t0 = Clock::now();
            const auto answer = member.open(lookup("guard" + std::to_string(m), "pw"));
            firsts.push_back(millis(Clock::now() - t0));
            failedLogins += rows(answer) != 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    std::printf("first_logins=%zu\nfirst_p50_ms=%.1f\nfirst_p99_ms=%.1f\nfirst_failed=%ld\n", firsts.size(),
                percentile(firsts, 0.5), percentile(firsts, 0.99), failedLogins);
    return 0;
}

int registerFlood(const Settings& s) {
    const auto end =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s.seconds));
    std::atomic<long> taken = 0, refused = 0, failed = 0;
    std::vector<std::thread> threads;
    for (int c = 0; c < s.connections; ++c)
        threads.emplace_back([&, c] {
            try {
                testsupport::FaxdbdClient client("127.0.0.1", s.port, std::chrono::seconds(60), "127.0.0.2");
                client.hello();
                for (long n = 0; Clock::now() < end; ++n) {
                    protocol::Request read(protocol::OpenRequest{
                        "Select MAX_COUNT From MAXTABLEDB where TABLE_NAME = 'GOGAEK'", 1, "MAXTABLEDB", ""});
                    const auto counter = client.request(read);
                    const auto v = std::get<std::int64_t>(std::get<protocol::ResultSet>(counter.body).value(0, 0));
                    protocol::Request step(protocol::ExecuteRequest{
                        "Update MAXTABLEDB Set MAX_COUNT = MAX_COUNT + 1 Where (TABLE_NAME = 'GOGAEK') and "
                        "(MAX_COUNT = " +
                        std::to_string(v) + ")"});
                    const auto stepped = client.request(step);
                    if (std::get<protocol::AffectedRows>(stepped.body).counts.at(0) != 1)
                        continue;
                    const std::string id = "junk" + std::to_string(c) + "x" + std::to_string(n);
                    protocol::Request insert(protocol::ExecuteRequest{
                        "Insert Into GOGAEK (G_COUNT,G_ID,G_PASS,G_NAME,G_HDP,G_EMAIL,G_DATE,G_PAY,G_SMS_DANGA,"
                        "G_FAX_DANGA) Values( " +
                        std::to_string(v + 1) + ",'" + id + "','pw','j','0','', current_date ,0,20,100 )"});
                    insert.tickets = testsupport::ticketsOf(stepped);
                    if (testsupport::errorOf(client.request(insert)))
                        ++refused;
                    else
                        ++taken;
                }
            } catch (const std::exception&) {
                ++failed;
            }
        });
    for (auto& t : threads)
        t.join();
    std::printf("registrations_taken=%ld\nregistrations_refused=%ld\nconnection_failures=%ld\n", taken.load(),
                refused.load(), failed.load());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        const Settings s = parse(argc, argv);
        if (s.mode == "guess")
            return guess(s);
        if (s.mode == "first")
            return first(s);
        if (s.mode == "register")
            return registerFlood(s);
        throw std::runtime_error("unknown mode " + s.mode);
    } catch (const std::exception& e) {
        std::cerr << "abuse_bench: " << e.what() << '\n';
        return 1;
    }
}
