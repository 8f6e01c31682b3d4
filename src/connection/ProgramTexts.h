#pragma once

#include "requests/ReadComm.h"

#include <QString>

// The texts that every command of the program shares. One instance lives in
// the main window, so each window (and each test) starts from scratch.
struct ProgramTexts {
    ProgramTexts(QString dateWindowHost, QString listingHost)
        : readComm(std::move(dateWindowHost), std::move(listingHost))
    {
    }

    QString str_GetWebData;     // received text since the last send, lower-cased
    QString Str_SendCommandTxt; // the request being sent
    QString str_Version;
    ReadComm readComm;
};
