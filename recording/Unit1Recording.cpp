// Record, Pause and Stop, and the output format with its rate and channel
// lists.
#include "app/Unit1.h"

#include <QAction>
#include <QComboBox>
#include <QLocale>
#include <QToolButton>

void TForm1::ToolButton1Click() {}

void TForm1::ToolButton2Click() {}

void TForm1::ToolButton3Click() {}

bool TForm1::StartRecording()
{
    return false;
}

// Closing the record channel releases every channel that FreeChannels frees, not only the
// recording one.
void TForm1::CloseRecordChannel()
{
    FreeChannels();
}

void TForm1::Timer1Timer() {}

void TForm1::M1Click()
{
    // Format 0 is the only format that shows SpeedButton22; W1Click hides it for the others.
    SetFormatIndex(0);
    SpeedButton22->setVisible(true);
    // Refilling the lists changes the selections, so both handlers run again to bring SampleRate
    // and ChannelCount in line with the new lists.
    FillFormatLists();
    ComboBox4Change();
    ComboBox5Change();
}

void TForm1::W1Click(QAction *item)
{
    // The menu action carries the format index in its data; with no action, format 1 is used.
    SetFormatIndex(item ? item->data().toInt() : 1);
    SpeedButton22->setVisible(false);
    FillFormatLists();
    ComboBox4Change();
    ComboBox5Change();
}

void TForm1::FillFormatLists()
{
    static const QStringList rates{
        QStringLiteral("8.0000 kHz - Poor Quality"), QStringLiteral("11.025 kHz - Low Quality"),
        QStringLiteral("16.000 kHz"), QStringLiteral("22.050 kHz - Medium Quality"), QStringLiteral("32.000 kHz"),
        QStringLiteral("44.100 kHz - CD Quality (Recommend)"), QStringLiteral("48.000 kHz - DVD Quality")};
    static const QStringList channels{QStringLiteral("Mono"), QStringLiteral("Stereo (Recommend)")};
    QStringList rateList, channelList{channels.last()};
    // Format 0 offers 32, 44.1 and 48 kHz; format 1 offers 44.1 and 48; format 2 offers 44.1 only.
    // Every other format gets all seven rates and a choice of mono or stereo, while these three
    // are stereo only.
    switch (FormatIndex()) {
    case 0: rateList = rates.mid(4, 3); break;
    case 1: rateList = rates.mid(5, 2); break;
    case 2: rateList = rates.mid(5, 1); break;
    default: rateList = rates; channelList = channels; break;
    }
    ComboBox4->clear();
    ComboBox4->addItems(rateList);
    // The first entry starting with '4' is 44.100 kHz in every list, because it comes before
    // 48.000.
    for (int i = 0; i < rateList.size(); ++i) {
        if (rateList[i].startsWith('4')) {
            ComboBox4->setCurrentIndex(i);
            break;
        }
    }
    ComboBox5->clear();
    ComboBox5->addItems(channelList);
    ComboBox5->setCurrentIndex(channelList.size() - 1);
}

void TForm1::ComboBox4Change()
{
    // The first six characters are the number. "44.100" gives 44100 and "8.0000" gives 8000. The C
    // locale reads the dot whatever the user's locale is. When parsing fails, for example on an
    // empty list, the result is 0 and SampleRate keeps its value.
    const double khz = QLocale::c().toDouble(ComboBox4->currentText().left(6).trimmed());
    if (khz > 0)
        SampleRate = qRound(khz * 1000);
}

void TForm1::ComboBox5Change()
{
    // Only format 3 lets the user choose: Mono (index 0) gives 1 and Stereo gives 2. Every other
    // format records 2 channels.
    ChannelCount = FormatIndex() == 3 ? ComboBox5->currentIndex() + 1 : 2;
}
