#pragma once
// The option values of the program, named after their keys in section
// "Other" of Config.ini. Process-wide; loaded at start-up and replaced by the
// general options dialog and (NotCloseAsk, MinitoTray) by the close question.
#include <QString>

struct TOptionValues {
    QString OutputName = QStringLiteral("0");
    bool CheckUpdateOnStart = false;
    bool ShowSaveMessage = false;
    bool NotCloseAsk = false;
    bool MinitoTray = false;
};

// The process-wide values.
TOptionValues &OptionValues();

// Reads the five values from Config.ini in the data directory (missing keys
// read as "0"). Throws ConvertError for a flag that is not an integer; the
// values in memory stay unchanged then.
void LoadOptionValues();
