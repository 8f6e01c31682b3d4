/*
 * Binds the PostgreSQL client library at run time, so that a missing library becomes an error text
 * for the caller. The first call of get() opens the library and looks up its functions by name;
 * later calls reuse that outcome. Callers get either the whole table of functions or null, not a
 * table with gaps.
 */
#include "LibPq.h"

#include <dlfcn.h>

namespace
{
// An empty error is the mark of success; functions may be partly filled when it is set.
struct Loaded {
    LibPq functions{};
    QString error;
};

// The pointer's type comes from the field passed in, and the cast checks nothing: a field whose
// signature differs from the library's function still compiles.
template <typename Function> bool resolve(void *library, const char *name, Function &function)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

Loaded load()
{
    Loaded loaded;
    // RTLD_NOW makes unresolved symbols fail here instead of at a later call. The handle is not
    // closed, since the pointers are valid only while the library stays loaded.
    void *library = dlopen("libpq.so.5", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        loaded.error = QStringLiteral("the PostgreSQL client library cannot be loaded (%1); "
                                      "install the package libpq5")
                           .arg(QString::fromLocal8Bit(dlerror()));
        return loaded;
    }
    LibPq &f = loaded.functions;
    // The chain stops at the first name not found, so dlerror() below still tells of that one. A
    // new field needs its lookup here, or it stays null unnoticed.
    const bool all =
        resolve(library, "PQcancel", f.cancel) && resolve(library, "PQclear", f.clear) &&
        resolve(library, "PQcmdTuples", f.cmdTuples) &&
        resolve(library, "PQconnectPoll", f.connectPoll) &&
        resolve(library, "PQconnectStart", f.connectStart) &&
        resolve(library, "PQconninfoFree", f.conninfoFree) &&
        resolve(library, "PQconninfoParse", f.conninfoParse) &&
        resolve(library, "PQconsumeInput", f.consumeInput) && resolve(library, "PQdb", f.db) &&
        resolve(library, "PQerrorMessage", f.errorMessage) &&
        resolve(library, "PQfinish", f.finish) && resolve(library, "PQflush", f.flush) &&
        resolve(library, "PQfreeCancel", f.freeCancel) &&
        resolve(library, "PQgetCancel", f.getCancel) &&
        resolve(library, "PQgetResult", f.getResult) &&
        resolve(library, "PQgetisnull", f.getisnull) &&
        resolve(library, "PQgetlength", f.getlength) &&
        resolve(library, "PQgetvalue", f.getvalue) && resolve(library, "PQhost", f.host) &&
        resolve(library, "PQisBusy", f.isBusy) && resolve(library, "PQntuples", f.ntuples) &&
        resolve(library, "PQport", f.port) && resolve(library, "PQputCopyData", f.putCopyData) &&
        resolve(library, "PQputCopyEnd", f.putCopyEnd) &&
        resolve(library, "PQresultErrorField", f.resultErrorField) &&
        resolve(library, "PQresultErrorMessage", f.resultErrorMessage) &&
        resolve(library, "PQresultStatus", f.resultStatus) &&
        resolve(library, "PQsendQuery", f.sendQuery) &&
        resolve(library, "PQsendQueryParams", f.sendQueryParams) &&
        resolve(library, "PQsetClientEncoding", f.setClientEncoding) &&
        resolve(library, "PQsetNoticeProcessor", f.setNoticeProcessor) &&
        resolve(library, "PQsetnonblocking", f.setnonblocking) &&
        resolve(library, "PQsocket", f.socket) && resolve(library, "PQstatus", f.status) &&
        resolve(library, "PQtransactionStatus", f.transactionStatus);
    if (!all)
        loaded.error = QStringLiteral("the PostgreSQL client library lacks a function: %1")
                           .arg(QString::fromLocal8Bit(dlerror()));
    return loaded;
}
} // namespace

const LibPq *LibPq::get(QString *error)
{
    // Initialised once, even with several threads calling. A failure is kept too: installing the
    // library later helps only after a restart.
    static const Loaded loaded = load();
    if (!loaded.error.isEmpty()) {
        if (error)
            *error = loaded.error;
        return nullptr;
    }
    return &loaded.functions;
}
