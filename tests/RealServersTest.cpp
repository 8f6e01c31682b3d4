// A real nginx serving listing pages as files, once plain and once through
// its server-side includes (which makes it answer chunked): both front ends
// store every name exactly, although nginx refuses the exact header form.

#include "headless/HeadlessRun.h"
#include "support/NginxServer.h"
#include "support/WindowFixture.h"

#include <QBuffer>
#include <QPushButton>

namespace
{

// The day the listing is served for. It is part of the first page's path, of each expected record
// and of the day database's file name.
const QString kDay = QStringLiteral("2026-12-12");

// Three pages of character 9, about 150 KB each, with includes scattered
// through them so that nginx sends many chunks whose edges fall anywhere.
QStringList putListing(NginxServer &nginx)
{
    QStringList all;
    for (int page = 1; page <= 3; ++page) {
        QByteArray html = "<HTML><BODY><TABLE>\n";
        for (int i = 0; i < 1500; ++i) {
            const QString name =
                QStringLiteral("p%1-name%2-%3.com").arg(page).arg(i).arg(i * 37 % 101);
            // A record is the name, a bar and the day, as both stores are read back below. Page 1
            // with i = 7 gives 7 * 37 % 101 = 57, so p1-name7-57.com|2026-12-12.
            all.append(name + QLatin1Char('|') + kDay);
            html += "<TR><TD><A HREF='/pool.php?domain=" + name.toLatin1() + "&PHPSESSID=5f'>" +
                    name.toLatin1() + "</A></TD></TR>\n";
            // An include follows rows 7, 47 and so on up to 1487, 38 to a page. With includes off
            // the same text is an ordinary HTML comment, so one set of pages serves both runs.
            if (i % 40 == 7)
                html += "<!--# echo var=\"nothing\" default=\"\" -->";
        }
        html += "</TABLE><TABLE><TR><TD>&nbsp;&nbsp;&nbsp;prev&nbsp;&nbsp;&lt;&lt;</TD><TD>";
        // Pages 1 and 2 link to the page after them. Page 3 keeps the words without a link, which
        // ends the series.
        if (page < 3)
            html += "<A HREF='/listing/9/p" + QByteArray::number(page + 1) +
                    "'>&gt;&gt;&nbsp;&nbsp;next</A>";
        else
            html += "&gt;&gt;&nbsp;&nbsp;next";
        html += "</TD></TR></TABLE></BODY></HTML>\n";
        // The first page lies at the path asked for by day and character; the later ones are
        // reached by the link in the page before.
        const QString path = page == 1 ? QStringLiteral("/browse/pending-delete/total/9/") + kDay
                                       : QStringLiteral("/listing/9/p%1").arg(page);
        EXPECT_TRUE(nginx.put(path, html));
    }
    return all;
}

class RealServersTest : public WindowFixture, public ::testing::WithParamInterface<bool>
{
};

TEST_P(RealServersTest, BothFrontEndsStoreEveryNameFromNginx)
{
    if (!NginxServer::available())
        GTEST_SKIP() << "nginx is not installed (scripts/setup installs nginx-light)";
    NginxServer nginx(GetParam());
    const QStringList expected = putListing(nginx);
    QString error;
    ASSERT_TRUE(nginx.start(&error)) << error.toStdString();

    // The window.
    auto window = windowForDay(nginx.port(), kDay, QStringLiteral("9"));
    window->CommSend2_Click();
    EXPECT_EQ(storedRecords(QStringLiteral("D-2026-12-12.mdb")), expected);
    const QStringList warnings = prompts->texts(QStringLiteral("warning"));
    // ASSERT, because first() needs a list that is not empty. There is one warning for three
    // pages: the refusal is told once.
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.first().contains(QStringLiteral("400 Bad Request")));
    EXPECT_TRUE(warnings.first().contains(QStringLiteral("standard form")));
    window.reset();

    // tarnwick-harvest, in a folder of its own.
    QTemporaryDir folder;
    HeadlessEnvironment environment;
    environment.defaultFolder = folder.path();
    environment.templatePath = QStringLiteral(TARNWICK_TEMPLATE_DB);
    environment.endpoints.dateWindowHost = QStringLiteral("127.0.0.1");
    environment.endpoints.listingHost = QStringLiteral("127.0.0.1");
    environment.endpoints.port = nginx.port();
    environment.timings = timings;
    HeadlessRunOptions options;
    options.firstDay = kDay;
    options.lastDay = kDay;
    options.startCharacter = QStringLiteral("9");
    options.quiet = true;
    // Collects the run's messages. The notice about the standard form must appear here although
    // quiet is set.
    QBuffer err;
    err.open(QIODevice::WriteOnly);
    HeadlessRun run(options, environment, err);
    EXPECT_EQ(run.exec(), 0) << err.data().toStdString();
    EXPECT_EQ(readRecords(folder.path() + QStringLiteral("/domain/db/D-2026-12-12.mdb")), expected);
    EXPECT_TRUE(err.data().contains("sent in the standard form from now on"));
}

INSTANTIATE_TEST_SUITE_P(PlainAndChunked, RealServersTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &param) {
                             // Names the two cases in the test list, where gtest would otherwise
                             // number them 0 and 1.
                             return param.param ? std::string("Chunked") : std::string("Plain");
                         });

} // namespace
