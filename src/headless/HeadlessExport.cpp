#include "HeadlessExport.h"

#include <QIODevice>

int runHeadlessExport(const HeadlessExportOptions &options, QIODevice &out, QIODevice &err)
{
    DayExporter exporter(options.format, options.filter, [&out](const QByteArray &bytes) {
        return out.write(bytes) == bytes.size();
    });
    if (!exporter.begin()) {
        err.write("tarnwick-harvest: the output could not be written.\n");
        return 1;
    }
    int status = 0;
    for (const QString &file : options.files) {
        QString error;
        if (!exporter.exportFile(file, &error)) {
            err.write((QStringLiteral("tarnwick-harvest: ") + error + QLatin1Char('\n')).toUtf8());
            status = 1;
        }
    }
    return status;
}
