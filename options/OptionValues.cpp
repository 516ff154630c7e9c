#include "options/OptionValues.h"

#include "base/IniFile.h"
#include "base/Projectdir.h"

TOptionValues &OptionValues()
{
    static TOptionValues values;
    return values;
}

void LoadOptionValues()
{
    const IniFile ini(ConfigIniPath());
    const QString other = QStringLiteral("Other");
    TOptionValues loaded;
    loaded.OutputName = ini.ReadString(other, QStringLiteral("OutputName"), QStringLiteral("0"));
    loaded.CheckUpdateOnStart = ini.ReadFlagStrict(other, QStringLiteral("CheckUpdateOnStart"));
    loaded.ShowSaveMessage = ini.ReadFlagStrict(other, QStringLiteral("ShowSaveMessage"));
    loaded.NotCloseAsk = ini.ReadFlagStrict(other, QStringLiteral("NotCloseAsk"));
    loaded.MinitoTray = ini.ReadFlagStrict(other, QStringLiteral("MinitoTray"));
    OptionValues() = loaded;
}
