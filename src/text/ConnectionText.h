#pragma once

// A database connection as a person may see it: a libpq connection string
// (keyword = value, a value perhaps quoted) or a postgresql:// URI, with
// the password, wherever it stands, never shown. The settings refuse a
// password in the file; every message and listing writes a connection
// through maskedConnection.

#include <QString>

// The connection with its password, if it holds one, written as "***".
QString maskedConnection(const QString &connection);
// Whether a connection string or URI holds a password.
bool holdsPassword(const QString &connection);
