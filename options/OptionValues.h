#pragma once
// The option values of the program, named after their keys in section
// "Other" of Config.ini. Process-wide; loaded at start-up and replaced by the
// general options dialog and (NotCloseAsk, MinitoTray) by the close question.
#include <QString>
#include <functional>

struct TOptionValues {
    QString OutputName = QStringLiteral("0");
    bool CheckUpdateOnStart = false;
    bool ShowSaveMessage = false;
    bool NotCloseAsk = false;
    bool MinitoTray = false;
};

// The process-wide values.
TOptionValues &OptionValues();

// The keys of the values, in the order they are read and written.
enum class OptionKey { OutputName, CheckUpdateOnStart, ShowSaveMessage, NotCloseAsk, MinitoTray };

// Reads the five values from Config.ini in the data directory, in key order
// (missing keys read as "0"), storing each as it is read; loaded(key) runs
// after each. Throws ConvertError for a flag that is not an integer: the
// values read before it are kept, that one and the ones after it unchanged.
void LoadOptionValues(const std::function<void(OptionKey)> &loaded = {});
