// The settings file reader: any file is read without fault, and every value
// it takes from the file passes the rule the same key has on the command
// line.

#include "FuzzCheck.h"
#include "connection/ServiceEndpoints.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 8192)
        return 0;
    // In memory where the machine has it: a file is written per input.
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                 ? QStringLiteral("/dev/shm/tarnwick-fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/tarnwick-fuzz-XXXXXX"));
    const QString path = dir.filePath(QStringLiteral("fuzz.conf"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
    }
    static const ServiceEndpoints build = [] {
        ServiceEndpoints e;
        e.dateWindowHost = QStringLiteral("dates.build.example");
        e.listingHost = QStringLiteral("listing.build.example");
        e.port = 80;
        e.keycode = QStringLiteral("BUILD-KEY");
        e.webAddress = QStringLiteral("http://www.build.example/");
        return e;
    }();
    Settings settings(build);
    QStringList errors;
    QStringList warnings;
    settings.load(path, &errors, &warnings);
    for (const QString &key : Settings::keys()) {
        // The build's own values are no value the file gave.
        if (settings.source(key) != Settings::Source::File)
            continue;
        Settings trial(build);
        FUZZ_CHECK(trial.setOption(key, settings.value(key)).isEmpty());
    }
    return 0;
}
