#pragma once

#include <QString>

#include <libpq-fe.h>

// libpq, loaded at the archive's first use rather than with the program:
// it brings TLS, Kerberos and LDAP libraries along, which would cost every
// start of the window and of tarnwick-harvest, archive or not. Loaded once
// and never changed after.
struct LibPq {
    decltype(&PQcancel) cancel;
    decltype(&PQclear) clear;
    decltype(&PQcmdTuples) cmdTuples;
    decltype(&PQconnectPoll) connectPoll;
    decltype(&PQconnectStart) connectStart;
    decltype(&PQconninfoFree) conninfoFree;
    decltype(&PQconninfoParse) conninfoParse;
    decltype(&PQconsumeInput) consumeInput;
    decltype(&PQdb) db;
    decltype(&PQerrorMessage) errorMessage;
    decltype(&PQfinish) finish;
    decltype(&PQflush) flush;
    decltype(&PQfreeCancel) freeCancel;
    decltype(&PQgetCancel) getCancel;
    decltype(&PQgetResult) getResult;
    decltype(&PQgetisnull) getisnull;
    decltype(&PQgetlength) getlength;
    decltype(&PQgetvalue) getvalue;
    decltype(&PQhost) host;
    decltype(&PQisBusy) isBusy;
    decltype(&PQntuples) ntuples;
    decltype(&PQport) port;
    decltype(&PQputCopyData) putCopyData;
    decltype(&PQputCopyEnd) putCopyEnd;
    decltype(&PQresultErrorField) resultErrorField;
    decltype(&PQresultErrorMessage) resultErrorMessage;
    decltype(&PQresultStatus) resultStatus;
    decltype(&PQsendQuery) sendQuery;
    decltype(&PQsendQueryParams) sendQueryParams;
    decltype(&PQsetClientEncoding) setClientEncoding;
    decltype(&PQsetNoticeProcessor) setNoticeProcessor;
    decltype(&PQsetnonblocking) setnonblocking;
    decltype(&PQsocket) socket;
    decltype(&PQstatus) status;
    decltype(&PQtransactionStatus) transactionStatus;

    // The library, or null with the reason when it cannot be loaded.
    static const LibPq *get(QString *error);
};
