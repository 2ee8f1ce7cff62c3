#pragma once

#include <QString>
#include <QStringList>
#include <memory>

// An INI file read and written with the rules of the Windows profile functions, which is what
// business systems and administrators produce:
// - section and key names match without regard to case; key order is kept as first written;
// - a missing file, section or key gives the caller's default; a key present with an empty value
//   gives an empty text; values are cut at 2047 characters; surrounding blanks and one pair of
//   enclosing quotes are removed;
// - integers: optional sign and decimal digits, or hexadecimal after "$" or "0x"; anything else
//   (an empty text included) gives the default; booleans are integers, non-zero meaning true;
// - files are UTF-16LE with a byte-order mark, or else the system code page; a file keeps its
//   encoding when rewritten, and a new file is written in the system code page;
// - every write reaches the file at once (the whole file is replaced atomically); a file of the data
//   folder (Config.ini) gets that folder's permissions.
// The object reads the file when it is created; it is meant to live for one operation.
class IniFile
{
public:
    // How a file without a byte-order mark is decoded. Files written by business systems on a
    // machine whose code page is UTF-8 may still come in Windows-1252: with SistemaOuWindows1252 such
    // a file, when it is not valid UTF-8, is read as Windows-1252 (elsewhere it changes nothing).
    enum class Decodificacao { Sistema, SistemaOuWindows1252 };

    // The profile reader hands back at most this many characters of a value.
    static constexpr qsizetype MaxValueLength = 2047;

    explicit IniFile(const QString &fileName, Decodificacao decodificacao = Decodificacao::Sistema);
    // The content of `fileName` as the caller has already read it; writes still go to the file.
    IniFile(const QString &fileName, const QByteArray &conteudo, Decodificacao decodificacao);

    QString fileName() const;

    QString ReadString(const QString &section, const QString &key, const QString &defaultValue) const;
    int ReadInteger(const QString &section, const QString &key, int defaultValue) const;
    bool ReadBool(const QString &section, const QString &key, bool defaultValue) const;
    bool SectionExists(const QString &section) const;
    bool ValueExists(const QString &section, const QString &key) const;
    QStringList ReadSection(const QString &section) const; // key names in file order
    // How many times the section is opened in the file (its keys are read from all of them, the first
    // one found winning).
    int SectionCount(const QString &section) const;
    // Whether ReadString gives the key's value cut at MaxValueLength.
    bool ValueTruncated(const QString &section, const QString &key) const;

    // Throw DravolenError naming the file when it cannot be written; earlier writes stay written.
    void WriteString(const QString &section, const QString &key, const QString &value);
    void WriteInteger(const QString &section, const QString &key, int value);
    void WriteBool(const QString &section, const QString &key, bool value);

private:
    struct Data;
    std::shared_ptr<Data> d;
};
