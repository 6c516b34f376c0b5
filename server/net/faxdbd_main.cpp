// faxdbd: the data server. Wires the settings, the query service and the network front together.

#include "server/common/Log.h"
#include "server/db/QueryService.h"
#include "server/net/DaemonConfig.h"
#include "server/net/NetServer.h"

#include <asio/signal_set.hpp>
#include <csignal>
#include <iostream>
#include <optional>
#include <sys/resource.h>

namespace {

std::string printable(const asio::ip::tcp::endpoint& endpoint) {
    const std::string host = endpoint.address().to_string();
    return (endpoint.address().is_v6() ? "[" + host + "]" : host) + ":" + std::to_string(endpoint.port());
}

// Every connection is a descriptor; the usual soft limit of 1024 would refuse clients long before
// --max-connections and the busy answers are reached.
void raiseDescriptorLimit() {
    rlimit limit{};
    // A process may raise its soft limit up to the hard one without privileges. When either call
    // fails the daemon goes on with the limit it was started with.
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace

int main(int argc, char** argv) {
    server::DaemonConfig config;
    try {
        // Bad arguments end with status 2, a failure while starting or serving with 1, help and an
        // orderly stop with 0.
        config = server::parseDaemonArguments(std::vector<std::string_view>(argv + 1, argv + argc));
    } catch (const server::UsageError& e) {
        std::cerr << "faxdbd: " << e.what() << "\nRun faxdbd --help for the settings.\n";
        return 2;
    }
    if (config.showHelp) {
        std::cout << server::daemonUsage();
        return 0;
    }
    server::resolveDefaults(config);
    raiseDescriptorLimit();
    try {
        // Comes before the service and the listener, so an exception here ends the daemon before a
        // port is opened.
        server::refuseReadableKeyFiles(config);
        // Filled by position: these seven values must keep the order of the members in
        // ServiceOptions. The remaining ones are set by name below.
        server::ServiceOptions options{
            config.database,      config.timezone,       config.allowListPath,   config.maxDatabaseConnections,
            config.ticketKeyFile, config.ticketLifetime, config.statementTimeout};
        options.maxLargeOpens = config.maxLargeOpens;
        options.maxLargeOpensPerMember = config.maxLargeOpensPerMember;
        options.maxLargeOpensPerAddress = config.maxLargeOpensPerAddress;
        options.registrations = {config.registrationsPerAddress, config.registrationsPerHour};
        // Declared before net so that it is destroyed after it: the handler keeps a reference to
        // the service, and requests still held by the network front may use it.
        server::QueryService service(options);
        // The constructor already binds and listens, so a port in use ends in the catch below.
        server::NetServer net(config.net, server::RequestHandler{[&service](const protocol::Request& r,
                                                                            const server::RowChunkSink& chunks) {
                                                                     return service.answer(r, chunks);
                                                                 },
                                                                 service.blocks()});
        // The set lives on the accepting loop, so its handler runs as ordinary code inside
        // net.run(), where logging and locking are allowed, not in the signal context. Being
        // optional, it can be destroyed before the block ends.
        std::optional<asio::signal_set> signals(std::in_place, net.ioContext(), SIGTERM, SIGINT);
        signals->async_wait([&net](const std::error_code& ec, int) {
            // A wait that was cancelled is no stop request. The wait is not renewed: a second
            // signal during the shutdown is caught by the set and has no effect.
            if (ec)
                return;
            server::logLine("net", "stop requested; finishing the requests under way");
            net.stop();
        });
        if (config.net.tlsCertificate.empty() && !net.localEndpoint().address().is_loopback())
            server::logLine("net", "serving without TLS on a network address: member passwords and tickets cross the "
                                   "network readable; give --tls-cert and --tls-key");
        // Asks the listener for the port, which also gives the real one when port 0 was
        // configured. endl flushes, so whoever waits for this line through a pipe sees it at once.
        std::cout << "faxdbd listening on " << printable(net.localEndpoint()) << std::endl;
        net.run();
        // asio gives the signals their default action back when the set goes; a second stop request
        // while the service winds down must not kill the process half-way.
        signals.reset();
        std::signal(SIGTERM, SIG_IGN);
        std::signal(SIGINT, SIG_IGN);
        server::logLine("net", "stopped");
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "faxdbd: " << e.what() << '\n';
        return 1;
    }
}
