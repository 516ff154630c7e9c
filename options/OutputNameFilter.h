#pragma once
#include <QString>

// The file name prefix without the characters a file name cannot hold
// (\ / : * ? " < > | and NUL); a whole name of "." or ".." (another folder
// here) becomes empty.
QString FilterOutputName(const QString &text);
