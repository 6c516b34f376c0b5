/*
 * Turns one faxdb command line into work on the fax database or on the query service, and into an
 * exit code. run() parses the arguments, sets the time zone, looks the first word up in a table
 * and calls that command's function, which checks its own options before it acts. Most commands
 * open the database themselves through openFor; sql goes through ServiceClient instead, while pin
 * and keygen-ticket-key only touch files. Functions report a wrong command line by throwing
 * UsageError and other failures by throwing other exceptions, and run() alone turns these into
 * exit codes 2 and 1.
 */
#include "tools/FaxdbCommands.h"

#include "protocol/KeyPin.h"
#include "server/common/CommandLine.h"
#include "server/db/Database.h"
#include "server/db/LocalClock.h"
#include "server/db/PasswordMigration.h"
#include "server/db/Schema.h"
#include "server/guard/Passwords.h"
#include "server/guard/Tickets.h"
#include "tools/Deposits.h"
#include "tools/Reports.h"
#include "tools/ServiceClient.h"
#include "tools/TableOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <map>
#include <unistd.h>

namespace faxdb {

namespace {

using server::CommandLine;
using server::Database;
using server::decimalParam;
using server::integerParam;
using server::textParam;
using server::UsageError;

// Printed verbatim by run() and returned by usage(). Nothing ties this text to the code, so a new
// command or option has to be entered here by hand, as well as in the command table of run() and
// in the allowOnly list of its function.
constexpr const char* kUsage = R"(usage:
  faxdb init --database URL [--demo]
      Creates the fax tables in an empty database. --demo adds the settings row, the member
      counter, the demo member member01 (password pass01) and a few sends and deposits.
  faxdb --server HOST:PORT [--tls] [--pin HEX] sql "TEXT" ["TEXT" ...]
      Sends the statements in order through one session of the query service, as the client
      does: the member ticket a lookup earns comes with the statements after it. A Select prints
      a header line and tab-separated rows; any other statement prints the number of rows
      changed. Stops at the first statement refused or failed. --tls speaks TLS 1.3 to a faxdbd
      started with --tls-cert, checking its certificate against the system's authorities;
      --pin HEX instead accepts exactly the key with that pin (and implies --tls).
  faxdb pin --tls-cert FILE
      Prints the pin of the certificate's key: the value for --pin and DataServer/CertificatePin.
  faxdb deposit --database URL --member ID --amount N [--kind TEXT]
      Raises the member's balance and records the deposit (kind "입금" unless given); prints the
      deposit's number (its P_COUNT).
  faxdb deposit --database URL --member ID --amount -N --corrects P_COUNT
      Takes back N of the member's deposit P_COUNT, made by mistake: lowers the balance and records
      a deposit of -N of the kind "정정" naming it ("#P_COUNT" as its P_NAME). All corrections of a
      deposit together take back at most its amount.
  faxdb members --database URL [--csv]
      Lists every member by number, without the password.
  faxdb sends --database URL --from DATE --to DATE [--member ID] [--csv]
      Lists the send rows of those days (both included, YYYY-MM-DD), of every kind and status.
  faxdb deposits --database URL --from DATE --to DATE [--csv]
      Lists the deposits of those days, corrections included.
  faxdb revenue --database URL --from DATE --to DATE [--csv]
      One line per day with a sent fax or a deposit: the faxes sent, what they were charged, and
      the deposits less corrections.
The lists print a title row and tab-separated rows; with --csv, CSV (RFC 4180) for a spreadsheet.
  faxdb gate --database URL --level N [--message TEXT]
      Sets the service gate of the settings row: 0 lets clients run; 1 stops them at start-up,
      2 when the main window shows, 3 or more at both, showing the message.
  faxdb member --database URL --id ID
      Shows a member (not the password).
  faxdb add-member --database URL --id ID --password PW [--name NAME] [--pay N] [--fax-price N]
      Adds a member numbered by the counter GOGAEK. The balance and the prices default to the
      settings row's values for new members. The password is stored as an Argon2id hash.
  faxdb migrate-passwords --database URL
      Hashes every member password still stored in clear text (Argon2id); running it again
      changes nothing. faxdbd refuses a database that still holds clear passwords.
  faxdb keygen-ticket-key FILE
      Writes a new random key for member tickets (64 hex digits, readable by its owner only).
      Give the same file to every faxdbd of the service with --ticket-key FILE.
Every command also takes --timezone ZONE: the operator's IANA time zone for the dates it writes
(default: the system's). URL is sqlite:PATH or a PostgreSQL connection string such as
postgresql://faxdb@db.example.com/faxdb.
)";

// Used when deposit gets no --kind. Corrections never take it: their kind is kCorrectionKind, and
// deposit refuses --kind for them.
const std::string kDefaultDepositKind = "입금";
// Attempts at moving the member counter when clients take numbers at the same moment.
constexpr int kCounterAttempts = 100;

// The shared way to the database. The default mode expects a database that exists already; init is
// the one caller that asks for OpenMode::Create, so a mistyped URL in another command is not
// opened in the mode that creates. The caller owns the connection.
std::unique_ptr<Database> openFor(const CommandLine& line, const std::string& command,
                                  server::OpenMode mode = server::OpenMode::Existing) {
    return server::openDatabase(line.required("--database", command), mode);
}

// The first row's value of a one-column query, if there is a row.
std::optional<protocol::Value> firstValue(const protocol::ResultSet& rows, std::string_view column) {
    // Tested before the column is looked up, so an empty result gives nullopt. When there is a
    // row, the column has to be part of the query.
    if (rows.rowCount() == 0)
        return std::nullopt;
    return rows.value(0, rows.columnIndex(column).value());
}

// Money and price columns may arrive as a double or as an integer, and both are accepted. No row,
// a null or a value of another type gives the fallback, so a caller that must tell "missing" from
// a real 0 has to check the row count itself, as addMember does for the fax price.
double asNumber(const std::optional<protocol::Value>& v, double fallback) {
    if (!v)
        return fallback;
    if (const auto* d = std::get_if<double>(&*v))
        return *d;
    if (const auto* i = std::get_if<std::int64_t>(&*v))
        return static_cast<double>(*i);
    return fallback;
}

int init(const CommandLine& line, std::ostream& out) {
    line.allowOnly({"--database", "--demo", "--timezone"}, "init");
    const auto db = openFor(line, "init", server::OpenMode::Create);
    // The tables have to exist before the demo rows can go into them, so --demo is handled only
    // after this call has returned.
    server::createSchema(*db);
    out << "created the tables GOGAEK, SYSDB, SF_DB, SF_PAY and MAXTABLEDB\n";
    if (line.flag("--demo")) {
        server::addDemoData(*db);
        out << "added the demo data: settings row TVRL, member member01 (password pass01)\n";
    }
    return 0;
}

// Chooses the request type from the first six characters after leading white space, compared in
// lower case: "  SELECT * FROM GOGAEK" gives the head "select" and becomes an OpenRequest.
// Anything else, an empty text included, becomes an ExecuteRequest. The text itself is sent as
// typed, with its white space and case.
protocol::Request statementRequest(const std::string& text) {
    const auto start = text.find_first_not_of(" \t\r\n");
    // find_first_not_of gives npos for a blank text, and substr would throw on that position,
    // hence the separate case.
    std::string head = start == std::string::npos ? "" : text.substr(start, 6);
    for (char& c : head)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    protocol::Request request;
    if (head == "select")
        request.body = protocol::OpenRequest{text, 0, "", ""};
    else
        request.body = protocol::ExecuteRequest{text};
    return request;
}

// Each statement in order through one session, so the tickets one answer hands out come with the
// statements after it, as in the client. Stops at the first refusal or failure.
int sql(const CommandLine& line, std::ostream& out, std::ostream& err) {
    line.allowOnly({"--server", "--timezone", "--tls", "--pin"}, "sql");
    const std::string server = line.required("--server", "sql");
    // words()[0] is the command name "sql" itself, so one statement already makes two words.
    if (line.words().size() < 2)
        throw UsageError("faxdb sql takes one or more statements, each as one argument in quotes");
    const auto colon = server.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == server.size())
        throw UsageError("--server takes HOST:PORT, for example 127.0.0.1:3351");

    const auto pin = line.option("--pin");
    // The length is checked on the normalised form, while the pin is handed on below as the
    // operator typed it.
    if (pin && protocol::normalisedPin(*pin).size() != 64)
        throw UsageError("--pin takes the 64 hex digits faxdb pin --tls-cert FILE prints");
    // A pin alone switches TLS on, since there is no certificate to compare without it. One client
    // serves the whole loop: it keeps the member tickets, so creating it anew for each statement
    // would lose them.
    ServiceClient client(server.substr(0, colon), server.substr(colon + 1),
                         TlsChoice{line.flag("--tls") || pin.has_value(), pin.value_or("")});
    const std::vector<std::string> statements(line.words().begin() + 1, line.words().end());
    for (std::size_t i = 0; i < statements.size(); ++i) {
        const protocol::Response response = client.request(statementRequest(statements[i]));
        // Returning here leaves the later statements unsent, while what the earlier ones printed
        // stays on out. The statement number, counted from 1, is added only when several were
        // given.
        if (const auto* error = std::get_if<protocol::ErrorAnswer>(&response.body)) {
            err << "faxdb: " << (statements.size() > 1 ? "statement " + std::to_string(i + 1) + ": " : "")
                << (error->code == protocol::ErrorCode::Refused ? "the server refused the statement: "
                                                                : "the statement failed: ")
                << error->message << '\n';
            return 1;
        }
        // What is left after an error is either rows or counts. std::get throws for any other kind
        // of answer, which run() reports as a failure with exit code 1.
        if (const auto* rows = std::get_if<protocol::ResultSet>(&response.body))
            writeTable(*rows, TableFormat::Tabs, out);
        else
            for (std::int64_t n : std::get<protocol::AffectedRows>(response.body).counts)
                out << n << '\n';
    }
    return 0;
}

// A deposit, or with --corrects the correction of a mistaken one: a negative amount that takes
// back at most what the named deposit brought.
int deposit(const CommandLine& line, std::ostream& out) {
    line.allowOnly({"--database", "--member", "--amount", "--kind", "--corrects", "--timezone"}, "deposit");
    const std::string member = line.required("--member", "deposit");
    const std::string amountText = line.required("--amount", "deposit");
    const auto corrects = line.option("--corrects");
    // The sign is taken off before parsing, so amount holds the size alone and the sign only says
    // which way the money goes. "-5000" with --corrects 17 gives negative = true and amount =
    // 5000; recordCorrection wants that positive 5000 and writes the -5000 itself.
    const bool negative = amountText.starts_with('-');
    const double amount = server::parseAmount("--amount", negative ? amountText.substr(1) : amountText);
    // The sign and --corrects must agree: a negative amount without --corrects and a positive one
    // with it are both refused, as is zero. Neither option alone can therefore turn a deposit into
    // a correction.
    if (amount <= 0 || negative != corrects.has_value())
        throw UsageError(corrects ? "a correction takes money back: give --amount as a negative amount, such as -5000"
                                  : "--amount takes an amount more than 0, not \"" + amountText +
                                        "\"; a mistaken deposit is taken back with --amount -N --corrects P_COUNT");
    if (corrects && line.option("--kind"))
        throw UsageError("a correction is always of the kind " + kCorrectionKind + "; leave out --kind");
    const auto db = openFor(line, "deposit");
    if (corrects) {
        // A deposit number starts at 1 and has to fit a signed 32-bit integer. Whether the deposit
        // exists, belongs to the member and has enough left to take back is checked by
        // recordCorrection, not here.
        const auto corrected =
            server::parseNumber<std::int64_t>("--corrects", *corrects, 1, std::numeric_limits<std::int32_t>::max());
        const DepositDone done = recordCorrection(*db, member, amount, corrected);
        out << "took back " << numberText(amount) << " of deposit " << corrected << " for " << member << " as deposit "
            << done.row << "; the balance is now " << numberText(done.balance) << '\n';
        return 0;
    }
    const DepositDone done = recordDeposit(*db, member, amount, line.option("--kind").value_or(kDefaultDepositKind));
    out << "deposited " << numberText(amount) << " for " << member << " as deposit " << done.row
        << "; the balance is now " << numberText(done.balance) << '\n';
    return 0;
}

int gate(const CommandLine& line, std::ostream& out) {
    line.allowOnly({"--database", "--level", "--message", "--timezone"}, "gate");
    // The full 32-bit range is accepted. Negative levels are reported like 0 and levels above 3
    // like 3, as the choice of the meaning below shows.
    const auto level = server::parseNumber<std::int32_t>("--level", line.required("--level", "gate"),
                                                         std::numeric_limits<std::int32_t>::min(),
                                                         std::numeric_limits<std::int32_t>::max());
    const auto message = line.option("--message");
    const auto db = openFor(line, "gate");
    // Without --message only the level changes, and the message stored earlier stays. An empty
    // --message is still a given one and overwrites it. Neither statement has a WHERE clause,
    // because SYSDB is used as a table with a single settings row.
    const std::int64_t changed = message ? db->execute("UPDATE SYSDB SET M_SV_CHECK = $1, M_SV_MESSAGE = $2",
                                                       {integerParam(level), textParam(*message)})
                                         : db->execute("UPDATE SYSDB SET M_SV_CHECK = $1", {integerParam(level)});
    // An UPDATE that matches no row is not an error to the database, so the count is the only sign
    // that the gate was not set.
    if (changed == 0)
        throw std::runtime_error("the database has no settings row (SYSDB) to set the gate in; "
                                 "faxdb init --demo makes one");
    const char* meaning = level <= 0   ? "clients run"
                          : level == 1 ? "clients stop at start-up with the message"
                          : level == 2 ? "clients stop when the main window shows, with the message"
                                       : "clients show the message at start-up and when the window shows, and stop";
    out << "service gate " << level << ": " << meaning << '\n';
    return 0;
}

int member(const CommandLine& line, std::ostream& out) {
    line.allowOnly({"--database", "--id", "--timezone"}, "member");
    const std::string id = line.required("--id", "member");
    const auto db = openFor(line, "member");
    // With SELECT * a column added to GOGAEK shows up here without a change to this function. A
    // new column that must stay hidden therefore needs its own case next to G_PASS below.
    const auto rows = db->query("SELECT * FROM GOGAEK WHERE G_ID = $1", {textParam(id)});
    if (rows.rowCount() == 0)
        throw std::runtime_error("there is no member with the ID " + id);
    for (std::size_t c = 0; c < rows.columns().size(); ++c) {
        const std::string& name = rows.columns()[c].name;
        std::string value = oneLineText(rows.value(0, c));
        // Says only whether a password is stored; neither clear text nor a hash reaches the
        // terminal.
        if (name == "G_PASS")
            value = value.empty() ? "(empty)" : "(set)";
        char label[24];
        // Pads the name to 12 characters so the values line up. snprintf cuts a name longer than
        // 23 characters to fit the buffer rather than writing past it.
        std::snprintf(label, sizeof label, "%-12s", name.c_str());
        out << label << ' ' << value << '\n';
    }
    return 0;
}

// The next member number, by the same conditional update the client uses, so both can take
// numbers at the same time.
std::int64_t nextMemberNumber(Database& db) {
    // MAX_COUNT holds the last number given out. Suppose two programs both read 41: the first
    // UPDATE finds 41, stores 42 and its caller gets 42. The second no longer finds 41, changes no
    // row and goes round again, reads 42 and gets 43. The test on the old value in the WHERE
    // clause is what keeps a number from being handed out twice.
    for (int attempt = 0; attempt < kCounterAttempts; ++attempt) {
        const auto current = firstValue(
            db.query("SELECT MAX_COUNT FROM MAXTABLEDB WHERE TABLE_NAME = $1", {textParam("GOGAEK")}), "MAX_COUNT");
        if (!current)
            throw std::runtime_error("the member counter is missing: MAXTABLEDB has no row GOGAEK");
        const auto seen = std::get<std::int64_t>(*current);
        if (db.execute("UPDATE MAXTABLEDB SET MAX_COUNT = MAX_COUNT + 1 WHERE TABLE_NAME = $1 AND MAX_COUNT = $2",
                       {textParam("GOGAEK"), integerParam(seen)}) > 0)
            return seen + 1;
    }
    throw std::runtime_error("the member counter kept moving; try again");
}

int addMember(const CommandLine& line, std::ostream& out) {
    line.allowOnly({"--database", "--id", "--password", "--name", "--pay", "--fax-price", "--timezone"}, "add-member");
    const std::string id = line.required("--id", "add-member");
    const std::string password = line.required("--password", "add-member");
    const auto pay = line.option("--pay");
    const auto faxPrice = line.option("--fax-price");
    const auto db = openFor(line, "add-member");

    // The check for the ID, the step of the counter and the new row belong to one transaction.
    // Each throw below leaves before commit() is reached, so the counter is not committed without
    // its member.
    server::Transaction tx(*db);
    if (db->query("SELECT G_ID FROM GOGAEK WHERE G_ID = $1", {textParam(id)}).rowCount() > 0)
        throw std::runtime_error("a member with the ID " + id + " exists already");
    const auto settings = db->query("SELECT M_SEVICE_SMS_PAY, M_GIBON_SMS_DANGA, M_GIBON_FAX_DANGA FROM SYSDB", {}, 1);
    // Only the fax price must come from somewhere: a missing settings row would otherwise quietly
    // give a price of 0. The balance and the SMS price do fall back to 0 in that case.
    if (!faxPrice && settings.rowCount() == 0)
        throw UsageError("there is no settings row to take the fax price from: give --fax-price");
    // The option wins over the settings row. With --pay 3000 the balance is 3000 whatever
    // M_SEVICE_SMS_PAY holds; without it, that column's value is taken.
    const double balance =
        pay ? server::parseAmount("--pay", *pay) : asNumber(firstValue(settings, "M_SEVICE_SMS_PAY"), 0);
    const double fax = faxPrice ? server::parseAmount("--fax-price", *faxPrice)
                                : asNumber(firstValue(settings, "M_GIBON_FAX_DANGA"), 0);
    const double sms = asNumber(firstValue(settings, "M_GIBON_SMS_DANGA"), 0);
    // Taken only after the ID and the prices have passed their checks, so a refused command does
    // not touch the counter that clients also use.
    const std::int64_t number = nextMemberNumber(*db);
    // The placeholders follow the order of the parameter list, and G_HDP and G_EMAIL are fixed
    // empty texts without one. A column added in the middle means renumbering the placeholders and
    // moving the parameters with them. The date is today in the zone run() has set.
    db->execute("INSERT INTO GOGAEK (G_COUNT, G_ID, G_PASS, G_NAME, G_HDP, G_EMAIL, G_DATE, G_PAY, G_SMS_DANGA, "
                "G_FAX_DANGA) VALUES ($1, $2, $3, $4, '', '', $5, $6, $7, $8)",
                {integerParam(number), textParam(id), textParam(server::hashPassword(password)),
                 textParam(line.option("--name").value_or("")), textParam(server::localDate()), decimalParam(balance),
                 decimalParam(sms), decimalParam(fax)});
    tx.commit();
    out << "added the member " << id << " as number " << number << " (balance " << numberText(balance) << ", fax price "
        << numberText(fax) << ")\n";
    return 0;
}

int migratePasswords(const CommandLine& line, std::ostream& out) {
    line.allowOnly({"--database", "--timezone"}, "migrate-passwords");
    const auto db = openFor(line, "migrate-passwords");
    // The count tells the two outcomes apart: a second run finds nothing to hash, gets 0 and still
    // ends with exit code 0.
    const std::int64_t migrated = server::migratePasswords(*db);
    out << "hashed " << migrated << " clear-text member password(s); "
        << (migrated ? "the database now holds none" : "there were none left") << '\n';
    return 0;
}

TableFormat formatOf(const CommandLine& line) {
    return line.flag("--csv") ? TableFormat::Csv : TableFormat::Tabs;
}

// The reports call this before they open the database, so a wrong date is refused without a
// connection. Both ends are required; there is no default range.
DayRange daysOf(const CommandLine& line, const std::string& command) {
    return parseDayRange(line.required("--from", command), line.required("--to", command));
}

int members(const CommandLine& line, std::ostream& out) {
    line.allowOnly({"--database", "--csv", "--timezone"}, "members");
    // The connection returned by openFor is a temporary that lives until the end of this whole
    // statement, so the database is still open while the rows are read and written out.
    writeTable(memberList(*openFor(line, "members")), formatOf(line), out);
    return 0;
}

int sends(const CommandLine& line, std::ostream& out) {
    line.allowOnly({"--database", "--from", "--to", "--member", "--csv", "--timezone"}, "sends");
    const DayRange days = daysOf(line, "sends");
    // Without --member the option is empty and sendList leaves out the condition on the member.
    writeTable(sendList(*openFor(line, "sends"), days, line.option("--member")), formatOf(line), out);
    return 0;
}

int deposits(const CommandLine& line, std::ostream& out) {
    line.allowOnly({"--database", "--from", "--to", "--csv", "--timezone"}, "deposits");
    const DayRange days = daysOf(line, "deposits");
    writeTable(depositList(*openFor(line, "deposits"), days), formatOf(line), out);
    return 0;
}

int revenue(const CommandLine& line, std::ostream& out) {
    line.allowOnly({"--database", "--from", "--to", "--csv", "--timezone"}, "revenue");
    const DayRange days = daysOf(line, "revenue");
    writeTable(revenueByDay(*openFor(line, "revenue"), days), formatOf(line), out);
    return 0;
}

int pin(const CommandLine& line, std::ostream& out) {
    line.allowOnly({"--tls-cert"}, "pin");
    const std::string file = line.required("--tls-cert", "pin");
    // An empty pin is how keyPinOfFile reports that it got no certificate. On success the pin is
    // the whole output, so a script can pass it straight on to --pin.
    const std::string pinText = protocol::keyPinOfFile(file);
    if (pinText.empty())
        throw std::runtime_error("cannot read a PEM certificate from " + file);
    out << pinText << '\n';
    return 0;
}

int keygenTicketKey(const CommandLine& line, std::ostream& out) {
    line.allowOnly({}, "keygen-ticket-key");
    // The command name plus exactly one file name. run() lets extra words through for this
    // command, so the count has to be checked here.
    if (line.words().size() != 2)
        throw UsageError("faxdb keygen-ticket-key takes the file to write");
    const std::string& path = line.words()[1];
    // Created for its owner alone, and never over an existing key that faxdbd may be using.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno) +
                                 (errno == EEXIST ? " (remove the old key first if you mean to replace it)" : ""));
    const std::string text = server::TicketKey::random().fileText();
    // A write that stores fewer bytes than asked is a failure too, since a cut-off key would be
    // useless. close runs before either result is looked at, so the descriptor is released in both
    // cases, and its own result counts because some file systems report a write error only then.
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const bool closed = ::close(fd) == 0;
    if (!written || !closed)
        throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    out << "wrote a new ticket key to " << path << "; give it to every faxdbd with --ticket-key " << path << '\n';
    return 0;
}

} // namespace

std::string usage() {
    return kUsage;
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    try {
        // The listed options stand alone, without a value. A new switch read with flag() has to be
        // added here. Parsing happens inside the try block so that its errors are turned into exit
        // codes as well.
        const CommandLine line(args, {"--demo", "--help", "--tls", "--csv"});
        // --help wins even next to a command: the text goes to out and the code is 0. An empty
        // command line is a mistake, so the same text goes to err with code 2.
        if (line.flag("--help") || line.words().empty()) {
            (line.flag("--help") ? out : err) << kUsage;
            return line.flag("--help") ? 0 : 2;
        }
        // Has to come before the command runs, because add-member and the deposits write local
        // dates.
        if (const auto zone = line.option("--timezone"))
            server::useTimeZone(*zone);
        using Command = std::function<int(const CommandLine&)>;
        // The lambdas bring the functions to one signature by capturing the streams. The
        // references stay valid, as the table does not outlive this call.
        const std::map<std::string, Command> commands = {
            {"init", [&](const CommandLine& l) { return init(l, out); }},
            {"sql", [&](const CommandLine& l) { return sql(l, out, err); }},
            {"deposit", [&](const CommandLine& l) { return deposit(l, out); }},
            {"gate", [&](const CommandLine& l) { return gate(l, out); }},
            {"member", [&](const CommandLine& l) { return member(l, out); }},
            {"add-member", [&](const CommandLine& l) { return addMember(l, out); }},
            {"migrate-passwords", [&](const CommandLine& l) { return migratePasswords(l, out); }},
            {"keygen-ticket-key", [&](const CommandLine& l) { return keygenTicketKey(l, out); }},
            {"pin", [&](const CommandLine& l) { return pin(l, out); }},
            {"members", [&](const CommandLine& l) { return members(l, out); }},
            {"sends", [&](const CommandLine& l) { return sends(l, out); }},
            {"deposits", [&](const CommandLine& l) { return deposits(l, out); }},
            {"revenue", [&](const CommandLine& l) { return revenue(l, out); }},
        };
        const auto command = commands.find(line.words()[0]);
        if (command == commands.end())
            throw UsageError("there is no command \"" + line.words()[0] + "\"");
        // Only these two commands take further words, and they check the number themselves.
        // Elsewhere a stray word is refused, so "faxdb members member01" fails instead of listing
        // everyone.
        const bool takesWords = line.words()[0] == "sql" || line.words()[0] == "keygen-ticket-key";
        if (!takesWords && line.words().size() > 1)
            throw UsageError("faxdb " + line.words()[0] + " takes no argument \"" + line.words()[1] + "\"");
        return command->second(line);
    } catch (const UsageError& e) {
        err << "faxdb: " << e.what() << "\n\n" << kUsage;
        return 2;
    } catch (const std::exception& e) {
        err << "faxdb: " << e.what() << '\n';
        return 1;
    }
}

} // namespace faxdb
