#pragma once
// The program's command line: --help, --version, and the toolbar's actions
// for the running recorder (or for a new one when none runs).
#include "base/InstanceChannel.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace cli {

enum class Action { Show, Record, Pause, Stop };

struct Request {
    bool help = false;
    bool version = false;
    QList<Action> actions; // in the order given
    QString error;         // one line; the program ends with status 2
};

// args without the program's name. Qt's own options (-platform NAME,
// -display NAME, -style NAME, ...) pass.
Request ParseCommandLine(const QStringList &args);

QString HelpText();
QString VersionText();

// The message that carries an action to the running recorder.
WindowMessage MessageFor(Action action);

} // namespace cli
