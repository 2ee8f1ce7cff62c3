#pragma once

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QtTest/QTest>

// Whole files as bytes, for tests that check what the program wrote byte for byte.

// Replaces the file with `bytes`; a failure fails the calling test.
inline void escreverBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The file's bytes; empty when it cannot be read.
inline QByteArray lerBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// A JSON-lines file (the sandbox's output) as one object a line; empty when it cannot be read.
inline QList<QJsonObject> lerLinhasJson(const QString &path)
{
    QList<QJsonObject> linhas;
    for (const QByteArray &linha : lerBytes(path).split('\n')) {
        if (!linha.isEmpty())
            linhas.append(QJsonDocument::fromJson(linha).object());
    }
    return linhas;
}
