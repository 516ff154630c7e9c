/*
 * Turns the argument list into a Request in one left-to-right pass. Help and version set flags,
 * each action option appends its Action in order, and Qt's own options are skipped along with
 * their value where they take one. The first argument that fits none of these sets a one-line
 * error and ends the parse. The caller then maps each Action to a window message with MessageFor,
 * or prints HelpText or VersionText.
 */
#include "app/CommandLine.h"

#include "base/WindowMessages.h"

namespace cli {

namespace {

struct ActionOption {
    const char *name;
    Action action;
};
// Matched only as whole arguments; there are no short forms or "--name=value" forms.
constexpr ActionOption kActions[] = {
    {"--show", Action::Show},
    {"--record", Action::Record},
    {"--pause", Action::Pause},
    {"--stop", Action::Stop},
};

// Options QGuiApplication takes for itself, with and without a value.
const QStringList kQtOptionsWithValue = {
    QStringLiteral("-platform"), QStringLiteral("-platformpluginpath"), QStringLiteral("-platformtheme"),
    QStringLiteral("-display"), QStringLiteral("-style"), QStringLiteral("-stylesheet"),
    QStringLiteral("-session"), QStringLiteral("-name"), QStringLiteral("-title"),
    QStringLiteral("-qwindowgeometry"), QStringLiteral("-qwindowtitle"), QStringLiteral("-qwindowicon"),
};
// Taken by Qt without a value, so each of these is one argument long.
const QStringList kQtFlags = {QStringLiteral("-reverse"), QStringLiteral("-widgetcount")};

QString programName()
{
    // The name used in usage and error texts, fixed rather than taken from argv[0], so messages
    // read the same however the program was started.
    return QStringLiteral("tavelock-voxmere");
}

} // namespace

Request ParseCommandLine(const QStringList &args)
{
    Request request;
    // The index is advanced inside the loop when a Qt option consumes the following argument as
    // its value.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            request.help = true;
            continue;
        }
        if (arg == QLatin1String("--version")) {
            request.version = true;
            continue;
        }
        bool known = false;
        for (const ActionOption &option : kActions) {
            if (arg == QLatin1String(option.name)) {
                // Repeats are kept: "--record --record" gives two Record actions, both sent in
                // order.
                request.actions.append(option.action);
                known = true;
            }
        }
        if (known || kQtFlags.contains(arg))
            continue;
        if (kQtOptionsWithValue.contains(arg)) {
            // For example "-style fusion" consumes both arguments; "-style" as the last argument
            // has no value and becomes an error.
            if (i + 1 < args.size()) {
                ++i;
                continue;
            }
            request.error = QStringLiteral("%1: option '%2' needs a value (see --help)").arg(programName(), arg);
            return request;
        }
        // The program takes no plain arguments, so anything left over is refused: text starting
        // with '-' is reported as an unknown option, other text as an unexpected argument.
        request.error = arg.startsWith('-')
                            ? QStringLiteral("%1: unknown option '%2' (see --help)").arg(programName(), arg)
                            : QStringLiteral("%1: unexpected argument '%2' (see --help)").arg(programName(), arg);
        return request;
    }
    // Help and version do not stop the scan, so a bad argument after "--help" still yields an
    // error, which the caller checks before looking at help.
    return request;
}

QString HelpText()
{
    return QStringLiteral(
               "Usage: %1 [OPTION]...\n"
               "Tavelock Voxmere, a voice and audio recorder.\n"
               "\n"
               "  --record    start recording\n"
               "  --pause     pause or resume the recording\n"
               "  --stop      stop the recording and save the file\n"
               "  --show      bring the window forward\n"
               "  --help      show this help and exit\n"
               "  --version   show the version and exit\n"
               "\n"
               "The actions go to the recorder that runs; when none runs, the recorder\n"
               "starts and then acts. Without options the recorder starts, or the one\n"
               "that runs comes forward.\n")
        .arg(programName());
}

QString VersionText()
{
    return QStringLiteral("Tavelock Voxmere %1\n").arg(QString::fromLatin1(kProductVersion));
}

WindowMessage MessageFor(Action action)
{
    switch (action) {
    case Action::Record: return {WM_REMOTERECORD, 0, 0};
    case Action::Pause: return {WM_REMOTEPAUSE, 0, 0};
    case Action::Stop: return {WM_REMOTESTOP, 0, 0};
    case Action::Show: break;
    }
    // Show, and any value outside the cases above, gives the restore message that brings the
    // running window forward.
    return {WM_RESTOREAPP, 0, 0};
}

} // namespace cli
