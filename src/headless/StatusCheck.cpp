/*
 * Runs one RDAP check from its request to its exit status, waiting in a local event loop. Handlers
 * connected to FateCheck write a record for each answer as it arrives, keep the counts and fill
 * fates and kinds; the finished handler keeps the outcome and ends the loop. They share the locals
 * of run by reference, so the check must not outlive the call.
 */
#include "StatusCheck.h"

#include "HeadlessCommand.h"
#include "query/NameQuery.h"
#include "query/PublicSuffix.h"
#include "rdap/Fate.h"
#include "rdap/FateCheck.h"
#include "rdap/StatusStore.h"
#include "settings/Settings.h"

#include <QEventLoop>
#include <QFileDevice>
#include <QIODevice>
#include <QTimer>

namespace
{
std::string utf8(const QString &text)
{
    return text.toStdString();
}
} // namespace

int StatusCheck::run(const Settings &settings, QIODevice *out, QIODevice &err)
{
    FateCheck::Request request = FateCheck::fromSettings(settings);
    request.names = names;
    request.listed = listed;
    // An empty member leaves what fromSettings chose; the same holds for the store's path below.
    if (!bootstrap.isEmpty())
        request.bootstrap = bootstrap;
    if (!dataFolder.isEmpty())
        request.storePath = StatusStore::pathIn(dataFolder);
    request.force = force;
    request.due = due;
    request.giveUpAfterSeconds = giveUpAfterSeconds;
    FateCheck check(std::move(request));

    const std::unique_ptr<RecordWriter> writer = RecordWriter::make(
        format,
        {"name", "tld", "server", "statuses", "drop_day", "registrar", "fate", "checked_at"},
        unicode, '\t');
    // Each answer goes out as it comes: a person or a pipe reading along
    // sees the check move.
    const auto flushed = [out](const QByteArray &bytes) {
        // Without an output the bytes count as written, so the check still runs and fills fates
        // and kinds.
        if (!out)
            return true;
        if (out->write(bytes) != bytes.size())
            return false;
        // Only file devices have a buffer to flush here; for others a full write is enough.
        if (auto *file = qobject_cast<QFileDevice *>(out))
            return file->flush();
        return true;
    };
    RecordBuffer records(flushed);
    writer->begin(records.bytes());
    PublicSuffix suffixes;
    qint64 done = 0;
    qint64 unknown = 0;
    // A first value only: the counted signal replaces it, as names due in the store may join those
    // given.
    qint64 total = names.size();
    QObject::connect(&check, &FateCheck::warned, [&err](const QString &text) { say(err, text); });
    QObject::connect(&check, &FateCheck::counted, [&total](qint64 count) { total = count; });
    QObject::connect(
        &check, &FateCheck::checked,
        [&](const QString &name, const RdapAnswer &answer, const Fate &fate, bool) {
            unknown += fate.kind == Fate::Kind::Unknown ? 1 : 0;
            fates.insert(name, fate.text());
            kinds.insert(name, fate.kind);
            const NameParts parts(name, suffixes);
            writer->write(
                records.bytes(),
                {utf8(name), utf8(parts.tldText()), utf8(answer.server),
                 utf8(answer.statuses.join(QStringLiteral("; "))),
                 utf8(fate.dropDay.toString(Qt::ISODate)),
                 utf8(fate.kind == Fate::Kind::Caught ? fate.registrar : answer.registrar),
                 utf8(fate.text()), utf8(answer.checkedAt.toString(Qt::ISODate))});
            records.send();
            ++done;
            // The carriage return rewrites one terminal line in place; elsewhere each 1000th name
            // gets a line of its own.
            if (terminal)
                err.write(QStringLiteral("\rstatus: %1 of %2 names").arg(done).arg(total).toUtf8());
            else if (done % 1000 == 0)
                say(err, QStringLiteral("status: %1 of %2 names").arg(done).arg(total));
        });
    // Where no terminal shows the count, a line now and then says the check
    // is alive.
    QTimer progress;
    progress.setInterval(progressEveryMs);
    QObject::connect(&progress, &QTimer::timeout, [&] {
        say(err, QStringLiteral("status: %1 of %2 names").arg(done).arg(total));
    });
    if (!terminal)
        progress.start();
    std::optional<FateCheck::Outcome> outcome;
    QString why;
    QEventLoop loop;
    // Connected before start, because the check may finish inside that call. The outcome is then
    // set already and the loop is not entered; entering it would wait for a signal that has
    // passed.
    QObject::connect(&check, &FateCheck::finished,
                     [&](FateCheck::Outcome ended, const QString &reason) {
                         outcome = ended;
                         why = reason;
                         loop.quit();
                     });
    check.start();
    // It may have ended at once: a bootstrap that cannot be read, or every
    // name answered by the store.
    if (!outcome)
        loop.exec();
    // This outcome and the next return before the last send, with no summary line.
    if (outcome == FateCheck::Outcome::NoBootstrap) {
        say(err, why);
        return ExitStatus::usage;
    }
    if (outcome == FateCheck::Outcome::NoStore) {
        say(err, QStringLiteral("--due needs the status store: ") + why);
        return ExitStatus::failed;
    }
    // Ends the line that the carriage returns kept rewriting, so the next message starts on its
    // own.
    if (terminal)
        err.write("\n");
    writer->finish(records.bytes());
    // A failed last send outranks the outcomes below: the status is outputBroken even when names
    // are unknown.
    if (!records.send()) {
        say(err, QStringLiteral("The output could not be written."));
        return ExitStatus::outputBroken;
    }
    say(err, QStringLiteral("status: %1 names, %2 of them unknown.").arg(total).arg(unknown));
    // An answer that was had but not kept is lost to the next check and to
    // the archive: a scheduled check must be able to tell.
    if (check.notKept() > 0)
        say(err, QStringLiteral("status: %1 of the answers could not be kept in the status store "
                                "%2.")
                     .arg(check.notKept())
                     .arg(StatusStore::pathIn(dataFolder)));
    // Tested ahead of the unknown names, so that an unreachable network gives gaveUp and not the
    // plain failed. The records were still finished and sent.
    if (outcome == FateCheck::Outcome::NoServerReached)
        return ExitStatus::gaveUp;
    // One answer not kept is enough: 10 names, 0 unknown and 1 not kept give failed.
    return unknown > 0 || check.notKept() > 0 ? ExitStatus::failed : ExitStatus::ok;
}
