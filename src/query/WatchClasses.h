#pragma once

// The classes of look-alike as one table: each way a label may hit a term
// (its how), the word the outputs name it by, and the class a term line
// names to choose it.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// How a label hit a term: the class and, for one edit, which edit.
enum class WatchHow {
    Contains,      // the term stands in the label
    LookAlike,     // read with rn->m, vv->w, 0->o, 1->l, 3->e, 5->s
    Homoglyph,     // the same UTS #39 skeleton (other scripts, IDN), or
                   // within ASCII the term with glyphs that render alike
                   // (rn, cl, vv, 0, 1), at most one edit besides
    Hyphenation,   // the term with hyphens put in (pay-pal), as whole parts
    Subdomain,     // the term with dots put in, or before its suffix and more
    Combo,         // the term joined to a word attackers add, or a dictionary word
    SuffixSwap,    // the term's label under another suffix
    VowelSwap,     // one vowel for another
    Keyboard,      // one letter for, or beside, its keyboard neighbour
    BitFlip,       // one character one bit away
    Repetition,    // one letter doubled
    Transposition, // two neighbours swapped
    Insertion,     // one letter added
    Omission,      // one letter left out
    Replacement    // one letter changed
};

// The classes a term line may name; a term names none for all.
enum WatchClass : unsigned {
    LookAlikes = 1u << 0,
    Typos = 1u << 1, // insertion, omission, replacement, repetition, transposition
    KeyboardNeighbours = 1u << 2,
    VowelSwaps = 1u << 3,
    Hyphenations = 1u << 4,
    BitFlips = 1u << 5,
    Homoglyphs = 1u << 6,
    SuffixSwaps = 1u << 7,
    Combos = 1u << 8,
    Subdomains = 1u << 9,
    AllClasses = (1u << 10) - 1
};

struct WatchClassWord {
    const char *word; // as a term line names it
    WatchClass bit;
};
inline constexpr WatchClassWord kWatchClasses[] = {{"lookalike", LookAlikes},
                                                   {"typo", Typos},
                                                   {"keyboard", KeyboardNeighbours},
                                                   {"vowelswap", VowelSwaps},
                                                   {"hyphenation", Hyphenations},
                                                   {"bitflip", BitFlips},
                                                   {"homoglyph", Homoglyphs},
                                                   {"suffixswap", SuffixSwaps},
                                                   {"combo", Combos},
                                                   {"subdomain", Subdomains}};

struct WatchHowWord {
    WatchHow how;
    const char *word;  // as the outputs name it
    unsigned classBit; // the class it belongs to; none for contains
};
inline constexpr WatchHowWord kWatchHows[] = {
    {WatchHow::Contains, "contains", 0},
    {WatchHow::LookAlike, "lookalike", LookAlikes},
    {WatchHow::Homoglyph, "homoglyph", Homoglyphs},
    {WatchHow::Hyphenation, "hyphenation", Hyphenations},
    {WatchHow::Subdomain, "subdomain", Subdomains},
    {WatchHow::Combo, "combo", Combos},
    {WatchHow::SuffixSwap, "suffixswap", SuffixSwaps},
    {WatchHow::VowelSwap, "vowelswap", VowelSwaps},
    {WatchHow::Keyboard, "keyboard", KeyboardNeighbours},
    {WatchHow::BitFlip, "bitflip", BitFlips},
    {WatchHow::Repetition, "repetition", Typos},
    {WatchHow::Transposition, "transposition", Typos},
    {WatchHow::Insertion, "insertion", Typos},
    {WatchHow::Omission, "omission", Typos},
    {WatchHow::Replacement, "replacement", Typos},
};

// "keyboard", "omission", ... as the outputs print a hit's how.
QString howWordOf(WatchHow how);
// The class word of a term line that how belongs to ("typo" for an
// omission); "contains" for a contained term.
QString classWordOf(WatchHow how);
// The class of a term line's word, if any.
std::optional<WatchClass> watchClassNamed(QStringView word);
// Every class word, in the table's order.
QStringList watchClassWords();
