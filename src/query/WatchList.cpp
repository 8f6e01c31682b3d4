#include "WatchList.h"

#include "NameQuery.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <array>
#include <iterator>

namespace
{
// The words attackers join to a brand (paypal-login, securepaypal).
const char *const kComboWords[] = {
    "login",    "logon",    "signin",       "signon",  "secure",   "security", "support", "account",
    "accounts", "verify",   "verification", "pay",     "payment",  "payments", "app",     "online",
    "update",   "service",  "services",     "help",    "helpdesk", "bank",     "banking", "wallet",
    "auth",     "id",       "my",           "web",     "shop",     "store",    "mail",    "portal",
    "official", "billing",  "alert",        "confirm", "customer", "center",   "care",    "team",
    "access",   "recovery", "reset",        "unlock",  "safe",     "live",     "cloud",   "connect",
    "info",     "promo",    "gift",         "free",    "deals",    "invoice",  "refund",  "claim",
    "check",    "now",      "hq",           "corp",    "inc",      "group",    "global"};

} // namespace

WatchList::WatchList(const QStringList &lines, const WordList *dictionary)
    : m_dictionary(dictionary), m_confusables(Confusables::shared())
{
    for (const QString &raw : lines) {
        const QString line = raw.trimmed().toLower();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        Term term;
        term.text = unicodeFormOf(words.first());
        const qsizetype dot = term.text.indexOf(QLatin1Char('.'));
        term.label = dot < 0 ? term.text : term.text.left(dot);
        term.suffix = dot < 0 ? QString() : term.text.mid(dot + 1);
        if (term.label.isEmpty())
            continue;
        if (words.size() > 1) {
            term.classes = 0;
            for (const QString &word : words.mid(1)) {
                if (const std::optional<WatchClass> named = watchClassNamed(word))
                    term.classes |= *named;
                else
                    m_unknownClasses.append(word);
            }
        }
        term.skeleton = glyphFold(m_confusables->skeletonOf(term.label));
        term.skeletonCharacters = charactersOf(term.skeleton);
        term.glyphs = glyphFold(term.label);
        term.glyphGroups = charactersOf(term.glyphs);
        m_termTexts.append(term.text);
        m_termCharacters.push_back(charactersOf(term.label));
        m_terms.push_back(std::move(term));
    }
}

std::optional<WatchList> WatchList::fromLines(const QStringList &lines, QString *error)
{
    QString noWords;
    WatchList list(lines, WordList::get(&noWords));
    if (!list.unknownClasses().isEmpty()) {
        *error =
            QStringLiteral("the watch list names no class \"%1\" (the classes: %2)")
                .arg(list.unknownClasses().constFirst(), classWords().join(QStringLiteral(", ")));
        return std::nullopt;
    }
    return list;
}

std::optional<WatchList> WatchList::fromSettings(const QString &terms, QString *error)
{
    return fromLines(terms.split(QLatin1Char(',')), error);
}

std::optional<WatchList> WatchList::fromFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("the watch list %1 cannot be read: %2")
                     .arg(QDir::toNativeSeparators(path), file.errorString());
        return std::nullopt;
    }
    return fromLines(QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')), error);
}

QStringList WatchList::comboWords()
{
    QStringList words;
    for (const char *word : kComboWords)
        words.append(QLatin1String(word));
    return words;
}

bool WatchList::isWord(QStringView text) const
{
    if (!m_dictionary || text.size() < 3)
        return false;
    std::string bytes;
    bytes.reserve(static_cast<size_t>(text.size()));
    for (const QChar c : text) {
        if (c.unicode() > 0x7f)
            return false;
        bytes += static_cast<char>(c.unicode());
    }
    return m_dictionary->contains(bytes);
}

bool WatchList::isComboWord(QStringView word) const
{
    if (word.isEmpty())
        return false;
    for (const char *combo : kComboWords)
        if (word == QLatin1String(combo))
            return true;
    // A dictionary word of three letters or more: "ah" and "jr" are no
    // words a person would add.
    if (!m_dictionary || word.size() < 3)
        return false;
    const QByteArray bytes = word.toLatin1();
    return m_dictionary->contains(
        std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

WatchList::ReadLabel WatchList::readLabel(QStringView label) const
{
    return readUnicodeLabel(unicodeFormOf(label).toLower());
}

WatchList::ReadLabel WatchList::readUnicodeLabel(QString lower) const
{
    ReadLabel read;
    read.lower = std::move(lower);
    if (m_confusables && charactersOf(read.lower) >> 63 != 0) {
        const QString skeleton = m_confusables->skeletonOf(read.lower);
        read.skeleton = glyphFold(skeleton);
        if (read.skeleton.size() != skeleton.size())
            read.skeletonSingly = glyphFold(skeleton, false);
    }
    return read;
}

std::optional<WatchList::Hit> WatchList::hit(QStringView label, QStringView suffix,
                                             const ReadLabel *known) const
{
    Reading r;
    // Labels come lower-cased and ASCII as a rule: then nothing is copied.
    QString lowered;
    r.lower = label;
    const bool unicode = known || mayHaveUnicodeForm(label);
    ReadLabel readHere;
    if (unicode && !known) {
        readHere = readLabel(label);
        known = &readHere;
    }
    if (unicode) {
        r.lower = known->lower;
    } else {
        for (const QChar c : label) {
            if (c.unicode() >= u'A' && c.unicode() <= u'Z') {
                lowered = label.toString().toLower();
                r.lower = lowered;
                break;
            }
        }
    }
    const auto bit = [](char c) {
        return quint64(1) << (c >= 'a' && c <= 'z' ? c - 'a' : 26 + (c - '0'));
    };
    r.inLabel = charactersOf(r.lower);
    r.inRead = r.inLabel;
    // Most labels hold no look-alike: then reading them changes nothing,
    // and nothing is copied.
    bool lookAlike = (r.inLabel & (bit('0') | bit('1') | bit('3') | bit('5'))) != 0;
    if (!lookAlike && (r.inLabel & (bit('r') | bit('v'))) != 0)
        for (qsizetype i = 0; i + 1 < r.lower.size() && !lookAlike; ++i)
            lookAlike =
                (r.lower.at(i) == QLatin1Char('r') && r.lower.at(i + 1) == QLatin1Char('n')) ||
                (r.lower.at(i) == QLatin1Char('v') && r.lower.at(i + 1) == QLatin1Char('v'));
    if (lookAlike) {
        r.lookAlikes = readLookAlikes(r.lower);
        r.readDiffers = r.lookAlikes != r.lower;
        if (r.readDiffers)
            r.inRead = charactersOf(r.lookAlikes);
    }
    // Only a label beyond ASCII can look like the term in another script;
    // an ASCII one may still mix the glyphs of the term's letters
    // (facedoolk) when it is about as long: read when a term first needs it.
    r.beyondAscii = unicode && (r.inLabel >> 63) != 0;
    if (r.beyondAscii && !known->skeleton.isEmpty()) {
        r.skeleton = known->skeleton;
        r.skeletonCharacters = charactersOf(r.skeleton);
        r.skeletonSingly = known->skeletonSingly;
        r.skeletonSinglyCharacters = charactersOf(r.skeletonSingly);
    }
    // Glyphs that render alike within ASCII, read when a term first needs
    // them; until then, the letters they may stand for.
    quint64 inGlyphs = r.inLabel;
    if (!r.beyondAscii) {
        const QString glyphLetters = asciiGlyphLettersIn(r.lower, r.inLabel);
        inGlyphs |= charactersOf(glyphLetters);
        // Any glyph at all: the label's other parts may hold the letters it
        // stands for already (sh0pw1se-login).
        r.mayHoldGlyphs = !glyphLetters.isEmpty();
        r.groups = glyphGroupsOf(r.inLabel);
    }
    r.hyphenated = (r.inLabel & (quint64(1) << 36)) != 0;
    r.dotted = r.lower.contains(QLatin1Char('.'));
    QString lowerSuffix;
    r.suffix = suffix;
    for (const QChar c : suffix) {
        if (c.toLower() != c) {
            lowerSuffix = suffix.toString().toLower();
            r.suffix = lowerSuffix;
            break;
        }
    }
    for (size_t i = 0; i < m_terms.size(); ++i) {
        // Most labels lack several of a term's letters, as written and as
        // read: then only glyphs beyond ASCII can make them up.
        const quint64 needed = m_termCharacters[i];
        const quint64 missing = needed & ~r.inLabel;
        if (atLeastThree(missing) && !r.beyondAscii &&
            (!r.readDiffers || (needed & ~r.inRead) != 0) && atLeastThree(needed & ~inGlyphs))
            continue;
        const Term &term = m_terms[i];
        QStringView edited;
        std::optional<How> how = hitTerm(term, i, term.classes, r, &edited);
        if (!how)
            continue;
        // The classes a line names choose which names hit; how a name hits
        // is the same whatever they are.
        if (term.classes != AllClasses) {
            QStringView editedByAll;
            if (const std::optional<How> byAll = hitTerm(term, i, AllClasses, r, &editedByAll)) {
                how = byAll;
                edited = editedByAll;
            }
        }
        return Hit{term.text, *how, !edited.isEmpty() && isWord(edited)};
    }
    return std::nullopt;
}

std::optional<WatchList::How> WatchList::hitTerm(const Term &term, size_t index, unsigned classes,
                                                 Reading &r, QStringView *edited) const
{
    const QString &t = term.label;
    const quint64 needed = m_termCharacters[index];
    const quint64 missing = needed & ~r.inLabel;
    const int absent = qPopulationCount(missing);
    const bool readHolds = r.readDiffers && (needed & ~r.inRead) == 0;
    const QStringView lower = r.lower;
    // The parts between hyphens and dots, split when a term first needs them.
    const auto parts = [&r]() -> const QList<QStringView> & {
        if (!r.partsSplit && (r.hyphenated || r.dotted))
            for (const QStringView part : r.lower.split(QLatin1Char('-'), Qt::SkipEmptyParts))
                r.parts.append(part.split(QLatin1Char('.'), Qt::SkipEmptyParts));
        r.partsSplit = true;
        return r.parts;
    };
    // The term's own label: the brand itself, or under another suffix.
    if (absent == 0 && lower == t) {
        if (term.suffix.isEmpty() || r.suffix.isEmpty() || r.suffix == term.suffix)
            return How::Contains;
        // Its label alone under another suffix is a suffix swap or nothing.
        return (classes & SuffixSwaps) ? std::optional<How>(How::SuffixSwap) : std::nullopt;
    }
    // Within ASCII, the term written with glyphs that render alike, and at
    // most one edit besides (1onbard: the 1 a glyph, the n a typo); or
    // with glyphs of the attackers' table, every other letter the same.
    const auto asciiGlyphs = [&] {
        if (!(classes & Homoglyphs) || r.beyondAscii)
            return false;
        // Every group of the term's letters in the label, and no other
        // letter but those a pair of glyphs may take in.
        const quint64 pairLetters = quint64(1) << ('c' - 'a') | quint64(1) << ('i' - 'a') |
                                    quint64(1) << ('l' - 'a') | quint64(1) << ('n' - 'a') |
                                    quint64(1) << ('r' - 'a') | quint64(1) << ('v' - 'a');
        const bool groupsFit = (term.glyphGroups & ~r.groups.mayRead) == 0 &&
                               (r.groups.of & ~pairLetters & ~term.glyphGroups) == 0;
        // Every letter as the term's but glyphs of one group (b d, c e,
        // g q, m n r, i l 1, rn m, lc k), place by place, and nothing
        // besides: two edits on top of such a reading made ordinary words
        // look-alikes (larboard for lombard).
        if (groupsFit && t.size() >= kTypoLength && qAbs(lower.size() - t.size()) <= 2) {
            // A long term's glyphs may come with one letter more, less or
            // changed besides (limkedlim, armazom): a glyph that reads as
            // two, or two rounds of glyphs on one letter. Short terms stay
            // exact.
            if (readsAsGlyphs(lower, term.glyphs, t.size() >= kGlyphEditLength ? 1 : 0))
                return true;
        }
        if (!r.mayHoldGlyphs)
            return false;
        if (!r.glyphsRead) {
            r.glyphsRead = true;
            QString read = readAsciiGlyphs(lower);
            if (read != lower)
                r.asciiGlyphs = std::move(read);
        }
        if (r.asciiGlyphs.isEmpty())
            return false;
        const QStringView read = r.asciiGlyphs;
        if (t.size() < kTypoLength)
            return read == t || read.split(QLatin1Char('-')).contains(QStringView(t));
        if (read.contains(t))
            return true;
        if (qAbs(read.size() - t.size()) <= 1 && oneEdit(read, t))
            return true;
        for (const QStringView part : read.split(QLatin1Char('-'), Qt::SkipEmptyParts))
            if (part.size() < read.size() && qAbs(part.size() - t.size()) <= 1 && oneEdit(part, t))
                return true;
        return false;
    };
    if (t.size() < kTypoLength) {
        // Short terms: the label or one of its parts is the term, as written
        // or as it is read.
        if (absent == 0 && parts().contains(QStringView(t)))
            return How::Contains;
        if ((classes & LookAlikes) && readHolds &&
            (r.lookAlikes == t || QStringView(r.lookAlikes)
                                      .split(QLatin1Char('-'), Qt::SkipEmptyParts)
                                      .contains(QStringView(t))))
            return How::LookAlike;
        if ((classes & Homoglyphs) && r.beyondAscii &&
            (r.skeleton == term.skeleton ||
             (!r.skeletonSingly.isEmpty() && r.skeletonSingly == term.skeleton)))
            return How::Homoglyph;
        if (asciiGlyphs())
            return How::Homoglyph;
        return std::nullopt;
    }
    if (absent == 0) {
        // The term with dots put in, or before a suffix and more
        // (paypal.com-login).
        const qsizetype at = lower.indexOf(t);
        if (r.dotted && (classes & Subdomains)) {
            const bool beforeDot = at >= 0 && at + t.size() < lower.size() &&
                                   lower.at(at + t.size()) == QLatin1Char('.');
            if (beforeDot || without(lower, QLatin1Char('.')).contains(t))
                return How::Subdomain;
        }
        if (at >= 0) {
            if (classes & Combos) {
                // The brand and words, before it, after it or both,
                // hyphens between or not.
                const auto words = [this](QStringView side) {
                    if (side.startsWith(QLatin1Char('-')))
                        side = side.mid(1);
                    if (side.endsWith(QLatin1Char('-')))
                        side.chop(1);
                    if (side.isEmpty())
                        return true;
                    for (const QStringView word : side.split(QLatin1Char('-')))
                        if (!isComboWord(word))
                            return false;
                    return true;
                };
                if (lower.size() > t.size() && words(lower.left(at)) &&
                    words(lower.mid(at + t.size())))
                    return How::Combo;
            }
            return How::Contains;
        }
    }
    if ((classes & LookAlikes) && readHolds && QStringView(r.lookAlikes).contains(t))
        return How::LookAlike;
    // Its skeleton as the term's, or within an edit or two, read with pairs
    // of glyphs as one letter or glyph by glyph.
    const auto skeletonNear = [&](const QString &skeleton, quint64 characters) {
        return !skeleton.isEmpty() &&
               qPopulationCount(term.skeletonCharacters & ~characters) <= 2 &&
               (skeleton.contains(term.skeleton) ||
                (term.skeleton.size() >= 6 ? withinTwoEdits(skeleton, term.skeleton)
                                           : bool(oneEdit(skeleton, term.skeleton))));
    };
    if ((classes & Homoglyphs) && r.beyondAscii &&
        (skeletonNear(r.skeleton, r.skeletonCharacters) ||
         skeletonNear(r.skeletonSingly, r.skeletonSinglyCharacters)))
        return How::Homoglyph;
    if (absent == 0 && r.hyphenated && (classes & Hyphenations) && hyphenatedAsParts(lower, t))
        return How::Hyphenation;
    // One edit from the term leaves at most one of its characters out.
    if (absent > 1)
        return asciiGlyphs() ? std::optional<How>(How::Homoglyph) : std::nullopt;
    const auto named = [classes](How how, bool sameLength) -> std::optional<How> {
        // A class not chosen falls back to the typo it is a kind of.
        switch (how) {
        case How::VowelSwap:
            if (classes & VowelSwaps)
                return how;
            break;
        case How::Keyboard:
            if (classes & KeyboardNeighbours)
                return how;
            break;
        case How::BitFlip:
            if (classes & BitFlips)
                return how;
            break;
        default:
            return (classes & Typos) ? std::optional<How>(how) : std::nullopt;
        }
        // A key beside another may have been put in rather than pressed
        // instead.
        const How typo = sameLength ? How::Replacement : How::Insertion;
        return (classes & Typos) ? std::optional<How>(typo) : std::nullopt;
    };
    const auto typo = [&](QStringView text) -> std::optional<How> {
        const std::optional<How> edit = oneEdit(text, t);
        if (!edit)
            return std::nullopt;
        const std::optional<How> how = named(*edit, text.size() == t.size());
        if (how)
            *edited = text;
        return how;
    };
    if (qAbs(lower.size() - t.size()) <= 1)
        if (const std::optional<How> how = typo(lower))
            return how;
    for (const QStringView part : parts())
        if (qAbs(part.size() - t.size()) <= 1)
            if (const std::optional<How> how = typo(part))
                return how;
    // More than one edit, each a glyph of the term's letter (facedoolk).
    if (asciiGlyphs())
        return How::Homoglyph;
    return std::nullopt;
}

std::optional<WatchList> WatchList::read(const QString &termsFile, const QString &settingsTerms,
                                         QString *error)
{
    std::optional<WatchList> list =
        termsFile.isEmpty() ? fromSettings(settingsTerms, error) : fromFile(termsFile, error);
    if (list && list->terms().isEmpty()) {
        *error = QStringLiteral("the watch list is empty: give --terms FILE, or set Watch/Terms "
                                "in the settings file.");
        return std::nullopt;
    }
    return list;
}
