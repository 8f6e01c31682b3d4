#pragma once

#include <QString>
#include <QStringList>

// A day database at path made from the template, holding names for day in
// record order, written in one transaction: the tests' fixtures and the
// figures' days alike. False with the reason.
bool fillDayDatabase(const QString &templatePath, const QString &path, const QStringList &names,
                     const QString &day, QString *error);
