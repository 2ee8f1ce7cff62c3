/*
 * Declares the slots for the sending rules; Qt Test runs them in this order, calling each _data
 * slot just before its partner.
 */
#pragma once

#include <QObject>

class TestRegrasEnvio : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void somenteDigitos_data();
    void somenteDigitos();
    void endereco_data();
    void endereco();
    void nomeAnexo_data();
    void nomeAnexo();
    void quebrasLinha();
    void decodificacaoArquivoEnvio_data();
    void decodificacaoArquivoEnvio();
    void configuracao();
    void atrasos_data();
    void atrasos();
    void sorteioAtraso();
};
