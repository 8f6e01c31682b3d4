// A real nginx serving listing pages as files, once plain and once through
// its server-side includes (which makes it answer chunked): both front ends
// store every name exactly, following next-page paths with capitals, although
// nginx refuses the exact header form.

#include "headless/HeadlessRun.h"
#include "support/NginxServer.h"
#include "support/WindowFixture.h"

#include <QBuffer>
#include <QPushButton>

namespace
{

const QString kDay = QStringLiteral("2026-12-12");

// Letters Y and Z have three pages each, about 150 KB a page, whose
// next-page paths keep the site's capitals (nginx serves them
// case-sensitively), with includes scattered through them so that nginx
// sends many chunks whose edges fall anywhere; every digit has one page
// without names. A run from Y reads every series to its end.
QStringList putListing(NginxServer &nginx)
{
    QStringList all;
    const auto pagePath = [](const QString &character, int page) {
        return page == 1 ? QStringLiteral("/browse/pending-delete/total/") + character +
                               QLatin1Char('/') + kDay
                         : QStringLiteral("/Browse/Pending-Delete/Total/%1/%2-Page%3")
                               .arg(character, kDay)
                               .arg(page);
    };
    const auto navigation = [&](const QString &character, int page, int pages) {
        QByteArray html(
            "</TABLE><TABLE><TR><TD>&nbsp;&nbsp;&nbsp;PREV&nbsp;&nbsp;&lt;&lt;</TD><TD>");
        if (page < pages)
            html += "<A HREF='" + pagePath(character, page + 1).toLatin1() +
                    "'>&gt;&gt;&nbsp;&nbsp;NEXT</A>";
        else
            html += "&gt;&gt;&nbsp;&nbsp;next";
        html += "</TD></TR></TABLE></BODY></HTML>\n";
        return html;
    };
    for (const QString &character : {QStringLiteral("Y"), QStringLiteral("Z")}) {
        for (int page = 1; page <= 3; ++page) {
            QByteArray html("<HTML><BODY><TABLE>\n");
            for (int i = 0; i < 1500; ++i) {
                const QString name = QStringLiteral("%1p%2-name%3-%4.com")
                                         .arg(character.toLower())
                                         .arg(page)
                                         .arg(i)
                                         .arg(i * 37 % 101);
                all.append(name + QLatin1Char('|') + kDay);
                html += "<TR><TD><A HREF='/pool.php?domain=" + name.toUpper().toLatin1() +
                        "&PHPSESSID=5f'>" + name.toLatin1() + "</A></TD></TR>\n";
                if (i % 40 == 7)
                    html += "<!--# echo var=\"nothing\" default=\"\" -->";
            }
            html += navigation(character, page, 3);
            EXPECT_TRUE(nginx.put(pagePath(character, page), html));
        }
    }
    for (char digit = '0'; digit <= '9'; ++digit) {
        const QString character(QLatin1Char{digit});
        QByteArray html("<HTML><BODY><TABLE>");
        html += navigation(character, 1, 1);
        EXPECT_TRUE(nginx.put(pagePath(character, 1), html));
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
    auto window = windowForDay(nginx.port(), kDay, QStringLiteral("Y"));
    window->CommSend2_Click();
    EXPECT_EQ(storedRecords(QStringLiteral("D-2026-12-12.mdb")), expected);
    const QStringList warnings = prompts->texts(QStringLiteral("warning"));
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
    RunOptions options;
    options.firstDay = kDay;
    options.lastDay = kDay;
    options.startCharacter = QStringLiteral("Y");
    options.quiet = true;
    QBuffer err;
    err.open(QIODevice::WriteOnly);
    HeadlessRun run(options, environment, err);
    EXPECT_EQ(run.exec(), 0) << err.data().toStdString();
    EXPECT_EQ(readRecords(folder.path() + QStringLiteral("/domain/db/D-2026-12-12.mdb")), expected);
    EXPECT_TRUE(err.data().contains("sent in the standard form from now on"));
}

INSTANTIATE_TEST_SUITE_P(PlainAndChunked, RealServersTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &param) {
                             return param.param ? std::string("Chunked") : std::string("Plain");
                         });

} // namespace
