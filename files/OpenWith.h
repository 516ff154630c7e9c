#pragma once
// "Open With...": the desktop portal asks the user which program opens the
// file; where no portal runs, a small chooser lists the applications that
// declare the file's type (the default one first) and starts the chosen one
// as the desktop would.
#include <QList>
#include <QString>
#include <QUrl>
#include <functional>

class QWidget;

namespace files {

struct AppChoice {
    QString id;     // the desktop file's id, e.g. "org.gnome.Totem.desktop"
    QString name;   // the name shown
    QString icon;   // an icon theme name, may be empty
    bool operator==(const AppChoice &) const = default;
};

// The applications for the file's MIME type, the default one first and each
// once (GIO's list).
QList<AppChoice> ApplicationsFor(const QString &path);

// The default one first, then the others in their order, each id once.
QList<AppChoice> OrderChoices(const QString &defaultId, const QList<AppChoice> &all);

// Starts the application with the file; true when it started.
bool LaunchApplication(const QString &appId, const QString &path);

// The portal's OpenURI with "ask" set; false when no portal answered.
bool PortalOpenWith(const QUrl &file);

class OpenWithChooser {
public:
    OpenWithChooser();
    // Portal first, else the chooser. False when nothing was started (no
    // program, or the user cancelled the chooser: then nothing is told).
    bool run(QWidget *owner, const QString &path) const;

    std::function<bool(const QUrl &file)> portal;
    std::function<QList<AppChoice>(const QString &path)> applications;
    // Shows the list and returns the chosen id; empty when cancelled.
    std::function<QString(QWidget *owner, const QString &path, const QList<AppChoice> &choices)> choose;
    std::function<bool(const QString &appId, const QString &path)> launch;
    // Told when no application declares the file's type.
    std::function<void(const QString &text)> showMessage;
};

QString NoApplicationText(const QString &path);

} // namespace files
