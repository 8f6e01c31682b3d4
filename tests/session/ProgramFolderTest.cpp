// Where the program keeps its files: beside itself when it can, in the
// user's data folder when installed.

#include "session/ProgramFolder.h"
#include "support/HarvestFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

// Lays out an installed program below a temporary root: usr/bin for the executable and
// usr/share/tarnwick for the template. The user's data folder is only named, never made here, so a
// test can tell whether resolving created it.
class ProgramFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("usr/bin")));
        ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("usr/share/tarnwick")));
        ASSERT_TRUE(QFile::copy(QStringLiteral(TARNWICK_TEMPLATE_DB), installedTemplate()));
    }

    QString executableFolder() const { return root.path() + QStringLiteral("/usr/bin"); }
    QString dataFolder() const
    {
        return root.path() + QStringLiteral("/home/.local/share/Tarnwick");
    }
    QString installedTemplate() const
    {
        return root.path() + QStringLiteral("/usr/share/tarnwick/DomainB");
    }

    QString resolve(QString *error)
    {
        return resolveProgramFolder(executableFolder(), dataFolder(), installedTemplate(), error);
    }

    // GoogleTest makes a new fixture object for each test, so each starts with an empty root, and
    // its files go when the object does.
    QTemporaryDir root;
};

TEST_F(ProgramFolderTest, FolderWithTheTemplateThatCanBeWrittenIsTheProgramFolder)
{
    // Meets both conditions at once: the template lies beside the executable, and the folder can
    // be written.
    ASSERT_TRUE(QFile::copy(installedTemplate(), executableFolder() + QStringLiteral("/DomainB")));
    QString error;
    EXPECT_EQ(resolve(&error), executableFolder());
    EXPECT_TRUE(error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dataFolder()));
    // The probe leaves nothing behind.
    EXPECT_EQ(
        QDir(executableFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList{QStringLiteral("DomainB")});
}

TEST_F(ProgramFolderTest, InstalledProgramLaysOutTheUsersDataFolderOnce)
{
    QString error;
    EXPECT_EQ(resolve(&error), dataFolder());
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_TRUE(QFileInfo(dataFolder() + QStringLiteral("/domain/db")).isDir());
    EXPECT_TRUE(QFileInfo(dataFolder() + QStringLiteral("/domain/txt")).isDir());
    QFile copied(dataFolder() + QStringLiteral("/DomainB"));
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    QFile installed(installedTemplate());
    ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), installed.readAll());
    // A plain file copy takes over the permissions of its source, and an installed template may be
    // read-only. The user's copy has to be writable in either case.
    EXPECT_TRUE(copied.permissions() & QFile::WriteOwner);
    copied.close();

    // A later start keeps what the user has there.
    ASSERT_TRUE(copied.open(QIODevice::WriteOnly | QIODevice::Append));
    // Makes the copy differ from the installed template, so that copying it a second time would
    // lose this ending.
    copied.write("mine");
    copied.close();
    EXPECT_EQ(resolve(&error), dataFolder());
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_TRUE(copied.readAll().endsWith("mine"));
}

TEST_F(ProgramFolderTest, TemplateBesideAProgramInAFolderThatCannotBeWrittenIsNotUsed)
{
    ASSERT_TRUE(QFile::copy(installedTemplate(), executableFolder() + QStringLiteral("/DomainB")));
    ASSERT_TRUE(setUnwritable(executableFolder(), true));
    QString error;
    const QString folder = resolve(&error);
    // Write access comes back before the checks and before the temporary root is deleted, which
    // has to remove the DomainB in this folder.
    setUnwritable(executableFolder(), false);
    EXPECT_EQ(folder, dataFolder());
    EXPECT_TRUE(QFileInfo(dataFolder() + QStringLiteral("/DomainB")).isFile());
}

TEST_F(ProgramFolderTest, MissingInstalledTemplateIsReportedByName)
{
    QFile::remove(installedTemplate());
    QString error;
    // The data folder is returned even on failure, with its subfolders made, so a caller learns of
    // the missing template from the error text and not from the result.
    EXPECT_EQ(resolve(&error), dataFolder());
    EXPECT_TRUE(error.contains(QStringLiteral("DomainB"))) << error.toStdString();
    EXPECT_TRUE(QFileInfo(dataFolder() + QStringLiteral("/domain/db")).isDir());
    EXPECT_FALSE(QFileInfo::exists(dataFolder() + QStringLiteral("/DomainB")));
}

} // namespace
