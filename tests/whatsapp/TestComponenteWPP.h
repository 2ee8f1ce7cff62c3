/*
 * Qt Test finds the private slots through the meta-object and runs them in declaration order after
 * initTestCase. A slot ending in _data fills the table for its namesake, which then runs once per
 * row.
 */
#pragma once

#include <QObject>
#include <QTemporaryDir>

// The component's contract against the sandbox engine: event orders, refusals, correlation, errors,
// thread safety and the sandbox's own settings.
class TestComponenteWPP : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void loginEmOrdem();
    void desconexao_data();
    void desconexao();
    void recusas_data();
    void recusas();
    void correlacao_data();
    void correlacao();
    void destinosComErro();
    void erroConta_data();
    void erroConta();
    void ackZeroNuncaConfirma();
    void consultaMensagens();
    void semLogin();
    void ordemDasOperacoes_data();
    void ordemDasOperacoes();
    void consultaPnLid_data();
    void consultaPnLid();
    void authDeOutrasThreads();
    void encerrarComPendencias();
    void memoriaDoNavegador();
    void anexosNaFilaTemLimite();
    void retiradaDaFila_data();
    void retiradaDaFila();
    void configuracaoDoIni_data();
    void configuracaoDoIni();
    void gravacaoDoIni_data();
    void gravacaoDoIni();
    void escolhaDoMotor_data();
    void escolhaDoMotor();

private:
    // One folder serves all the tests, so files left by one are still there for the next; by
    // default it is deleted together with this object.
    QTemporaryDir m_pasta;
};
