#pragma once

#include <QString>

// Modal messages and questions put to the user: the one interface through
// which every command speaks to a person. The window answers with real
// message boxes, tarnwick-harvest on standard error (questions answered by
// --yes), and tests from a script.
class UserPrompts
{
public:
    enum class Answer { Ok, Cancel, Yes, No };

    virtual ~UserPrompts() = default;
    virtual void critical(const QString &text) = 0;
    virtual void information(const QString &text) = 0;
    virtual void warning(const QString &text) = 0;
    // A message with an OK button and no icon.
    virtual void plain(const QString &text) = 0;
    virtual Answer askOkCancel(const QString &text) = 0;
    virtual Answer askYesNo(const QString &text) = 0;
};
