/*
 * Answers prompts without blocking: each call is stored in shown and passed to onShow, and a
 * question then takes its answer from the front of one queue. Tests fill answers beforehand or
 * from onShow, and look at the outcome through shown or texts.
 */
#pragma once

#include "prompts/UserPrompts.h"

#include <QStringList>

#include <deque>
#include <functional>

// Answers the program's message boxes from a script and records them.
class TestPrompts : public UserPrompts
{
public:
    struct Shown {
        QString kind;
        QString text;
    };

    std::vector<Shown> shown;
    std::deque<Answer> answers; // used in order; Ok or Yes once empty
    std::function<void(const Shown &)> onShow;

    void critical(const QString &text) override { record(QStringLiteral("critical"), text); }
    void information(const QString &text) override { record(QStringLiteral("information"), text); }
    void warning(const QString &text) override { record(QStringLiteral("warning"), text); }
    void plain(const QString &text) override { record(QStringLiteral("plain"), text); }
    Answer askOkCancel(const QString &text) override
    {
        // Recording comes first, so an onShow callback can still push the answer to this very
        // question.
        record(QStringLiteral("okcancel"), text);
        return next(Answer::Ok);
    }
    Answer askYesNo(const QString &text) override
    {
        record(QStringLiteral("yesno"), text);
        return next(Answer::Yes);
    }

    QStringList texts(const QString &kind) const
    {
        QStringList result;
        for (const Shown &s : shown)
            if (s.kind == kind)
                result.append(s.text);
        return result;
    }

private:
    void record(const QString &kind, const QString &text)
    {
        shown.push_back({kind, text});
        if (onShow)
            onShow(shown.back());
    }
    // Both kinds of question draw from the same queue, and an answer is not checked against the
    // question that takes it.
    Answer next(Answer fallback)
    {
        if (answers.empty())
            return fallback;
        const Answer answer = answers.front();
        answers.pop_front();
        return answer;
    }
};
