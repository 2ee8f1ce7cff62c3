#include "dispatch/TestInstanciaUnica.h"

#include "common/ScriptedMessageBoxes.h"
#include "common/TestServers.h"
#include "config/DataFolder.h"
#include "dispatch/InstanciaUnica.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest/QTest>

void TestInstanciaUnica::segundaInstanciaAvisaETermina()
{
    QTemporaryDir dados;
    TestServers::usarPastaDados(dados.path());
    ScriptedMessageBoxes caixas;
    QStringList linhas;
    const LogConsoleFn log = [&linhas](const QString &Msg, bool IsError) {
        linhas.append((IsError ? QStringLiteral("ERRO ") : QStringLiteral("INFO ")) + Msg);
    };
    std::unique_ptr<QLockFile> primeira;
    QVERIFY(GarantirInstanciaUnica(caixas, primeira, log));
    QVERIFY(primeira);
    QVERIFY(caixas.shown().isEmpty());
    QVERIFY(linhas.isEmpty());

    std::unique_ptr<QLockFile> segunda;
    QVERIFY(!GarantirInstanciaUnica(caixas, segunda, log));
    QCOMPARE(caixas.shown().size(), 1);
    QCOMPARE(caixas.shown().first().kind, ScriptedMessageBoxes::Kind::Information);
    QCOMPARE(caixas.shown().first().text, QStringLiteral("O Dravolen já está em execução."));
    // An unattended machine's log says why the program stopped.
    QCOMPARE(linhas, QStringList { QStringLiteral("INFO O Dravolen já está em execução.") });

    // Once the first one ends, the folder is free again.
    primeira.reset();
    QVERIFY(GarantirInstanciaUnica(caixas, segunda, log));
}

void TestInstanciaUnica::travaDeProcessoMortoETomada()
{
    QTemporaryDir pasta;
    QProcess processo;
    processo.start(QStringLiteral("true"), {});
    QVERIFY(processo.waitForFinished());
    const qint64 pidMorto = processo.processId() > 0 ? processo.processId() : 999999;
    // A lock left by a program killed outright: its process no longer exists.
    QFile trava(QDir(pasta.path()).filePath(QStringLiteral("Dravolen.lock")));
    QVERIFY(trava.open(QIODevice::WriteOnly));
    trava.write(QByteArray::number(pidMorto) + '\n' + QCoreApplication::applicationName().toUtf8() + '\n'
        + QSysInfo::machineHostName().toUtf8() + '\n');
    trava.close();
    QVERIFY(AdquirirInstanciaUnica(pasta.path()));
}

QTEST_GUILESS_MAIN(TestInstanciaUnica)
