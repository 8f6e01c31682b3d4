/*
 * Checks, byte for byte, the daily text files that keep the names found on scanned pages. Test
 * names go through rows() into a small HTML page, ScanPageDomains() turns the page into dated
 * lines, SaveLog() appends them to a file, and contents() reads the file back for comparison.
 * SetUp() has to make the target folder in a temporary directory before anything is saved.
 */
#include "output/DomainTextFiles.h"
#include "harvest/PageScanner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

const QString kDay = QStringLiteral("2006-11-05");

// An empty list gives a page of just the closing tag, while an empty name still gives a link, with
// nothing between domain= and the next parameter.
QString rows(const QStringList &names)
{
    QString page;
    for (const QString &name : names)
        page +=
            QStringLiteral("<a href='/pool.php?domain=") + name + QStringLiteral("&phpsessid=1'>");
    return page + QStringLiteral("</html>");
}

class DomainTextFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("domain/txt")));
    }

    // Scans one page and appends its lines the way a run does.
    void harvestPage(const QStringList &names, bool textOutput)
    {
        const QString page = rows(names);
        QString lines;
        ScanPageDomains(page, kDay, textOutput, lines,
                        [](const QString &) { return NameTaken::Listed; });
        if (textOutput) {
            ASSERT_TRUE(DomainTextFiles::SaveLog(
                dir.path(), QStringLiteral("/domain/txt/") + fileName, lines, &error));
        }
    }

    QByteArray contents() const
    {
        // A file that cannot be opened reads as a marker text, so a comparison tells it apart from
        // one that exists but is empty.
        QFile file(dir.path() + QStringLiteral("/domain/txt/") + fileName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir dir;
    QString error;
    const QString fileName = DomainTextFiles::domainFileName(QStringLiteral("K"), kDay);
};

TEST_F(DomainTextFilesTest, NamesFollowCharacterAndDay)
{
    EXPECT_EQ(DomainTextFiles::domainFileName(QStringLiteral("K"), kDay),
              QStringLiteral("K-2006-11-05.txt"));
    EXPECT_EQ(DomainTextFiles::logFileName(QStringLiteral("K"), kDay),
              QStringLiteral("log-K2006-11-05.txt"));
    EXPECT_EQ(DomainTextFiles::domainFileName(QStringLiteral("0"), kDay),
              QStringLiteral("0-2006-11-05.txt"));
    EXPECT_EQ(DomainTextFiles::logFileName(QStringLiteral("0"), kDay),
              QStringLiteral("log-02006-11-05.txt"));
}

TEST_F(DomainTextFilesTest, PagesBecomeBlocksOfLinesByteForByte)
{
    struct Case {
        const char *what;
        QList<QStringList> pages;
        QByteArray expected;
    };
    // SaveLog() adds a CRLF after the text it is given, which closes each page with a blank line.
    // A page without names has no lines of its own, so its block is that single CRLF.
    const Case cases[] = {
        {"three names",
         {{QStringLiteral("a.com"), QStringLiteral("b.net"), QStringLiteral("c.org")}},
         "a.com    2006-11-05\r\nb.net    2006-11-05\r\nc.org    2006-11-05\r\n\r\n"},
        {"page without names", {{}}, "\r\n"},
        {"empty name adds no line",
         {{QString(), QStringLiteral("d.com")}},
         "d.com    2006-11-05\r\n\r\n"},
        {"two pages",
         {{QStringLiteral("a.com"), QStringLiteral("b.com")}, {QStringLiteral("c.com")}},
         "a.com    2006-11-05\r\nb.com    2006-11-05\r\n\r\nc.com    2006-11-05\r\n\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one folder and SaveLog() appends, so without this a case would also read
        // the lines of the one before.
        QFile::remove(dir.path() + QStringLiteral("/domain/txt/") + fileName);
        for (const QStringList &page : c.pages)
            harvestPage(page, true);
        EXPECT_EQ(contents(), c.expected);
    }
}

TEST_F(DomainTextFilesTest, TextOutputOffWritesNothing)
{
    harvestPage({QStringLiteral("a.com")}, false);
    EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/domain/txt/") + fileName));
}

TEST_F(DomainTextFilesTest, BlanksAroundTheNameAreIgnored)
{
    ASSERT_TRUE(DomainTextFiles::SaveLog(
        dir.path(), QStringLiteral("  /domain/txt/") + fileName + QStringLiteral("  "),
        QStringLiteral("x"), &error));
    EXPECT_EQ(contents(), QByteArray("x\r\n"));
}

TEST_F(DomainTextFilesTest, UnwritableFileIsReportedByName)
{
    // With the folder gone the file cannot be created. rmdir() removes only empty folders, so this
    // has to come before anything is saved.
    QDir(dir.path()).rmdir(QStringLiteral("domain/txt"));
    EXPECT_FALSE(DomainTextFiles::SaveLog(dir.path(), QStringLiteral("/domain/txt/") + fileName,
                                          QStringLiteral("x"), &error));
    EXPECT_TRUE(error.contains(fileName)) << error.toStdString();
}

} // namespace
