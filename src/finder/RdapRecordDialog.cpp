/*
 * Builds the whole view of one name's RDAP record in the constructor, from values handed in. The
 * record's bytes are used twice: read into an answer for the summary lines at the top, and parsed
 * as JSON for the indented text below. An empty record takes a shorter route, with its own
 * summary, the text box hidden and a height fitted to what is left.
 */
#include "RdapRecordDialog.h"

#include "query/NameForms.h"
#include "rdap/RdapRecord.h"
#include "text/VisibleText.h"

#include <QDialogButtonBox>
#include <QJsonDocument>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

RdapRecordDialog::RdapRecordDialog(const QString &name, const QByteArray &record,
                                   const QString &fate, const QStringList &history, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("rdapRecordDialog"));
    setWindowTitle(QStringLiteral("RDAP record of %1").arg(name));
    // This runs for an empty record too; the summary made from its answer is then replaced below.
    const RdapAnswer answer = readRdapDomain(record, aLabelsOf(name));
    // An invalid date has an empty text, which would leave a bare label such as "Expires:" in the
    // summary.
    const auto day = [](const QDateTime &when) {
        return when.isValid() ? when.date().toString(Qt::ISODate) : QStringLiteral("not given");
    };
    QStringList summary = {
        QStringLiteral("Fate: %1").arg(fate.isEmpty() ? QStringLiteral("not checked") : fate),
        QStringLiteral("Registrar: %1")
            .arg(answer.registrar.isEmpty() ? QStringLiteral("not given")
                                            : visibleText(answer.registrar)),
        QStringLiteral("Statuses: %1")
            .arg(answer.statuses.isEmpty()
                     ? QStringLiteral("none")
                     : visibleText(answer.statuses.join(QStringLiteral(", ")))),
        QStringLiteral("Registered: %1   Expires: %2   Last changed: %3   Deletion: %4")
            .arg(day(answer.registration), day(answer.expiration), day(answer.lastChanged),
                 day(answer.deletion))};
    // Emptiness is tested first, so a name without a record is not also told that its record does
    // not read.
    if (record.isEmpty())
        summary = {
            QStringLiteral("Fate: %1").arg(fate.isEmpty() ? QStringLiteral("not checked") : fate),
            QStringLiteral("No RDAP record is kept: Check Status asks its server.")};
    else if (answer.kind == RdapAnswer::Kind::Unknown && !answer.reason.isEmpty())
        summary.append(
            QStringLiteral("The record does not read: %1").arg(visibleText(answer.reason)));
    auto *heading = new QLabel(summary.join(QLatin1Char('\n')), this);
    heading->setObjectName(QStringLiteral("rdapRecordSummary"));
    // The registrar and statuses come from a server; with QLabel's default format, text that looks
    // like markup would be rendered as such.
    heading->setTextFormat(Qt::PlainText);
    heading->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *told = new QLabel(history.isEmpty()
                                ? QString()
                                : QStringLiteral("History:\n") + history.join(QLatin1Char('\n')),
                            this);
    told->setObjectName(QStringLiteral("rdapRecordHistory"));
    told->setTextFormat(Qt::PlainText);
    told->setTextInteractionFlags(Qt::TextSelectableByMouse);
    told->setVisible(!history.isEmpty());
    auto *text = new QPlainTextEdit(this);
    text->setObjectName(QStringLiteral("rdapRecordText"));
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    // A record that is no JSON object is shown as the server sent it.
    const QJsonDocument json = QJsonDocument::fromJson(record);
    // The indented form is written anew from the parsed document, so its spacing and key order can
    // differ from the bytes kept.
    text->setPlainText(json.isNull() ? QString::fromUtf8(record)
                                     : QString::fromUtf8(json.toJson(QJsonDocument::Indented)));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setObjectName(QStringLiteral("closeRecordButton"));
    // Close has the reject role, so the button box emits rejected for it and not accepted.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *box = new QVBoxLayout(this);
    box->addWidget(heading);
    box->addWidget(told);
    box->addWidget(text, 1);
    text->setVisible(!record.isEmpty());
    if (record.isEmpty()) {
        // The summary and history alone, at the top, close together.
        box->addStretch(1);
        box->addWidget(buttons);
        // The size hint leaves out hidden widgets, so it is asked for only after the text box is
        // hidden and the buttons are in the layout.
        resize(560, sizeHint().height());
        return;
    }
    box->addWidget(buttons);
    resize(640, 560);
}
