// Recordings cut off by a crash: repaired at start-up and listed as "Recovered".
#include "app/Unit1.h"
#include "app/Unit1Look.h"
#include "base/Projectdir.h"
#include "files/FileListLogic.h"
#include "recording/RecordingJournal.h"

#include <QFileInfo>
#include <QLabel>
#include <QTreeWidget>

void TForm1::RecoverRecordings()
{
    const QString dir = ProjectDir()->DataDir;
    if (dir.isEmpty() || m_recovery.joinable())
        return;
    // A WMA file is encoded again from its sound: off the window thread.
    m_recovery = std::thread([this, dir] {
        QList<files::RecoveredRow> rows;
        for (const recording::RecoveredFile &file : recording::RecoverRecordings(dir)) {
            const QFileInfo info(file.entry.path);
            rows.append(files::RecoveredFileRow(
                file.entry.path, QDateTime::fromMSecsSinceEpoch(file.entry.startedMs),
                files::MeasureDuration(m_audio, file.entry.path), info.size(), file.repaired));
        }
        if (!rows.isEmpty())
            QMetaObject::invokeMethod(this, [this, rows] { showRecovered(rows); }, Qt::QueuedConnection);
    });
}

void TForm1::showRecovered(const QList<files::RecoveredRow> &rows)
{
    for (const files::RecoveredRow &recovered : rows) {
        auto *row = new QTreeWidgetItem;
        for (int column = 0; column < files::kFileColumnCount; ++column)
            row->setText(column, recovered.texts.text(column));
        SetRowIcon(row, recovered.path);
        // Below a recording that may have started meanwhile.
        const bool recordingOnTop =
            ListView1->topLevelItemCount() > 0 &&
            ListView1->topLevelItem(0)->text(files::ColumnState) == files::kStateRecord;
        ListView1->insertTopLevelItem(recordingOnTop ? 1 : 0, row);
        ListView1CustomDrawItem(row);
    }
    UpdateTotals();
    look::SetPlainStatus(Label15, files::RecoveredStatus(rows));
}
