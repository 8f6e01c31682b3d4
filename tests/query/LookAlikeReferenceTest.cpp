// The watch list against the established typosquatting tool: every
// permutation dnstwist (the Debian package, run here) makes of a few brands
// with its name fuzzers, planted among a million random names, must be a
// hit of the right class; so must names none of its fuzzers makes but a
// person would flag. Then other brands among half a million names of the
// kind people register, where the noise is counted. Recall per class is
// printed, and each false hit by class.

#include "query/NameQuery.h"
#include "query/PublicSuffix.h"
#include "query/WatchList.h"
#include "query/WordList.h"

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>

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
        // A neighbour put in before a letter the same as the first leaves
        // the brand whole (llombard).
        {QStringLiteral("insertion"),
         {QStringLiteral("keyboard"), QStringLiteral("typo"), QStringLiteral("lookalike"),
          QStringLiteral("contains")}},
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

// The tool's own permutation engine, without its DNS scan: the
// permutations of each brand with the name fuzzers, the attackers' words
// and a few suffixes. Empty, with the reason, when it cannot run.
std::vector<Planted> permutationsOf(const QStringList &brands, QString *why)
{
    QTemporaryDir dir;
    const QString words = dir.filePath(QStringLiteral("words.txt"));
    const QString tlds = dir.filePath(QStringLiteral("tlds.txt"));
    QFile out(words);
    QFile tldOut(tlds);
    if (!dir.isValid() || !out.open(QIODevice::WriteOnly) || !tldOut.open(QIODevice::WriteOnly)) {
        *why = QStringLiteral("no temporary folder");
        return {};
    }
    out.write(WatchList::comboWords().join(QLatin1Char('\n')).toUtf8() + '\n');
    tldOut.write("co\nnet\norg\nde\nio\nco.uk\n");
    out.close();
    tldOut.close();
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
    if (!tool.waitForFinished(120000) || tool.exitCode() != 0) {
        *why = QStringLiteral("dnstwist's module cannot be loaded: ") +
               QString::fromLocal8Bit(tool.readAllStandardError());
        return {};
    }
    std::vector<Planted> planted;
    for (const QByteArray &line : tool.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        if (fields.size() == 2)
            planted.push_back(
                {QString::fromLatin1(fields.at(1)), QString::fromLatin1(fields.at(0))});
    }
    return planted;
}

bool toolInstalled()
{
    return !QStandardPaths::findExecutable(QStringLiteral("dnstwist")).isEmpty() &&
           QFile::exists(QStringLiteral("/usr/bin/python3"));
}

// Recall by the tool's fuzzer, printed with a few names missed.
struct Recall {
    QMap<QString, int> found;
    QMap<QString, int> total;
    QMap<QString, QStringList> missed;

    void count(const Planted &entry, const std::optional<WatchList::Hit> &hit)
    {
        ++total[entry.fuzzer];
        if (hit && acceptedClasses(entry.fuzzer).contains(WatchList::classOf(hit->how)))
            ++found[entry.fuzzer];
        else if (qEnvironmentVariableIsSet("TARNWICK_ALL_MISSED") ||
                 missed[entry.fuzzer].size() < 5)
            missed[entry.fuzzer].append(
                entry.name + QStringLiteral(" (") +
                (hit ? WatchList::howText(hit->how) : QStringLiteral("no hit")) + QLatin1Char(')'));
    }
    void print() const
    {
        for (auto it = total.cbegin(); it != total.cend(); ++it)
            std::printf("recall %-14s %5d of %5d%s\n", qPrintable(it.key()), found.value(it.key()),
                        it.value(),
                        missed.value(it.key()).isEmpty()
                            ? ""
                            : qPrintable(QStringLiteral("  missed: ") +
                                         missed.value(it.key()).join(QStringLiteral(", "))));
    }
};

TEST(LookAlikeReference, EveryPermutationOfTheEstablishedToolIsAHitOfItsClass)
{
    if (!toolInstalled())
        GTEST_SKIP() << "dnstwist is not installed (scripts/setup installs it)";
    const QStringList brands = {QStringLiteral("paypal.com"),    QStringLiteral("google.com"),
                                QStringLiteral("microsoft.com"), QStringLiteral("amazon.com"),
                                QStringLiteral("netflix.com"),   QStringLiteral("apple.com"),
                                QStringLiteral("facebook.com"),  QStringLiteral("linkedin.com")};
    QString why;
    std::vector<Planted> planted = permutationsOf(brands, &why);
    if (planted.empty())
        GTEST_SKIP() << why.toStdString();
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
    Recall recall;
    qint64 noise = 0;
    for (const Planted &entry : day) {
        const NameParts parts(entry.name, suffixList);
        const std::optional<WatchList::Hit> hit = list.hit(parts.labelText(), parts.tldText());
        if (entry.fuzzer.isEmpty())
            noise += hit ? 1 : 0;
        else
            recall.count(entry, hit);
    }
    recall.print();
    for (auto it = recall.total.cbegin(); it != recall.total.cend(); ++it) {
        // Its homoglyph fuzzer stacks two rounds of glyphs on any letter
        // (apple as "ӓpplc"): two edits of a five-letter brand are left to
        // the typo classes' noise limits, so a few of those stay unread.
        if (it.key() == QStringLiteral("homoglyph"))
            EXPECT_GE(recall.found.value(it.key()) * 1000, it.value() * 995);
        else
            EXPECT_EQ(recall.found.value(it.key()), it.value()) << it.key().toStdString();
    }
    std::printf("hits among %zu random names: %lld\n", day.size() - planted.size(), noise);
    // Few hits are noise: random names of five to fourteen letters.
    EXPECT_LT(noise, 100);
}

// Names of the kind people register: two words, two words and a hyphen, a
// word and digits, from the common words of the list, under the usual
// suffixes.
std::vector<QString> namesPeopleRegister(const WordList &words, int count, quint32 seed)
{
    std::vector<std::string> pool;
    for (const std::string &word : words.words())
        if (word.size() >= 3 && word.size() <= 9)
            pool.push_back(word);
    std::sort(pool.begin(), pool.end());
    QRandomGenerator random(seed);
    const auto word = [&] {
        return QString::fromStdString(pool[random.bounded(static_cast<quint32>(pool.size()))]);
    };
    const char *const suffixes[] = {"com", "net", "org", "de", "co.uk", "io"};
    std::vector<QString> names;
    names.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        QString label;
        switch (random.bounded(3)) {
        case 0:
            label = word() + word();
            break;
        case 1:
            label = word() + QLatin1Char('-') + word();
            break;
        default:
            label = word() + QString::number(random.bounded(1, 10000));
        }
        names.push_back(label + QLatin1Char('.') + QLatin1String(suffixes[random.bounded(6)]));
    }
    return names;
}

TEST(LookAlikeReference, AmongNamesPeopleRegisterTheHitsAreLookAlikes)
{
    if (!toolInstalled())
        GTEST_SKIP() << "dnstwist is not installed (scripts/setup installs it)";
    QString why;
    const WordList *words = WordList::get(&why);
    if (!words)
        GTEST_SKIP() << why.toStdString();
    // Brands no other test names.
    const QStringList brands = {QStringLiteral("lombard.com"),  QStringLiteral("barclays.com"),
                                QStringLiteral("revolut.com"),  QStringLiteral("santander.com"),
                                QStringLiteral("stripe.com"),   QStringLiteral("hermes.com"),
                                QStringLiteral("coinbase.com"), QStringLiteral("dropbox.com")};
    const std::vector<Planted> planted = permutationsOf(brands, &why);
    if (planted.empty())
        GTEST_SKIP() << why.toStdString();
    QSet<QString> permutations;
    for (const Planted &p : planted)
        permutations.insert(p.name);
    const WatchList list(brands, words);
    PublicSuffix suffixList;
    Recall recall;
    for (const Planted &entry : planted) {
        const NameParts parts(entry.name, suffixList);
        recall.count(entry, list.hit(parts.labelText(), parts.tldText()));
    }
    recall.print();
    for (auto it = recall.total.cbegin(); it != recall.total.cend(); ++it)
        EXPECT_GE(recall.found.value(it.key()) * 1000, it.value() * 995) << it.key().toStdString();

    // The noise: a hit that neither holds its term's label nor is one of the
    // tool's permutations, and is not marked as a dictionary word.
    const int count = 500000;
    QMap<QString, QStringList> falseHits;
    int marked = 0;
    int noise = 0;
    for (const QString &name : namesPeopleRegister(*words, count, 2913)) {
        if (permutations.contains(name))
            continue;
        const NameParts parts(name, suffixList);
        const std::optional<WatchList::Hit> hit = list.hit(parts.labelText(), parts.tldText());
        if (!hit)
            continue;
        const QString label = hit->term.section(QLatin1Char('.'), 0, 0);
        if (parts.labelText().contains(label))
            continue;
        if (hit->word) {
            ++marked;
            continue;
        }
        ++noise;
        falseHits[WatchList::classOf(hit->how)].append(name + QStringLiteral(" (") + hit->term +
                                                       QLatin1Char(')'));
    }
    for (auto it = falseHits.cbegin(); it != falseHits.cend(); ++it)
        std::printf("false %-12s %d: %s\n", qPrintable(it.key()), static_cast<int>(it->size()),
                    qPrintable(it->join(QStringLiteral(", "))));
    const double per100k = noise * 100000.0 / count;
    std::printf("false hits per 100,000 names: %.1f (marked as words besides: %d)\n", per100k,
                marked);
    EXPECT_LE(per100k, 5.0);
}

} // namespace
