/*
 * The classes stand in for the window when a command is run on its own. A test fills in the input
 * fields and scripted answers first, the command then reads and writes through the HarvestView or
 * DateWindowView overrides, and the test inspects the public fields afterwards. Both views hand
 * out their own RecordedMessages as prompts, so messages and questions end up in one ordered list
 * per view. State and progress texts are kept as histories, while values such as the host and port
 * keep just the latest call.
 */
#pragma once

// Front ends for the commands without widgets: they keep what a window would
// show, answer questions from a script and record every message in order.

#include "datewindow/DateWindowView.h"
#include "harvest/HarvestView.h"

#include <QStringList>

#include <deque>
#include <vector>

class QAbstractItemModel;

// Messages and questions, recorded as (kind, text); questions take their
// answers in order, and OK or Yes once the script is used up.
class RecordedMessages : public UserPrompts
{
public:
    void critical(const QString &text) override { record("critical", text); }
    void information(const QString &text) override { record("information", text); }
    void warning(const QString &text) override { record("warning", text); }
    void plain(const QString &text) override { record("plain", text); }
    Answer askOkCancel(const QString &text) override
    {
        return answer("okcancel", text) ? Answer::Ok : Answer::Cancel;
    }
    Answer askYesNo(const QString &text) override
    {
        return answer("yesno", text) ? Answer::Yes : Answer::No;
    }

    struct Shown {
        QString kind;
        QString text;
    };
    std::vector<Shown> shown;
    // True stands for OK or Yes and false for Cancel or No, so one queue serves both kinds of
    // question.
    std::deque<bool> answers;

    void record(const char *kind, const QString &text)
    {
        shown.push_back({QString::fromLatin1(kind), text});
    }
    // The question is recorded before its answer is taken. With answers holding a single false,
    // the first askOkCancel gives Cancel and the next gives Ok.
    bool answer(const char *kind, const QString &text)
    {
        record(kind, text);
        if (answers.empty())
            return true;
        const bool next = answers.front();
        answers.pop_front();
        return next;
    }
    // Keeps the order in which the texts of this kind were shown, but not their place among the
    // other kinds; use shown for that.
    QStringList texts(const char *kind) const
    {
        QStringList result;
        for (const Shown &s : shown)
            if (s.kind == QLatin1String(kind))
                result.append(s.text);
        return result;
    }
};

// A drop-down list that accepts only its own items, apart from letter case.
class RecordedPicker
{
public:
    QStringList items;
    QString text;

    // Takes over the item's own spelling, so "z" selects "Z". A text that matches no item leaves
    // the selection as it was and reports nothing.
    void setText(const QString &wanted)
    {
        for (const QString &item : items)
            if (item.compare(wanted, Qt::CaseInsensitive) == 0)
                text = item;
    }
};

class RecordingHarvestView : public HarvestView
{
public:
    // Fills the list with 26 letters and 10 digits but selects none, so startCharacter is empty
    // until a test or the command sets it.
    RecordingHarvestView()
    {
        for (char c = 'A'; c <= 'Z'; ++c)
            character.items.append(QString(QLatin1Char(c)));
        for (char c = '0'; c <= '9'; ++c)
            character.items.append(QString(QLatin1Char(c)));
    }

    RecordedPicker character;
    QString first;
    QString last;
    bool textOutput = false;
    bool display = true;
    QString host;
    int port = 0;
    // One entry is added per call, so the last one is what a window would be showing now.
    QStringList states;
    QStringList progress;
    // -1 means that no count has been reported yet, which keeps that case apart from a reported
    // count of zero.
    qint64 found = -1;
    // Not owned: the pointer is good only while the model passed to showDayRecords exists.
    QAbstractItemModel *records = nullptr;
    RecordedMessages messages;

    QString startCharacter() const override { return character.text; }
    // Goes through the picker, so a character that is not in the list is dropped and the old one
    // stays.
    void setStartCharacter(const QString &c) override { character.setText(c); }
    QString firstDay() const override { return first; }
    QString lastDay() const override { return last; }
    // Writes to the same field that a test sets as input, so after a run first holds the command's
    // last change to it.
    void setFirstDay(const QString &day) override { first = day; }
    bool textOutputWanted() const override { return textOutput; }
    bool displayWanted() const override { return display; }
    QString waitTimeText() const override { return QStringLiteral("200"); }
    void showConnectionTarget(const QString &h, int p) override
    {
        host = h;
        port = p;
    }
    void setStateText(const QString &text) override { states.append(text); }
    void setProgressText(const QString &text) override { progress.append(text); }
    void setFoundCount(qint64 count) override { found = count; }
    void showDayRecords(QAbstractItemModel *model) override { records = model; }
    UserPrompts &prompts() override { return messages; }
};

class RecordingDateWindowView : public DateWindowView
{
public:
    bool running = false;
    RecordedPicker firstPicker;
    RecordedPicker lastPicker;
    // Nothing in this view sets it back to false, so a test that needs a second reading must reset
    // it.
    bool harvestControlsEnabled = false;
    QString host;
    int port = 0;
    QStringList states;
    QStringList opened;
    RecordedMessages messages;

    bool harvestRunning() const override { return running; }
    QString lastDay() const override { return lastPicker.text; }
    void fillDayPickers(const QStringList &days, const QString &first, const QString &last) override
    {
        // Each picker is replaced with an empty selection before the new day is set. A first or
        // last day missing from days therefore leaves an empty text and not the day chosen
        // earlier.
        firstPicker = {days, QString()};
        lastPicker = {days, QString()};
        firstPicker.setText(first);
        lastPicker.setText(last);
    }
    void EnableHarvestControls() override { harvestControlsEnabled = true; }
    void showConnectionTarget(const QString &h, int p) override
    {
        host = h;
        port = p;
    }
    void setStateText(const QString &text) override { states.append(text); }
    // The address is only noted down, so no browser opens during a test.
    void openWebAddress(const QString &address) override { opened.append(address); }
    UserPrompts &prompts() override { return messages; }
};
