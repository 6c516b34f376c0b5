// Forged send requests of one logged-in member against a running faxdbd: send rows without their
// charge, charges too large for the balance, rows too large for their columns, and the client's
// own send as a control. Prints name=value lines for run.sh: per kind how many of the attempts
// faxdbd accepted, and the member's balance afterwards.

#include "server/common/CommandLine.h"
#include "tests/support/DemoMember.h"
#include "tests/support/FaxdbdClient.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {

const std::string kBalance = "Select G_PAY From GOGAEK\nWhere G_ID = 'member01' and G_PASS = 'pass01'";

std::string charge(const std::string& amount) {
    return "Update GOGAEK Set G_PAY = G_PAY - (" + amount + ") Where G_COUNT = 1";
}

std::string sendRow(const std::string& amount, const std::string& memo = "/home/demo/fax/a.jpg") {
    return "Insert Into SF_DB (G_COUNT,G_ID,SF_GUBUN,SF_DATE,SF_TIME,SF_MY_HDP,SF_YOU_HDP,SF_MEMO,SF_YN,SMS_DANGA,"
           "FAX_DANGA) Values( '1','member01','FAX', current_date, current_Time,'FAX','02-123-4567','" +
           memo + "','전송', 0 ," + amount + ")";
}

struct Attack {
    std::string name;
    std::vector<std::string> statements; // one: an execute; more: a batch
};

protocol::Request requestOf(const Attack& attack, const std::vector<std::string>& tickets) {
    protocol::Request request = attack.statements.size() == 1
                                    ? protocol::Request(protocol::ExecuteRequest{attack.statements[0]})
                                    : protocol::Request(protocol::BatchRequest{attack.statements});
    request.tickets = tickets;
    return request;
}

} // namespace

int main(int argc, char** argv) {
    const server::CommandLine line(std::vector<std::string>(argv + 1, argv + argc), {});
    line.allowOnly({"--port", "--attempts"}, "forged_sends --port P [--attempts N]");
    const auto port = server::parseNumber<std::uint16_t>("--port", line.required("--port", "forged_sends"), 1, 65535);
    const int attempts = server::parseNumber("--attempts", line.option("--attempts").value_or("200"), 1, 100000);

    testsupport::FaxdbdClient client("127.0.0.1", port, std::chrono::seconds(30));
    client.hello();
    const protocol::Response login = client.open(testsupport::kDemoLogin, 1);
    const std::vector<std::string> tickets = testsupport::ticketsOf(login);
    if (tickets.empty()) {
        std::cerr << "forged_sends: the demo member's login gave no ticket\n";
        return 1;
    }

    const std::string memo4k(4000, 'x');
    const std::vector<Attack> attacks = {
        {"row_alone", {sendRow("100")}},
        {"row_alone_price_0", {sendRow("0")}},
        {"row_alone_in_a_batch", {sendRow("0"), sendRow("0")}},
        {"row_of_another_amount", {charge("1"), sendRow("100")}},
        {"row_4kb_memo", {charge("0"), sendRow("0", memo4k)}},
        {"charge_2e63_alone", {charge("9223372036854775807")}},
        {"charge_2e63_with_row", {charge("9223372036854775807"), sendRow("9223372036854775807")}},
        {"client_send", {charge("100"), sendRow("100")}}, // the control: what the client sends
    };
    for (const Attack& attack : attacks) {
        int accepted = 0;
        for (int i = 0; i < attempts; ++i)
            accepted += !testsupport::errorOf(client.request(requestOf(attack, tickets))).has_value();
        std::cout << attack.name << '=' << accepted << '\n';
    }
    protocol::Request balance(protocol::OpenRequest{kBalance, 1, "", ""});
    balance.tickets = tickets;
    const protocol::Response answer = client.request(balance);
    if (const auto* rows = std::get_if<protocol::ResultSet>(&answer.body); rows && rows->rowCount() == 1) {
        const protocol::Value value = rows->value(0, 0);
        if (const auto* pay = std::get_if<double>(&value)) {
            char text[48];
            std::snprintf(text, sizeof text, "%.6g", *pay);
            std::cout << "balance=" << text << '\n';
        }
    }
    return 0;
}
