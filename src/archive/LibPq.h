#pragma once

#include <QString>

#include <libpq-fe.h>

// libpq, loaded at the archive's first use rather than with the program:
// it brings TLS, Kerberos and LDAP libraries along, which would cost every
// start of the window and of tarnwick-harvest, archive or not. Loaded once
// and never changed after.
struct LibPq {
    decltype(&PQclear) clear;
    decltype(&PQcmdTuples) cmdTuples;
    decltype(&PQconnectdb) connectdb;
    decltype(&PQconninfoFree) conninfoFree;
    decltype(&PQconninfoParse) conninfoParse;
    decltype(&PQdb) db;
    decltype(&PQerrorMessage) errorMessage;
    decltype(&PQexec) exec;
    decltype(&PQexecParams) execParams;
    decltype(&PQfinish) finish;
    decltype(&PQgetResult) getResult;
    decltype(&PQgetisnull) getisnull;
    decltype(&PQgetlength) getlength;
    decltype(&PQgetvalue) getvalue;
    decltype(&PQhost) host;
    decltype(&PQntuples) ntuples;
    decltype(&PQport) port;
    decltype(&PQputCopyData) putCopyData;
    decltype(&PQputCopyEnd) putCopyEnd;
    decltype(&PQresultErrorMessage) resultErrorMessage;
    decltype(&PQresultStatus) resultStatus;
    decltype(&PQsetClientEncoding) setClientEncoding;
    decltype(&PQsetNoticeProcessor) setNoticeProcessor;
    decltype(&PQstatus) status;

    // The library, or null with the reason when it cannot be loaded.
    static const LibPq *get(QString *error);
};
