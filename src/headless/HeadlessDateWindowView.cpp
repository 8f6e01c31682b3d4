#include "HeadlessDateWindowView.h"

#include <QIODevice>

void HeadlessDateWindowView::fillDayPickers(const QStringList &days, const QString &first,
                                            const QString &last)
{
    // As the window's pickers: a day is taken only when it is one of the items.
    m_first = days.contains(first) ? first : QString();
    m_last = days.contains(last) ? last : QString();
}

void HeadlessDateWindowView::openWebAddress(const QString &address)
{
    m_err.write(QStringLiteral("tarnwick-harvest: see %1\n").arg(address).toUtf8());
}
