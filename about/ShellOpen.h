#pragma once
// Opening a web address, a mail address or a file with whatever the desktop
// uses for it: the desktop's own opener first, then xdg-open, then the
// default web browser, each started from an argument list.
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

namespace about {

struct OpenAttempt {
    QString program;
    QStringList arguments;
    bool operator==(const OpenAttempt &) const = default;
};

// The programs tried, in order, when the desktop's opener fails. None for a
// target a program would take for an option.
QList<OpenAttempt> OpenerChain(const QString &target);

// The address a target stands for: a web or mail address as written, a
// file's path as a file address.
QUrl TargetUrl(const QString &target);

class ShellOpener {
public:
    ShellOpener();
    // Tries each way in turn and stops at the first that works; false when
    // none does (nothing is shown: the caller tells the user).
    bool open(const QString &target) const;

    // The desktop's opener; true when it took the address.
    std::function<bool(const QUrl &url)> desktopOpen;
    // Starts a program without waiting for it; true when it started.
    std::function<bool(const QString &program, const QStringList &arguments)> startProgram;
};

// Opens target with the default opener.
bool ShellOpen(const QString &target);

// The mail to support: "mailto:" the support address, with the product's
// name as the subject.
QUrl MailToSupportUrl();

} // namespace about
