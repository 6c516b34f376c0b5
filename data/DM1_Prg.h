#pragma once
// Query data module: the six named queries of the program and the data sources of the listing
// grids. Creating it points ScratchQuery at Temp_Q1.

#include "data/DM0_Prg.h"
#include "platform/remotequery/Query.h"
#include "platform/remotequery/QueryTableModel.h"

#include <QObject>

class TDM1 : public QObject {
    Q_OBJECT
public:
    explicit TDM1(TDM0& dm0, QObject* parent = nullptr);
    ~TDM1() override;

    remotequery::Query Temp_Q1; // scratch: ScratchQuery, the counter, duplicate-ID checks
    remotequery::Query GoQ;     // the member row (GOGAEK)
    remotequery::Query SVQ1;    // the settings row (SYSDB), kept from start-up on
    remotequery::Query SF_DBQ;  // send history (SF_DB)
    remotequery::Query SF_DBQ2; // per-day send summary (SF_DB)
    remotequery::Query PAYQ;    // deposits (SF_PAY)

    remotequery::QueryTableModel SF_DBDS;
    remotequery::QueryTableModel SF_DBDS2;
    remotequery::QueryTableModel PAY_DS;

    void PAYQAfterOpen();

private:
    void DataModuleCreate();
};

// The process-wide scratch query through which ExecSql runs statements: empty until a TDM1
// exists, then its Temp_Q1 (empty again once that TDM1 is destroyed).
extern remotequery::Query* ScratchQuery;
