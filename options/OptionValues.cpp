/*
 * Holds the program-wide option values in one function-local object and fills it from section
 * "Other" of the config ini. After each key is stored, a callback runs so a caller can show the
 * value at once. OutputName is read with a default, then four flags are read strictly in a fixed
 * order.
 */
#include "options/OptionValues.h"

#include "base/IniFile.h"
#include "base/Projectdir.h"

TOptionValues &OptionValues()
{
    // Created on first call and shared by every caller; the general options dialog reads and
    // writes this same object.
    static TOptionValues values;
    return values;
}

void LoadOptionValues(const std::function<void(OptionKey)> &loaded)
{
    const IniFile ini(ConfigIniPath());
    const QString other = QStringLiteral("Other");
    TOptionValues &values = OptionValues();
    // The callback is optional; an empty function is simply not called.
    const auto done = [&loaded](OptionKey key) {
        if (loaded)
            loaded(key);
    };
    values.OutputName = ini.ReadString(other, QStringLiteral("OutputName"), QStringLiteral("0"));
    done(OptionKey::OutputName);
    // flags and names are paired by index, and the loop bound of 4 matches both arrays.
    const std::pair<OptionKey, bool TOptionValues::*> flags[] = {
        {OptionKey::CheckUpdateOnStart, &TOptionValues::CheckUpdateOnStart},
        {OptionKey::ShowSaveMessage, &TOptionValues::ShowSaveMessage},
        {OptionKey::NotCloseAsk, &TOptionValues::NotCloseAsk},
        {OptionKey::MinitoTray, &TOptionValues::MinitoTray},
    };
    const QString names[] = {QStringLiteral("CheckUpdateOnStart"), QStringLiteral("ShowSaveMessage"),
                             QStringLiteral("NotCloseAsk"), QStringLiteral("MinitoTray")};
    for (int i = 0; i < 4; ++i) {
        // If a read throws, the flags after it keep their earlier values and get no callback.
        values.*flags[i].second = ini.ReadFlagStrict(other, names[i]);
        done(flags[i].first);
    }
}
