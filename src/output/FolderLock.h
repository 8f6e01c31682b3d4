#pragma once

#include <QString>

#include <memory>

class QLockFile;

// The lock that keeps two harvests (the window's Download and
// tarnwick-harvest, in any mix) from writing one program folder's day
// databases together. A lock left by a process that is gone is taken over.
class FolderLock
{
public:
    static constexpr const char *kFileName = "tarnwick-harvest.lock";

    FolderLock();
    ~FolderLock();
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    // Takes the lock of folder; gives false with a message naming the program
    // and process that hold it. A folder where no lock file can be made
    // (missing, read-only) counts as free: nothing else can write there.
    bool lock(const QString &folder, QString *error);
    void unlock();
    bool isLocked() const;

private:
    std::unique_ptr<QLockFile> m_file;
};
