#include "data/DM1_Prg.h"

#include <chrono>

remotequery::Query* ScratchQuery = nullptr;

namespace {

// The scratch query gives up quickly when every pooled connection is busy; the others wait.
constexpr std::chrono::milliseconds kScratchWaitLimit{10};

} // namespace

// The queries are both members and children of this object. Members are destroyed before the
// QObject base and leave its child list then, so they are not deleted twice.
TDM1::TDM1(TDM0& dm0, QObject* parent)
    : QObject(parent)
    , Temp_Q1(dm0.session(), this)
    , GoQ(dm0.session(), this)
    , SVQ1(dm0.session(), this)
    , SF_DBQ(dm0.session(), this)
    , SF_DBQ2(dm0.session(), this)
    , PAYQ(dm0.session(), this)
    , SF_DBDS(SF_DBQ, this)
    , SF_DBDS2(SF_DBQ2, this)
    , PAY_DS(PAYQ, this) {
    DataModuleCreate();
}

TDM1::~TDM1() {
    // The comparison leaves the pointer alone when another TDM1 has taken it over since.
    if (ScratchQuery == &Temp_Q1)
        ScratchQuery = nullptr;
}

void TDM1::DataModuleCreate() {
    struct Setup {
        remotequery::Query& query;
        const char* name;
        const char* table;
    };
    const Setup setups[] = {
        {Temp_Q1, "Temp_Q1", "GOGAEK"}, {GoQ, "GoQ", "GOGAEK"},        {SVQ1, "SVQ1", "SYSDB"},
        {SF_DBQ, "SF_DBQ", "SF_DB"},    {SF_DBQ2, "SF_DBQ2", "SF_DB"}, {PAYQ, "PAYQ", "SF_PAY"},
    };
    // Each query starts with a text selecting from its table; every use replaces it.
    for (const Setup& s : setups) {
        s.query.setObjectName(QString::fromLatin1(s.name));
        s.query.setSql(QStringLiteral("Select * From %1").arg(QString::fromLatin1(s.table)));
    }
    SF_DBDS.setObjectName(QStringLiteral("SF_DBDS"));
    SF_DBDS2.setObjectName(QStringLiteral("SF_DBDS2"));
    PAY_DS.setObjectName(QStringLiteral("PAY_DS"));
    Temp_Q1.setConnectionWaitLimit(kScratchWaitLimit);
    connect(&PAYQ, &remotequery::Query::afterOpen, this, &TDM1::PAYQAfterOpen);
    ScratchQuery = &Temp_Q1;
}

void TDM1::PAYQAfterOpen() {
    // A select may leave P_PAY out, so the format is set only when the column is there.
    if (PAYQ.fieldIndex(QStringLiteral("P_PAY")))
        PAYQ.setDisplayFormat(QStringLiteral("P_PAY"), QStringLiteral("#,##0.##"));
}
