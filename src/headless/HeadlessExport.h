#pragma once

#include "HeadlessOptions.h"

class QIODevice;

// `tarnwick-harvest export`: every file's kept records to out, messages to
// err. Gives the exit status: 0, or 1 when a file was missing, no day
// database, or the output could not be written.
int runHeadlessExport(const HeadlessExportOptions &options, QIODevice &out, QIODevice &err);
