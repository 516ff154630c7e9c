/*
 * Runs an "Open With" step for a local file. run makes the path absolute and first asks the
 * desktop portal over the session D-Bus, stopping there when the portal replies. Otherwise it
 * takes the application list, lets the user pick one in a dialog and launches it. Every step goes
 * through a std::function hook set in the constructor, so a hook that is replaced or cleared
 * changes or skips that step. OrderChoices gives the list its order: default first, each id once.
 */
#include "files/OpenWith.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

namespace files {

// Works in two passes. The first moves only the first entry matching a non-empty defaultId to the
// front. The second appends the rest in order, skipping empty ids and ids already seen. For
// example, default "b" and [a, b, a, c] give [b, a, c]; an unknown default only removes
// duplicates.
QList<AppChoice> OrderChoices(const QString &defaultId, const QList<AppChoice> &all)
{
    QList<AppChoice> ordered;
    QSet<QString> seen;
    for (const AppChoice &choice : all) {
        if (choice.id == defaultId && !defaultId.isEmpty()) {
            ordered.prepend(choice);
            seen.insert(choice.id);
            break;
        }
    }
    for (const AppChoice &choice : all) {
        if (choice.id.isEmpty() || seen.contains(choice.id))
            continue;
        seen.insert(choice.id);
        ordered << choice;
    }
    return ordered;
}

bool PortalOpenWith(const QUrl &file)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.OpenURI"), QStringLiteral("OpenURI"));
    // The empty string is the parent window handle, the URI goes fully percent-encoded, and "ask"
    // makes the portal show its own chooser.
    call << QString() << file.toString(QUrl::FullyEncoded)
         << QVariantMap{{QStringLiteral("ask"), true}};
    // The portal answers at once with a request; the user's choice comes later.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    // An error reply, such as no portal service, or no reply within 5000 ms gives false, so run
    // falls back to its own chooser.
    return reply.type() == QDBusMessage::ReplyMessage;
}

QString NoApplicationText(const QString &path)
{
    return QStringLiteral("No program is known to open \"%1\".").arg(QDir::toNativeSeparators(path));
}

namespace {

// Items keep the given order, with the id in Qt::UserRole. Row 0 is preselected so Open works at
// once, and a double click also accepts. Cancelling, or an empty list with no current item,
// returns an empty id.
QString chooseInDialog(QWidget *owner, const QString &path, const QList<AppChoice> &choices)
{
    QDialog dialog(owner);
    dialog.setWindowTitle(QStringLiteral("Open With"));
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("Open \"%1\" with:").arg(QFileInfo(path).fileName()), &dialog));
    auto *list = new QListWidget(&dialog);
    for (const AppChoice &choice : choices) {
        auto *item = new QListWidgetItem(QIcon::fromTheme(choice.icon), choice.name, list);
        item->setData(Qt::UserRole, choice.id);
    }
    list->setCurrentRow(0);
    layout->addWidget(list);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Open | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    if (dialog.exec() != QDialog::Accepted || !list->currentItem())
        return {};
    return list->currentItem()->data(Qt::UserRole).toString();
}

} // namespace

// showMessage is left empty, so failures stay silent until the owner sets it.
OpenWithChooser::OpenWithChooser()
    : portal(&PortalOpenWith), applications(&ApplicationsFor), choose(&chooseInDialog),
      launch(&LaunchApplication)
{
}

bool OpenWithChooser::run(QWidget *owner, const QString &path) const
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (portal && portal(QUrl::fromLocalFile(absolute)))
        return true;
    const QList<AppChoice> choices = applications ? applications(absolute) : QList<AppChoice>();
    if (choices.isEmpty()) {
        if (showMessage)
            showMessage(NoApplicationText(absolute));
        return false;
    }
    const QString id = choose ? choose(owner, absolute, choices) : QString();
    // An empty id means the chooser was cancelled, which ends with false and no message.
    if (id.isEmpty())
        return false;
    if (launch && launch(id, absolute))
        return true;
    if (showMessage)
        showMessage(QStringLiteral("Can't start the program for \"%1\".").arg(QDir::toNativeSeparators(absolute)));
    return false;
}

} // namespace files
