/*
 * Fixes the behaviour of IniFile byte by byte: how names, quotes, numbers and encodings are read,
 * and what a write may change in the file. Tests put known bytes on disk, go through an IniFile,
 * and compare either the value returned or the complete file afterwards. Names match in any case,
 * the first of several equal keys counts, and a value longer than 2047 characters is cut. Writes
 * keep the encoding and the other lines, and start from the file as it is at that moment. Each
 * test has its own temporary folder, made by init().
 */
#include "config/TestIniFile.h"
#include "common/ArquivosTeste.h"

#include "config/IniFile.h"
#include "platform/DravolenError.h"

#include <QFile>
#include <QStringEncoder>
#include <QTest>

namespace {

// Builds the bytes of a UTF-16LE file. The encoder adds no byte order mark by default, so FF FE is
// put in front by hand; the reader needs some such sign to tell this encoding from 8-bit text.
QByteArray utf16le(const QString &text)
{
    QStringEncoder encoder(QStringConverter::Utf16LE);
    return QByteArray("\xFF\xFE") + QByteArray(encoder.encode(text));
}

} // namespace

// A new folder for each row means that a "no file" row really starts without one; the previous
// folder is deleted by the reset.
void TestIniFile::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

// Only joins the name to the temporary folder; it creates nothing.
QString TestIniFile::path(const QString &name) const
{
    return m_dir->filePath(name);
}

// One table serves the three typed readers, with defaults and results written as text and
// converted in read(). Literals streamed into a QString column are converted by Qt Test, but the
// content must be wrapped in QByteArray because a row's types have to match its columns.
void TestIniFile::read_data()
{
    // A null content means no file at all. Kinds: s = ReadString, i = ReadInteger, b = ReadBool
    // (defaults and results of b as "1"/"0").
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<char>("kind");
    QTest::addColumn<QString>("defaultValue");
    QTest::addColumn<QString>("expected");

    const QByteArray banco = "[Banco]\r\nDriverID=PG\r\nServer=\r\nPort=  5432  \r\n";
    QTest::newRow("no file") << QByteArray() << "Banco"
                             << "DriverID" << 's' << "FB"
                             << "FB";
    // An empty but non-null array: the file exists with no bytes in it, unlike the row before.
    QTest::newRow("empty file") << QByteArray("") << "Banco"
                                << "DriverID" << 's' << "FB"
                                << "FB";
    QTest::newRow("plain") << banco << "Banco"
                           << "DriverID" << 's' << "FB"
                           << "PG";
    QTest::newRow("names ignore case") << banco << "bANCO"
                                       << "driverid" << 's' << "FB"
                                       << "PG";
    QTest::newRow("missing key") << banco << "Banco"
                                 << "Database" << 's' << "x"
                                 << "x";
    QTest::newRow("missing section") << banco << "Config"
                                     << "DriverID" << 's' << "x"
                                     << "x";
    // The default stands in for a missing key only. Server= is present, so the answer is an empty
    // string and not 127.0.0.1.
    QTest::newRow("empty value is not the default") << banco << "Banco"
                                                    << "Server" << 's' << "127.0.0.1"
                                                    << "";
    QTest::newRow("blanks trimmed") << banco << "Banco"
                                    << "Port" << 's' << ""
                                    << "5432";
    // Blanks and tabs are dropped around the section name inside its brackets, around the key and
    // around the value.
    QTest::newRow("blanks around name") << QByteArray("  [ Banco ]  \n\t DriverID \t=\tMySQL \n") << "Banco"
                                        << "DriverID" << 's' << ""
                                        << "MySQL";
    QTest::newRow("LF lines") << QByteArray("[A]\nK=1\n[B]\nK=2") << "B"
                              << "K" << 's' << ""
                              << "2";
    QTest::newRow("first equals sign splits") << QByteArray("[A]\nK=a=b\n") << "A"
                                              << "K" << 's' << ""
                                              << "a=b";
    // Blanks outside the quotes go first, then one matching pair of quotes; the blanks inside that
    // pair are part of the value and stay.
    QTest::newRow("double quotes") << QByteArray("[A]\nK= \"  x y  \" \n") << "A"
                                   << "K" << 's' << ""
                                   << "  x y  ";
    QTest::newRow("single quotes") << QByteArray("[A]\nK='x'\n") << "A"
                                   << "K" << 's' << ""
                                   << "x";
    // From ""x"" only the outer pair is removed, which leaves "x" with its own quotes.
    QTest::newRow("one pair only") << QByteArray("[A]\nK=\"\"x\"\"\n") << "A"
                                   << "K" << 's' << ""
                                   << "\"x\"";
    // A pair must open and close with the same mark.
    QTest::newRow("unmatched quotes kept") << QByteArray("[A]\nK=\"x'\n") << "A"
                                           << "K" << 's' << ""
                                           << "\"x'";
    // A single character cannot be both opening and closing mark, so it is kept.
    QTest::newRow("lone quote kept") << QByteArray("[A]\nK=\"\n") << "A"
                                     << "K" << 's' << ""
                                     << "\"";
    QTest::newRow("comment is no key") << QByteArray("[A]\n;K=1\n") << "A"
                                       << "K" << 's' << "d"
                                       << "d";
    QTest::newRow("junk is no key") << QByteArray("[A]\nK\n") << "A"
                                    << "K" << 's' << "d"
                                    << "d";
    // K stands before the first header and so belongs to no section; it must not be found under A.
    QTest::newRow("key before any section") << QByteArray("K=1\n[A]\n") << "A"
                                            << "K" << 's' << "d"
                                            << "d";
    // [A] and [a] are one section in two pieces. The first piece has no K, so the search goes on
    // past [B] and finds 3, not the 2 that belongs to B.
    QTest::newRow("repeated section searched") << QByteArray("[A]\nX=1\n[B]\nK=2\n[a]\nK=3\n") << "A"
                                               << "K" << 's' << ""
                                               << "3";
    // Within a section k repeats K, and the later line is ignored.
    QTest::newRow("first key wins") << QByteArray("[A]\nK=1\nk=2\n") << "A"
                                    << "K" << 's' << ""
                                    << "1";
    // 3000 characters are stored and the first 2047 come back. The next row has exactly 2047, with
    // no line end after it, and loses nothing.
    QTest::newRow("cut at 2047") << QByteArray("[ENVIO]\r\nTEXTO=" + QByteArray(3000, 'x') + "\r\n") << "ENVIO"
                                 << "TEXTO" << 's' << "" << QString(2047, u'x');
    QTest::newRow("2047 kept whole") << QByteArray("[A]\nK=" + QByteArray(2047, 'y')) << "A"
                                     << "K" << 's' << "" << QString(2047, u'y');
    QTest::newRow("UTF-16LE") << utf16le(QStringLiteral("[ENVIO]\r\nTEXTO=Olá, João — ação\r\n")) << "envio"
                              << "texto" << 's' << "" << QStringLiteral("Olá, João — ação");
    QTest::newRow("UTF-16LE LF") << utf16le(QStringLiteral("[A]\nK=ç\n")) << "A"
                                 << "K" << 's' << "" << QStringLiteral("ç");
    // No byte order mark here: the text is still decoded correctly as UTF-8.
    QTest::newRow("UTF-8 accents") << QStringLiteral("[ENVIO]\nTEXTO=Olá, João\n").toUtf8() << "ENVIO"
                                   << "TEXTO" << 's' << "" << QStringLiteral("Olá, João");
    // The three mark bytes must not become part of the first line, or "[A]" would not be
    // recognised as a section.
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF[A]\r\nK=\xC3\xA9\r\n") << "A"
                                    << "K" << 's' << "" << QStringLiteral("é");

    // For integers the whole value must be a number that fits 32 bits, otherwise the default is
    // returned. The default of 7 is not the expected result of a valid row, so a fallback can be
    // told from a parsed number.
    QTest::newRow("int decimal") << QByteArray("[A]\nK=42\n") << "A"
                                 << "K" << 'i' << "7"
                                 << "42";
    QTest::newRow("int plus") << QByteArray("[A]\nK=+5\n") << "A"
                              << "K" << 'i' << "7"
                              << "5";
    QTest::newRow("int minus") << QByteArray("[A]\nK=-3\n") << "A"
                               << "K" << 'i' << "7"
                               << "-3";
    QTest::newRow("int blanks") << QByteArray("[A]\nK= 12 \n") << "A"
                                << "K" << 'i' << "7"
                                << "12";
    QTest::newRow("int quoted") << QByteArray("[A]\nK=\"12\"\n") << "A"
                                << "K" << 'i' << "7"
                                << "12";
    // A $ or 0x prefix, in either case, marks hexadecimal: 1F is 1 * 16 + 15 = 31.
    QTest::newRow("int dollar hex") << QByteArray("[A]\nK=$1F\n") << "A"
                                    << "K" << 'i' << "7"
                                    << "31";
    QTest::newRow("int 0x hex") << QByteArray("[A]\nK=0x1F\n") << "A"
                                << "K" << 'i' << "7"
                                << "31";
    QTest::newRow("int 0X hex") << QByteArray("[A]\nK=0X1f\n") << "A"
                                << "K" << 'i' << "7"
                                << "31";
    // Hexadecimal may use all 32 bits and is then taken as signed, so FFFFFFFF gives -1. One digit
    // more, as in $100000000 below, no longer fits and gives the default.
    QTest::newRow("int hex wraps") << QByteArray("[A]\nK=$FFFFFFFF\n") << "A"
                                   << "K" << 'i' << "7"
                                   << "-1";
    QTest::newRow("int smallest") << QByteArray("[A]\nK=-2147483648\n") << "A"
                                  << "K" << 'i' << "7"
                                  << "-2147483648";
    // One above the largest signed 32-bit number. The decimal form does not wrap as the
    // hexadecimal one does; it gives the default.
    QTest::newRow("int overflow") << QByteArray("[A]\nK=2147483648\n") << "A"
                                  << "K" << 'i' << "7"
                                  << "7";
    QTest::newRow("int hex overflow") << QByteArray("[A]\nK=$100000000\n") << "A"
                                      << "K" << 'i' << "7"
                                      << "7";
    // A valid beginning is not enough: 12abc gives 7, not 12.
    QTest::newRow("int trailing text") << QByteArray("[A]\nK=12abc\n") << "A"
                                       << "K" << 'i' << "7"
                                       << "7";
    QTest::newRow("int inner blank") << QByteArray("[A]\nK=1 2\n") << "A"
                                     << "K" << 'i' << "7"
                                     << "7";
    QTest::newRow("int fraction") << QByteArray("[A]\nK=1.5\n") << "A"
                                  << "K" << 'i' << "7"
                                  << "7";
    QTest::newRow("int empty") << QByteArray("[A]\nK=\n") << "A"
                               << "K" << 'i' << "7"
                               << "7";
    // A sign or a prefix with no digits after it is not a zero.
    QTest::newRow("int sign only") << QByteArray("[A]\nK=-\n") << "A"
                                   << "K" << 'i' << "7"
                                   << "7";
    QTest::newRow("int bare dollar") << QByteArray("[A]\nK=$\n") << "A"
                                     << "K" << 'i' << "7"
                                     << "7";
    QTest::newRow("int bare 0x") << QByteArray("[A]\nK=0x\n") << "A"
                                 << "K" << 'i' << "7"
                                 << "7";
    QTest::newRow("int bad hex digit") << QByteArray("[A]\nK=$1G\n") << "A"
                                       << "K" << 'i' << "7"
                                       << "7";
    QTest::newRow("int missing") << QByteArray("[A]\n") << "A"
                                 << "K" << 'i' << "7"
                                 << "7";

    // Booleans are read as integers, so the word "true" is not understood and the default decides.
    // The two rows differ only in that default and so have opposite results.
    QTest::newRow("bool true text, default on") << QByteArray("[Config]\nAdd55=true\n") << "Config"
                                                << "Add55" << 'b' << "1"
                                                << "1";
    QTest::newRow("bool true text, default off") << QByteArray("[Config]\nAdd55=true\n") << "Config"
                                                 << "Add55" << 'b' << "0"
                                                 << "0";
    QTest::newRow("bool 0") << QByteArray("[Config]\nAdd55=0\n") << "Config"
                            << "Add55" << 'b' << "1"
                            << "0";
    // Any number other than zero counts as true, negative ones included.
    QTest::newRow("bool 2") << QByteArray("[Config]\nAdd55=2\n") << "Config"
                            << "Add55" << 'b' << "0"
                            << "1";
    QTest::newRow("bool -1") << QByteArray("[Config]\nAdd55=-1\n") << "Config"
                             << "Add55" << 'b' << "0"
                             << "1";
    // The hexadecimal form is accepted here too, and $0 is false although the default is true.
    QTest::newRow("bool hex zero") << QByteArray("[Config]\nAdd55=$0\n") << "Config"
                                   << "Add55" << 'b' << "1"
                                   << "0";
    QTest::newRow("bool empty") << QByteArray("[Config]\nAdd55=\n") << "Config"
                                << "Add55" << 'b' << "1"
                                << "1";
    QTest::newRow("bool missing") << QByteArray() << "Config"
                                  << "Add55" << 'b' << "1"
                                  << "1";
}

// Writes the row's bytes if there are any, calls the reader named by kind and then checks that the
// file was left alone.
void TestIniFile::read()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(char, kind);
    QFETCH(QString, defaultValue);
    QFETCH(QString, expected);

    const QString file = path(QStringLiteral("Config.ini"));
    // Tests for null and not for empty, since an empty content still has to produce a file.
    if (!content.isNull())
        escreverBytes(file, content);
    const IniFile ini(file);
    switch (kind) {
    case 's':
        QCOMPARE(ini.ReadString(section, key, defaultValue), expected);
        break;
    case 'i':
        // The text columns become numbers here; the row for the smallest integer depends on
        // toInt() taking the full 32-bit range.
        QCOMPARE(ini.ReadInteger(section, key, defaultValue.toInt()), expected.toInt());
        break;
    case 'b':
        QCOMPARE(ini.ReadBool(section, key, defaultValue == u"1"), expected == u"1");
        break;
    }
    // Reading never creates or touches the file.
    QCOMPARE(QFile::exists(file), !content.isNull());
    // Comparing all bytes would also catch a reader that normalised line ends or encoding.
    if (!content.isNull())
        QCOMPARE(lerBytes(file), content);
}

// The section appears twice under different spellings, with a comment, a line without "=" and an
// empty value in between, to show what counts as a key.
void TestIniFile::sectionListing()
{
    const QString file = path(QStringLiteral("Config.ini"));
    escreverBytes(file,
        "[Mapeamento]\r\nTabela=T\r\n;CampoX=comment\r\nCampoID=\r\njunk\r\n[Outra]\r\nZ=1\r\n"
        "[MAPEAMENTO]\r\ntabela=again\r\nCampoStatus=S\r\n");
    const IniFile ini(file);
    // The two pieces are listed as one. "tabela" repeats Tabela and is dropped, the first spelling
    // stays, and CampoStatus from the second piece is added at the end.
    QCOMPARE(ini.ReadSection(QStringLiteral("mapeamento")),
        QStringList({ QStringLiteral("Tabela"), QStringLiteral("CampoID"), QStringLiteral("CampoStatus") }));
    QVERIFY(ini.ReadSection(QStringLiteral("Nenhuma")).isEmpty());
    QVERIFY(ini.SectionExists(QStringLiteral("outra")));
    QVERIFY(!ini.SectionExists(QStringLiteral("Banco")));
    // SectionCount() counts headers, so the section that ReadSection() merges still counts as 2
    // here.
    QCOMPARE(ini.SectionCount(QStringLiteral("mapeamento")), 2);
    QCOMPARE(ini.SectionCount(QStringLiteral("Outra")), 1);
    QCOMPARE(ini.SectionCount(QStringLiteral("Banco")), 0);
    QVERIFY(ini.ValueExists(QStringLiteral("Mapeamento"), QStringLiteral("campoid"))); // empty value exists
    QVERIFY(!ini.ValueExists(QStringLiteral("Mapeamento"), QStringLiteral("CampoX")));
    // Z exists, but under [Outra]: it lies between the two pieces and must not be taken for a key
    // of this section.
    QVERIFY(!ini.ValueExists(QStringLiteral("Mapeamento"), QStringLiteral("Z")));
}

// Tells callers when ReadString() returns less than the file holds. The limit is the same 2047, so
// 2048 is the shortest value reported as cut.
void TestIniFile::valueTruncated_data()
{
    QTest::addColumn<QByteArray>("value"); // as it stands after "K=" in the file
    QTest::addColumn<bool>("truncated");
    QTest::newRow("3000") << QByteArray(3000, 'x') << true;
    QTest::newRow("2047") << QByteArray(2047, 'x') << false;
    QTest::newRow("2048") << QByteArray(2048, 'x') << true;
    // The marks and blanks go before the cut is measured.
    QTest::newRow("2047 quoted") << "\"" + QByteArray(2047, 'x') + "\"" << false;
    QTest::newRow("2047 between blanks") << "  " + QByteArray(2047, 'x') + "  " << false;
    QTest::newRow("2048 quoted") << "'" + QByteArray(2048, 'x') + "'" << true;
    QTest::newRow("empty") << QByteArray() << false;
}

// The section and key are asked for in another case than the file uses.
void TestIniFile::valueTruncated()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, truncated);
    const QString file = path(QStringLiteral("envio.ini"));
    escreverBytes(file, "[ENVIO]\r\nK=" + value + "\r\n");
    const IniFile ini(file);
    QCOMPARE(ini.ValueTruncated(QStringLiteral("envio"), QStringLiteral("k")), truncated);
    // A missing key is not a truncated one.
    QVERIFY(!ini.ValueTruncated(QStringLiteral("ENVIO"), QStringLiteral("ausente")));
}

// Server and Database are written after [Config] has been started, yet must join [Banco]. The last
// write names "config" and "CLEANMODE" but has to update the existing line and keep its spelling.
void TestIniFile::newFileKeepsWriteOrder()
{
    const QString file = path(QStringLiteral("Config.ini"));
    IniFile ini(file);
    ini.WriteString(QStringLiteral("Banco"), QStringLiteral("DriverID"), QStringLiteral("PG"));
    ini.WriteString(QStringLiteral("Config"), QStringLiteral("CleanMode"), QStringLiteral("2"));
    ini.WriteString(QStringLiteral("Banco"), QStringLiteral("Server"), QStringLiteral("db.local"));
    ini.WriteString(QStringLiteral("Banco"), QStringLiteral("Database"), QStringLiteral("Pedidos Ação"));
    ini.WriteString(QStringLiteral("config"), QStringLiteral("CLEANMODE"), QStringLiteral("1"));

    // New files use the system code page, which is UTF-8 here; lines end in CR LF.
    QCOMPARE(lerBytes(file),
        QByteArray("[Banco]\r\nDriverID=PG\r\nServer=db.local\r\nDatabase=Pedidos A\xC3\xA7\xC3\xA3o\r\n"
                   "[Config]\r\nCleanMode=1\r\n"));
    QCOMPARE(ini.ReadString(QStringLiteral("Banco"), QStringLiteral("Server"), QString()), QStringLiteral("db.local"));
}

// The same text is run through three encodings, and only the encoding should differ in the result.
void TestIniFile::rewriteKeepsEncodingAndOtherLines_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");

    const QString text = QStringLiteral("; Configuração\n[banco]\ndriverid = FB  \nlixo sem igual\n\n"
                                        "[Config]\nCleanMode=0\n");
    // What a write changes: the blanks around the edited key and value go, and each LF becomes CR
    // LF. The comment, the line without "=" and the blank line are kept.
    const QString expected = QStringLiteral("; Configuração\r\n[banco]\r\ndriverid=PG\r\nlixo sem igual\r\n"
                                            "Usuário=José\r\n\r\n[Config]\r\nCleanMode=0\r\n");
    QTest::newRow("UTF-16LE") << utf16le(text) << utf16le(expected);
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF" + text.toUtf8())
                                    << QByteArray("\xEF\xBB\xBF" + expected.toUtf8());
    QTest::newRow("system code page") << text.toUtf8() << expected.toUtf8();
}

// Two writes in a row, so the second one starts from the file the first one has just rewritten.
void TestIniFile::rewriteKeepsEncodingAndOtherLines()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);

    const QString file = path(QStringLiteral("Config.ini"));
    escreverBytes(file, before);
    IniFile ini(file);
    // An existing key is updated in place under its own spelling; a new one joins the end of its
    // section, before the blank line that separates it from the next.
    ini.WriteString(QStringLiteral("Banco"), QStringLiteral("DriverID"), QStringLiteral("PG"));
    ini.WriteString(QStringLiteral("BANCO"), QStringLiteral("Usuário"), QStringLiteral("José"));
    QCOMPARE(lerBytes(file), after);

    const IniFile again(file);
    // The accented key is also found in lower case through a new object, so case is ignored beyond
    // ASCII and the encoding written is one the reader recognises.
    QCOMPARE(again.ReadString(QStringLiteral("Banco"), QStringLiteral("usuário"), QString()), QStringLiteral("José"));
}

// The Database line has such a byte as well, so both a comment and a key line inside the edited
// section are covered.
void TestIniFile::rewriteKeepsBytesOutsideTheCodePage()
{
    // A file from an ANSI machine: the comment holds Windows-1252 bytes that are not UTF-8. Lines the
    // program does not change must come back as they were, not as replacement characters.
    const QString file = path(QStringLiteral("Config.ini"));
    const QByteArray comment = "; Configura\xE7\xE3o do banco";
    escreverBytes(file, comment + "\r\n[Banco]\r\nDriverID=FB\r\nDatabase=C:\\Dados\\Ger\xEAncia.fdb\r\n");
    IniFile ini(file);
    ini.WriteString(QStringLiteral("Banco"), QStringLiteral("DriverID"), QStringLiteral("PG"));
    // Compared as bytes: decoding them here could hide the very loss being tested.
    QCOMPARE(lerBytes(file), comment + "\r\n[Banco]\r\nDriverID=PG\r\nDatabase=C:\\Dados\\Ger\xEAncia.fdb\r\n");
}

// The order of the two objects matters: mine exists before the other writer saves. If
// WriteString() put back only what mine knew, the Server line would vanish.
void TestIniFile::writeStartsFromTheCurrentFile()
{
    // Another writer changed the file after this object read it: that change survives.
    const QString file = path(QStringLiteral("Config.ini"));
    escreverBytes(file, "[Banco]\r\nDriverID=FB\r\n");
    IniFile mine(file);
    IniFile(file).WriteString(QStringLiteral("Banco"), QStringLiteral("Server"), QStringLiteral("outro"));
    mine.WriteString(QStringLiteral("Banco"), QStringLiteral("DriverID"), QStringLiteral("PG"));
    QCOMPARE(lerBytes(file), QByteArray("[Banco]\r\nDriverID=PG\r\nServer=outro\r\n"));
}

// Covers each typed writer: integers in decimal with their sign, booleans as 0 or 1, and an empty
// string as a key with nothing after "=".
void TestIniFile::writtenValuesReadBack()
{
    const QString file = path(QStringLiteral("Config.ini"));
    IniFile ini(file);
    ini.WriteInteger(QStringLiteral("Config"), QStringLiteral("CleanMode"), -12);
    ini.WriteBool(QStringLiteral("Config"), QStringLiteral("Add55"), false);
    ini.WriteBool(QStringLiteral("Config"), QStringLiteral("Outro"), true);
    ini.WriteString(QStringLiteral("Banco"), QStringLiteral("Database"), QString());
    QCOMPARE(lerBytes(file), QByteArray("[Config]\r\nCleanMode=-12\r\nAdd55=0\r\nOutro=1\r\n[Banco]\r\nDatabase=\r\n"));

    // Each default differs from the stored value, so a key that was lost or not understood would
    // show up as its default.
    const IniFile reread(file);
    QCOMPARE(reread.ReadInteger(QStringLiteral("Config"), QStringLiteral("CleanMode"), 0), -12);
    QCOMPARE(reread.ReadBool(QStringLiteral("Config"), QStringLiteral("Add55"), true), false);
    QCOMPARE(reread.ReadString(QStringLiteral("Banco"), QStringLiteral("Database"), QStringLiteral("x")), QString());
}

// A raw line break would start a new line in the file, and the rest of the value would then be
// read as a key of its own, here Password.
void TestIniFile::lineBreakInValueStaysOnItsLine()
{
    const QString file = path(QStringLiteral("Config.ini"));
    IniFile ini(file);
    ini.WriteString(QStringLiteral("Banco"), QStringLiteral("Database"), QStringLiteral("base\r\nPassword=x"));
    const IniFile reread(file);
    QVERIFY(!reread.ValueExists(QStringLiteral("Banco"), QStringLiteral("Password")));
    // CR and LF are each replaced by one blank, which is why there are two between "base" and
    // "Password".
    QCOMPARE(reread.ReadString(QStringLiteral("Banco"), QStringLiteral("Database"), QString()),
        QStringLiteral("base  Password=x"));
}

// A failed write has to reach the caller as an exception instead of being dropped, because
// WriteString() is used here with no result to check.
void TestIniFile::unwritableFileThrows()
{
    // A regular file where the folder should be: nothing can be created below it, even by root.
    const QString blocker = path(QStringLiteral("blocker"));
    escreverBytes(blocker, "x");
    const QString file = blocker + QStringLiteral("/Config.ini");
    // Created outside the try block: an IniFile for a path that cannot exist must be constructed
    // without an error, and only the write may throw.
    IniFile ini(file);
    try {
        ini.WriteString(QStringLiteral("Banco"), QStringLiteral("DriverID"), QStringLiteral("PG"));
        QFAIL("the write did not fail");
    } catch (const DravolenError &error) {
        // The message must contain the full path, so that the user can tell which file could not
        // be written.
        QVERIFY2(error.message().contains(file), qPrintable(error.message()));
    }
}

// Supplies main() with a QCoreApplication and runs the slots without a display.
QTEST_GUILESS_MAIN(TestIniFile)
