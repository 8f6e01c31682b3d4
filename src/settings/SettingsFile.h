#pragma once

#include "Settings.h"

#include <QFileSystemWatcher>
#include <QObject>

// The window's settings, owned once per process: read from the file at start,
// written only through here (the dialog, the watch list, saved searches),
// read again when another program changes the file, and every reader told by
// changed(). Readers keep no copy of their own; they ask settings().
class SettingsFile : public QObject
{
    Q_OBJECT

public:
    SettingsFile(QString path, ServiceEndpoints buildDefaults, QObject *parent = nullptr);

    const QString &path() const { return m_path; }
    const Settings &settings() const { return m_settings; }
    // What could not be used of the file, and the keys it names that no
    // setting has, as of the last reading.
    const QStringList &problems() const { return m_problems; }

    // Writes every value (an empty one: the build's) after checking them
    // all, as the dialog's OK does; nothing is written on a bad value.
    bool save(const QMap<QString, QString> &values, QString *error);
    // Changes some keys and keeps the rest as the file has them.
    bool update(const QMap<QString, QString> &changes, QString *error);
    // Reads the file again; changed() when a value is not what it was.
    void reload();

Q_SIGNALS:
    void changed();

private:
    void watch();

    QString m_path;
    ServiceEndpoints m_build;
    Settings m_settings;
    QStringList m_problems;
    QFileSystemWatcher m_watcher;
};
