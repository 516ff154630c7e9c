#pragma once
// Settings files in the profile-file format:
//   [Section]
//   Key=Value
// Section and key names match without regard to case; a missing file,
// section or key reads as the default; values lose surrounding blanks, and a
// value in matching double quotes loses the quotes. Every read opens the file
// and every write rewrites it (nothing is cached); a write updates the key in
// place (or appends the key, or the section) and keeps every other line.
// Writes are atomic: a crash never leaves a half-written file.
#include <QString>

class IniFile {
public:
    explicit IniFile(QString path);

    const QString &fileName() const { return m_path; }

    QString ReadString(const QString &section, const QString &key, const QString &defaultValue) const;
    // Throws IniWriteError "Unable to write to <path>".
    void WriteString(const QString &section, const QString &key, const QString &value);
    void WriteInteger(const QString &section, const QString &key, int value);
    void WriteBool(const QString &section, const QString &key, bool value);

    // Reads with the default text "0" and converts strictly (StrToInt):
    // throws ConvertError for text that is not a decimal integer.
    int ReadIntStrict(const QString &section, const QString &key) const;
    bool ReadFlagStrict(const QString &section, const QString &key) const;

    bool ValueExists(const QString &section, const QString &key) const;

private:
    QString m_path;
};

// Strict string-to-integer: optional sign and decimal digits within 32 bits,
// nothing else (no blanks). Throws ConvertError "'<text>' is not a valid integer value".
int StrToInt(const QString &text);
