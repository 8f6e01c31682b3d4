#pragma once

#include "connection/ClientSocket.h"
#include "connection/Connection.h"
#include "harvest/HarvestRun.h"
#include "support/RecordingViews.h"
#include "support/ScriptedServer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <memory>

// A program folder of the test's own: domain/db, domain/txt and the
// template, in a temporary folder.
class ProgramFolderFixture : public ::testing::Test
{
protected:
    void SetUp() override;

    QString programFolder() const { return m_dir.path(); }
    QString txtPath(const QString &name) const;
    QString dbPath(const QString &name) const;
    // The stored (name|day) rows of a day database.
    QStringList storedRecords(const QString &dbName) const;

private:
    QTemporaryDir m_dir;
};

// The Download command without a window: a recording view, a real
// connection with short timings, and the listing site at 127.0.0.1:port.
class HarvestFixture : public ProgramFolderFixture
{
protected:
    HarvestRun &runAt(quint16 port);

    MonotonicClock clock;
    ClientSocket socket;
    RecordingHarvestView view;
    std::unique_ptr<Connection> connection;
    std::unique_ptr<HarvestRun> run;
};

// Runs work from the event loop, inside the page wait, right after the first
// request that contains marker has been handed over for sending.
void duringFirstRequest(Connection &connection, const QString &marker, std::function<void()> work);

// A listing page with one anchor per name and, unless nextUrl is empty, a
// link to the next page in the short navigation form.
QByteArray listingReply(const QStringList &names, const QString &nextUrl);

// The path of a request's first line ("GET path HTTP/1.1").
QString requestPath(const QByteArray &request);

// The (name|day) rows that the sample site's pages give for the characters.
QStringList sampleRecords(const QString &characters, const QString &day);

// The rows of a day database, read with a connection of the caller's own,
// and what SQLite's integrity check says of the file.
QStringList readRecords(const QString &path, QString *integrity = nullptr);

// A day database at path made from the template, holding names for day in
// record order (written in one transaction).
void writeDayDatabase(const QString &path, const QStringList &names, const QString &day);

// A date-window page as the service sends it.
QByteArray dateWindowReply(const QString &first, const QString &last,
                           const QString &status = QStringLiteral("OK"),
                           const QString &message = QStringLiteral("Have Fun"));

// Makes a file or folder unwritable, for root too (the immutable flag), or
// writable again.
bool setUnwritable(const QString &path, bool on);

// Test failures show texts as text.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
