/*
 * Checks what a query does before it has a connection: how it assembles its SQL text, and that
 * reading it while closed is a usage error.
 */
#include "platform/remotequery/Query.h"
#include "platform/remotequery/QueryError.h"

#include <gtest/gtest.h>

using remotequery::Query;
using remotequery::QueryError;

namespace {

// Nothing here reaches a server: a query connects only when it is opened or executed.
class QueryWithoutServer : public testing::Test {
protected:
    // The order matters: session refers to pool and query to session, so they are built in this
    // order and destroyed in reverse.
    remotequery::ConnectionPool pool{remotequery::ConnectionSettings{}};
    remotequery::Session session{pool, QStringLiteral("Main_K1")};
    Query query{session};
};

TEST_F(QueryWithoutServer, SendsEveryLineFollowedByALineBreak) {
    query.setSql(QStringLiteral("Select * From SYSDB"));
    EXPECT_EQ(query.sql(), QStringLiteral("Select * From SYSDB\n"));
    query.clearSql();
    query.addSqlLine(QStringLiteral("Select * From SF_PAY"));
    query.addSqlLine(QStringLiteral("Where G_ID = 'o''neil'"));
    EXPECT_EQ(query.sql(), QStringLiteral("Select * From SF_PAY\nWhere G_ID = 'o''neil'\n"));
    // setSql replaces the lines collected so far, whereas addSqlLine appends to them.
    query.setSql(QStringLiteral("Select 1"));
    EXPECT_EQ(query.sql(), QStringLiteral("Select 1\n"));
    EXPECT_EQ(pool.connectionCount(), 0);
}

TEST_F(QueryWithoutServer, ClosedQueryRefusesEveryRead) {
    ASSERT_FALSE(query.isOpen());
    // Runs one read and demands a QueryError of kind Usage. Returning normally is reported as a
    // failure, and another exception type escapes to the test.
    const auto expectUsage = [](auto&& read) {
        try {
            read();
            ADD_FAILURE() << "reading a closed query did not throw";
        } catch (const QueryError& e) {
            EXPECT_EQ(e.kind(), QueryError::Kind::Usage);
            EXPECT_FALSE(e.isTransportFailure());
        }
    };
    expectUsage([&] { query.recordCount(); });
    expectUsage([&] { query.field(0); });
    expectUsage([&] { query.fieldByName(QStringLiteral("G_PAY")); });
    expectUsage([&] { query.setDisplayFormat(QStringLiteral("P_PAY"), QStringLiteral("#,##0.##")); });
}

} // namespace
