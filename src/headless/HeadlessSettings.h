#pragma once

#include "HeadlessOptions.h"
#include "connection/ServiceEndpoints.h"

class QIODevice;

// `tarnwick-harvest settings`: each effective value with its source (file or
// build), the keycode shown by its last 4 characters only. Gives the exit
// status: 0, or 2 when the file or a value in it cannot be used.
int runHeadlessSettings(const HeadlessSettingsOptions &options, const ServiceEndpoints &build,
                        const QString &defaultFile, QIODevice &out, QIODevice &err);
