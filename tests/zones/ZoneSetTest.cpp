// A day's zone names kept compact and compared with the day before in one
// ordered pass, at the size of a large zone's day (a million names).

#include "zones/ZoneSet.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

namespace
{
std::vector<std::string> namesRead(const QString &path, QString *failure)
{
    ZoneSet::Reader reader;
    std::vector<std::string> names;
    if (!reader.open(path, failure))
        return names;
    std::string name;
    while (reader.next(&name))
        names.push_back(name);
    *failure = reader.failure();
    return names;
}
} // namespace

TEST(ZoneSet, AMillionNamesKeptCompactAndTheDaysChangesFoundInOnePass)
{
    QTemporaryDir dir;
    std::mt19937 random(4711);
    const char *words[] = {"alpha", "bank", "cloud", "delta", "shop", "zeta", "paypal", "home"};
    std::vector<std::string> yesterday;
    for (int i = 0; i < 1000000; ++i)
        yesterday.push_back(std::string(words[random() % 8]) + std::to_string(random() % 5000000) +
                            ".com");
    // Today: one name in a hundred gone, as many new, and yesterday's
    // names again in another order.
    std::vector<std::string> today;
    std::set<std::string> gone;
    std::set<std::string> added;
    for (std::size_t i = 0; i < yesterday.size(); ++i) {
        if (i % 100 == 7)
            gone.insert(yesterday[i]);
        else
            today.push_back(yesterday[i]);
    }
    for (int i = 0; i < 10000; ++i) {
        const std::string name = "new-" + std::to_string(i) + ".com";
        today.push_back(name);
        added.insert(name);
    }
    std::shuffle(today.begin(), today.end(), random);
    // A name gone that is also listed again today is not gone.
    const std::set<std::string> before(yesterday.begin(), yesterday.end());
    const std::set<std::string> after(today.begin(), today.end());
    std::set<std::string> expectedGone;
    for (const std::string &name : gone)
        if (!after.count(name))
            expectedGone.insert(name);

    const QString first = dir.filePath(QStringLiteral("com-1.set"));
    const QString second = dir.filePath(QStringLiteral("com-2.set"));
    qint64 kept = 0;
    QString error;
    ASSERT_TRUE(ZoneSet::write(first, yesterday, &kept, &error)) << error.toStdString();
    EXPECT_EQ(kept, static_cast<qint64>(before.size()));
    // Today's names come shuffled, each NS record's name more than once:
    // sorted in runs of a mebibyte on disk and merged.
    {
        ZoneSetBuilder builder(second, std::size_t(1) << 20);
        ASSERT_TRUE(builder.start(&error)) << error.toStdString();
        for (std::size_t i = 0; i < today.size(); ++i) {
            builder.add(today[i]);
            if (i % 3 == 0)
                builder.add(today[i]);
        }
        ASSERT_TRUE(builder.finish(&kept, &error)) << error.toStdString();
        EXPECT_GT(builder.runs(), 10);
        EXPECT_EQ(kept, static_cast<qint64>(after.size()));
    }
    EXPECT_EQ(namesRead(second, &error), std::vector<std::string>(after.begin(), after.end()));
    EXPECT_TRUE(dir.isValid() && QDir(dir.path()).entryList(QDir::Files).size() == 2)
        << "the runs are removed once merged";
    // A few bytes a name: sorted names share most of their start.
    EXPECT_LT(QFile(first).size(), static_cast<qint64>(before.size()) * 10);

    const std::vector<std::string> readBack = namesRead(first, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(readBack, std::vector<std::string>(before.begin(), before.end()));

    ZoneSet::Reader old;
    ZoneSet::Reader now;
    ASSERT_TRUE(old.open(first, &error) && now.open(second, &error)) << error.toStdString();
    std::set<std::string> foundAdded;
    std::set<std::string> foundGone;
    ASSERT_TRUE(ZoneDiff::compare(
        old, now, [&](std::string_view name) { foundAdded.emplace(name); },
        [&](std::string_view name) { foundGone.emplace(name); }, &error))
        << error.toStdString();
    EXPECT_EQ(foundAdded, added);
    EXPECT_EQ(foundGone, expectedGone);
}

// A zone in order (the usual case) goes straight to disk: no run, no sort,
// the names written as they come, each once.
TEST(ZoneSet, NamesInOrderAreWrittenAsTheyCome)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("nu.set"));
    ZoneSetBuilder builder(path, 64);
    QString error;
    ASSERT_TRUE(builder.start(&error));
    for (const char *name : {"a", "a", "a-b", "ab", "ab", "b", "b", "b"})
        builder.add(name);
    qint64 kept = 0;
    ASSERT_TRUE(builder.finish(&kept, &error)) << error.toStdString();
    EXPECT_EQ(builder.runs(), 0);
    EXPECT_EQ(kept, 4);
    EXPECT_EQ(namesRead(path, &error), (std::vector<std::string>{"a", "a-b", "ab", "b"}));
    // One name out of order later: the rest is sorted and merged in.
    ZoneSetBuilder again(path, 64);
    ASSERT_TRUE(again.start(&error));
    for (const char *name : {"c", "d", "a", "e", "b", "d"})
        again.add(name);
    ASSERT_TRUE(again.finish(&kept, &error)) << error.toStdString();
    EXPECT_EQ(namesRead(path, &error), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
}

TEST(ZoneSet, ASetCutShortOrAlteredIsNoSet)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("se.set"));
    qint64 kept = 0;
    QString error;
    std::vector<std::string> names;
    for (int i = 0; i < 5000; ++i)
        names.push_back("name" + std::to_string(i) + ".se");
    ASSERT_TRUE(ZoneSet::write(path, names, &kept, &error));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    file.close();
    QByteArray altered = whole;
    altered[whole.size() / 2] = static_cast<char>(altered[whole.size() / 2] ^ 0x01);
    for (const QByteArray &bad : {whole.left(whole.size() - 3), whole.left(whole.size() / 2),
                                  altered, QByteArray(whole + QByteArray("x"))}) {
        ASSERT_TRUE(writeTestFile(path, bad));
        namesRead(path, &error);
        EXPECT_TRUE(error.contains(QStringLiteral("cut short or corrupt"))) << error.toStdString();
    }
}
