/*
 * Declares a QtTest class whose private slots are the test cases, run in the order they are
 * declared. A slot whose name ends in _data is not a case itself: QtTest calls it first to fill a
 * table, then runs the slot it is named after once for each row.
 */
#pragma once

#include <QObject>

class TestCicloEnvio : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fimAFim_data();
    void fimAFim();
    void nadaDeBancoNaThreadPrincipal_data();
    void nadaDeBancoNaThreadPrincipal();
    void anexoNaoSaiDaPasta_data();
    void anexoNaoSaiDaPasta();
    void erroNaLinhaDevolveEContinua_data();
    void erroNaLinhaDevolveEContinua();
    /* Has no _data slot beside it, so it runs once, like the cases after it down to consultaL1L2. */
    void reivindicacaoPerdida();
    void fonteTrocadaDuranteOPasso();
    void fonteTrocadaParaOutroArquivo();
    void consultaL1L2();
    void antiBan_data();
    void antiBan();
    void encerramentoDuranteEspera();
    void atrasoInvalidoDitoUmaVez();
    void naoAutenticado();
    void umPassoPorVez();
    void semConfirmacaoVoltaParaFila();
    void limpezaModos();
    void falhasDeConexaoEConsulta();
    void identificadores64_data();
    void identificadores64();
    void identificadorNaoInteiro_data();
    void identificadorNaoInteiro();
    void timeoutNaoDevolveEntregaNova_data();
    void timeoutNaoDevolveEntregaNova();
    void marcacaoFalhaMantemTimeout_data();
    void marcacaoFalhaMantemTimeout();
    void anexoSoPeloNomeFicaAteConcluir_data();
    void anexoSoPeloNomeFicaAteConcluir();
    void anexoComLinkNaPasta_data();
    void anexoComLinkNaPasta();
    void anexosPropriosNoFimEAposQueda_data();
    void anexosPropriosNoFimEAposQueda();
    void filaDoComponente_data();
    void filaDoComponente();
};
