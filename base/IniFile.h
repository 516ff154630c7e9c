#pragma once
// Settings files in the profile-file format:
//   [Section]
//   Key=Value
// Section and key names match without regard to case; a missing file,
// section or key reads as the default; values lose surrounding blanks, and a
// value in matching double quotes loses the quotes. Lines may end in LF,
// CR LF or a lone CR. Values are UTF-8, or Latin-1 where a line is not valid
// UTF-8.
// Every read looks at the file afresh; one parse serves the reads that
// follow while the file stays unchanged: for a second (one operation's
// reads), longer when it was last changed long enough ago that its time
// stamps tell. A write updates the key in place (or
// appends the key, or the section) and keeps every other line byte for byte.
// Writes are atomic: a crash never leaves a half-written file; a symlinked
// file is replaced at the link's target, so the link stays.
// A path that is not a regular file (a FIFO, a device) or a file larger than
// kMaxBytes is not read: reads give the defaults, writes fail, and
// ReadProblem() says why.
#include <QString>
#include <memory>

class IniFile {
public:
    static constexpr qint64 kMaxBytes = 1024 * 1024;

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

    // Why the file is not read (not a regular file, too large, unreadable),
    // in the user's words; empty when it is read or does not exist.
    QString ReadProblem() const;

    struct Contents; // the parsed file (IniFile.cpp)

private:
    std::shared_ptr<const Contents> contents() const;

    QString m_path;
    mutable std::shared_ptr<const Contents> m_cache;
};

// Strict string-to-integer: optional sign and decimal digits within 32 bits,
// nothing else (no blanks). Throws ConvertError "'<text>' is not a valid integer value".
int StrToInt(const QString &text);

namespace ini_detail {
// Parses settings-file bytes and looks a value up, as IniFile reads do
// (for tests and fuzzing). nullopt-like: found is false when missing.
struct Lookup {
    bool found = false;
    QString value;
};
Lookup FindValue(const QByteArray &bytes, const QString &section, const QString &key);
// The bytes after WriteString(section, key, value) on a file holding bytes.
QByteArray WithValue(const QByteArray &bytes, const QString &section, const QString &key,
                     const QString &value);
} // namespace ini_detail
