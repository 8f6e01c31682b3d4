// The watch list against the established typosquatting tool: every
// permutation dnstwist (the Debian package, run here) makes of a few brands
// with its name fuzzers, planted among a million random names, must be a
// hit of the right class; so must names none of its fuzzers makes but a
// person would flag. Recall per class is printed.

#include "query/NameQuery.h"
#include "query/PublicSuffix.h"
#include "query/WatchList.h"

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace
{

struct Planted {
    QString name;
    QString fuzzer; // dnstwist's, or "person" for ours
};

// The classes a hit of each fuzzer's permutations may carry: the fuzzers
// overlap (a replacement by a keyboard neighbour that is also one bit away),
// and a permutation that keeps the whole brand is a contains.
QStringList acceptedClasses(const QString &fuzzer)
{
    static const QMap<QString, QStringList> accepted = {
        {QStringLiteral("addition"), {QStringLiteral("contains"), QStringLiteral("combo")}},
        {QStringLiteral("bitsquatting"),
         {QStringLiteral("bitflip"), QStringLiteral("lookalike"), QStringLiteral("keyboard"),
          QStringLiteral("vowelswap"), QStringLiteral("typo"), QStringLiteral("hyphenation")}},
        // Some of its homoglyphs are the brand itself again.
        {QStringLiteral("homoglyph"),
         {QStringLiteral("homoglyph"), QStringLiteral("lookalike"), QStringLiteral("typo"),
          QStringLiteral("contains"), QStringLiteral("bitflip"), QStringLiteral("keyboard"),
          QStringLiteral("vowelswap")}},
        {QStringLiteral("hyphenation"), {QStringLiteral("hyphenation")}},
        {QStringLiteral("insertion"),
         {QStringLiteral("keyboard"), QStringLiteral("typo"), QStringLiteral("lookalike")}},
        {QStringLiteral("omission"), {QStringLiteral("typo")}},
        // A letter doubled at the brand's start or end leaves it whole.
        {QStringLiteral("repetition"), {QStringLiteral("typo"), QStringLiteral("contains")}},
        {QStringLiteral("replacement"),
         {QStringLiteral("keyboard"), QStringLiteral("typo"), QStringLiteral("vowelswap"),
          QStringLiteral("bitflip"), QStringLiteral("lookalike")}},
        {QStringLiteral("subdomain"), {QStringLiteral("subdomain")}},
        {QStringLiteral("transposition"), {QStringLiteral("typo")}},
        {QStringLiteral("vowel-swap"), {QStringLiteral("vowelswap")}},
        {QStringLiteral("tld-swap"), {QStringLiteral("suffixswap")}},
        {QStringLiteral("dictionary"), {QStringLiteral("combo")}},
        {QStringLiteral("person"),
         {QStringLiteral("combo"), QStringLiteral("homoglyph"), QStringLiteral("subdomain")}},
    };
    return accepted.value(fuzzer);
}

TEST(LookAlikeReference, EveryPermutationOfTheEstablishedToolIsAHitOfItsClass)
{
    if (QStandardPaths::findExecutable(QStringLiteral("dnstwist")).isEmpty() ||
        !QFile::exists(QStringLiteral("/usr/bin/python3")))
        GTEST_SKIP() << "dnstwist is not installed (scripts/setup installs it)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString words = dir.filePath(QStringLiteral("words.txt"));
    const QString tlds = dir.filePath(QStringLiteral("tlds.txt"));
    {
        QFile out(words);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(WatchList::comboWords().join(QLatin1Char('\n')).toUtf8() + '\n');
        QFile tldOut(tlds);
        ASSERT_TRUE(tldOut.open(QIODevice::WriteOnly));
        tldOut.write("co\nnet\norg\nde\nio\nco.uk\n");
    }
    const QStringList brands = {QStringLiteral("paypal.com"),    QStringLiteral("google.com"),
                                QStringLiteral("microsoft.com"), QStringLiteral("amazon.com"),
                                QStringLiteral("netflix.com"),   QStringLiteral("apple.com"),
                                QStringLiteral("facebook.com"),  QStringLiteral("linkedin.com")};
    std::vector<Planted> planted;
    // The tool's own permutation engine, without its DNS scan: the
    // permutations of each brand with the name fuzzers, the same word list
    // and suffixes.
    const QString script = QStringLiteral(
        "import sys, dnstwist\n"
        "words = open(sys.argv[1]).read().split()\n"
        "tlds = open(sys.argv[2]).read().split()\n"
        "for brand in sys.argv[3:]:\n"
        "    f = dnstwist.Fuzzer(brand, dictionary=words, tld_dictionary=tlds)\n"
        "    f.generate(fuzzers=['addition', 'bitsquatting', 'homoglyph', 'hyphenation',\n"
        "        'insertion', 'omission', 'repetition', 'replacement', 'subdomain',\n"
        "        'transposition', 'vowel-swap', 'tld-swap', 'dictionary'])\n"
        "    for p in f.domains:\n"
        "        if p['fuzzer'] != '*original':\n"
        "            print(p['fuzzer'] + ',' + p['domain'])\n");
    QProcess tool;
    tool.start(QStringLiteral("/usr/bin/python3"),
               QStringList{QStringLiteral("-c"), script, words, tlds} + brands);
    ASSERT_TRUE(tool.waitForFinished(120000));
    if (tool.exitCode() != 0)
        GTEST_SKIP() << "dnstwist's module cannot be loaded: "
                     << tool.readAllStandardError().toStdString();
    for (const QByteArray &line : tool.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        if (fields.size() == 2)
            planted.push_back(
                {QString::fromLatin1(fields.at(1)), QString::fromLatin1(fields.at(0))});
    }
    // What no fuzzer makes and a person would flag: a combo with a hyphen,
    // confusables across scripts (Greek omicron, Cyrillic letters, both).
    for (const QString &name :
         {QStringLiteral("paypal-secure-login.com"), QStringLiteral("verify-paypal.net"),
          QStringLiteral("apple.com-support.net"),
          QString::fromLatin1(QUrl::toAce(QStringLiteral("g\u03bf\u03bfgle.com"))), // Greek ο
          QString::fromLatin1(QUrl::toAce(QStringLiteral("m\u0456crosoft.com"))),   // Cyrillic і
          QString::fromLatin1(QUrl::toAce(QStringLiteral("\u0430pple.com"))),       // Cyrillic а
          QString::fromLatin1(QUrl::toAce(QStringLiteral("\u0440\u0430\u0443\u0440\u0430l.com")))})
        planted.push_back({name, QStringLiteral("person")});
    ASSERT_GT(planted.size(), 5000u);

    // The million: random names around the planted ones.
    QRandomGenerator random(2212);
    const char *const suffixes[] = {"com", "net", "org", "de", "co.uk", "io"};
    std::vector<Planted> day;
    day.reserve(1000000);
    for (int i = 0; i < 1000000 - static_cast<int>(planted.size()); ++i) {
        QString label;
        for (int n = 0, length = 5 + random.bounded(10); n < length; ++n)
            label += QLatin1Char(static_cast<char>('a' + random.bounded(26)));
        day.push_back(
            {label + QLatin1Char('.') + QLatin1String(suffixes[random.bounded(6)]), QString()});
    }
    for (const Planted &p : planted)
        day.insert(day.begin() + random.bounded(static_cast<int>(day.size())), p);

    const WatchList list(brands, nullptr);
    PublicSuffix suffixList;
    QMap<QString, int> found;
    QMap<QString, int> total;
    QMap<QString, QStringList> missed;
    qint64 noise = 0;
    for (const Planted &entry : day) {
        const NameParts parts(entry.name, suffixList);
        const std::optional<WatchList::Hit> hit = list.hit(parts.labelText(), parts.tldText());
        if (entry.fuzzer.isEmpty()) {
            noise += hit ? 1 : 0;
            continue;
        }
        ++total[entry.fuzzer];
        if (hit && acceptedClasses(entry.fuzzer).contains(WatchList::classOf(hit->how)))
            ++found[entry.fuzzer];
        else if (missed[entry.fuzzer].size() < 5)
            missed[entry.fuzzer].append(
                entry.name + QStringLiteral(" (") +
                (hit ? WatchList::howText(hit->how) : QStringLiteral("no hit")) + QLatin1Char(')'));
    }
    for (auto it = total.cbegin(); it != total.cend(); ++it) {
        std::printf("recall %-14s %5d of %5d%s\n", qPrintable(it.key()), found.value(it.key()),
                    it.value(),
                    missed.value(it.key()).isEmpty()
                        ? ""
                        : qPrintable(QStringLiteral("  missed: ") +
                                     missed.value(it.key()).join(QStringLiteral(", "))));
        // Its homoglyph fuzzer stacks two rounds of glyphs on any letter
        // (apple as "ӓpplc"): two edits of a five-letter brand are left to
        // the typo classes' noise limits, so a few of those stay unread.
        if (it.key() == QStringLiteral("homoglyph"))
            EXPECT_GE(found.value(it.key()) * 100, it.value() * 99);
        else
            EXPECT_EQ(found.value(it.key()), it.value()) << it.key().toStdString();
    }
    std::printf("hits among %zu random names: %lld\n", day.size() - planted.size(), noise);
    // Few hits are noise: random names of five to fourteen letters.
    EXPECT_LT(noise, 100);
}

} // namespace
