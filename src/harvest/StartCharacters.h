#pragma once

#include <QStringList>

// The start-character picker's items, in harvest order: "A" to "Z", then
// "0" to "9". Every front end's picker holds these; a run walks them.
const QStringList &startCharacters();
