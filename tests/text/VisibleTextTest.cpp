// Text a server or a file chose, as a person or a log reads it: every
// control and bidirectional mark escaped visibly, and A-labels that are no
// valid IDNA shown as the A-labels they are.

#include "text/VisibleText.h"
#include "query/NameForms.h"

#include <QByteArray>

#include <gtest/gtest.h>

namespace
{

TEST(VisibleText, ControlsAndBidirectionalMarksAreEscapedVisibly)
{
    struct Case {
        QString text;
        const char *shown;
    };
    const Case cases[] = {
        {QStringLiteral("Plain Registrar, Inc."), "Plain Registrar, Inc."},
        {QStringLiteral("a\nb\rc\td\\e"), "a\\nb\\rc\\td\\\\e"},
        {QStringLiteral("\x1b]0;title\x07\x1b[31mred"), "\\x1b]0;title\\x07\\x1b[31mred"},
        {QStringLiteral("del\x7f"), "del\\x7f"},
        {QString(QChar(0x85)) + QChar(0x9b), "\\u0085\\u009b"},
        {QStringLiteral("pay") + QChar(0x202e) + QStringLiteral("lapyap"), "pay\\u202elapyap"},
        {QString(QChar(0x200e)) + QChar(0x2066) + QChar(0x2069), "\\u200e\\u2066\\u2069"},
        {QStringLiteral("münchen ÿ €"), "münchen ÿ €"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        const QString shown = visibleText(c.text);
        EXPECT_EQ(shown, QString::fromUtf8(c.shown));
        EXPECT_TRUE(isVisible(shown) || shown.contains(QLatin1Char('\\')));
        // The same rule over bytes, as UTF-8.
        QByteArray bytes;
        const QByteArray utf8 = c.text.toUtf8();
        appendVisible(bytes, std::string_view(utf8.constData(), size_t(utf8.size())));
        EXPECT_EQ(bytes, QByteArray(c.shown));
    }
    // Lines a program composed keep their breaks; nothing else is let by.
    EXPECT_EQ(visibleLines(QStringLiteral("one\ntwo\x1b[2J\\x")),
              QStringLiteral("one\ntwo\\x1b[2J\\x"));
    // A text composed already is never escaped twice, in a message or in a
    // cell; a cell is one line.
    const QString composed =
        QStringLiteral("caught by ") + visibleText(QStringLiteral("E\x1bvil\n"));
    EXPECT_EQ(visibleLines(composed), composed);
    EXPECT_EQ(visibleComposed(composed), composed);
    EXPECT_EQ(visibleComposed(QStringLiteral("a\nb\\n")), QStringLiteral("a\\nb\\n"));
    // Bytes that are no UTF-8 are read as Latin-1: 80-9F are controls.
    QByteArray latin1;
    appendVisible(latin1, std::string_view("caf\xe9\x9b", 5));
    EXPECT_EQ(latin1, QByteArray("caf\xe9\\x9b"));
}

TEST(NameForms, AnALabelThatIsNoValidIdnaStaysAnALabel)
{
    struct Case {
        const char *stored;
        const char *shown;
    };
    const Case cases[] = {
        {"xn--mnchen-3ya.de", "münchen.de"},
        {"XN--MNCHEN-3YA.de", "münchen.de"},
        // A right-to-left override inside: decodable, but no IDNA.
        {"xn--google-9l0c.com", "xn--google-9l0c.com"},
        {"xn--.com", "xn--.com"},
        {"xn--zz-zzzzzz.xn--mnchen-3ya.de", "xn--zz-zzzzzz.münchen.de"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        const QString shown = unicodeFormOf(QString::fromLatin1(c.stored));
        EXPECT_EQ(shown, QString::fromUtf8(c.shown));
        EXPECT_TRUE(isVisible(shown));
    }
}

} // namespace
