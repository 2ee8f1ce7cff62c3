#include "app/CaixasServico.h"

#include <QtTest/QTest>

// The boxes of the service: each one a single console line, every question answered No.
class TestCaixasServico : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void caixaComoLinha_data();
    void caixaComoLinha();
};

void TestCaixasServico::caixaComoLinha_data()
{
    QTest::addColumn<QString>("tipo");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("linha");
    QTest::addColumn<bool>("erro");

    QTest::newRow("information") << "information"
                                 << "O Dravolen já está em execução."
                                 << "O Dravolen já está em execução." << false;
    QTest::newRow("message, its lines joined") << "message"
                                               << "Arquivo criado!\r\n\r\nVeja a pasta."
                                               << "Arquivo criado! Veja a pasta." << false;
    QTest::newRow("error") << "error"
                           << "ERRO AO CONECTAR:\r\n\r\nrecusado"
                           << "ERRO AO CONECTAR: recusado" << true;
    QTest::newRow("question: No") << "question"
                                  << "Deseja realmente encerrar o Dravolen?\r\nO envio de mensagens será interrompido."
                                  << "Deseja realmente encerrar o Dravolen? O envio de mensagens será interrompido. "
                                     "Resposta: Não (modo serviço)."
                                  << false;
    QTest::newRow("error question: No") << "errorQuestion"
                                        << "Não foi possível conectar!\nDeseja configurar agora?"
                                        << "Não foi possível conectar! Deseja configurar agora? Resposta: Não (modo "
                                           "serviço)."
                                        << true;
}

void TestCaixasServico::caixaComoLinha()
{
    QFETCH(QString, tipo);
    QFETCH(QString, texto);
    QFETCH(QString, linha);
    QFETCH(bool, erro);

    QList<std::pair<QString, bool>> linhas;
    CaixasServico caixas([&](const QString &msg, bool isError) { linhas.append({ msg, isError }); });
    bool resposta = false;
    if (tipo == QLatin1String("information"))
        caixas.information(texto);
    else if (tipo == QLatin1String("message"))
        caixas.message(texto);
    else if (tipo == QLatin1String("error"))
        caixas.error(texto);
    else if (tipo == QLatin1String("question"))
        resposta = caixas.question(texto);
    else
        resposta = caixas.errorQuestion(texto);

    QCOMPARE(linhas.size(), 1);
    QCOMPARE(linhas.first().first, linha);
    QCOMPARE(linhas.first().second, erro);
    QVERIFY(!resposta);
}

QTEST_GUILESS_MAIN(TestCaixasServico)
#include "TestCaixasServico.moc"
