// The same requests over TLS, against a server whose certificate a
// throwaway certificate authority signed: trusted, it serves; signed by
// nobody the client trusts, it ends like a failed connection, with its reason.

#include "support/HarvestFixture.h"
#include "support/TlsServer.h"

namespace
{

// Creates a certificate authority and its certificates anew for each test. The base set-up runs
// first, and a failure to make the certificates stops the test before its body runs.
class TlsTest : public HarvestFixture
{
protected:
    void SetUp() override
    {
        HarvestFixture::SetUp();
        ASSERT_TRUE(certificates.ok()) << certificates.error().toStdString();
    }
    ThrowawayCertificates certificates;
};

TEST_F(TlsTest, AVerifiedServerGetsTheSameRequestBytesAndServesTheNames)
{
    // Held in a local for the whole test, so the authority is trusted while the connection is
    // made.
    TrustedCa trusted(certificates.caPath());
    TlsServer server(certificates.certificatePath(true), certificates.keyPath(true));
    ASSERT_TRUE(server.listen());
    server.respond = [](const QByteArray &) {
        return listingReply({QStringLiteral("secure.com"), QStringLiteral("sealed.net")},
                            QString());
    };
    // Set before the download, since the socket must know to shake hands when it connects.
    socket.setTls(true);
    HarvestRun &harvest = runAt(server.port());
    connection->setGiveUpAfterMs(5000);
    // Collects the reason of each failed attempt, so that a handshake problem is named in the test
    // output.
    QStringList failures;
    QObject::connect(
        connection.get(), &Connection::attemptFailed,
        [&](const QString &, int, const QString &reason, int) { failures.append(reason); });
    view.first = QStringLiteral("2026-12-12");
    view.last = view.first;
    view.setStartCharacter(QStringLiteral("9"));
    harvest.download();
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(storedRecords(QStringLiteral("D-2026-12-12.mdb")),
              (QStringList{QStringLiteral("secure.com|2026-12-12"),
                           QStringLiteral("sealed.net|2026-12-12")}));
    ASSERT_EQ(server.requests.size(), 1);
    // The expected text is built from the same template with its placeholders filled in, so TLS
    // must not change a byte of the request.
    RequestTemplates templates(QString(), QStringLiteral("127.0.0.1"));
    QString expected = templates.Fun_ReadComm(TemplateKeys::firstPage);
    replaceAll(expected, Placeholders::fromChar, QStringLiteral("9"));
    replaceAll(expected, Placeholders::expiredDate, QStringLiteral("2026-12-12"));
    EXPECT_EQ(server.requests.first(), expected.toLatin1());
}

TEST_F(TlsTest, ACertificateThatFailsVerificationEndsLikeAFailedConnection)
{
    // The authority is trusted here too, so the refusal comes from the server's certificate and
    // not from a missing authority.
    TrustedCa trusted(certificates.caPath());
    TlsServer server(certificates.certificatePath(false), certificates.keyPath(false));
    ASSERT_TRUE(server.listen());
    socket.setTls(true);
    runAt(server.port());
    // The test calls the connection directly instead of a download, so it sets the target itself.
    connection->setTarget(QStringLiteral("127.0.0.1"), server.port());
    QStringList failures;
    QObject::connect(
        connection.get(), &Connection::attemptFailed,
        [&](const QString &, int, const QString &reason, int) { failures.append(reason); });
    // Time enough for a handshake: an attempt waits no longer than the give-up time.
    connection->setGiveUpAfterMs(500);
    EXPECT_FALSE(connection->Fun_KeepReconnecting());
    ASSERT_FALSE(failures.isEmpty());
    EXPECT_TRUE(failures.first().startsWith(QStringLiteral("TLS: ")))
        << failures.first().toStdString();
    EXPECT_TRUE(failures.first().contains(QStringLiteral("certificate"), Qt::CaseInsensitive))
        << failures.first().toStdString();
    // No request may reach a server whose certificate was not accepted.
    EXPECT_TRUE(server.requests.isEmpty());
}

} // namespace
