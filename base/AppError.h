#pragma once
// The program's error: carries the message shown to the user. Raised where a
// settings file cannot be written or a setting is not a number, caught by the
// application and shown in a message box; the operation that raised it ends.
#include <QString>
#include <exception>

class AppError : public std::exception {
public:
    explicit AppError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// "'%s' is not a valid integer value"
class ConvertError : public AppError {
public:
    using AppError::AppError;
};

// "Unable to write to %s"
class IniWriteError : public AppError {
public:
    using AppError::AppError;
};
