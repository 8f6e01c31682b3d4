#include "WatchListPanel.h"

#include "settings/SettingsFile.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

WatchListPanel::WatchListPanel(SettingsFile &settings, QWidget *parent)
    : QWidget(parent), m_settings(settings)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("Watch list (one term a line):"), this));
    m_terms = new QPlainTextEdit(this);
    m_terms->setObjectName(QStringLiteral("watchTerms"));
    m_terms->setTabChangesFocus(true);
    layout->addWidget(m_terms, 1);
    auto *buttons = new QHBoxLayout;
    auto *saveButton = new QPushButton(QStringLiteral("Save List"), this);
    saveButton->setObjectName(QStringLiteral("saveWatchButton"));
    auto *hits = new QPushButton(QStringLiteral("Show Hits"), this);
    hits->setObjectName(QStringLiteral("watchHitsButton"));
    buttons->addWidget(saveButton);
    buttons->addWidget(hits);
    layout->addLayout(buttons);

    showSavedTerms();
    connect(&m_settings, &SettingsFile::changed, this, &WatchListPanel::showSavedTerms);
    connect(saveButton, &QPushButton::clicked, this, &WatchListPanel::save);
    connect(hits, &QPushButton::clicked, this, &WatchListPanel::hitsWanted);
}

QString WatchListPanel::text() const
{
    return m_terms->toPlainText();
}

std::optional<WatchList> WatchListPanel::list() const
{
    QString noWords;
    WatchList list(text().split(QLatin1Char('\n')), WordList::get(&noWords));
    if (list.terms().isEmpty())
        return std::nullopt;
    return list;
}

void WatchListPanel::save()
{
    // The settings file keeps the terms separated by commas.
    QStringList terms;
    for (const QString &line : text().split(QLatin1Char('\n'))) {
        const QString term = line.trimmed();
        if (term.isEmpty())
            continue;
        if (term.contains(QLatin1Char(','))) {
            Q_EMIT told(
                QStringLiteral("Not saved: the watch term \"%1\" holds a comma.").arg(term));
            return;
        }
        terms.append(term);
    }
    QString error;
    if (!m_settings.update({{Settings::watchTerms, terms.join(QLatin1Char(','))}}, &error)) {
        Q_EMIT told(QStringLiteral("Not saved: ") + error);
        return;
    }
    Q_EMIT told(QString());
}

void WatchListPanel::showSavedTerms()
{
    const QString saved = m_settings.settings()
                              .value(Settings::watchTerms)
                              .split(QLatin1Char(','), Qt::SkipEmptyParts)
                              .join(QLatin1Char('\n'));
    // Terms being typed are not overwritten by a change made elsewhere.
    if (m_terms->toPlainText() != m_shown && m_terms->toPlainText() != saved)
        return;
    m_shown = saved;
    m_terms->setPlainText(saved);
}
