#include "FolderLock.h"

#include <QDir>
#include <QFile>
#include <QLockFile>

namespace
{
// The program behind a process, as the system names it.
QString programOf(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLocal8Bit(comm.readAll()).trimmed();
}
} // namespace

FolderLock::FolderLock() = default;
FolderLock::~FolderLock() = default;

bool FolderLock::lock(const QString &folder, QString *error)
{
    if (isLocked())
        return true;
    const QString path = folder + QLatin1Char('/') + QLatin1String(kFileName);
    auto file = std::make_unique<QLockFile>(path);
    // A lock left by a run that was killed is taken over; its process is gone.
    file->setStaleLockTime(0);
    if (file->tryLock(0)) {
        m_file = std::move(file);
        return true;
    }
    // A folder that is missing or cannot be written holds no other harvest
    // either: the run goes on and says what is wrong with the folder where
    // it first needs it.
    if (file->error() != QLockFile::LockFailedError)
        return true;
    qint64 pid = 0;
    QString host;
    QString application;
    file->getLockInfo(&pid, &host, &application);
    QString program = programOf(pid);
    if (program.isEmpty())
        program = application;
    if (error)
        *error = QStringLiteral("Another harvest (%1, process %2) is writing in %3; two "
                                "harvests must not write the same day databases. Nothing was "
                                "written. (Lock file: %4)")
                     .arg(program)
                     .arg(pid)
                     .arg(QDir::toNativeSeparators(folder), QDir::toNativeSeparators(path));
    return false;
}

void FolderLock::unlock()
{
    if (m_file)
        m_file->unlock();
    m_file.reset();
}

bool FolderLock::isLocked() const
{
    return m_file && m_file->isLocked();
}
