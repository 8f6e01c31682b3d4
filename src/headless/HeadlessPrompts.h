#pragma once

#include "prompts/UserPrompts.h"

#include <functional>

class QIODevice;

// Messages and questions without a person at hand: everything goes to
// standard error, and each question is answered by --yes (yes) or its absence
// (no), saying so.
class HeadlessPrompts : public UserPrompts
{
public:
    HeadlessPrompts(QIODevice &err, bool yes) : m_err(err), m_yes(yes) {}

    // Runs before each message, so an open progress line ends first.
    std::function<void()> beforeMessage;

    void critical(const QString &text) override;
    void information(const QString &text) override;
    void warning(const QString &text) override;
    void plain(const QString &text) override;
    Answer askOkCancel(const QString &text) override;
    Answer askYesNo(const QString &text) override;

private:
    void say(const QString &text);

    QIODevice &m_err;
    bool m_yes;
};
