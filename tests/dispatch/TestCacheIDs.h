/*
 * Declares Qt Test cases for a cache of WhatsApp IDs, with a temporary folder and a worker as
 * members; each `_data` slot supplies rows to its namesake.
 */
#pragma once

#include "database/ThreadBanco.h"

#include <QObject>
#include <QTemporaryDir>

class TestCacheIDs : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this before each test, once per data row.
    void init();
    void aprendizado_data();
    void aprendizado();
    void atualizacaoPreservaNome();
    void identificadorEmBranco();
    void estruturaAntiga_data();
    void estruturaAntiga();
    void consultaL2ChaveExata();
    void listagemSemArquivo();
    void listagemVaziaECheia();
    void arquivoQueNaoEBanco_data();
    void arquivoQueNaoEBanco();

private:
    QString caminhoCache() const;
    QStringList linhaGravada(const QString &telefone) const; // {WHATSAPP_ID, NOME_PERFIL}; empty: none
    bool gravarEsperar(class AprendizadoIDs &a, const struct TPnLidEntryResponseClass &r);

    std::unique_ptr<QTemporaryDir> m_dados;
    // Declared after m_dados, so destroyed before the folder is removed.
    ThreadBanco m_trabalhador { QStringLiteral("TrabalhadorTeste") }; // where the recordings run
};
