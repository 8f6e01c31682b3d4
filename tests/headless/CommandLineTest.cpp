// tarnwick-harvest's command line: each command and its refusals, and the
// real program's exit status and streams.

#include "HeadlessFixture.h"

namespace
{

// Feeds argument lists to readLine, which hands back either a command ready to run or a text to
// print with an exit status and a stream. A table covers acceptance and refusal, then two long
// command lines check that each option lands in the right field of RunOptions or ExportOptions. No
// harvest or export is started here. The test after it starts the built program instead, to show
// that the status and the stream reach the shell.
TEST(HeadlessOptions, CommandsAndTheirRefusals)
{
    // One command line and its outcome. When runs is set the loop leaves status and outputPart
    // unread, so those rows carry 0 and an empty text.
    struct Case {
        QStringList arguments;
        const char *runs; // the command that runs; null: printed instead
        int status;
        const char *outputPart;
    };
    // Rows are independent, so order does not matter. The two byte-escaped --start values are
    // UTF-8 for an Arabic-Indic three and a full-width one: digits to Unicode, yet refused,
    // because just ASCII letters and digits count. A keycode with a line break or an ampersand is
    // refused before it can become part of a request. 2026-01-01 to 2026-12-31 lies 364 days
    // apart, over the limit of 254, while --new-days-only with a single day is accepted.
    const Case cases[] = {
        {args({"--version"}), nullptr, 0, "tarnwick-harvest 1.63"},
        {args({"--help"}), nullptr, 0, "tarnwick-harvest export FILE.mdb..."},
        {args({"run", "--help"}), nullptr, 0, "Usage: tarnwick-harvest run [options]"},
        {args({"run", "--bogus"}), nullptr, 2, "Try 'tarnwick-harvest run --help'"},
        {args({"export", "a.mdb", "--bogus"}), nullptr, 2, "Try 'tarnwick-harvest export --help'"},
        {args({"settings", "--settings", "/x.conf"}), "settings", 0, ""},
        {args({"run", "--start", "\xd9\xa3"}), nullptr, 2, "--start takes one letter"},
        {args({"run", "--start", "\xef\xbc\x91"}), nullptr, 2, "--start takes one letter"},
        {args({"run", "--keycode", "K\r\nX-Injected: yes"}), nullptr, 2,
         "--keycode: a keycode holds printable ASCII"},
        {args({"run", "--keycode", "K&version=9"}), nullptr, 2,
         "--keycode: a keycode holds no \"&\""},
        {args({"run", "--listing-host", "bad host"}), nullptr, 2, "--listing-host: a host"},
        {args({"run", "--date-window-host", "a/b"}), nullptr, 2, "--date-window-host: a host"},
        {args({"run", "--give-up-after", "x"}), nullptr, 2, "--give-up-after takes"},
        {args({"run", "--new-days-only", "--from", "2026-12-12", "--to", "2026-12-12"}), "run", 0,
         ""},
        // The Kelvin sign lower-cases to k, but it is no letter of a request.
        {args({"run", "--start", "\u212A"}), nullptr, 2, "--start takes one letter or digit"},
        {args({"run", "--from", "2026-12-13", "--to", "2026-12-12"}), nullptr, 2,
         "--to is before --from"},
        {args({"run", "--from", "2026-01-01", "--to", "2026-12-31"}), nullptr, 2,
         "more than 254 days after --from"},
        {args({"run", "-q", "-y"}), "run", 0, ""},
        {args({}), nullptr, 2, "Usage:"},
        {args({"harvest"}), nullptr, 2, "unknown command 'harvest'"},
        {args({"run", "--help"}), nullptr, 0, "--date-window-host"},
        {args({"run"}), "run", 0, ""},
        {args({"run", "--from", "2026-12-12"}), nullptr, 2, "--from and --to go together"},
        {args({"run", "--from", "2026-12-12", "--to", "2026-13-01"}), nullptr, 2,
         "2026-13-01 is not a day"},
        {args({"run", "--start", "ab"}), nullptr, 2, "--start takes one letter or digit"},
        {args({"run", "--start", "%"}), nullptr, 2, "--start takes one letter or digit"},
        {args({"run", "--port", "70000"}), nullptr, 2,
         "--port: a port is a number from 1 to 65535"},
        {args({"run", "--bogus"}), nullptr, 2, "bogus"},
        {args({"run", "extra"}), nullptr, 2, "run takes no file names"},
        {args({"export"}), nullptr, 2, "export needs at least one day database"},
        {args({"export", "a.mdb", "--format", "xml"}), nullptr, 2, "--format takes csv"},
        {args({"export", "a.mdb", "--min-length", "x"}), nullptr, 2,
         "--min-length takes a whole number"},
        {args({"export", "a.mdb", "b.mdb", "--format", "jsonl"}), "export", 0, ""},
    };
    for (const Case &c : cases) {
        // Names the failing row in the test output, since every row fails at the same source
        // lines.
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const ReadLine line = readLine(c.arguments);
        if (c.runs) {
            // ASSERT rather than EXPECT, because a printed result has no command to ask for its
            // name below. The streamed text is read just on failure, when printed is known to be
            // set.
            ASSERT_FALSE(line.printed) << line.printed->text.toStdString();
            EXPECT_EQ(line.command->name(), QLatin1String(c.runs));
            continue;
        }
        // Guards the dereferences that follow; a row that unexpectedly runs ends the test here.
        ASSERT_TRUE(line.printed);
        EXPECT_EQ(line.printed->exitStatus, c.status);
        // A part is enough, so help texts can grow without breaking the table. Every printed row
        // has a non-empty part, as an empty one would match anything.
        EXPECT_TRUE(line.printed->text.contains(QLatin1String(c.outputPart)))
            << line.printed->text.toStdString();
        // Ties the stream to the status: requested text such as --help goes to standard output
        // with 0, a refusal to standard error with 2.
        EXPECT_EQ(line.printed->toStandardError, c.status != 0);
    }

    // Each value differs from the others, so two options stored in each other's place would show.
    const ReadLine runLine = readLine(args({"run",
                                            "--folder",
                                            "/x",
                                            "--from",
                                            "2026-12-12",
                                            "--to",
                                            "2026-12-13",
                                            "--start",
                                            "q",
                                            "--text",
                                            "--yes",
                                            "--quiet",
                                            "--date-window-host",
                                            "d.test",
                                            "--listing-host",
                                            "l.test",
                                            "--port",
                                            "8080",
                                            "--keycode",
                                            "K-1"}));
    ASSERT_FALSE(runLine.printed);
    // The cast is unchecked and relies on the first argument being run; the assertion above has
    // ruled out a printed refusal.
    const RunOptions &run = static_cast<const RunCommand &>(*runLine.command).options();
    EXPECT_EQ(run.folder, QStringLiteral("/x"));
    EXPECT_EQ(run.firstDay, QStringLiteral("2026-12-12"));
    EXPECT_EQ(run.lastDay, QStringLiteral("2026-12-13"));
    EXPECT_EQ(run.startCharacter, QStringLiteral("q"));
    EXPECT_TRUE(run.text && run.yes && run.quiet);
    // Connection options do not get fields of their own but go into settings under their keys,
    // where they stay text: the port is "8080", not a number.
    EXPECT_EQ(run.settings.value(Settings::dateWindowHost), QStringLiteral("d.test"));
    EXPECT_EQ(run.settings.value(Settings::listingHost), QStringLiteral("l.test"));
    EXPECT_EQ(run.settings.value(Settings::port), QStringLiteral("8080"));
    EXPECT_EQ(run.settings.value(Settings::keycode), QStringLiteral("K-1"));

    // The space in "COM, .net" is deliberate: the query text below has lost it but keeps the
    // capitals and the leading dot. The two length options merge into the one term len:3..9.
    const ReadLine exportLine = readLine(
        args({"export", "a.mdb", "b.mdb", "--format", "txt", "--min-length", "3", "--max-length",
              "9", "--tld", "COM, .net", "--no-digits", "--no-hyphens", "--unique"}));
    ASSERT_FALSE(exportLine.printed);
    const ExportOptions &e = static_cast<const ExportCommand &>(*exportLine.command).options();
    EXPECT_EQ(e.files, (QStringList{QStringLiteral("a.mdb"), QStringLiteral("b.mdb")}));
    EXPECT_EQ(e.format, ExportFormat::Text);
    // Every option is a term of one query.
    EXPECT_EQ(e.filter.query.text(), QStringLiteral("len:3..9 tld:COM,.net nodigits nohyphens"));
    // Uniqueness depends on the names already written, not on one name alone, so it is a flag
    // beside the query and not a term in it.
    EXPECT_TRUE(e.filter.unique);
}

TEST(HeadlessProgram, ExitStatusAndStreamsOfTheRealProgram)
{
    // One QProcess serves both runs in turn, so the first must have finished before the second
    // start.
    QProcess program;
    program.start(QStringLiteral(TARNWICK_HARVEST_PROGRAM), {QStringLiteral("--version")});
    // False on a timeout or when the program could not be started; the exit code means nothing
    // until this holds.
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 0);
    // Compared whole, so a stray extra line on standard output fails as well.
    EXPECT_EQ(program.readAllStandardOutput(), QByteArray("tarnwick-harvest 1.63\n"));
    // --from without --to is refused while the line is read, so the real program ends before it
    // harvests anything.
    program.start(QStringLiteral(TARNWICK_HARVEST_PROGRAM),
                  {QStringLiteral("run"), QStringLiteral("--from"), kDayText});
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 2);
    // A script that reads standard output must not take a refusal for data.
    EXPECT_TRUE(program.readAllStandardOutput().isEmpty());
    EXPECT_TRUE(program.readAllStandardError().contains("--from and --to go together"));
}

} // namespace
