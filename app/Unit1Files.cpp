// The recorded-file list and the player.
#include "base/Projectdir.h"
#include "app/Unit1.h"

#include <QDesktopServices>
#include <QLabel>
#include <QSlider>
#include <QStatusBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <algorithm>

namespace {

files::FileRowTexts rowTexts(const QTreeWidgetItem *row)
{
    return {row->text(files::ColumnFileName), row->text(files::ColumnDate),
            row->text(files::ColumnDuration), row->text(files::ColumnSize),
            row->text(files::ColumnState)};
}

// Role that keeps a row's icon index (FileIcon holds no pictures, so
// nothing is drawn from it).
constexpr int kRowIconRole = Qt::UserRole + 1;

} // namespace

void TForm1::ListView1ColumnClick(int column)
{
    if (!ListSort.BeginSort(column))
        return;
    // Rows are taken out, ordered by the compare handler (stable) and put
    // back; the current row stays current.
    QTreeWidgetItem *current = ListView1->currentItem();
    const QList<QTreeWidgetItem *> selected = ListView1->selectedItems();
    QList<QTreeWidgetItem *> rows;
    while (ListView1->topLevelItemCount() > 0)
        rows << ListView1->takeTopLevelItem(0);
    std::stable_sort(rows.begin(), rows.end(), [this](const QTreeWidgetItem *a, const QTreeWidgetItem *b) {
        return ListView1Compare(a, b) < 0;
    });
    ListView1->addTopLevelItems(rows);
    if (current)
        ListView1->setCurrentItem(current);
    for (QTreeWidgetItem *row : selected)
        row->setSelected(true);
    ListSort.EndSort();
}

int TForm1::ListView1Compare(const QTreeWidgetItem *r1, const QTreeWidgetItem *r2) const
{
    return ListSort.Compare(rowTexts(r1), rowTexts(r2));
}

void TForm1::ListView1CustomDrawItem(QTreeWidgetItem *row)
{
    if (!row)
        return;
    const bool recording = row->text(files::ColumnState) == files::kStateRecord;
    const QBrush brush = recording ? QBrush(QColor(255, 0, 0)) : QBrush(QColor(0, 0, 0));
    for (int column = 0; column < files::kFileColumnCount; ++column)
        row->setForeground(column, brush);
}

void TForm1::SetRowIcon(QTreeWidgetItem *row, const QString &path)
{
    const int index = files::RowIconIndex(path);
    if (row && index >= 0)
        row->setData(files::ColumnFileName, kRowIconRole, index);
}

QString TForm1::RowPath(const QTreeWidgetItem *row) const
{
    return row ? ProjectDir()->AudioDir + row->text(files::ColumnFileName) : QString();
}

void TForm1::UpdateTotals()
{
    QStringList names;
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i)
        names << ListView1->topLevelItem(i)->text(files::ColumnFileName);
    Label11->setText(files::UpdateTotalsText(names));
    StatusBar1->showMessage(Label11->text());
}

QString TForm1::MeasureDuration(const QString &path)
{
    return files::MeasureDuration(m_audio, path);
}

void TForm1::ShowSaveNotice(const QString &path)
{
    // The "Save Completed" notice for path is shown from here once it exists.
    Q_UNUSED(path);
}

void TForm1::SpeedButton7Click()
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(ProjectDir()->AudioDir));
}

void TForm1::SpeedButton13Click()
{
    if (PlayStream != 0) {
        m_audio.stop(PlayStream);
        m_audio.free(PlayStream);
        PlayStream = 0;
    }
    SpeedButton21->setChecked(false);
}

void TForm1::SpeedButton21Click() {}

void TForm1::SpeedButton12Click() {}

void TForm1::Timer3Timer() {}

void TForm1::SetPlaybackVolumeFromOutput()
{
    const float volume = m_audio.outputVolume();
    if (volume >= 0)
        TrackBar3->setValue(qRound(volume * 100.0f));
}
