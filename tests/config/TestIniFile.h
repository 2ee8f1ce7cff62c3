/*
 * Declares the Qt Test cases for reading and rewriting INI files; Qt Test runs init before each
 * case, and a slot ending in _data supplies the rows for the slot it is named after.
 */
#pragma once

#include <QObject>
#include <QTemporaryDir>

class TestIniFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void read_data();
    void read();
    void sectionListing();
    void valueTruncated_data();
    void valueTruncated();

    void newFileKeepsWriteOrder();
    void rewriteKeepsEncodingAndOtherLines_data();
    void rewriteKeepsEncodingAndOtherLines();
    void rewriteKeepsBytesOutsideTheCodePage();
    void writeStartsFromTheCurrentFile();
    void writtenValuesReadBack();
    void lineBreakInValueStaysOnItsLine();
    void unwritableFileThrows();

private:
    QString path(const QString &name) const;
    QScopedPointer<QTemporaryDir> m_dir;
};
