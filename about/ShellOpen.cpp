/*
 * Opening a target goes through a chain of ways to open it. First the desktop opener gets the
 * target as an address from TargetUrl. When that refuses, each program from OpenerChain is started
 * in turn with the target as its only argument, and the first one that starts ends the search.
 * Both ways are std::function members, so either can be replaced, and ShellOpen builds a fresh
 * default opener for each call.
 */
#include "about/ShellOpen.h"

#include "base/ProgramIdentity.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrlQuery>

namespace about {

QList<OpenAttempt> OpenerChain(const QString &target)
{
    // An empty target, or one beginning with '-', gets no programs, so it is never handed to a
    // program that would read it as an option.
    if (target.isEmpty() || target.startsWith(u'-'))
        return {};
    return {{QStringLiteral("xdg-open"), {target}}, {QStringLiteral("x-www-browser"), {target}}};
}

QUrl TargetUrl(const QString &target)
{
    const QUrl url(target, QUrl::StrictMode);
    // A scheme of one letter would be a drive, not an address.
    if (url.isValid() && url.scheme().size() > 1)
        return url;
    return QUrl::fromLocalFile(target);
}

ShellOpener::ShellOpener()
    : desktopOpen([](const QUrl &url) { return QDesktopServices::openUrl(url); }),
      startProgram([](const QString &program, const QStringList &arguments) {
          return QProcess::startDetached(program, arguments);
      })
{
}

bool ShellOpener::open(const QString &target) const
{
    if (target.isEmpty())
        return false;
    // An unset desktopOpen or startProgram is skipped, not called, so clearing both makes open()
    // return false for any target.
    if (desktopOpen && desktopOpen(TargetUrl(target)))
        return true;
    for (const OpenAttempt &attempt : OpenerChain(target)) {
        if (startProgram && startProgram(attempt.program, attempt.arguments))
            return true;
    }
    return false;
}

bool ShellOpen(const QString &target)
{
    return ShellOpener().open(target);
}

QUrl MailToSupportUrl()
{
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(QString::fromLatin1(kSupportMailAddress));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), QString::fromLatin1(kProductTitle));
    url.setQuery(query);
    return url;
}

} // namespace about
