#pragma once

#include <QString>

// The version text: shown by the window and sent to the date-window service.
inline const QString kProgramVersion = QStringLiteral("1.63");
