// Desktop notifications through a real session bus: dbus-daemon started by
// the test, with a small object of the test's own registered as the
// notification service, recording what it gets.

#include "shell/DesktopNotifications.h"
#include "support/WindowFixture.h"

#include "SampleSite.h"

#include "finder/FinderModel.h"
#include "finder/FinderWindow.h"
#include "settings/Settings.h"
#include "shell/PickList.h"
#include "support/RdapServer.h"
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTimer>
#include <QVariantMap>

namespace
{

// Acts as the desktop's notification service. The class info sets the D-Bus interface its slots
// are exported under; without it Qt would make up a name from the class, and calls addressed to
// org.freedesktop.Notifications would find no Notify here.
class NotificationRecorder : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Call {
        QString application;
        QString summary;
        QString body;
        QStringList actions;
    };
    QList<Call> calls;

public Q_SLOTS:
    // Qt picks the slot by the message's argument types, so the unnamed parameters have to stay in
    // the signature even though nothing reads them.
    uint Notify(const QString &application, uint, const QString &, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &, int)
    {
        calls.append({application, summary, body, actions});
        // Ids run from 41: the first call makes the list 1 long, and 1 + 40 = 41, the id the click
        // test sends back.
        return static_cast<uint>(calls.size()) + 40;
    }
};

// A bus daemon that lives as long as this object, apart from the desktop's own session bus.
class SessionBus
{
public:
    SessionBus()
    {
        // With --nofork the daemon stays this QProcess's own child, so terminate() reaches it;
        // --print-address=1 writes the address to standard output, where it is read below.
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1")});
        // If the daemon does not start or prints nothing within five seconds, address stays empty,
        // which SetUp turns into a failure. Trimming drops the line end.
        if (m_daemon.waitForStarted(5000) && m_daemon.waitForReadyRead(5000))
            address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~SessionBus()
    {
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
    }
    static bool available()
    {
        return !QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty();
    }
    QString address;

private:
    QProcess m_daemon;
};

class NotificationTest : public WindowFixture
{
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        // The skip returns from SetUp with bus still null. The test body does not run then, but
        // TearDown does, which is why the base SetUp comes first.
        if (!SessionBus::available())
            GTEST_SKIP() << "dbus-daemon is not installed (scripts/setup installs it)";
        bus = std::make_unique<SessionBus>();
        ASSERT_FALSE(bus->address.isEmpty());
    }
    // The test's own notification service on the bus.
    bool serve()
    {
        // Qt keeps connections by name: a later connectToBus with "test-recorder" gives back this
        // same connection, the one that owns the service name.
        QDBusConnection connection =
            QDBusConnection::connectToBus(bus->address, QStringLiteral("test-recorder"));
        // Stops at the first step that fails, so true means connected, named and with the
        // recorder's slots callable.
        return connection.isConnected() &&
               connection.registerService(QStringLiteral("org.freedesktop.Notifications")) &&
               connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"),
                                         &recorder, QDBusConnection::ExportAllSlots);
    }
    // A window for the site's day from character on, that notifies on the
    // test's bus.
    std::unique_ptr<form1> notifyingWindow(const SampleSite &site, const QString &character)
    {
        WindowEnvironment env =
            testEnvironment(programFolder(), site.port(), timings, prompts, shell);
        // Has to be set before env is moved into the window.
        env.notifier = std::make_shared<FreedesktopNotifier>(bus->address);
        auto window = std::make_unique<form1>(std::move(env));
        // Stopped so that a timeout cannot interfere while the test waits.
        child<QTimer>(*window, "Timer1")->stop();
        // Both date lists get the same day, so the range is one day long.
        child<PickList>(*window, "Combo_ExpDate1")->addItem(site.firstDay());
        child<PickList>(*window, "Combo_ExpDate2")->addItem(site.firstDay());
        child<PickList>(*window, "Combo_Char")->setText(character);
        return window;
    }
    void TearDown() override
    {
        // Connection names hold for the whole process. Left open, they would hand the next test a
        // connection to this test's daemon, which is gone by then. Both are closed while the
        // daemon still runs, since bus is destroyed after TearDown.
        QDBusConnection::disconnectFromBus(QStringLiteral("test-recorder"));
        QDBusConnection::disconnectFromBus(QStringLiteral("tarnwick-notify"));
        WindowFixture::TearDown();
    }

    // Null until SetUp has found dbus-daemon, and for good if it has not.
    std::unique_ptr<SessionBus> bus;
    NotificationRecorder recorder;
};

TEST_F(NotificationTest, ADownloadEndingBehindAnotherWindowIsNotified)
{
    ASSERT_TRUE(serve());
    const QDate day(2026, 12, 12);
    SampleSite site(day, 1);
    ASSERT_TRUE(site.listen());
    const std::unique_ptr<form1> owned = notifyingWindow(site, QStringLiteral("8"));
    form1 &window = *owned;
    // The condition under test: a window that is not the active one.
    ASSERT_FALSE(window.isActiveWindow());
    window.CommSend2_Click();
    // The notification crosses the bus and reaches the recorder through the event loop, so it has
    // to be waited for.
    ASSERT_TRUE(waitUntil([&] { return !recorder.calls.isEmpty(); }));
    ASSERT_EQ(recorder.calls.size(), 1);
    // A harvest that starts at 8 goes on to 9, so the expected count takes in both series.
    const int names = sampleRecords(QStringLiteral("89"), site.firstDay()).size();
    EXPECT_EQ(recorder.calls.first().application, QStringLiteral("Tarnwick"));
    EXPECT_EQ(recorder.calls.first().summary, QStringLiteral("Tarnwick: harvest ended"));
    EXPECT_EQ(recorder.calls.first().body,
              QStringLiteral("%1 names stored for %2.").arg(names).arg(site.firstDay()));
}

TEST_F(NotificationTest, WatchListHitsAreToldAndAClickOpensTheFinderOnThem)
{
    ASSERT_TRUE(serve());
    const QDate day(2026, 12, 12);
    SampleSite site(day, 1);
    ASSERT_TRUE(site.listen());
    const QString name = SampleSite::allNames(QLatin1Char('9'), site.firstDay()).first();
    QString error;
    // The watch term is the name's first label, the part before the first dot, so the day holds at
    // least one hit. It is saved before the window is made.
    ASSERT_TRUE(Settings::save(programFolder() + QStringLiteral("/config/Tarnwick.conf"),
                               {{Settings::watchTerms, name.section(QLatin1Char('.'), 0, 0)}},
                               &error));
    const std::unique_ptr<form1> owned = notifyingWindow(site, QStringLiteral("9"));
    form1 &window = *owned;
    window.CommSend2_Click();
    ASSERT_TRUE(waitUntil([&] { return !recorder.calls.isEmpty(); }));
    const NotificationRecorder::Call call = recorder.calls.first();
    EXPECT_TRUE(call.body.contains(QStringLiteral("watch-list hit"))) << call.body.toStdString();
    // Actions come in pairs of key and label: "default" is the key that the click below sends
    // back, "Show" its label.
    EXPECT_EQ(call.actions, (QStringList{QStringLiteral("default"), QStringLiteral("Show")}));
    // Hits alone open no Finder; it takes the click.
    EXPECT_EQ(window.finder(), nullptr);

    // The desktop says the notification was clicked.
    QDBusConnection service =
        QDBusConnection::connectToBus(bus->address, QStringLiteral("test-recorder"));
    // Sent on the connection serve() opened, so the signal comes from the owner of the service
    // name.
    QDBusMessage clicked = QDBusMessage::createSignal(
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
    // 41 is the id Notify gave the first call. It is unsigned because the signal carries a uint32,
    // and a plain int would go out as another D-Bus type.
    clicked << 41U << QStringLiteral("default");
    // Told until it is heard: a click that comes before the service's answer
    // to the notification reaches the window is no click on it yet.
    ASSERT_TRUE(waitUntil([&] { return service.send(clicked) && window.finder() != nullptr; }));
    FinderWindow *finder = window.finder();
    // The Finder exists before its rows do, so the rows get a wait of their own.
    ASSERT_TRUE(waitUntil([&] { return finder->model().rowCount() > 0; }, 10000));
    QStringList shownNames;
    for (int row = 0; row < finder->model().rowCount(); ++row)
        shownNames.append(finder->model().nameAt(row));
    EXPECT_TRUE(shownNames.contains(name)) << shownNames.join(QLatin1Char(' ')).toStdString();
}

// A watched name someone registered again after its drop is told once, the
// check that learns it; the registrar's name is escaped for the
// notification's markup, and its control characters are made visible.
TEST_F(NotificationTest, AWatchedNameCaughtBySomeoneIsToldOnce)
{
    ASSERT_TRUE(serve());
    // Both names dropped on 2026-12-10 and are registered again a day later below, but only the
    // first matches the term "paypal".
    writeDayDatabase(dbPath(QStringLiteral("D-2026-12-10.mdb")),
                     {QStringLiteral("paypal-login.com"), QStringLiteral("caught-too.com")},
                     QStringLiteral("2026-12-10"));
    // The doubled backslashes leave JSON escapes in the reply, so the parsed registrar name holds
    // a real escape character and a real line feed.
    RdapServer rdap(
        {{"paypal-login.com", domainObject("paypal-login.com", "active", "2026-12-11T08:00:00Z",
                                           "Evil & <b>Co</b>\\u001b[31m\\nX")},
         {"caught-too.com",
          domainObject("caught-too.com", "active", "2026-12-11T08:00:00Z", "Other")}});
    ASSERT_TRUE(rdap.start());
    QTemporaryDir dir;
    QString error;
    ASSERT_TRUE(Settings::save(programFolder() + QStringLiteral("/config/Tarnwick.conf"),
                               {{Settings::watchTerms, QStringLiteral("paypal")},
                                {Settings::rdapBootstrap, rdap.bootstrapIn(dir)}},
                               &error));
    // The site is never set listening: nothing is downloaded here, and it only supplies a day and
    // a port.
    SampleSite site(QDate(2026, 12, 12), 1);
    const std::unique_ptr<form1> window = notifyingWindow(site, QStringLiteral("a"));
    child<QAction>(*window, "m_find")->trigger();
    FinderWindow *finder = window->finder();
    ASSERT_TRUE(waitUntil([&] { return finder->model().rowCount() == 2; }, 10000));
    // The second check finds the same registration again and must stay silent. Each round has its
    // own spy, set up before the check starts.
    for (int check = 0; check < 2; ++check) {
        QSignalSpy ended(finder, &FinderWindow::checkEnded);
        ASSERT_TRUE(finder->checkStatus());
        ASSERT_TRUE(ended.wait(10000));
    }
    // Whatever the bus may still carry arrives.
    waitUntil([] { return false; }, 300);
    ASSERT_EQ(recorder.calls.size(), 1);
    EXPECT_EQ(recorder.calls.first().summary,
              QStringLiteral("Tarnwick: a watched name was caught"));
    // Traced: & becomes &amp;, <b> becomes &lt;b&gt;, the escape character becomes the four
    // visible characters \x1b and the line feed becomes \n. The quotes around the term are escaped
    // too.
    EXPECT_EQ(recorder.calls.first().body,
              QStringLiteral(
                  "paypal-login.com was caught by Evil &amp; &lt;b&gt;Co&lt;/b&gt;\\x1b[31m\\nX "
                  "on 2026-12-11 (watch-list term &quot;paypal&quot;, combo)."));
}

TEST_F(NotificationTest, WithoutANotificationServiceNothingHappensAndNothingIsSaid)
{
    // Static because the message handler is a plain function pointer, so its lambda cannot capture
    // a local. It outlives the test, hence the clear() for a repeated run.
    static QStringList complaints;
    complaints.clear();
    const QtMessageHandler before =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
            if (type != QtDebugMsg && type != QtInfoMsg)
                complaints.append(text);
        });
    // serve() is not called here, so the bus runs but nobody owns the notification name.
    FreedesktopNotifier notifier(bus->address);
    notifier.notify(QStringLiteral("s"), QStringLiteral("b"), {});
    // And a bus that is not there at all.
    FreedesktopNotifier nowhere(QStringLiteral("unix:path=/nonexistent/bus"));
    nowhere.notify(QStringLiteral("s"), QStringLiteral("b"), [] {});
    // Late errors from the bus get 300 ms to arrive while the handler is still in place.
    waitUntil([] { return false; }, 300);
    qInstallMessageHandler(before);
    EXPECT_TRUE(complaints.isEmpty()) << complaints.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(recorder.calls.isEmpty());
}

} // namespace

#include "NotificationTest.moc"
