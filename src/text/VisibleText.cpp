/*
 * Replaces control characters, bidirectional controls and backslashes with printable escapes. The
 * QString functions share escaped and differ only in what they let through, while appendVisible
 * decodes raw bytes itself. Both ways use isBidiControl and appendEscape, so a change to either
 * reaches texts and bytes alike.
 */
#include "VisibleText.h"

#include <algorithm>

namespace
{
constexpr char kHex[] = "0123456789abcdef";

bool isBidiControl(char32_t u)
{
    return u == 0x200e || u == 0x200f || (u >= 0x202a && u <= 0x202e) ||
           (u >= 0x2066 && u <= 0x2069);
}

bool isEscaped(char32_t u)
{
    return u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == '\\' || isBidiControl(u);
}

// The escape of u, which isEscaped holds.
template <typename Out> void appendEscape(Out &out, char32_t u)
{
    // Out needs only += with a char, which QByteArray has and StringOut supplies for QString.
    const auto put = [&out](const char *text) {
        for (; *text; ++text)
            out += *text;
    };
    switch (u) {
    case '\n':
        put("\\n");
        return;
    case '\r':
        put("\\r");
        return;
    case '\t':
        put("\\t");
        return;
    case '\\':
        put("\\\\");
        return;
    default:
        break;
    }
    if (u < 0x80) {
        put("\\x");
        out += kHex[(u >> 4) & 0xf];
        out += kHex[u & 0xf];
        return;
    }
    put("\\u");
    for (int shift = 12; shift >= 0; shift -= 4)
        out += kHex[(u >> shift) & 0xf];
}

// QString's += takes a char only through QLatin1Char under the project's
// definitions.
struct StringOut {
    QString &text;
    StringOut &operator+=(char c)
    {
        text += QLatin1Char(c);
        return *this;
    }
};

QString escaped(QStringView text, bool keepLineBreaks, bool keepBackslashes)
{
    const auto kept = [=](char16_t u) {
        return !isEscaped(u) || (keepLineBreaks && u == '\n') || (keepBackslashes && u == '\\');
    };
    // Finds the first character to escape, so a text without one is returned as it is and the loop
    // below starts where the work does.
    qsizetype first = 0;
    while (first < text.size() && kept(text[first].unicode()))
        ++first;
    if (first == text.size())
        return text.toString();
    QString result;
    result.reserve(text.size() + 16);
    result += text.left(first);
    StringOut out{result};
    for (qsizetype i = first; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (kept(u))
            result += text[i];
        else
            appendEscape(out, u);
    }
    return result;
}
} // namespace

QString visibleText(QStringView text)
{
    return escaped(text, false, false);
}

QString visibleLines(QStringView text)
{
    return escaped(text, true, true);
}

QString visibleComposed(QStringView text)
{
    return escaped(text, false, true);
}

// A backslash counts as not visible, so a text that already carries an escape gives false.
bool isVisible(QStringView text)
{
    for (const QChar c : text)
        if (isEscaped(c.unicode()))
            return false;
    return true;
}

void appendVisible(QByteArray &out, std::string_view bytes)
{
    // Decided once for the whole input: a single malformed sequence makes every byte be read as
    // Latin-1.
    const bool utf8 =
        QUtf8StringView(bytes.data(), static_cast<qsizetype>(bytes.size())).isValidUtf8();
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto u = static_cast<unsigned char>(bytes[i]);
        if (u < 0x80) {
            if (isEscaped(u))
                appendEscape(out, u);
            else
                out += static_cast<char>(u);
            continue;
        }
        if (!utf8) {
            // Latin-1: 80-9F are the C1 controls.
            if (u <= 0x9f) {
                out += "\\x";
                out += kHex[u >> 4];
                out += kHex[u & 0xf];
            } else
                out += static_cast<char>(u);
            continue;
        }
        // Valid UTF-8: the C1 controls are C2 80-9F, the bidirectional ones
        // E2 80 8E/8F, E2 80 AA-AE and E2 81 A6-A9.
        char32_t code = 0;
        size_t length = 1;
        if (u >= 0xf0)
            length = 4;
        else if (u >= 0xe0)
            length = 3;
        else if (u >= 0xc0)
            length = 2;
        // Masks off the length bits of the lead byte, then each further byte adds six bits. E2 80
        // AE: E2 leaves 2, 80 makes it 0x80, AE makes it 0x202e, a bidirectional control.
        code = u & (0xff >> (length + 1));
        for (size_t k = 1; k < length && i + k < bytes.size(); ++k)
            code = (code << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3f);
        if ((code >= 0x80 && code <= 0x9f) || isBidiControl(code))
            appendEscape(out, code);
        else
            out.append(bytes.data() + i,
                       static_cast<qsizetype>(std::min(length, bytes.size() - i)));
        // The loop's own ++i steps over the last byte of the sequence.
        i += length - 1;
    }
}
