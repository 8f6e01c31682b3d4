/*
 * Lays out the pickers for source and days and answers what is chosen in them. The widgets
 * themselves hold the state; no copy is kept beside them. Both day pickers are filled from the
 * same list, whose order decides what counts as earliest and latest, so callers pass days in
 * ascending order.
 */
#include "DaysPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>

DaysPanel::DaysPanel(QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_from = new QComboBox(this);
    m_from->setObjectName(QStringLiteral("daysFrom"));
    m_to = new QComboBox(this);
    m_to->setObjectName(QStringLiteral("daysTo"));
    m_allDays = new QCheckBox(QStringLiteral("All days"), this);
    m_allDays->setObjectName(QStringLiteral("allDays"));
    auto *open = new QPushButton(QStringLiteral("Open"), this);
    open->setObjectName(QStringLiteral("openButton"));
    m_source = new QComboBox(this);
    m_source->setObjectName(QStringLiteral("sourceBox"));
    // The order matters: archiveChosen() and offerArchive() know the archive as item 1. Filling
    // comes before the connection below, so the first selection made here does not emit
    // sourceChanged().
    m_source->addItems({QStringLiteral("Day databases"), QStringLiteral("Archive")});
    row->addWidget(m_source);
    row->addWidget(new QLabel(QStringLiteral("Days:"), this));
    row->addWidget(m_from);
    row->addWidget(new QLabel(QStringLiteral("to"), this));
    row->addWidget(m_to);
    row->addWidget(m_allDays);
    row->addWidget(open);
    row->addStretch(1);
    connect(open, &QPushButton::clicked, this, &DaysPanel::openWanted);
    connect(m_source, &QComboBox::currentIndexChanged, this, &DaysPanel::sourceChanged);
}

bool DaysPanel::archiveChosen() const
{
    return m_source->currentIndex() == 1;
}

void DaysPanel::offerArchive(bool offered)
{
    // The cast relies on the standard item model a QComboBox makes for itself. Disabling the item
    // does not deselect it, so archiveChosen() can stay true afterwards.
    qobject_cast<QStandardItemModel *>(m_source->model())->item(1)->setEnabled(offered);
}

bool DaysPanel::allDays() const
{
    return m_allDays->isChecked();
}

void DaysPanel::setAllDays(bool all)
{
    m_allDays->setChecked(all);
}

QString DaysPanel::first() const
{
    return m_from->currentText();
}

QString DaysPanel::last() const
{
    return m_to->currentText();
}

QString DaysPanel::earliest() const
{
    return m_from->itemText(0);
}

QString DaysPanel::latest() const
{
    // With no days the index is -1, for which itemText() gives an empty string.
    return m_to->itemText(m_to->count() - 1);
}

bool DaysPanel::isEmpty() const
{
    return m_from->count() == 0;
}

void DaysPanel::showDays(const QStringList &days)
{
    m_from->clear();
    m_to->clear();
    m_from->addItems(days);
    m_to->addItems(days);
    // With 30 days this selects index 29; with none it is -1, no selection.
    m_from->setCurrentIndex(static_cast<int>(days.size()) - 1);
    m_to->setCurrentIndex(static_cast<int>(days.size()) - 1);
}

void DaysPanel::keepChoiceAmong(const QStringList &days)
{
    // The choices are read before clear(), which would lose them. A day that is no longer listed
    // matches nothing below, and that picker stays on the first item, which adding to an empty box
    // selects.
    const QString first = m_from->currentText();
    const QString last = m_to->currentText();
    m_from->clear();
    m_to->clear();
    m_from->addItems(days);
    m_to->addItems(days);
    m_from->setCurrentText(first);
    m_to->setCurrentText(last);
}

void DaysPanel::choose(const QString &first, const QString &last)
{
    // A day the picker does not hold leaves its choice as it was. Nothing here checks that first
    // comes before last.
    m_from->setCurrentText(first);
    m_to->setCurrentText(last);
}
