/*
 * Writes each message to the error device as UTF-8 ended by a newline; questions are settled by
 * the yes flag given at construction. The answer is written beside its question, so a log shows
 * what was agreed to.
 */
#include "HeadlessPrompts.h"

#include "text/VisibleText.h"

#include <QIODevice>

void HeadlessPrompts::say(const QString &text)
{
    // Calling an empty std::function throws, so the hook is tested first.
    if (beforeMessage)
        beforeMessage();
    m_err.write((visibleLines(text) + QLatin1Char('\n')).toUtf8());
}

void HeadlessPrompts::critical(const QString &text)
{
    say(QStringLiteral("tarnwick-harvest: ") + text);
}

void HeadlessPrompts::warning(const QString &text)
{
    say(QStringLiteral("tarnwick-harvest: ") + text);
}

void HeadlessPrompts::information(const QString &text)
{
    say(text);
}

void HeadlessPrompts::plain(const QString &text)
{
    say(text);
}

UserPrompts::Answer HeadlessPrompts::askOkCancel(const QString &text)
{
    say(text + (m_yes ? QStringLiteral(" Yes (--yes).")
                      : QStringLiteral(" No: run with --yes to agree.")));
    return m_yes ? Answer::Ok : Answer::Cancel;
}

UserPrompts::Answer HeadlessPrompts::askYesNo(const QString &text)
{
    say(text + (m_yes ? QStringLiteral(" Yes (--yes).")
                      : QStringLiteral(" No: run with --yes to agree.")));
    return m_yes ? Answer::Yes : Answer::No;
}
