#include "config/IniFile.h"

#include "config/DataFolder.h"
#include "platform/DravolenError.h"
#include "platform/PermissoesDados.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <optional>
#include <vector>

Q_LOGGING_CATEGORY(lcIni, "dravolen.config.ini", QtInfoMsg)

namespace {

enum class Encoding { System, Utf8Bom, Utf16Le };

bool naPastaDados(const QString &pasta)
{
    try {
        return QFileInfo(pasta).absoluteFilePath() == QFileInfo(ObterPastaDados()).absoluteFilePath();
    } catch (const DravolenError &) {
        return false;
    }
}

enum class LineKind { Other, Section, Key };

struct Line
{
    LineKind kind = LineKind::Other;
    QString name; // section or key name, trimmed
    QString value; // for keys: everything after the first '=' as it stands in the file
    QString text; // the whole line
    // The line's original bytes, for 8-bit files: a line the program never changed is written back
    // exactly as it was read, even when the bytes are not valid in the system code page.
    QByteArray raw;
    bool keepRaw = false;
};

bool isBlank(QChar c)
{
    const char16_t u = c.unicode();
    // Ctrl-Z ends files of old editors; the profile functions skip it like a blank.
    return u == u' ' || u == u'\t' || u == u'\r' || u == u'\v' || u == u'\f' || u == 0x1a;
}

QString trimBlanks(const QString &s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && isBlank(s.at(begin)))
        ++begin;
    while (end > begin && isBlank(s.at(end - 1)))
        --end;
    return s.mid(begin, end - begin);
}

Line parseLine(const QString &text)
{
    Line line;
    line.text = text;
    const QString t = trimBlanks(text);
    if (t.isEmpty() || t.startsWith(u';'))
        return line;
    if (t.startsWith(u'[')) {
        const qsizetype close = t.lastIndexOf(u']');
        if (close > 0) {
            line.kind = LineKind::Section;
            line.name = trimBlanks(t.mid(1, close - 1));
        }
        return line;
    }
    const qsizetype eq = text.indexOf(u'=');
    if (eq < 0)
        return line; // junk: kept as it is, never a key
    const QString key = trimBlanks(text.left(eq));
    if (key.isEmpty())
        return line;
    line.kind = LineKind::Key;
    line.name = key;
    line.value = text.mid(eq + 1);
    return line;
}

// The value as the profile reader returns it before the cut: blanks trimmed, one pair of enclosing
// quotes removed.
QString unquotedValue(const QString &stored)
{
    QString v = trimBlanks(stored);
    if (v.size() >= 2) {
        const QChar first = v.front();
        if ((first == u'"' || first == u'\'') && v.back() == first)
            v = v.mid(1, v.size() - 2);
    }
    return v;
}

// ... and cut at the reader's buffer size.
QString profileValue(const QString &stored)
{
    return unquotedValue(stored).left(IniFile::MaxValueLength);
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Decimal with an optional sign, or hexadecimal after "$" or "0x" (up to 32 bits, which wrap to a
// negative number as the run-time library does). Anything else is not a number.
bool parseProfileInteger(const QString &text, int *result)
{
    QStringView s(text);
    bool negative = false;
    if (!s.isEmpty() && (s.front() == u'+' || s.front() == u'-')) {
        negative = s.front() == u'-';
        s = s.mid(1);
    }
    bool hex = false;
    if (s.startsWith(u'$')) {
        hex = true;
        s = s.mid(1);
    } else if (s.size() > 2 && s.at(0) == u'0' && (s.at(1) == u'x' || s.at(1) == u'X')) {
        hex = true;
        s = s.mid(2);
    }
    if (s.isEmpty())
        return false;

    qint64 value = 0;
    for (const QChar c : s) {
        const int digit = hex ? hexDigit(c) : (c >= u'0' && c <= u'9' ? c.unicode() - u'0' : -1);
        if (digit < 0)
            return false;
        value = value * (hex ? 16 : 10) + digit;
        if (value > (hex ? qint64(0xFFFFFFFF) : qint64(2147483648)))
            return false;
    }
    if (hex) {
        const int wrapped = int(quint32(value));
        *result = negative ? int(0u - quint32(wrapped)) : wrapped;
        return true;
    }
    if (negative) {
        *result = int(-value);
        return true;
    }
    if (value > 2147483647)
        return false;
    *result = int(value);
    return true;
}

bool systemIsUtf8()
{
    QStringEncoder encoder(QStringConverter::System, QStringConverter::Flag::Stateless);
    return QByteArray(encoder.encode(QStringView(u"\u00e9"))) == QByteArray("\xC3\xA9");
}

bool validUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // The decoder works when its result is taken, not when it is called.
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

// Windows-1252 is Latin-1 except for 0x80-0x9F; the five unassigned bytes map to the C1 controls,
// as the Windows conversion functions do.
QString decodeWindows1252(const QByteArray &bytes)
{
    static constexpr char16_t high[32] = { 0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6,
        0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013,
        0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178 };
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char c : bytes) {
        const uchar b = uchar(c);
        *out++ = QChar(b >= 0x80 && b < 0xA0 ? high[b - 0x80] : char16_t(b));
    }
    return text;
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

struct IniFile::Data
{
    QString fileName;
    IniFile::Decodificacao decodificacao = IniFile::Decodificacao::Sistema;
    Encoding encoding = Encoding::System;
    std::vector<Line> lines;
    bool unreadable = false; // the file exists but could not be read

    void load();
    void parse(QByteArray bytes);
    void save() const;
    const Line *findKey(const QString &section, const QString &key) const;
    qsizetype findKeyIndex(const QString &section, const QString &key) const;
};

void IniFile::Data::load()
{
    lines.clear();
    encoding = Encoding::System;
    unreadable = false;

    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        unreadable = file.exists();
        if (unreadable)
            qCDebug(lcIni) << "cannot read" << fileName << file.errorString();
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    parse(bytes);
}

void IniFile::Data::parse(QByteArray bytes)
{
    if (bytes.startsWith("\xFF\xFE")) {
        encoding = Encoding::Utf16Le;
        QStringDecoder decoder(QStringConverter::Utf16LE, QStringConverter::Flag::Stateless);
        const QString text = decoder.decode(QByteArrayView(bytes).sliced(2));
        QStringList parts = text.split(u'\n');
        if (text.endsWith(u'\n'))
            parts.removeLast();
        for (QString &part : parts) {
            if (part.endsWith(u'\r'))
                part.chop(1);
            lines.push_back(parseLine(part));
        }
        return;
    }

    QStringConverter::Encoding converter = QStringConverter::System;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        encoding = Encoding::Utf8Bom;
        converter = QStringConverter::Utf8;
        bytes.remove(0, 3);
    }
    const bool windows1252 = converter == QStringConverter::System
        && decodificacao == IniFile::Decodificacao::SistemaOuWindows1252 && systemIsUtf8() && !validUtf8(bytes);
    QList<QByteArray> parts = bytes.split('\n');
    if (bytes.endsWith('\n'))
        parts.removeLast();
    for (QByteArray &part : parts) {
        if (part.endsWith('\r'))
            part.chop(1);
        QStringDecoder decoder(converter, QStringConverter::Flag::Stateless);
        Line line = parseLine(windows1252 ? decodeWindows1252(part) : QString(decoder.decode(part)));
        line.raw = part;
        line.keepRaw = true;
        lines.push_back(std::move(line));
    }
}

void IniFile::Data::save() const
{
    QByteArray out;
    if (encoding == Encoding::Utf16Le) {
        out = "\xFF\xFE";
        QStringEncoder encoder(QStringConverter::Utf16LE, QStringConverter::Flag::Stateless);
        for (const Line &line : lines)
            out += encoder.encode(line.text + QStringLiteral("\r\n"));
    } else {
        if (encoding == Encoding::Utf8Bom)
            out = "\xEF\xBB\xBF";
        QStringEncoder encoder(encoding == Encoding::Utf8Bom ? QStringConverter::Utf8 : QStringConverter::System,
            QStringConverter::Flag::Stateless);
        for (const Line &line : lines) {
            if (line.keepRaw)
                out += line.raw;
            else
                out += encoder.encode(line.text);
            out += "\r\n";
        }
    }

    // The whole file is replaced in one step, so a reader on another thread never sees half of it.
    QSaveFile file(fileName);
    // Config.ini's permissions are set before its first byte: the new file holds the login before the
    // rename, and the old one's permissions, which the save copies, may be an earlier version's. Files
    // elsewhere (a drop file's failure note) keep their own.
    const QString pasta = QFileInfo(fileName).absolutePath();
    std::optional<QFileDevice::Permissions> permissoes;
    if (naPastaDados(pasta))
        permissoes = platform::permissoesPastaDados(pasta, platform::EntradaPastaDados::Arquivo);
    if (!file.open(QIODevice::WriteOnly) || (permissoes && !file.setPermissions(*permissoes))
        || file.write(out) != out.size() || !file.commit()) {
        throw DravolenError(
            QStringLiteral("Não foi possível gravar o arquivo \"%1\": %2").arg(fileName, file.errorString()));
    }
}

qsizetype IniFile::Data::findKeyIndex(const QString &section, const QString &key) const
{
    // A section that appears twice is searched in both places; the first key found wins.
    bool inSection = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line &line = lines[i];
        if (line.kind == LineKind::Section)
            inSection = sameName(line.name, section);
        else if (inSection && line.kind == LineKind::Key && sameName(line.name, key))
            return qsizetype(i);
    }
    return -1;
}

const Line *IniFile::Data::findKey(const QString &section, const QString &key) const
{
    const qsizetype i = findKeyIndex(section, key);
    return i < 0 ? nullptr : &lines[size_t(i)];
}

IniFile::IniFile(const QString &fileName, Decodificacao decodificacao)
    : d(std::make_shared<Data>())
{
    d->fileName = fileName;
    d->decodificacao = decodificacao;
    d->load();
}

IniFile::IniFile(const QString &fileName, const QByteArray &conteudo, Decodificacao decodificacao)
    : d(std::make_shared<Data>())
{
    d->fileName = fileName;
    d->decodificacao = decodificacao;
    d->parse(conteudo);
}

QString IniFile::fileName() const
{
    return d->fileName;
}

QString IniFile::ReadString(const QString &section, const QString &key, const QString &defaultValue) const
{
    const Line *line = d->findKey(section, key);
    return line ? profileValue(line->value) : defaultValue;
}

int IniFile::ReadInteger(const QString &section, const QString &key, int defaultValue) const
{
    const Line *line = d->findKey(section, key);
    int value = 0;
    if (line && parseProfileInteger(profileValue(line->value), &value))
        return value;
    return defaultValue;
}

bool IniFile::ReadBool(const QString &section, const QString &key, bool defaultValue) const
{
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

bool IniFile::SectionExists(const QString &section) const
{
    for (const Line &line : d->lines) {
        if (line.kind == LineKind::Section && sameName(line.name, section))
            return true;
    }
    return false;
}

bool IniFile::ValueExists(const QString &section, const QString &key) const
{
    return d->findKey(section, key) != nullptr;
}

QStringList IniFile::ReadSection(const QString &section) const
{
    QStringList keys;
    bool inSection = false;
    for (const Line &line : d->lines) {
        if (line.kind == LineKind::Section)
            inSection = sameName(line.name, section);
        else if (inSection && line.kind == LineKind::Key && !keys.contains(line.name, Qt::CaseInsensitive))
            keys.append(line.name);
    }
    return keys;
}

int IniFile::SectionCount(const QString &section) const
{
    int n = 0;
    for (const Line &line : d->lines)
        n += line.kind == LineKind::Section && sameName(line.name, section) ? 1 : 0;
    return n;
}

bool IniFile::ValueTruncated(const QString &section, const QString &key) const
{
    const Line *line = d->findKey(section, key);
    return line && unquotedValue(line->value).size() > MaxValueLength;
}

void IniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    // Like the profile functions, each write starts from the file as it is now. A file that exists
    // but cannot be read is not replaced by one holding only this key.
    d->load();
    if (d->unreadable)
        throw DravolenError(QStringLiteral("Não foi possível ler o arquivo \"%1\".").arg(d->fileName));

    // A line break inside a value would end the line there and turn the rest into lines of their
    // own (even into other keys); the value stays on its line.
    QString flat = value;
    flat.replace(u'\r', u' ').replace(u'\n', u' ');

    std::vector<Line> &lines = d->lines;
    const qsizetype existing = d->findKeyIndex(section, key);
    if (existing >= 0) {
        Line &line = lines[size_t(existing)];
        line = parseLine(line.name + u'=' + flat);
    } else {
        qsizetype insertAt = -1;
        bool inSection = false;
        for (size_t i = 0; i < lines.size(); ++i) {
            const Line &line = lines[i];
            if (line.kind == LineKind::Section) {
                if (insertAt >= 0)
                    break;
                inSection = sameName(line.name, section);
                if (inSection)
                    insertAt = qsizetype(i) + 1;
            } else if (inSection && !trimBlanks(line.text).isEmpty()) {
                insertAt = qsizetype(i) + 1; // after the section's last line, before blank ones
            }
        }
        if (insertAt < 0) {
            lines.push_back(parseLine(u'[' + section + u']'));
            insertAt = qsizetype(lines.size());
        }
        lines.insert(lines.begin() + insertAt, parseLine(key + u'=' + flat));
    }
    d->save();
}

void IniFile::WriteInteger(const QString &section, const QString &key, int value)
{
    WriteString(section, key, QString::number(value));
}

void IniFile::WriteBool(const QString &section, const QString &key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}
