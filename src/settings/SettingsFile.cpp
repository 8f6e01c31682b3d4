#include "SettingsFile.h"

#include <QFileInfo>

SettingsFile::SettingsFile(QString path, ServiceEndpoints buildDefaults, QObject *parent)
    : QObject(parent), m_path(std::move(path)), m_build(std::move(buildDefaults)),
      m_settings(m_build)
{
    m_settings.load(m_path, &m_problems, &m_problems);
    // The file is replaced by a rename when it is saved, which ends a watch
    // on the file itself: its folder is watched too.
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &SettingsFile::reload);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &SettingsFile::reload);
    watch();
}

void SettingsFile::watch()
{
    const QFileInfo info(m_path);
    if (info.exists() && !m_watcher.files().contains(m_path))
        m_watcher.addPath(m_path);
    // The nearest folder that is there: a file not made yet may come with
    // its folders.
    QString folder = info.absolutePath();
    while (!QFileInfo::exists(folder) && QFileInfo(folder).absolutePath() != folder)
        folder = QFileInfo(folder).absolutePath();
    const QStringList watched = m_watcher.directories();
    if (QFileInfo::exists(folder) && !watched.contains(folder)) {
        if (!watched.isEmpty())
            m_watcher.removePaths(watched);
        m_watcher.addPath(folder);
    }
}

bool SettingsFile::save(const QMap<QString, QString> &values, QString *error)
{
    if (!Settings::save(m_path, values, error))
        return false;
    reload();
    return true;
}

bool SettingsFile::update(const QMap<QString, QString> &changes, QString *error)
{
    if (!Settings::update(m_path, changes, error))
        return false;
    reload();
    return true;
}

void SettingsFile::reload()
{
    Settings fresh(m_build);
    QStringList problems;
    fresh.load(m_path, &problems, &problems);
    watch();
    bool same = true;
    for (const QString &key : Settings::keys())
        same = same && fresh.value(key) == m_settings.value(key) &&
               fresh.source(key) == m_settings.source(key);
    m_problems = problems;
    if (same)
        return;
    m_settings = fresh;
    Q_EMIT changed();
}
