#include "base/DefaultSettings.h"

#include <QFile>

QByteArray DefaultSettingsText()
{
    // MP3 at 44.1 kHz stereo, 128 kbit/s constant; files named Audio1,
    // Audio2, ...; the save notice on; closing hides to the tray. No Volume:
    // the input keeps the level the system gave it.
    return QByteArrayLiteral("[Audio]\n"
                             "OutputFormat=0\n"
                             "SampleRate=1\n"
                             "Channels=0\n"
                             "\n"
                             "[MP3]\n"
                             "Cbr=1\n"
                             "CbrBit=8\n"
                             "VbrMiniBit=0\n"
                             "VbrMaxiBit=8\n"
                             "VbrQuality=5\n"
                             "\n"
                             "[Other]\n"
                             "OutputName=Audio\n"
                             "ShowSaveMessage=1\n"
                             "CheckUpdateOnStart=0\n"
                             "NotCloseAsk=0\n"
                             "MinitoTray=1\n");
}

bool WriteDefaultSettings(const QString &path)
{
    // NewOnly: the file is created here or not at all, so a file that
    // appears in between is not overwritten either.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    const QByteArray text = DefaultSettingsText();
    if (file.write(text) != text.size() || !file.flush()) {
        file.remove();
        return false;
    }
    return true;
}
