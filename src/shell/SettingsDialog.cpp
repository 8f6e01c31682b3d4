/*
 * Builds the settings form from a table of keys and turns what is typed back into a map of key to
 * text. The constructor fills the fields from the file's values, and chosenValues() gathers them
 * again for both OK and Check. OK passes the map to the SettingsFile, which writes it and reads it
 * back; Check lays it over the build's values in a temporary Settings and asks the two services
 * with that, so unsaved text can be tried. An empty text means the build's value throughout.
 */
#include "SettingsDialog.h"

#include "connection/Timings.h"
#include "datewindow/DateWindowCheck.h"
#include "harvest/ListingCheck.h"
#include "settings/SettingsFile.h"

#include <QCheckBox>
#include <QDate>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
// One row of the form: the setting it edits, the object name its line edit gets, and the label
// beside it.
struct Field {
    QString key;
    const char *name;
    QString caption;
};

// The rows appear in this order. A key listed here is shown and edited; one left out is carried
// over by chosenValues() instead. The keys are inline variables of the included header, so they
// are initialised before this table.
const Field kFields[] = {
    {Settings::dateWindowHost, "dateWindowHostEdit", QStringLiteral("Date-window host:")},
    {Settings::listingHost, "listingHostEdit", QStringLiteral("Listing host:")},
    {Settings::port, "portEdit", QStringLiteral("Port (both services):")},
    {Settings::keycode, "keycodeEdit", QStringLiteral("Keycode:")},
    {Settings::webAddress, "webAddressEdit", QStringLiteral("Web address:")},
    {Settings::archiveDatabase, "archiveDatabaseEdit", QStringLiteral("Archive (PostgreSQL):")},
    {Settings::rdapBootstrap, "rdapBootstrapEdit", QStringLiteral("RDAP bootstrap:")},
    {Settings::rdapPerServerPerSecond, "rdapPerServerPerSecondEdit",
     QStringLiteral("RDAP questions a second per server:")},
    {Settings::rdapRecheckHours, "rdapRecheckHoursEdit",
     QStringLiteral("RDAP recheck after (hours):")},
};
} // namespace

// m_current refers to the SettingsFile's own Settings, not to a copy, so it follows a reload while
// the dialog is open, though the fields keep their text. The SettingsFile must outlive the dialog.
SettingsDialog::SettingsDialog(SettingsFile &settings, bool downloadRunning, QWidget *parent)
    : QDialog(parent), m_file(settings), m_current(settings.settings())
{
    setObjectName(QStringLiteral("SettingsDialog"));
    setWindowTitle(QStringLiteral("Settings"));
    setModal(true);

    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    for (const Field &field : kFields) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(field.name));
        edit->setPlaceholderText(m_current.buildValue(field.key));
        // Only a value from the file becomes text; otherwise the field stays empty over its
        // placeholder, so OK does not write the build's value into the file. With only
        // Service/Port=8443 in the file, the port field reads 8443 and the other fields are empty.
        if (m_current.source(field.key) == Settings::Source::File)
            edit->setText(m_current.value(field.key));
        form->addRow(field.caption, edit);
        m_fields.insert(field.key, edit);
    }
    // Has to follow the loop, which creates this field and gives it the build's value as
    // placeholder.
    m_fields.value(Settings::archiveDatabase)
        ->setPlaceholderText(QStringLiteral("host=… dbname=… user=… (the password in ~/.pgpass)"));
    m_archiveEachDay = new QCheckBox(QStringLiteral("Archive each finished day"), this);
    m_archiveEachDay->setObjectName(QStringLiteral("archiveEachDayBox"));
    m_archiveEachDay->setChecked(m_current.isOn(Settings::archiveEachDay));
    form->addRow(QString(), m_archiveEachDay);
    layout->addLayout(form);

    auto *fileNote = new QLabel(QStringLiteral("Saved in %1").arg(m_file.path()), this);
    fileNote->setWordWrap(true);
    layout->addWidget(fileNote);
    if (downloadRunning) {
        auto *running = new QLabel(
            QStringLiteral("A Download is running: a change takes effect from the next run."),
            this);
        running->setObjectName(QStringLiteral("runningNote"));
        running->setWordWrap(true);
        layout->addWidget(running);
    }
    m_checkResult = new QLabel(this);
    m_checkResult->setObjectName(QStringLiteral("checkResult"));
    m_checkResult->setWordWrap(true);
    layout->addWidget(m_checkResult);
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("errorLabel"));
    m_error->setWordWrap(true);
    QPalette red = m_error->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    m_error->setPalette(red);
    layout->addWidget(m_error);

    auto *buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::RestoreDefaults, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    m_check = buttons->addButton(QStringLiteral("Check"), QDialogButtonBox::ActionRole);
    m_check->setObjectName(QStringLiteral("checkButton"));
    buttons->button(QDialogButtonBox::RestoreDefaults)
        ->setObjectName(QStringLiteral("restoreDefaultsButton"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("okButton"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancelButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &SettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SettingsDialog::reject);
    // Neither this button nor Check has a role that makes the box emit accepted or rejected, so
    // both need their own connection and leave the dialog open.
    connect(buttons->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, this,
            &SettingsDialog::restoreDefaults);
    connect(m_check, &QPushButton::clicked, this, &SettingsDialog::check);
    layout->addWidget(buttons);
}

QMap<QString, QString> SettingsDialog::chosenValues() const
{
    QMap<QString, QString> values;
    // Trimming makes a field of spaces count as empty.
    for (auto it = m_fields.begin(); it != m_fields.end(); ++it)
        values.insert(it.key(), it.value()->text().trimmed());
    // A ticked box is stored as "true" whatever spelling the file had; an unticked one gives an
    // empty text, which removes the key.
    values.insert(Settings::archiveEachDay,
                  m_archiveEachDay->isChecked() ? QStringLiteral("true") : QString());
    // The map stands for the whole file, so keys without a field are added from it. A Watch/Terms
    // set in the file passes through unchanged, while a key the file does not set is left out and
    // stays unset there.
    for (const QString &key : Settings::keys()) {
        if (!values.contains(key) && m_current.source(key) == Settings::Source::File)
            values.insert(key, m_current.value(key));
    }
    return values;
}

void SettingsDialog::accept()
{
    QString error;
    // On failure the dialog stays open with everything typed still in place. On success the file
    // has been read again, and changed() emitted if a value differs, before the dialog closes.
    if (!m_file.save(chosenValues(), &error)) {
        m_error->setText(QStringLiteral("Not saved: ") + error);
        return;
    }
    QDialog::accept();
}

void SettingsDialog::restoreDefaults()
{
    // Touches only the form: the file keeps its values until OK, and Cancel still leaves them.
    // Settings without a field are not reset.
    for (QLineEdit *edit : std::as_const(m_fields))
        edit->clear();
    m_archiveEachDay->setChecked(false);
    m_error->clear();
}

void SettingsDialog::check()
{
    // Starts from the build's values rather than m_current, so a field just emptied is tried with
    // the build's value and not with the one still in the file.
    Settings trial(ServiceEndpoints::fromBuildSettings());
    const QMap<QString, QString> values = chosenValues();
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (it.value().isEmpty())
            continue;
        // The first bad value in key order ends the check before any service is asked.
        const QString reason = trial.setOption(it.key(), it.value());
        if (!reason.isEmpty()) {
            m_checkResult->setText(QStringLiteral("%1: %2.").arg(it.key(), reason));
            return;
        }
    }
    // Stays disabled until both answers are in, so a second click cannot start another check
    // meanwhile.
    m_check->setEnabled(false);
    m_checkResult->setText(QStringLiteral("Asking the date-window service…"));
    const MonotonicClock clock;
    const DateWindowCheck window = checkDateWindow(trial.endpoints(), clock);
    m_checkResult->setText(window.text + QStringLiteral("\nAsking the listing host…"));
    // One page of the listing, as a Download would ask for it (nothing is
    // stored): the window's first day, or today when there is none.
    const QString day =
        window.answered ? window.firstDay : QDate::currentDate().toString(Qt::ISODate);
    // Asked even when the date-window service did not answer, so one press reports on both hosts.
    const ListingCheck listing = checkListing(trial.endpoints(), day, QStringLiteral("A"), clock);
    m_checkResult->setText(window.text + QLatin1Char('\n') + listing.text);
    m_check->setEnabled(true);
}
