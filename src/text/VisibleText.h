#pragma once

// Text that a server or a file chose, written where a person or a log reads
// it: every control character (C0, DEL, C1) and every bidirectional control
// (U+200E/F, U+202A-U+202E, U+2066-U+2069) becomes a visible escape, so no
// such text can move the cursor, colour the terminal, set its title, start
// a line of its own or reorder what follows it. The backslash is escaped
// too, so an escape a text spells out is told from one made here.
//   "\n" "\r" "\t" "\\"  line break, carriage return, tab, backslash
//   "\xHH"               another C0 control, DEL, or a byte 80-9F of text
//                        that is no UTF-8
//   "\uHHHH"             a C1 control or a bidirectional control

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <string_view>

// The text with every such character escaped.
QString visibleText(QStringView text);
// The same, but line breaks and backslashes stay: for messages a program
// composed of several lines, whose outside parts were made visible already
// (their escapes are not escaped twice).
QString visibleLines(QStringView text);
// The same for one line of a text composed already (a fate in words): every
// control, line breaks included, escaped, but a backslash kept, since it
// may begin an escape made before.
QString visibleComposed(QStringView text);
// Appends bytes to out, escaped by the same rule: read as UTF-8 where they
// are valid UTF-8, else byte by byte (as Latin-1).
void appendVisible(QByteArray &out, std::string_view bytes);
// Whether text holds nothing the rule would escape.
bool isVisible(QStringView text);
