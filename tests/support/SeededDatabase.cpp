/*
 * Gives tests a database with the server's schema and rows of their choice, using the server's own
 * database layer. The constructor opens the database, creates the schema and seeds it; after that
 * execute, executeForEach and query convert the test-side parameters with bound and pass them on.
 * The two password helpers stand apart and use the server's own hashing and checking.
 */
#include "tests/support/SeededDatabase.h"

#include "server/db/Database.h"
#include "server/db/PasswordMigration.h"
#include "server/db/Schema.h"
#include "server/guard/Passwords.h"

namespace testsupport {

namespace {

// Translates each value by the type it holds and keeps the order, which ties values to their
// places in the SQL. Whatever is neither text nor integer must be a double: std::get throws for
// anything else.
std::vector<server::BoundParam> bound(const SqlParams& params) {
    std::vector<server::BoundParam> out;
    out.reserve(params.size());
    for (const SqlParam& p : params) {
        if (const auto* text = std::get_if<std::string>(&p.value))
            out.push_back(server::textParam(*text));
        else if (const auto* integer = std::get_if<std::int64_t>(&p.value))
            out.push_back(server::integerParam(*integer));
        else
            out.push_back(server::decimalParam(std::get<double>(p.value)));
    }
    return out;
}

} // namespace

SqlParam textParam(std::string value) {
    return {std::move(value)};
}

SqlParam integerParam(std::int64_t value) {
    return {value};
}

SqlParam decimalParam(double value) {
    return {value};
}

// m_db opens from m_url, not from url, which has been moved from by then; m_url must therefore
// stay declared before m_db.
SeededDatabase::SeededDatabase(std::string url, const std::string& rows)
    : m_url(std::move(url))
    , m_db(server::openDatabase(m_url, server::OpenMode::Create)) {
    server::createSchema(*m_db);
    if (!rows.empty())
        seed(rows);
}

SeededDatabase::~SeededDatabase() = default;

// Runs the password migration after each script, so seed rows go through it too. runScript leaves
// it out and keeps rows exactly as written.
void SeededDatabase::seed(const std::string& rows) {
    m_db->executeScript(rows);
    server::migratePasswords(*m_db);
}

void SeededDatabase::runScript(const std::string& sql) {
    m_db->executeScript(sql);
}

std::int64_t SeededDatabase::execute(const std::string& sql, const SqlParams& params) {
    return m_db->execute(sql, bound(params));
}

// One transaction spans all rows; commit is reached only when no row threw.
void SeededDatabase::executeForEach(const std::string& sql, const std::vector<SqlParams>& rows) {
    server::Transaction tx(*m_db);
    for (const SqlParams& params : rows)
        m_db->execute(sql, bound(params));
    tx.commit();
}

protocol::ResultSet SeededDatabase::query(const std::string& sql, const SqlParams& params) const {
    return m_db->query(sql, bound(params));
}

std::string storedPassword(std::string_view password) {
    return server::hashPassword(password);
}

// A new verifier for each call, so no earlier check can influence the result. Every outcome but
// Match counts as false.
bool storedPasswordMatches(std::string_view memberId, std::string_view password, std::string_view stored) {
    server::PasswordVerifier verifier(1);
    return verifier.check(memberId, password, stored) == server::PasswordCheck::Match;
}

} // namespace testsupport
