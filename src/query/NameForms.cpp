#include "NameForms.h"

#include "text/VisibleText.h"

#include <QStringDecoder>
#include <QStringList>
#include <QUrl>

#include <idn2.h>
#include <unicode/uscript.h>
#include <unicode/uspoof.h>
#include <unicode/utrans.h>

#include <mutex>
#include <unicode/utf16.h>

#include <cstdint>
#include <cstdlib>
#include <type_traits>

namespace
{
// A character beyond ASCII, or "xn--" in any case; one pass, as it runs for
// every name.
template <typename Unit> bool beyondAsciiOrALabel(const Unit *text, size_t n)
{
    const auto code = [text](size_t i) {
        return static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<Unit>>(text[i]));
    };
    for (size_t i = 0; i < n; ++i) {
        if (code(i) >= 0x80)
            return true;
        if ((code(i) | 0x20) == 'x' && i + 3 < n && (code(i + 1) | 0x20) == 'n' &&
            code(i + 2) == '-' && code(i + 3) == '-')
            return true;
    }
    return false;
}
} // namespace

bool mayHaveUnicodeForm(QStringView stored)
{
    return beyondAsciiOrALabel(stored.utf16(), static_cast<size_t>(stored.size()));
}

bool mayHaveUnicodeForm(std::string_view bytes)
{
    return beyondAsciiOrALabel(bytes.data(), bytes.size());
}

int readLabelLength(std::string_view label)
{
    if (!mayHaveUnicodeForm(label))
        return static_cast<int>(label.size());
    const QString read =
        unicodeFormOf(QString::fromLatin1(label.data(), static_cast<qsizetype>(label.size())));
    return static_cast<int>(read.toUcs4().size());
}

QString storedText(QStringView stored)
{
    bool high = false;
    for (const QChar c : stored)
        high = high || c.unicode() >= 0x80;
    if (high) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString read = utf8.decode(stored.toLatin1());
        if (!utf8.hasError())
            return read;
    }
    return stored.toString();
}

ShownName shownNameOf(std::string_view bytes, const Confusables *confusables)
{
    ShownName shown;
    const QString stored = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    if (!mayHaveUnicodeForm(bytes)) {
        shown.read = stored;
        return shown;
    }
    const QString asText = storedText(stored);
    shown.read = unicodeFormOf(stored);
    if (shown.read != asText)
        shown.stored = asText;
    shown.misleads = confusables && misleadsReaders(shown.read, *confusables);
    return shown;
}

QString ShownName::forPerson() const
{
    return (misleads ? kMisleadingMark : QString()) + visibleText(read);
}

QString unicodeFormOf(QStringView stored)
{
    if (!mayHaveUnicodeForm(stored))
        return stored.toString();
    const QString text = storedText(stored);
    if (!text.contains(QLatin1String("xn--"), Qt::CaseInsensitive))
        return text;
    // Label by label, so that one label that is no valid A-label leaves the
    // others read.
    QStringList labels = text.split(QLatin1Char('.'));
    for (QString &label : labels) {
        if (!label.startsWith(QLatin1String("xn--"), Qt::CaseInsensitive))
            continue;
        char *decoded = nullptr;
        const QByteArray ace = label.toLower().toUtf8();
        if (idn2_to_unicode_8z8z(ace.constData(), &decoded, IDN2_NONTRANSITIONAL) == IDN2_OK &&
            decoded) {
            // Decoding alone takes any Punycode: only a label whose Unicode
            // form is valid under UTS #46 (and so holds no control or
            // bidirectional mark) and encodes back to the same A-label is
            // shown decoded; any other stays the A-label it is.
            char *back = nullptr;
            if (idn2_to_ascii_8z(decoded, &back, IDN2_NONTRANSITIONAL) == IDN2_OK && back &&
                ace == back)
                label = QString::fromUtf8(decoded);
            std::free(back);
        }
        std::free(decoded);
    }
    return labels.join(QLatin1Char('.'));
}

const QStringList &scriptNames()
{
    static const QStringList names = [] {
        QStringList all;
        for (int code = 0; code < USCRIPT_CODE_LIMIT; ++code) {
            const auto script = static_cast<UScriptCode>(code);
            if (script == USCRIPT_COMMON || script == USCRIPT_INHERITED ||
                script == USCRIPT_UNKNOWN)
                continue;
            // Only the scripts a letter can have: ICU's codes also name
            // variants and notations no character carries.
            UErrorCode status = U_ZERO_ERROR;
            UChar sample[8];
            if (uscript_getSampleString(script, sample, 8, &status) <= 0 || U_FAILURE(status))
                continue;
            const QString name = QString::fromLatin1(uscript_getName(script)).toLower();
            if (!name.isEmpty() && !all.contains(name))
                all.append(name);
        }
        return all;
    }();
    return names;
}

bool isScriptName(const QString &word)
{
    return word == QLatin1String("mixed") || scriptNames().contains(word);
}

QString scriptOf(QStringView label)
{
    UScriptCode found = USCRIPT_INVALID_CODE;
    bool mixed = false;
    for (qsizetype i = 0; i < label.size(); ++i) {
        char32_t c = label.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < label.size()) {
            c = QChar::surrogateToUcs4(label.at(i).unicode(), label.at(i + 1).unicode());
            ++i;
        }
        UErrorCode status = U_ZERO_ERROR;
        const UScriptCode script = uscript_getScript(static_cast<UChar32>(c), &status);
        if (U_FAILURE(status) || script == USCRIPT_COMMON || script == USCRIPT_INHERITED)
            continue;
        if (found == USCRIPT_INVALID_CODE)
            found = script;
        else if (script != found)
            mixed = true;
    }
    if (found == USCRIPT_INVALID_CODE)
        return QString();
    if (mixed)
        return QStringLiteral("mixed");
    return QString::fromLatin1(uscript_getName(found)).toLower();
}

bool misleadsReaders(QStringView name, const Confusables &confusables)
{
    for (const QStringView label : name.split(QLatin1Char('.'))) {
        bool beyondAscii = false;
        for (const QChar c : label)
            beyondAscii = beyondAscii || c.unicode() >= 0x80;
        if (!beyondAscii)
            continue;
        const QString script = scriptOf(label);
        if (script == QLatin1String("mixed"))
            return true;
        // Latin letters with marks (münchen) are words of their own; a label
        // of another script whose every letter reads as ASCII is not.
        if (script.isEmpty() || script == QLatin1String("latin"))
            continue;
        const QString skeleton = confusables.skeletonOf(label);
        bool ascii = !skeleton.isEmpty();
        for (const QChar c : skeleton)
            ascii = ascii &&
                    ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                     (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-'));
        if (ascii)
            return true;
    }
    return false;
}

struct Confusables::Checker {
    USpoofChecker *spoof = nullptr;
    // Latin letters with hooks, strokes and small capitals (ł, ɱ, ᴍ) read
    // as their ASCII letters; one transliteration at a time.
    UTransliterator *latinAscii = nullptr;
    std::mutex transliterating;
};

Confusables::Confusables() : m_checker(std::make_unique<Checker>())
{
    UErrorCode status = U_ZERO_ERROR;
    m_checker->spoof = uspoof_open(&status);
    if (U_FAILURE(status))
        m_checker->spoof = nullptr;
    status = U_ZERO_ERROR;
    const std::u16string id = u"Latin-ASCII";
    m_checker->latinAscii = utrans_openU(id.data(), static_cast<int32_t>(id.size()), UTRANS_FORWARD,
                                         nullptr, 0, nullptr, &status);
    if (U_FAILURE(status))
        m_checker->latinAscii = nullptr;
}

std::shared_ptr<const Confusables> Confusables::shared()
{
    static const std::shared_ptr<const Confusables> one = std::make_shared<const Confusables>();
    return one;
}

Confusables::~Confusables()
{
    if (m_checker->spoof)
        uspoof_close(m_checker->spoof);
    if (m_checker->latinAscii)
        utrans_close(m_checker->latinAscii);
}

QString Confusables::skeletonOf(QStringView text) const
{
    // Letters with marks (ṇ, ě, ȯ) look like the letters under them:
    // the marks go before the skeleton is read.
    QString lower;
    bool latinBeyondAscii = false;
    for (const QChar c : text.toString().normalized(QString::NormalizationForm_D)) {
        if (c.category() == QChar::Mark_NonSpacing)
            continue;
        lower += c.toLower();
        latinBeyondAscii =
            latinBeyondAscii || (c.unicode() >= 0x80 && c.script() == QChar::Script_Latin);
    }
    // Latin letters with hooks, strokes or as small capitals (ł, ɱ, ᴍ) are
    // read as theirs; the transliteration is slow, and most names need none.
    if (latinBeyondAscii && m_checker->latinAscii && lower.size() < 128) {
        std::lock_guard<std::mutex> one(m_checker->transliterating);
        UChar buffer[256];
        int32_t length = static_cast<int32_t>(lower.size());
        std::copy(lower.utf16(), lower.utf16() + length, buffer);
        int32_t limit = length;
        UErrorCode status = U_ZERO_ERROR;
        utrans_transUChars(m_checker->latinAscii, buffer, &length, 256, 0, &limit, &status);
        if (U_SUCCESS(status) && length <= 256)
            lower =
                QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer), length).toLower();
    }
    if (!m_checker->spoof)
        return lower;
    UErrorCode status = U_ZERO_ERROR;
    UChar buffer[256];
    const int32_t length =
        uspoof_getSkeleton(m_checker->spoof, 0, reinterpret_cast<const UChar *>(lower.utf16()),
                           static_cast<int32_t>(lower.size()), buffer, 256, &status);
    if (U_FAILURE(status) || length > 256)
        return lower;
    // A skeleton may hold capitals: read without case, like the labels.
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer), length).toLower();
}

QString aLabelsOf(const QString &name)
{
    return QString::fromLatin1(QUrl::toAce(name)).toLower();
}
