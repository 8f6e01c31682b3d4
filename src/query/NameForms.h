#pragma once

#include <QString>
#include <QStringView>

#include <memory>
#include <string_view>

// A name as people read it: its A-labels ("xn--…") in their Unicode form
// (UTS #46, non-transitional, through libidn2), and bytes a site sent as
// UTF-8 read as UTF-8 where they are valid UTF-8 (the writers' byte rule).
// Names are held as one character per byte; a pure-ASCII name without
// "xn--" is its own Unicode form and costs one scan.
QString unicodeFormOf(QStringView stored);

// The name as A-labels, lower-case: the one form RDAP servers, the status
// store and the archive's fates know it by. Empty when it has none.
QString aLabelsOf(const QString &name);

// The stored name as text, before any A-label is decoded: its bytes read as
// UTF-8 where they are valid UTF-8, else one character a byte.
QString storedText(QStringView stored);

// Whether the Unicode form can differ from the stored one at all.
bool mayHaveUnicodeForm(QStringView stored);
bool mayHaveUnicodeForm(std::string_view bytes);

// The length of a label (its bytes as stored) as people read it, in
// characters: an A-label's Unicode form, bytes sent as UTF-8 as UTF-8 (a
// letter outside the BMP counts once). The one rule of a label's length, for
// len:, the Finder, the desk and the counts; never more than its bytes, so
// a length said of the bytes keeps every name it could keep.
int readLabelLength(std::string_view label);

// The scripts of a label's letters (digits and hyphens have none): one of
// latin, cyrillic, greek, … as ICU names them in lower case; "mixed" when
// letters of two scripts stand in one label; empty without letters.
QString scriptOf(QStringView label);

// The scripts scriptOf can tell, as it writes them (lower case), and
// whether a word is one of them or "mixed".
const QStringList &scriptNames();
bool isScriptName(const QString &word);

class Confusables;

// A stored name as every front end shows it (the Finder, the desk's page
// and JSON, export and watch): the form people read, its stored form where
// that reads otherwise (an A-label; bytes that are no UTF-8 stay one
// character a byte), and whether it may mislead a reader (shown with
// kMisleadingMark before it). Texts as they are: a person's view escapes
// them (visibleText).
struct ShownName {
    QString read;
    QString stored; // empty where it reads as read
    bool misleads = false;
    // The read form as a person's view writes it: the mark where it
    // misleads, then the name, controls and bidirectional marks escaped.
    QString forPerson() const;
};
inline const QString kMisleadingMark = QStringLiteral("\u26a0 ");
// confusables: null where only the read form is wanted (no mark).
ShownName shownNameOf(std::string_view bytes, const Confusables *confusables);

// A name a reader may take for another: a label that mixes scripts, or one
// wholly in another script whose every letter reads as ASCII (Cyrillic
// letters that read "apple").
bool misleadsReaders(QStringView name, const Confusables &confusables);

// UTS #39 confusable skeletons through ICU's spoof checker: two texts that
// look alike have the same skeleton ("pаypal" with a Cyrillic а and
// "paypal"). One checker serves any number of threads.
class Confusables
{
public:
    Confusables();
    ~Confusables();
    // The process's one checker, made at its first use (opening ICU's data
    // costs more than reading a day's skeletons): it never changes.
    static std::shared_ptr<const Confusables> shared();
    Confusables(const Confusables &) = delete;
    Confusables &operator=(const Confusables &) = delete;

    // The skeleton, lower-cased (labels are read without case), of the text
    // without its letters' marks.
    QString skeletonOf(QStringView text) const;

private:
    struct Checker;
    std::unique_ptr<Checker> m_checker;
};
