// The bundled sample site: both remote parties of the program on 127.0.0.1.
// Usage: tarnwick-sample-site PORT [FIRST-DAY yyyy-mm-dd] [DAYS]

#include "SampleSite.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    QTextStream out(stdout);
    QTextStream err(stderr);
    bool ok = false;
    // A missing or non-numeric port leaves ok false and ends in the usage text. Port 0 is allowed
    // and lets the system choose.
    const int port = args.size() > 1 ? args.at(1).toInt(&ok) : 0;
    if (!ok || port < 0 || port > 65535) {
        err << "usage: tarnwick-sample-site PORT [FIRST-DAY] [DAYS]\n";
        return 2;
    }
    QDate first = QDate::currentDate();
    if (args.size() > 2)
        first = QDate::fromString(args.at(2), QStringLiteral("yyyy-MM-dd"));
    const int days = args.size() > 3 ? args.at(3).toInt() : 3;
    // Unreadable arguments are caught here too: a bad date parses to an invalid QDate, and a day
    // count that is no number becomes 0.
    if (!first.isValid() || days < 1 || days > 255) {
        err << "the first day must be yyyy-mm-dd and the days 1 to 255\n";
        return 2;
    }
    SampleSite site(first, days);
    if (!site.listen(static_cast<quint16>(port))) {
        err << "cannot listen on 127.0.0.1:" << port << '\n';
        return 1;
    }
    // Prints the port actually bound, which matters when 0 was asked for; Qt::endl flushes, so a
    // waiting script sees the line before the event loop starts.
    out << "sample site on http://127.0.0.1:" << site.port() << "/ serving " << site.firstDay()
        << " to " << site.lastDay() << Qt::endl;
    return QCoreApplication::exec();
}
