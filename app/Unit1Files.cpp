// The recorded-file list and the player.
#include "app/Application.h"
#include "app/Unit1.h"
#include "app/Unit1Look.h"
#include "base/Projectdir.h"
#include "display/PaintBox.h"
#include "files/FileActions.h"
#include "files/OpenWith.h"
#include "files/Openfileformunit.h"
#include "files/Player.h"

#include <QFileInfo>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <algorithm>
#include <limits>

namespace {

// Packs the five columns in the order ListSort.Compare takes them: name, date, duration, size,
// state.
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

// Row states of the player: every non-empty State emptied and the row's set;
// the first row whose State is from (any non-empty one when from is empty)
// set to to.
void TForm1::setRowStates(const QString &state, QTreeWidgetItem *row)
{
    // Each row that has a State is cleared and recoloured, since the colour follows the State.
    // After the loop, row is the only row whose State is set.
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
        QTreeWidgetItem *other = ListView1->topLevelItem(i);
        if (!other->text(files::ColumnState).isEmpty()) {
            other->setText(files::ColumnState, QString());
            ListView1CustomDrawItem(other);
        }
    }
    // Set after the loop, so a row that already had a State ends with the new one.
    row->setText(files::ColumnState, state);
    ListView1CustomDrawItem(row);
}

void TForm1::replaceFirstState(const QString &from, const QString &to)
{
    // The State column is copied into a list so that the files helpers can pick the row by
    // position.
    QStringList states;
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i)
        states << ListView1->topLevelItem(i)->text(files::ColumnState);
    // An empty from matches any non-empty State. StopPlayer uses this to turn whichever row plays
    // or pauses into stop.
    const int position = from.isEmpty() ? files::FirstRowWithAnyState(states)
                                        : files::FirstRowWithState(states, from, Qt::CaseSensitive);
    // No row matches: nothing changes.
    if (position < 0)
        return;
    QTreeWidgetItem *row = ListView1->topLevelItem(position);
    row->setText(files::ColumnState, to);
    ListView1CustomDrawItem(row);
}

void TForm1::ListView1ColumnClick(int column)
{
    // When BeginSort refuses, nothing is taken out and EndSort is not called.
    if (!ListSort.BeginSort(column))
        return;
    // Rows are taken out, ordered by the compare handler (stable) and put
    // back; the current row stays current.
    QTreeWidgetItem *current = ListView1->currentItem();
    // Rows taken out of the tree lose their current and selected status, so both are saved here
    // and set again once the rows are back.
    const QList<QTreeWidgetItem *> selected = ListView1->selectedItems();
    QList<QTreeWidgetItem *> rows;
    while (ListView1->topLevelItemCount() > 0)
        rows << ListView1->takeTopLevelItem(0);
    // The sort is stable: rows that ListView1Compare ranks equal keep their previous order.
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

// Returns below zero, zero or above zero, as the sort above expects.
int TForm1::ListView1Compare(const QTreeWidgetItem *r1, const QTreeWidgetItem *r2) const
{
    return ListSort.Compare(rowTexts(r1), rowTexts(r2));
}

void TForm1::ListView1CustomDrawItem(QTreeWidgetItem *row)
{
    if (!row)
        return;
    // Red text marks the row in the record State; every other row is set back to black, so a row
    // that leaves that State loses the red.
    const bool recording = row->text(files::ColumnState) == files::kStateRecord;
    const QBrush brush = recording ? QBrush(QColor(255, 0, 0)) : QBrush(QColor(0, 0, 0));
    for (int column = 0; column < files::kFileColumnCount; ++column)
        row->setForeground(column, brush);
}

void TForm1::SetRowIcon(QTreeWidgetItem *row, const QString &path)
{
    // A negative index means no icon; then nothing is stored and any earlier index stays.
    const int index = files::RowIconIndex(path);
    if (row && index >= 0)
        row->setData(files::ColumnFileName, kRowIconRole, index);
}

QString TForm1::RowPath(const QTreeWidgetItem *row) const
{
    // The file name is appended to AudioDir as it stands, with no separator added here. A null row
    // gives an empty string, which callers take as no file.
    return row ? ProjectDir()->AudioDir + row->text(files::ColumnFileName) : QString();
}

void TForm1::UpdateTotals()
{
    QStringList names;
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i)
        names << ListView1->topLevelItem(i)->text(files::ColumnFileName);
    // The same text goes to the label and to the status bar.
    Label11->setText(files::UpdateTotalsText(names));
    StatusBar1->showMessage(Label11->text());
}

QString TForm1::MeasureDuration(const QString &path)
{
    return files::MeasureDuration(m_audio, path);
}

void TForm1::ShowSaveNotice(const QString &path)
{
    // The notice is created on the heap with the main window as its parent and shown without
    // blocking.
    auto *notice = new TOpenFileForm(this, path);
    notice->Opener = FileOpener;
    notice->ShowMessage = [](const QString &text) { ShowMessage(text); };
    notice->show();
}

void TForm1::SpeedButton7Click()
{
    // With a row selected, the button shows that file in its folder; otherwise it opens the folder
    // written in Edit1.
    if (SelectedRow()) {
        OpenFolder1Click();
        return;
    }
    const QString folder = Edit1->text();
    if (!FileOpener.open(folder))
        ShowMessage(files::CannotOpenText(folder));
}

QTreeWidgetItem *TForm1::SelectedRow() const
{
    const QList<QTreeWidgetItem *> selected = ListView1->selectedItems();
    // The first of the selected rows as the tree returns them; null when none is selected.
    return selected.isEmpty() ? nullptr : selected.first();
}

void TForm1::ListView1Click()
{
    const bool selected = SelectedRow() != nullptr;
    // Only direct children of Panel3 are switched: enabled when a row is selected, disabled
    // otherwise.
    for (QWidget *control : Panel3->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        control->setEnabled(selected);
}

void TForm1::ListView1KeyDown(int key)
{
    // Every action needs a row: without one the buttons keep their state.
    if (key != Qt::Key_Space || !SelectedRow())
        return;
    // Space toggles the player. The click handlers are called directly, not through the buttons,
    // so the matching button is checked by hand afterwards.
    if (SpeedButton21->isChecked()) {
        SpeedButton12Click();
        SpeedButton12->setChecked(true);
    } else {
        SpeedButton21Click();
        SpeedButton21->setChecked(true);
    }
}

// ---- Player -------------------------------------------------------------------

void TForm1::ListView1DblClick()
{
    // 1-2.
    QTreeWidgetItem *row = SelectedRow();
    if (!row)
        return;
    // The path is taken from the row before FreeChannels ends any earlier playback.
    const QString path = RowPath(row);
    // 3. Monitoring, a recording's capture and an earlier playback end.
    FreeChannels();

    // 4-5.
    if (!m_player.Start(path)) {
        // When start fails, the channels are already freed but the display mode, row States and
        // buttons are left as they were.
        ShowMessage(QStringLiteral("Can't play the file."));
        return;
    }
    // The timer starts only if the window can be seen; otherwise SetDisplaySeen starts it later.
    EnablePosTimer();

    // 6.
    look::SetTextColor(Label8, look::LimeColor());
    SetDisplayMode(TDisplayMode::Playback);

    // 7.
    setRowStates(files::kStatePlay, row);

    // 8. A long file's length comes later (PlayLengthKnown).
    TrackBar2->setValue(0);
    // LengthSeconds is negative while the length is unknown, so the bar gets maximum 0 (for
    // example -1 becomes 0) until PlayLengthKnown sets it.
    TrackBar2->setMaximum(int(std::max<qint64>(0, m_player.LengthSeconds())));

    // 9-11.
    SpeedButton21->setChecked(true);
    SpeedButton12->setChecked(false);
    // Timer3 follows the position, and it also notices the end of the file and a lost stream.
    Timer3->start();
    look::SetPlainStatus(Label15, files::PlayingStatus(row->text(files::ColumnFileName)));
}

void TForm1::PlayLengthKnown(qint64 seconds)
{
    // Clamped to the slider's int range: for example 3,000,000,000 seconds becomes 2,147,483,647.
    TrackBar2->setMaximum(int(std::min<qint64>(seconds, std::numeric_limits<int>::max())));
}

void TForm1::SpeedButton21Click()
{
    if (!SelectedRow())
        return;
    // When the player is not paused, play starts the selected row again from its beginning through
    // the double-click path, even while it plays.
    if (m_player.Activity() != audio::Activity::Paused) {
        ListView1DblClick();
        return;
    }
    if (m_player.Resume())
        replaceFirstState(files::kStatePause, files::kStatePlay);
}

void TForm1::SpeedButton12Click()
{
    // Pause acts only while playing and turns the play State into pause.
    if (!SelectedRow() || m_player.Activity() != audio::Activity::Playing)
        return;
    if (m_player.Pause())
        replaceFirstState(files::kStatePlay, files::kStatePause);
}

void TForm1::SpeedButton13Click()
{
    if (!SelectedRow())
        return;
    StopPlayer();
}

void TForm1::StopPlayer()
{
    SpeedButton21->setChecked(false);
    SpeedButton12->setChecked(false);
    m_player.Stop();
    Timer3->stop();
    TrackBar2->setValue(0);
    // Whichever row plays or pauses gets the stop State; the repaint lets the frame draw its idle
    // picture.
    replaceFirstState(QString(), files::kStateStop);
    PaintFrame->update();
}

void TForm1::Timer3Timer()
{
    // Another part freed the stream (a device or input change): the player
    // stops as its stop button would.
    if (m_player.Lost()) {
        StopPlayer();
        return;
    }
    // FollowPosition is told whether the length is known, and it returns the bar position, the
    // time to show and whether playback ended.
    const files::PositionStep step =
        files::FollowPosition(m_player.PositionSeconds(), TrackBar2->value(), TrackBar2->maximum(),
                              m_player.LengthSeconds() >= 0, m_player.Activity());
    // A thumb the user holds stays where the user puts it.
    if (!TrackBar2->isSliderDown())
        TrackBar2->setValue(step.barPosition);
    Label8->setText(files::SecondsToClock(step.shownSeconds));
    if (step.ended)
        StopPlayer();
}

void TForm1::SeekBarWindowProc(QEvent *event)
{
    // Only a left-button release seeks, so the file jumps once the user lets go of the bar, not
    // while it is dragged.
    if (event->type() != QEvent::MouseButtonRelease ||
        static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton)
        return;
    // Until the length is known the bar stands at 0: no seek then.
    if (m_player.LengthSeconds() >= 0)
        m_player.Seek(TrackBar2->value());
}

void TForm1::TrackBar3Change()
{
    const int position = TrackBar3->value();
    const files::VolumeStep step = files::VolumeBarMoved(position);
    // The mute button follows the bar when the bar reaches the muted position, or while it is
    // already down; for example, moving the bar while muted sets the button up and shows the
    // sound-on picture. Otherwise the button is left alone.
    if (step.muteDown || SpeedButton18->isChecked()) {
        SpeedButton18->setChecked(step.muteDown);
        SpeedButton18->setIcon(SoundIcon.value(step.muteDown ? files::kPlayerMutedImage
                                                             : files::kPlayerSoundOnImage));
    }
    // The player takes the bar position as its volume on every move.
    m_player.SetVolume(position);
}

void TForm1::SpeedButton18Click()
{
    const bool down = SpeedButton18->isChecked();
    SpeedButton18->setIcon(SoundIcon.value(down ? files::kPlayerMutedImage : files::kPlayerSoundOnImage));
    // MuteClicked returns the new bar position and the value to keep in TrackBar3Tag for the next
    // click.
    const files::MuteStep step = files::MuteClicked(down, TrackBar3->value(), TrackBar3Tag);
    TrackBar3Tag = step.tag;
    TrackBar3->setValue(step.position);
}

void TForm1::SetPlaybackVolumeFromOutput()
{
    const float volume = m_audio.outputVolume();
    // A negative volume means the output gave none, and then the bar stays. Otherwise 0..1 is
    // scaled to 0..100, for example 0.37 becomes 37.
    if (volume >= 0)
        TrackBar3->setValue(qRound(volume * 100.0f));
}

// ---- Row actions ------------------------------------------------------------------

// A file removed or renamed outside the program: the action says so and
// leaves the list as it is.
bool TForm1::RowFileMissing(const QString &path)
{
    const QFileInfo info(path);
    // A symbolic link counts as present even when its target is gone.
    if (info.exists() || info.isSymLink())
        return false;
    ShowMessage(files::FileMissingText(path));
    return true;
}

void TForm1::sSpeedButton1Click()
{
    QTreeWidgetItem *row = SelectedRow();
    if (!row)
        return;
    // The row's State decides whether deletion is refused.
    if (files::DeleteRefused(row->text(files::ColumnState))) {
        ShowWarning(QStringLiteral("Wrong"), QStringLiteral("The file is Play."));
        return;
    }
    const QString path = RowPath(row);
    switch (files::MoveToTrash(path)) {
    case files::TrashResult::Missing:
        ShowMessage(files::FileMissingText(path));
        return;
    case files::TrashResult::NoTrash:
        // Never gone without a word: only the user's OK deletes it for good.
        if (!AskOkCancel(files::DeleteForGoodQuestion(path)))
            return;
        if (!files::DeleteForGood(path)) {
            ShowMessage(files::CannotDeleteText(path));
            return;
        }
        break;
    case files::TrashResult::Trashed:
        break;
    }
    // The index is taken before removal; the removed item is deleted here, since takeTopLevelItem
    // hands it over to the caller.
    const int removed = ListView1->indexOfTopLevelItem(row);
    delete ListView1->takeTopLevelItem(removed);
    // RowAfterRemoval picks the row to select next from the old index and the new count; a
    // negative result leaves nothing selected.
    const int next = files::RowAfterRemoval(removed, ListView1->topLevelItemCount());
    if (next >= 0) {
        QTreeWidgetItem *select = ListView1->topLevelItem(next);
        ListView1->setCurrentItem(select);
        select->setSelected(true);
    }
    // Enables or disables the row buttons to match the new selection, then recounts the totals.
    ListView1Click();
    UpdateTotals();
}

QString TForm1::SelectedExistingPath()
{
    QTreeWidgetItem *row = SelectedRow();
    if (!row)
        return {};
    const QString path = RowPath(row);
    // Empty when no row is selected or the file is gone; in the second case the user has already
    // been told.
    return RowFileMissing(path) ? QString() : path;
}

void TForm1::Openwith1Click()
{
    const QString path = SelectedExistingPath();
    if (path.isEmpty())
        return;
    // The message callback is set again before each run.
    OpenWith.showMessage = [](const QString &text) { ShowMessage(text); };
    OpenWith.run(this, path);
}

void TForm1::OpenFolder1Click()
{
    const QString path = SelectedExistingPath();
    if (path.isEmpty())
        return;
    // On failure the message names the folder that holds the file, not the file.
    if (!FileOpener.showInFolder(path))
        ShowMessage(files::CannotOpenText(QFileInfo(path).absolutePath()));
}
